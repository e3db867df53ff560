#pragma once

#include "Interface/MainBrowserProvider.h"
#include "workspace/ClientOSRenderer.h"
#include "workspace/PageWindow.h"

typedef struct _GdkCursor GdkCursor;

// The main page's window over the 3D view, the render handler of the main page's browser: each
// frame is the 3D scene with the page over it (ClientOSRenderer). Its window becomes the 3D
// view's window of CModelProcess (m_hWnd), and work dispatched to that window runs on the main
// window's thread. While it exists it is GLDraw's redraw request and, once its GL context is made,
// GLDraw's view context.
class OSRWindow : public PageWindow {
public:
    // The widget name of the window.
    static constexpr const char* kWindowClassName = "OSRWindow";
    // The cursor files, looked up in the current folder, then in the program folder.
    static constexpr const char* kCursorFiles[2] = {"scence_rotate.ico", "ScencePan.ico"};
    // The cursors of the table: shown while the scene is orbited, and while it is panned.
    enum CursorKind { kRotateCursor = 0, kPanCursor = 1 };

    // A new window object that reaches its browser through provider; the caller holds the one
    // reference.
    static CefRefPtr<OSRWindow> Create(OSRBrowserProvider& provider = MainBrowserProvider::Shared());

    // The major version of a GL_VERSION text read as "%d.%d.%d" reads it: 0 when the text does
    // not start with a number (or is null).
    static int GLMajorVersion(const char* version);

    // A cursor of the table; null when its file could not be loaded (then the standard arrow).
    GdkCursor* Cursor(CursorKind kind) const { return m_cursors[kind]; }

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

private:
    explicit OSRWindow(OSRBrowserProvider& provider);

    OSRBrowserProvider& m_provider;
    ClientOSRenderer m_renderer;
    GdkCursor* m_cursors[2] = {};
};
