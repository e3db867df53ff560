#pragma once

#include "workspace/ADT_HitList.h"

// Everything one ray search of the picking tree reads and writes. Each search has its own, so
// searches of one tree may run on several threads at once.
struct ADT_RaySearch {
    // Ray origin and direction, three floats each.
    const float* pOrigin;
    const float* pDir;
    // The tree's point table: six floats per triangle, the triangle's bounding box (minimum x, y,
    // z, maximum x, y, z).
    const float* pPoints;
    // Per triangle its three corners, nine floats.
    const float* const* ppTriangles;
    ADT_HitList& hits;
};
