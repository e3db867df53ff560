#pragma once

#include "tests/support/GLTestFixture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The font of the text tests: DejaVu Sans from fonts-dejavu-core.
inline constexpr const char* kTestFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The smallest window rectangle that holds every pixel of a region that is not black; empty
// when there is none. Edges are inclusive.
struct InkBox {
    bool bEmpty = true;
    int nMinX = 0;
    int nMinY = 0;
    int nMaxX = 0;
    int nMaxY = 0;

    bool Within(int minX, int minY, int maxX, int maxY) const
    {
        return !bEmpty && nMinX >= minX && nMinY >= minY && nMaxX <= maxX && nMaxY <= maxY;
    }
};

inline InkBox FindInk(EglOffscreenContext& gl, int x, int y, int width, int height)
{
    const std::vector<std::uint8_t> bytes = gl.ReadPixels(x, y, width, height);
    InkBox box;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const std::uint8_t* pixel = &bytes[4 * (static_cast<std::size_t>(j) * width + i)];
            if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0)
                continue;
            const int px = x + i;
            const int py = y + j;
            if (box.bEmpty) {
                box = {false, px, py, px, py};
                continue;
            }
            box.nMinX = std::min(box.nMinX, px);
            box.nMinY = std::min(box.nMinY, py);
            box.nMaxX = std::max(box.nMaxX, px);
            box.nMaxY = std::max(box.nMaxY, py);
        }
    }
    return box;
}

inline InkBox FindInk(EglOffscreenContext& gl)
{
    return FindInk(gl, 0, 0, gl.Width(), gl.Height());
}
