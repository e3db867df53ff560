#pragma once

#include "Interface/MainBrowserProvider.h"
#include "workspace/ClientOSRenderer.h"
#include "workspace/PageWindow.h"
#include "workspace/ViewInputRouter.h"

#include <functional>

typedef struct _GdkCursor GdkCursor;

// The main page's window over the 3D view, the render handler of the main page's browser: each
// frame is the 3D scene with the page over it (ClientOSRenderer). Its window becomes the 3D
// view's window of CModelProcess (m_hWnd), and work dispatched to that window runs on the main
// window's thread. While it exists it is GLDraw's redraw request and, once its GL context is made,
// GLDraw's view context. Input that the page has seen goes on to the 3D view (ViewInputRouter),
// whose mouse controller shows the window's cursors.
class OSRWindow : public PageWindow {
public:
    // The widget name of the window.
    static constexpr const char* kWindowClassName = "OSRWindow";
    // The cursor files, looked up in the current folder, then in the program folder.
    static constexpr const char* kCursorFiles[2] = {"scence_rotate.ico", "ScencePan.ico"};
    // The cursors of the table: shown while the scene is orbited, and while it is panned.
    enum CursorKind { kRotateCursor = 0, kPanCursor = 1 };

    // A new window object that reaches its browser through provider; the caller holds the one
    // reference. While pageFocused answers true the page holds the keyboard focus, and the view's
    // pan, move and delete keys stop (none: never).
    static CefRefPtr<OSRWindow> Create(OSRBrowserProvider& provider = MainBrowserProvider::Shared(),
                                       std::function<bool()> pageFocused = {});

    // The major version of a GL_VERSION text read as "%d.%d.%d" reads it: 0 when the text does
    // not start with a number (or is null).
    static int GLMajorVersion(const char* version);

    // A cursor of the table; null when its file could not be loaded (then the standard arrow).
    GdkCursor* Cursor(CursorKind kind) const { return m_cursors[kind]; }

    // What the 3D view does with the window's input.
    ViewInputRouter& InputRouter() { return m_router; }
    // The object of a window made by CreateChildWindow while that window exists; null for null
    // and for every other widget.
    static OSRWindow* FromWindow(const void* window);

protected:
    ~OSRWindow() override;
    CefRefPtr<CefBrowser> GetPageBrowser() override;
    void OnWindowCreated(GtkWidget* window) override;
    void OnWindowDestroyed(GtkWidget* window) override;
    PageRenderer& Renderer() override { return m_renderer; }
    // GLEW, the renderer's set-up, the version check (below 2: the box, then the main window
    // closes; the window still draws) and the buffer-object test into CModelProcess::m_bUseBuffers.
    bool CreateGLContext() override;
    // The box and the close, as for a version below 2.
    void OnNoGLContext() override;
    // The page texture, the overlay font, the queued buffer and texture names and the kept scene
    // image; GLDraw forgets this context.
    void ReleaseGLObjects() override;
    // The scene may have changed: the next frame draws it again.
    void OnRedrawAsked() override;

    void OnViewKeyPress(int nVirtualKey, std::uint32_t flags) override;
    void OnViewKeyRelease(int nVirtualKey) override;
    void OnViewFocusLost() override;
    void OnViewMouseMove(int x, int y, std::uint32_t flags, std::uint32_t nTime) override;
    void OnViewButtonPress(int nButton, int x, int y, std::uint32_t flags, std::uint32_t nTime) override;
    void OnViewButtonRelease(int nButton, int x, int y, std::uint32_t flags, std::uint32_t nTime) override;
    void OnViewWheel(int x, int y, int nDelta, std::uint32_t flags, std::uint32_t nTime) override;

private:
    OSRWindow(OSRBrowserProvider& provider, std::function<bool()> pageFocused);

    OSRBrowserProvider& m_provider;
    ClientOSRenderer m_renderer;
    GdkCursor* m_cursors[2] = {};
    ViewInputRouter m_router;
};
