#pragma once

#include <cstddef>
#include <cstdint>

// Regions of the main window's client area (pixels) in which the mouse belongs to the page and
// not to the 3D view. All zero at start; the start-up sets region 0 to the 3D view's client
// rectangle, the page sets any region later. Written and read on the UI thread only.
struct MouseBlockRegion {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

inline constexpr std::size_t kMouseBlockRegionCount = 10;

extern MouseBlockRegion g_MouseBlockRegions[kMouseBlockRegionCount];

// True when some region holds the point (x, y) of the main window's client area, borders
// included: r.x <= x <= r.x + r.width and r.y <= y <= r.y + r.height. Regions never set are
// (0, 0, 0, 0) and so hold the point (0, 0). The 3D view passes the mouse to the page while this
// is true. UI thread.
bool IsInMouseBlockRegion(int x, int y);
