#pragma once

#include "platform/cef/CefTypes.h"

// How a browser is shown. Only windowless browsers exist here: the page is drawn off screen and
// the parent handle is the application's window that shows it.
struct CefWindowInfo {
    void SetAsWindowless(CefWindowHandle parent, bool bTransparent)
    {
        windowless_rendering_enabled = 1;
        parent_window = parent;
        transparent_painting_enabled = bTransparent ? 1 : 0;
    }

    CefWindowHandle parent_window = nullptr;
    int windowless_rendering_enabled = 0;
    int transparent_painting_enabled = 0;
    // The initial view size; 0 takes 800 x 600.
    int width = 0;
    int height = 0;
};
