/*
 * Ties a page window to the shared 3D view: the widget, its cursors and its GL context are
 * registered with CModelProcess, ViewMouseHandler and GLDraw, and withdrawn when the widget or the
 * context goes. PageWindow drives the overrides: OnWindowCreated, then CreateGLContext on first
 * need, then input and redraws, then ReleaseGLObjects and OnWindowDestroyed. Input goes on to
 * m_router, which asks for frames back through RequestRedraw and InvalidateView. CreateGLContext
 * makes the context current itself, while ReleaseGLObjects relies on its caller for that.
 */
#include "workspace/OSRWindow.h"

#include "base/DispatchContext.h"
#include "base/FileUtils.h"
#include "base/MainWindowMessages.h"
#include "base/MessageTable.h"
#include "platform/cef/CefEventFlags.h"
#include "platform/cef/CefMouseEvent.h"
#include "platform/gl/GlewStartup.h"
#include "platform/gl/GlxViewContext.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDeleteQueue.h"
#include "workspace/GLDraw.h"
#include "workspace/GtkContextMenu.h"
#include "workspace/ViewMouseHandler.h"

#include <GL/glew.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cursor in file name of the current folder, else of the program folder; null when neither
// loads. Its hot spot is its centre.
GdkCursor* LoadCursor(GtkWidget* window, const char* name)
{
    std::vector<std::filesystem::path> paths{std::filesystem::path(name)};
    const std::wstring programFolder = GetAppDirPath();
    if (!programFolder.empty())
        paths.push_back(WidePath(programFolder) / name);
    for (const std::filesystem::path& path : paths) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
        // A missing or unreadable file gives null, with the error detail dropped, and the next
        // folder is tried.
        if (pixbuf == nullptr)
            continue;
        GdkCursor* cursor =
            gdk_cursor_new_from_pixbuf(gtk_widget_get_display(window), pixbuf,
                                       gdk_pixbuf_get_width(pixbuf) / 2, gdk_pixbuf_get_height(pixbuf) / 2);
        // The cursor does not need this reference to the picture. The cursor itself is returned
        // with a reference that the caller has to drop.
        g_object_unref(pixbuf);
        return cursor;
    }
    return nullptr;
}

// Where the window keeps its object.
constexpr const char* kObjectKey = "kestrune-osr-window";

// Serves both a context that cannot be made and one whose version is too low. The close is posted
// after the box call has returned.
void ReportUnusableGL()
{
    ShowMessageBox(kMessageBoxOk, TranslateText(L"OpenGL Version Too Low! Check your Graphic Drivers!"),
                   TranslateText(L"ERROR"));
    PostMainWindowMessage(MainWindowMessage::Close);
}

// The view's button of a page button type; none for a type the view does not know.
std::optional<ViewInputRouter::Button> ViewButton(int nButton)
{
    switch (nButton) {
    case MBT_LEFT:
        return ViewInputRouter::Button::kLeft;
    case MBT_MIDDLE:
        return ViewInputRouter::Button::kMiddle;
    case MBT_RIGHT:
        return ViewInputRouter::Button::kRight;
    default:
        return std::nullopt;
    }
}

} // namespace

// The constructor is private and the destructor protected, so the object lives by its reference
// count, and the returned pointer takes the first reference.
CefRefPtr<OSRWindow> OSRWindow::Create(OSRBrowserProvider& provider, std::function<bool()> pageFocused)
{
    return new OSRWindow(provider, std::move(pageFocused));
}

// The provider is kept by reference and must outlive the window. The router's callbacks hold a
// plain this, which fits because the router is a member and goes with the object.
OSRWindow::OSRWindow(OSRBrowserProvider& provider, std::function<bool()> pageFocused)
    : PageWindow(
          {.bForwardWheel = true, .bNoticeBeforeMove = true, .nDepthBits = 24, .bArrowKeysRedraw = false}),
      m_provider(provider), m_router({.isBlocked = {},
                                      .isPageFocused = std::move(pageFocused),
                                      .requestRedraw = [this] { RequestRedraw(); },
                                      .invalidateView = [this] { InvalidateView(); }},
                                     std::make_unique<GtkContextMenu>([this] { return GetWindowHandle(); }))
{
}

// The widget holds a reference until its destroy signal, so OnWindowDestroyed has run before the
// cursors are dropped here. A slot whose file did not load is null.
OSRWindow::~OSRWindow()
{
    for (GdkCursor* cursor : m_cursors) {
        if (cursor != nullptr)
            g_object_unref(cursor);
    }
}

int OSRWindow::GLMajorVersion(const char* version)
{
    int major = 0;
    int minor = 0;
    int release = 0;
    // The fields start at 0, so a partial match needs no check: "3.1 Core" fills 3 and 1, stops at
    // the missing second dot and gives 3, while "ES 3.2" gives 0.
    if (version != nullptr)
        std::sscanf(version, "%d.%d.%d", &major, &minor, &release);
    return major;
}

OSRWindow* OSRWindow::FromWindow(const void* window)
{
    if (window == nullptr)
        return nullptr;
    // Reads back the pointer that OnWindowCreated stored; a widget without the key gives null. The
    // result carries no reference of its own.
    return static_cast<OSRWindow*>(g_object_get_data(G_OBJECT(const_cast<void*>(window)), kObjectKey));
}

CefRefPtr<CefBrowser> OSRWindow::GetPageBrowser()
{
    return m_provider.GetBrowser();
}

