#pragma once

// Model files generated in code, shaped like scanned or sculpted meshes: a closed tube along a
// torus knot, whose hundreds of distinct heights lie closer together than the vertex tree's
// tolerance in places, so that vertex merging and z snapping are exercised as by real models.
// Only the standard library is used, so the same files can be made by any program.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace generated {

using Triangle = std::array<std::array<float, 3>, 3>;

// A closed tube of 2 * nAround * nTube facets (radius 6 mm) around a (2, 3) torus knot, moved
// by dx along x.
inline std::vector<Triangle> KnotTube(int nAround, int nTube, double dx)
{
    auto centre = [dx](double t) {
        const double r = 40 + 15 * std::cos(3 * t);
        return std::array<double, 3>{dx + r * std::cos(2 * t), r * std::sin(2 * t),
                                     30 + 15 * std::sin(3 * t)};
    };
    std::vector<std::vector<std::array<float, 3>>> rings(static_cast<std::size_t>(nAround));
    for (int i = 0; i < nAround; ++i) {
        const double t = 2 * M_PI * i / nAround;
        const std::array<double, 3> c = centre(t);
        const std::array<double, 3> d = centre(t + 1e-4);
        double tx = d[0] - c[0], ty = d[1] - c[1], tz = d[2] - c[2];
        const double lt = std::sqrt(tx * tx + ty * ty + tz * tz);
        tx /= lt;
        ty /= lt;
        tz /= lt;
        const double lu = std::sqrt(tx * tx + ty * ty);
        const double ux = -ty / lu, uy = tx / lu;
        const double vx = -tz * uy, vy = tz * ux, vz = tx * uy - ty * ux;
        for (int j = 0; j < nTube; ++j) {
            const double a = 2 * M_PI * j / nTube;
            const double ca = 6 * std::cos(a), sa = 6 * std::sin(a);
            rings[static_cast<std::size_t>(i)].push_back({static_cast<float>(c[0] + ca * ux + sa * vx),
                                                          static_cast<float>(c[1] + ca * uy + sa * vy),
                                                          static_cast<float>(c[2] + sa * vz)});
        }
    }
    std::vector<Triangle> facets;
    for (int i = 0; i < nAround; ++i)
        for (int j = 0; j < nTube; ++j) {
            auto at = [&](int u, int v) {
                return rings[static_cast<std::size_t>(u % nAround)][static_cast<std::size_t>(v % nTube)];
            };
            facets.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            facets.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return facets;
}

// A binary STL of the facets, normals 0.
inline std::string BinarySTL(const std::vector<Triangle>& facets)
{
    std::string bytes = "generated";
    bytes.resize(80, '\0');
    auto put = [&bytes](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const auto nCount = static_cast<std::uint32_t>(facets.size());
    put(&nCount, 4);
    for (const Triangle& t : facets) {
        const float normal[3] = {0, 0, 0};
        const std::uint16_t nAttribute = 0;
        put(normal, sizeof(normal));
        for (const auto& corner : t)
            put(corner.data(), 12);
        put(&nAttribute, 2);
    }
    return bytes;
}

// An ASCII STL of the facets with six-digit exponent numbers, as common exporters write.
inline std::string AsciiSTL(const std::vector<Triangle>& facets)
{
    std::string text = "solid generated\n";
    char buf[32];
    auto number = [&](float f) {
        const auto r = std::to_chars(buf, buf + sizeof(buf), f, std::chars_format::scientific, 6);
        text += ' ';
        text.append(buf, r.ptr);
    };
    for (const Triangle& t : facets) {
        text += "  facet normal 0.000000e+00 0.000000e+00 0.000000e+00\n    outer loop\n";
        for (const auto& corner : t) {
            text += "      vertex";
            for (float v : corner)
                number(v);
            text += '\n';
        }
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid generated\n";
}

// Three copies of a knot tube side by side (3 * 2 * nAround * nTube facets).
inline std::vector<Triangle> ThreeKnots(int nAround, int nTube)
{
    std::vector<Triangle> facets;
    for (double dx : {0.0, 150.0, 300.0}) {
        const std::vector<Triangle> one = KnotTube(nAround, nTube, dx);
        facets.insert(facets.end(), one.begin(), one.end());
    }
    return facets;
}

} // namespace generated
