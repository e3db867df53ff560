#pragma once

// A point in view coordinates.
struct CefPoint {
    int x = 0;
    int y = 0;
};
