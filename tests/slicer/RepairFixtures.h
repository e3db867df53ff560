#pragma once

// Meshes and checks for the repair and cutting tests.

#include "tests/geometry/MeshFixtures.h"

#include "geometry/CFacet.h"
#include "geometry/CSTLModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace fixtures {

// The faces of AddBox in its order: x-, x+, y-, y+, z-, z+.
enum BoxFace { kXMin, kXMax, kYMin, kYMax, kZMin, kZMax };

// An axis-aligned box of 12 facets; the faces in flipped face inwards.
inline void AddBoxFlipped(CSTLModel& mesh, const CPoint3D& lo, const CPoint3D& hi,
                          const std::set<int>& flipped)
{
    auto corner = [&](int ix, int iy, int iz) {
        return CPoint3D(ix ? hi.x : lo.x, iy ? hi.y : lo.y, iz ? hi.z : lo.z);
    };
    const int quads[6][4][3] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
    };
    for (int f = 0; f < 6; ++f) {
        const auto& q = quads[f];
        const CPoint3D a = corner(q[0][0], q[0][1], q[0][2]);
        const CPoint3D b = corner(q[1][0], q[1][1], q[1][2]);
        const CPoint3D c = corner(q[2][0], q[2][1], q[2][2]);
        const CPoint3D d = corner(q[3][0], q[3][1], q[3][2]);
        if (flipped.contains(f)) {
            AddTriangle(mesh, a, c, b);
            AddTriangle(mesh, a, d, c);
        } else {
            AddTriangle(mesh, a, b, c);
            AddTriangle(mesh, a, c, d);
        }
    }
}

using Key3 = std::tuple<long long, long long, long long>;

inline Key3 KeyOf(const CPoint3D& p)
{
    return {std::llround(p.x * 1e6), std::llround(p.y * 1e6), std::llround(p.z * 1e6)};
}

// Every facet as its corner keys, rotated so the smallest comes first (orientation kept).
inline std::multiset<std::array<Key3, 3>> OrientedFacets(const CSTLModel& mesh)
{
    std::multiset<std::array<Key3, 3>> out;
    for (const CFacet* f : AllFacets(mesh)) {
        std::array<Key3, 3> k = {KeyOf(*f->pVertex[0]), KeyOf(*f->pVertex[1]), KeyOf(*f->pVertex[2])};
        std::rotate(k.begin(), std::min_element(k.begin(), k.end()), k.end());
        out.insert(k);
    }
    return out;
}

// True when the surface is closed and consistently oriented, allowing T-junctions: every facet
// edge, cut at the vertices lying on it, is matched piece by piece by edges running the other
// way.
inline bool IsClosedSurface(const CSTLModel& mesh)
{
    const std::vector<CFacet*> facets = AllFacets(mesh);
    std::vector<CPoint3D> vertices;
    for (const CFacet* f : facets)
        for (int i = 0; i < 3; ++i)
            vertices.push_back(*f->pVertex[i]);
    std::map<std::pair<Key3, Key3>, int> count;
    for (const CFacet* f : facets) {
        for (int e = 0; e < 3; ++e) {
            const CPoint3D a = *f->pVertex[e];
            const CPoint3D b = *f->pVertex[(e + 1) % 3];
            const CPoint3D d = b - a;
            const double len2 = d.x * d.x + d.y * d.y + d.z * d.z;
            std::vector<std::pair<double, CPoint3D>> cuts = {{0.0, a}, {1.0, b}};
            for (const CPoint3D& v : vertices) {
                const CPoint3D w = v - a;
                const double t = (w.x * d.x + w.y * d.y + w.z * d.z) / len2;
                const CPoint3D off(w.x - t * d.x, w.y - t * d.y, w.z - t * d.z);
                if (t > 1e-9 && t < 1 - 1e-9 && off.x * off.x + off.y * off.y + off.z * off.z < 1e-12)
                    cuts.push_back({t, v});
            }
            std::sort(cuts.begin(), cuts.end(),
                      [](const auto& l, const auto& r) { return l.first < r.first; });
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
                const Key3 p = KeyOf(cuts[i].second), q = KeyOf(cuts[i + 1].second);
                if (p != q)
                    ++count[{p, q}];
            }
        }
    }
    for (const auto& [edge, n] : count) {
        const auto it = count.find({edge.second, edge.first});
        if (it == count.end() || it->second != n)
            return false;
    }
    return true;
}

} // namespace fixtures
