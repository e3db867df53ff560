/*
 * Nested lambdas build the mesh: the grid loops supply centres, each sphere is walked in longitude
 * strips, and ring and step indices become positions. Corners are recomputed for every facet, so a
 * closed surface depends on equal indices giving identical coordinates. The caller owns the
 * result.
 */
#pragma once

#include "geometry/CSTLModel.h"
#include "geometry/tagFACET.h"

#include <cmath>
#include <memory>
#include <numbers>

// The benchmarks' generated model: 100 closed UV spheres of radius 4.6 on a 10 mm pitch, five by
// five in four levels 40 mm high, the upper levels floating. Each sphere has
// 2 x longitudes x (latitudes - 1) facets with outward normals.
inline constexpr int kSphereLevels = 4;
inline constexpr double kPitch = 10.0;

inline std::unique_ptr<CSTLModel> MakeSphereLattice(int latitudes, int longitudes)
{
    constexpr int kSpheresPerSide = 5;
    // Below half the pitch: neighbours stay 10 - 9.2 = 0.8 mm apart.
    constexpr double kRadius = 4.6;

    auto pMesh = std::make_unique<CSTLModel>();
    auto add = [&](const CPoint3D& a, const CPoint3D& b, const CPoint3D& c) {
        tagFACET facet(a, b, c);
        pMesh->AddFacet(facet);
    };
    auto sphere = [&](const CPoint3D& centre) {
        auto at = [&](int i, int j) {
            // Poles ignore j and skip the sine, whose rounding at pi would scatter the south
            // pole's corners.
            if (i == 0)
                return CPoint3D(centre.x, centre.y, centre.z + kRadius);
            if (i == latitudes)
                return CPoint3D(centre.x, centre.y, centre.z - kRadius);
            const double theta = std::numbers::pi * i / latitudes;
            // The wrap gives j = longitudes the angle of j = 0, so the seam matches exactly.
            const double phi = 2 * std::numbers::pi * (j % longitudes) / longitudes;
            return CPoint3D(centre.x + kRadius * std::sin(theta) * std::cos(phi),
                            centre.y + kRadius * std::sin(theta) * std::sin(phi),
                            centre.z + kRadius * std::cos(theta));
        };
        for (int j = 0; j < longitudes; ++j) {
            add(at(0, 0), at(1, j), at(1, j + 1));
            add(at(latitudes - 1, j), at(latitudes, 0), at(latitudes - 1, j + 1));
            // Two facets per quad between the caps: 11 latitudes and 50 longitudes give 50 x (2 +
            // 9 x 2) = 1000 per sphere.
            for (int i = 1; i < latitudes - 1; ++i) {
                add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
            }
        }
    };
    for (int k = 0; k < kSphereLevels; ++k)
        for (int j = 0; j < kSpheresPerSide; ++j)
            for (int i = 0; i < kSpheresPerSide; ++i)
                sphere(CPoint3D(i * kPitch, j * kPitch, k * kPitch + kPitch / 2));
    return pMesh;
}
