#pragma once

#include "Interface/ImgBrowserProvider.h"
#include "workspace/PageWindow.h"

// The relief page's window, the render handler of the relief page's browser. This form shows the
// page and hands it the input; the wheel never reaches the page.
class ImageWindow : public PageWindow {
public:
    // A new window object that reaches its browser through provider; the caller holds the one
    // reference.
    static CefRefPtr<ImageWindow> Create(ImageBrowserProvider& provider = ImgBrowserProvider::Shared());

protected:
    CefRefPtr<CefBrowser> GetPageBrowser() override;

private:
    explicit ImageWindow(ImageBrowserProvider& provider);

    ImageBrowserProvider& m_provider;
};
