#pragma once

#include "platform/cef/CefRect.h"

// The screen a view is shown on, as a render handler may describe it. A handler that answers
// false leaves these defaults: scale 1, 24-bit colour, the view's own rectangle.
struct CefScreenInfo {
    float device_scale_factor = 1.0f;
    int depth = 24;
    int depth_per_component = 8;
    bool is_monochrome = false;
    CefRect rect;
    CefRect available_rect;
};
