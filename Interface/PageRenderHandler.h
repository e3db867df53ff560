#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRenderHandler.h"

// The off-screen window that shows one page, as the browser client sees it. Of CEF's slots
// GetViewRect and OnPaint must be given; GetWindowHandle names the window, which is also the
// parent given to the browser. The page windows implement it; the browser client
// (ClientHandler::RenderHandler) holds them by it.
class PageRenderHandler : public CefRenderHandler {
public:
    // The browser is closing. The client itself never calls this.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) = 0;
    virtual CefWindowHandle GetWindowHandle() = 0;
};
