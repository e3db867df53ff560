#pragma once

// Closed meshes made by extruding a plane profile, for the feature and overhang tests.

#include "MeshFixtures.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"

#include <array>
#include <vector>

namespace fixtures {

// A simple polygon in the XZ plane, counter-clockwise with x to the right and z up, and a
// triangulation of it (corner indexes, each triangle counter-clockwise).
struct Profile {
    std::vector<std::array<double, 2>> points; // (x, z)
    std::vector<std::array<int, 3>> triangles;
};

// The profile swept along y from 0 to dDepth in nSegments equal steps: a closed mesh with
// outward normals (caps at y = 0 and y = dDepth, one strip of quads per profile edge).
inline void AddExtrusion(CSTLModel& mesh, const Profile& profile, double dDepth, int nSegments)
{
    auto at = [&](int i, double y) { return CPoint3D(profile.points[i][0], y, profile.points[i][1]); };
    for (const auto& t : profile.triangles) {
        AddTriangle(mesh, at(t[0], 0.0), at(t[1], 0.0), at(t[2], 0.0));
        AddTriangle(mesh, at(t[0], dDepth), at(t[2], dDepth), at(t[1], dDepth));
    }
    const int n = static_cast<int>(profile.points.size());
    for (int s = 0; s < nSegments; ++s) {
        const double y0 = dDepth * s / nSegments;
        const double y1 = dDepth * (s + 1) / nSegments;
        for (int k = 0; k < n; ++k) {
            const int k1 = (k + 1) % n;
            AddTriangle(mesh, at(k, y0), at(k1, y1), at(k1, y0));
            AddTriangle(mesh, at(k, y0), at(k, y1), at(k1, y1));
        }
    }
}

// An upright T: a stem 1 wide from z = 0 to the bar, a bar 4 wide whose top is at z = 4. With
// dTipZ = 3 the bar is a flat slab from z = 3; with a lower dTipZ the arms' undersides slope down
// from the stem (at z = 3) to their tips at dTipZ, where each meets the vertical end face in a
// hanging keel.
inline Profile TProfile(double dTipZ)
{
    const double dJoinZ = 3.0;
    Profile profile;
    profile.points = {{-0.5, 0.0}, {0.5, 0.0},  {0.5, dJoinZ}, {2.0, dTipZ},
                      {2.0, 4.0},  {-2.0, 4.0}, {-2.0, dTipZ}, {-0.5, dJoinZ}};
    profile.triangles = {{0, 1, 2}, {0, 2, 7}, {2, 3, 4}, {7, 5, 6}, {2, 4, 5}, {2, 5, 7}};
    return profile;
}

// A block of two steps: 2 long and 1 high, with a second step 1 long and 1 high on its left.
inline Profile StepProfile()
{
    Profile profile;
    profile.points = {{0.0, 0.0}, {2.0, 0.0}, {2.0, 1.0}, {1.0, 1.0}, {1.0, 2.0}, {0.0, 2.0}};
    profile.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}};
    return profile;
}

// A surface that lists facets owned elsewhere; it forgets them before it is destroyed.
struct FacetGroup {
    FacetGroup() = default;
    FacetGroup(const FacetGroup&) = delete;
    FacetGroup& operator=(const FacetGroup&) = delete;
    ~FacetGroup()
    {
        surface.ClearUsedPoint();
        surface.RemoveAll();
    }
    CFeatureSurface surface;
};

} // namespace fixtures
