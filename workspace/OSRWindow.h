#pragma once

#include "Interface/MainBrowserProvider.h"
#include "workspace/PageWindow.h"

// The main page's window over the 3D view, the render handler of the main page's browser. This
// form shows the page and hands it the input; the 3D view's drawing and input join it later. Its
// window becomes the 3D view's window of CModelProcess (m_hWnd), and work dispatched to that
// window runs on the main window's thread.
class OSRWindow : public PageWindow {
public:
    // A new window object that reaches its browser through provider; the caller holds the one
    // reference.
    static CefRefPtr<OSRWindow> Create(OSRBrowserProvider& provider = MainBrowserProvider::Shared());

protected:
    CefRefPtr<CefBrowser> GetPageBrowser() override;
    void OnWindowCreated(GtkWidget* window) override;
    void OnWindowDestroyed(GtkWidget* window) override;

private:
    explicit OSRWindow(OSRBrowserProvider& provider);

    OSRBrowserProvider& m_provider;
};
