#pragma once

// A rectangle in view pixels: the origin is the view's top-left corner.
struct CefRect {
    CefRect() = default;
    CefRect(int nX, int nY, int nWidth, int nHeight) : x(nX), y(nY), width(nWidth), height(nHeight) {}

    bool operator==(const CefRect&) const = default;

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
