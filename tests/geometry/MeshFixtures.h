#pragma once

// Small meshes built in code for the mesh and vertex-tree tests.

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"
#include "geometry/tagFACET.h"

#include <cmath>
#include <vector>

namespace fixtures {

inline int AddTriangle(CSTLModel& mesh, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c)
{
    tagFACET facet(a, b, c);
    return mesh.AddFacet(facet);
}

// An axis-aligned box of 12 facets with outward normals.
inline void AddBox(CSTLModel& mesh, const CPoint3D& lo, const CPoint3D& hi)
{
    auto corner = [&](int ix, int iy, int iz) {
        return CPoint3D(ix ? hi.x : lo.x, iy ? hi.y : lo.y, iz ? hi.z : lo.z);
    };
    // Each face as a quad, counter-clockwise seen from outside.
    const int quads[6][4][3] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, // x-
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, // x+
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, // y-
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, // y+
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, // z-
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, // z+
    };
    for (const auto& q : quads) {
        const CPoint3D a = corner(q[0][0], q[0][1], q[0][2]);
        const CPoint3D b = corner(q[1][0], q[1][1], q[1][2]);
        const CPoint3D c = corner(q[2][0], q[2][1], q[2][2]);
        const CPoint3D d = corner(q[3][0], q[3][1], q[3][2]);
        AddTriangle(mesh, a, b, c);
        AddTriangle(mesh, a, c, d);
    }
}

inline void AddUnitCube(CSTLModel& mesh)
{
    AddBox(mesh, CPoint3D(0, 0, 0), CPoint3D(1, 1, 1));
}

// The tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1) with outward normals; volume 1/6.
inline void AddTetrahedron(CSTLModel& mesh)
{
    const CPoint3D p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    AddTriangle(mesh, p[0], p[2], p[1]);
    AddTriangle(mesh, p[0], p[1], p[3]);
    AddTriangle(mesh, p[0], p[3], p[2]);
    AddTriangle(mesh, p[1], p[2], p[3]);
}

// A closed UV sphere of 2 * nLon * (nLat - 1) facets with outward normals.
inline void AddSphere(CSTLModel& mesh, const CPoint3D& centre, double r, int nLat, int nLon)
{
    const double pi = 3.141592653589793;
    auto at = [&](int i, int j) {
        if (i == 0)
            return CPoint3D(centre.x, centre.y, centre.z + r);
        if (i == nLat)
            return CPoint3D(centre.x, centre.y, centre.z - r);
        const double theta = pi * i / nLat;
        const double phi = 2 * pi * (j % nLon) / nLon;
        return CPoint3D(centre.x + r * std::sin(theta) * std::cos(phi),
                        centre.y + r * std::sin(theta) * std::sin(phi), centre.z + r * std::cos(theta));
    };
    for (int j = 0; j < nLon; ++j) {
        AddTriangle(mesh, at(0, 0), at(1, j), at(1, j + 1));
        AddTriangle(mesh, at(nLat - 1, j), at(nLat, 0), at(nLat - 1, j + 1));
        for (int i = 1; i < nLat - 1; ++i) {
            AddTriangle(mesh, at(i, j), at(i + 1, j), at(i + 1, j + 1));
            AddTriangle(mesh, at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
}

inline std::vector<CFacet*> AllFacets(const CSTLModel& mesh)
{
    std::vector<CFacet*> facets;
    for (int s = 0; s < mesh.m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = mesh.m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f)
            facets.push_back((*pSurface)[f]);
    }
    return facets;
}

inline int FacetCount(const CSTLModel& mesh)
{
    return static_cast<int>(AllFacets(mesh).size());
}

// True when every edge of every facet has a neighbour that runs it the other way.
inline bool IsConsistentlyOriented(const CSTLModel& mesh)
{
    for (const CFacet* pFacet : AllFacets(mesh)) {
        for (int e = 0; e < 3; ++e) {
            if (pFacet->FindNeighborFacetRightNormal(pFacet->pVertex[e], pFacet->pVertex[(e + 1) % 3]) ==
                nullptr)
                return false;
        }
    }
    return true;
}

// Sum of c1 . ((c2 - c1) x (c3 - c1)) / 6: positive for outward normals, negative for inward.
inline double SignedVolume(const CSTLModel& mesh)
{
    double sum = 0;
    for (const CFacet* f : AllFacets(mesh)) {
        const CPoint3D& a = *f->pVertex[0];
        const CPoint3D u = *f->pVertex[1] - a;
        const CPoint3D v = *f->pVertex[2] - a;
        sum += a.x * (u.y * v.z - u.z * v.y) + a.y * (u.z * v.x - u.x * v.z) + a.z * (u.x * v.y - u.y * v.x);
    }
    return sum / 6;
}

} // namespace fixtures
