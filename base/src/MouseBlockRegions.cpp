#include "base/MouseBlockRegions.h"

#include <cstdint>

MouseBlockRegion g_MouseBlockRegions[kMouseBlockRegionCount];

bool IsInMouseBlockRegion(int x, int y)
{
    // Widened, so that a region reaching past the int range cannot wrap around.
    const std::int64_t px = x;
    const std::int64_t py = y;
    for (const MouseBlockRegion& region : g_MouseBlockRegions) {
        const std::int64_t left = region.x;
        const std::int64_t top = region.y;
        if (left <= px && px <= left + region.width && top <= py && py <= top + region.height)
            return true;
    }
    return false;
}
