#pragma once

#include "Interface/ImgBrowserProvider.h"
#include "workspace/ClientImgRenderer.h"
#include "workspace/PageWindow.h"

// The relief page's window, the render handler of the relief page's browser: each frame is the
// picture preview with the page over it (ClientImgRenderer). The wheel never reaches the page; an
// arrow key, once forwarded, redraws the window. Work dispatched to it runs on the main window's
// thread.
class ImageWindow : public PageWindow {
public:
    // The widget name of the window.
    static constexpr const char* kWindowClassName = "ImageWindow";

    // A new window object that reaches its browser through provider; the caller holds the one
    // reference.
    static CefRefPtr<ImageWindow> Create(ImageBrowserProvider& provider = ImgBrowserProvider::Shared());
    // The window the relief page's browser draws into (the one its browser was created in); null
    // while that browser does not exist. Any thread.
    static CefWindowHandle FindPageWindow();

protected:
    CefRefPtr<CefBrowser> GetPageBrowser() override;
    void OnWindowCreated(GtkWidget* window) override;
    void OnWindowDestroyed(GtkWidget* window) override;
    PageRenderer& Renderer() override { return m_renderer; }
    // The renderer's set-up, which hands the texture record to the relief editor.
    bool CreateGLContext() override;
    // Logged; the window draws nothing.
    void OnNoGLContext() override;
    // The renderer's two textures, which the relief editor then no longer uses.
    void ReleaseGLObjects() override;

private:
    explicit ImageWindow(ImageBrowserProvider& provider);

    ImageBrowserProvider& m_provider;
    ClientImgRenderer m_renderer;
};
