#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefRefPtr.h"

// How the 3D view's off-screen window reaches the main page's browser without holding it.
class OSRBrowserProvider {
public:
    // A counted reference to the browser; empty while there is none.
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual ~OSRBrowserProvider() = default;
};
