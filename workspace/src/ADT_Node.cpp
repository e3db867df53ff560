#include "workspace/ADT_Node.h"

#include <cmath>

bool ADT_Node::RayMeetsBox(const ADT_RaySearch& search, const float* pLow, const float* pHigh)
{
    const float* o = search.pOrigin;
    const float* D = search.pDir;
    float d[3];
    float h[3];
    for (int i = 0; i < 3; ++i) {
        const float c = (pLow[i] + pHigh[i]) * 0.5f;
        h[i] = (pHigh[i] - pLow[i]) * 0.5f;
        d[i] = o[i] - c;
        // Outside the slab and heading away from it.
        if (std::fabs(d[i]) > h[i] && D[i] * d[i] >= 0.0f)
            return false;
    }
    // The ray's line passes the box on one side when seen along one of the axes.
    if (std::fabs(D[1] * d[2] - D[2] * d[1]) > std::fabs(D[2]) * h[1] + std::fabs(D[1]) * h[2])
        return false;
    if (std::fabs(D[2] * d[0] - D[0] * d[2]) > std::fabs(D[0]) * h[2] + std::fabs(D[2]) * h[0])
        return false;
    if (std::fabs(D[0] * d[1] - D[1] * d[0]) > std::fabs(D[0]) * h[1] + std::fabs(D[1]) * h[0])
        return false;
    return true;
}
