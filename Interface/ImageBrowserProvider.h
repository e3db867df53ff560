#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefRefPtr.h"

// How the image page's off-screen window reaches its browser without holding it.
class ImageBrowserProvider {
public:
    // A counted reference to the browser; empty while there is none.
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual ~ImageBrowserProvider() = default;
};