void OSRWindow::OnWindowCreated(GtkWidget* window)
{
    gtk_widget_set_name(window, kWindowClassName);
    g_object_set_data(G_OBJECT(window), kObjectKey, this);
    CModelProcess* models = CModelProcess::Instance();
    // The view's window takes over the dispatches of the main window, which was the view's window
    // until now (or, before it was stored, is the window this one lies in).
    auto context = utils::win::DispatchContext::Of(models->m_hWnd);
    if (!context)
        context = utils::win::DispatchContext::Of(gtk_widget_get_toplevel(window));
    if (context)
        utils::win::DispatchContext::Bind(window, context);
    // Overwritten after the lookup above, which needs the previous handle to find the dispatch
    // context.
    models->m_hWnd = window;
    // The callback holds no reference to this object, so OnWindowDestroyed has to replace it.
    GLDraw::Instance()->SetRedrawRequest([this] { RequestRedraw(); });
    for (int kind : {kRotateCursor, kPanCursor})
        m_cursors[kind] = LoadCursor(window, kCursorFiles[kind]);
    ViewMouseHandler::Instance()->SetCursors(m_cursors[kRotateCursor], m_cursors[kPanCursor]);
}

void OSRWindow::OnWindowDestroyed(GtkWidget* window)
{
    m_router.DestroyContextMenu();
    g_object_set_data(G_OBJECT(window), kObjectKey, nullptr);
    utils::win::DispatchContext::Unbind(window);
    CModelProcess* models = CModelProcess::Instance();
    // Another window may have taken over m_hWnd since; the redraw request and the cursors are then
    // left as that window set them.
    if (models->m_hWnd == window) {
        models->m_hWnd = nullptr;
        GLDraw::Instance()->SetRedrawRequest({});
        ViewMouseHandler::Instance()->SetCursors(nullptr, nullptr);
    }
}

// MakeGLContext calls this once the context exists. False makes it report the failure and drop the
// context.
bool OSRWindow::CreateGLContext()
{
    if (!m_pContext->MakeCurrent())
        return false;
    // GLEW loads its function pointers from the current context, so this has to follow MakeCurrent
    // and precede the extension test below.
    if (!IsGlewStarted(glewInit())) {
        m_pContext->Release(false);
        return false;
    }
    m_renderer.SetupGL();
    // A null version text reads as 0 and so counts as too low. The method still goes on and
    // returns true.
    if (GLMajorVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION))) < 2)
        ReportUnusableGL();
    // Both extensions must be present for the answer to be 1.
    CModelProcess::Instance()->m_bUseBuffers =
        glewIsSupported("GL_ARB_vertex_buffer_object GL_ARB_vertex_array_object") ? 1 : 0;
    // A borrowed pointer: m_pContext keeps the ownership, and ReleaseGLObjects clears this one.
    GLDraw::Instance()->m_pViewContext = m_pContext.get();
    m_pContext->Release(false);
    return true;
}

void OSRWindow::OnNoGLContext()
{
    ReportUnusableGL();
}

// ReleaseGLContext calls this with the context current, which the deletions need because the names
// belong to that context.
void OSRWindow::ReleaseGLObjects()
{
    GLDraw& view = *GLDraw::Instance();
    if (view.m_aTextures[0] != 0) {
        glDeleteTextures(1, &view.m_aTextures[0]);
        // 0 stands for no texture, so a repeated call does not delete the same name again.
        view.m_aTextures[0] = 0;
    }
    view.m_font.Release();
    view.m_bGLInitialised = false;
    const GLDeleteQueue::Names unused = GLDeleteQueue::Instance().TakeAll();
    if (!unused.buffers.empty())
        glDeleteBuffers(static_cast<GLsizei>(unused.buffers.size()), unused.buffers.data());
    if (!unused.textures.empty())
        glDeleteTextures(static_cast<GLsizei>(unused.textures.size()), unused.textures.data());
    m_renderer.ReleaseSceneImage();
    m_renderer.m_bInitialised = false;
    // Cleared only if it is still this window's context, so that another window's registration
    // stays.
    if (view.m_pViewContext == m_pContext.get())
        view.m_pViewContext = nullptr;
}

// RequestRedraw calls this on the thread that asked, before it moves to the UI thread, and once
// more there.
void OSRWindow::OnRedrawAsked()
{
    GLDraw::Instance()->SceneChanged();
}

void OSRWindow::OnViewKeyPress(int nVirtualKey, std::uint32_t flags)
{
    m_router.OnKeyPress(nVirtualKey, (flags & EVENTFLAG_CONTROL_DOWN) != 0);
}

void OSRWindow::OnViewKeyRelease(int nVirtualKey)
{
    m_router.OnKeyRelease(nVirtualKey);
}

void OSRWindow::OnViewFocusLost()
{
    m_router.OnFocusLost();
}

void OSRWindow::OnViewMouseMove(int x, int y, std::uint32_t, std::uint32_t)
{
    m_router.OnMouseMove(x, y);
}

void OSRWindow::OnViewButtonPress(int nButton, int x, int y, std::uint32_t flags, std::uint32_t nTime)
{
    if (const std::optional<ViewInputRouter::Button> button = ViewButton(nButton))
        m_router.OnButtonPress(*button, x, y, (flags & EVENTFLAG_ALT_DOWN) != 0, nTime);
}

void OSRWindow::OnViewButtonRelease(int nButton, int x, int y, std::uint32_t, std::uint32_t nTime)
{
    if (const std::optional<ViewInputRouter::Button> button = ViewButton(nButton))
        m_router.OnButtonRelease(*button, x, y, nTime);
}

void OSRWindow::OnViewWheel(int x, int y, int nDelta, std::uint32_t, std::uint32_t)
{
    // The point has already been through PopupToViewPoint in the scroll handler, unlike the points
    // of moves and buttons.
    m_router.OnWheel(x, y, nDelta);
}
