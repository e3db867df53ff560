#pragma once

// What a page asked of a new window; the stand-in does not learn the geometry, so the *Set
// flags stay 0.
struct CefPopupFeatures {
    int x = 0;
    int xSet = 0;
    int y = 0;
    int ySet = 0;
    int width = 0;
    int widthSet = 0;
    int height = 0;
    int heightSet = 0;
};
