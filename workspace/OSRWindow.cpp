#include "workspace/OSRWindow.h"

#include "base/DispatchContext.h"
#include "base/FileUtils.h"
#include "base/MainWindowMessages.h"
#include "base/MessageTable.h"
#include "platform/gl/GlewStartup.h"
#include "platform/gl/GlxViewContext.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDeleteQueue.h"
#include "workspace/GLDraw.h"

#include <GL/glew.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>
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
        if (pixbuf == nullptr)
            continue;
        GdkCursor* cursor = gdk_cursor_new_from_pixbuf(gtk_widget_get_display(window), pixbuf,
                                                       gdk_pixbuf_get_width(pixbuf) / 2,
                                                       gdk_pixbuf_get_height(pixbuf) / 2);
        g_object_unref(pixbuf);
        return cursor;
    }
    return nullptr;
}

void ReportUnusableGL()
{
    ShowMessageBox(kMessageBoxOk, TranslateText(L"OpenGL Version Too Low! Check your Graphic Drivers!"),
                   TranslateText(L"ERROR"));
    PostMainWindowMessage(MainWindowMessage::Close);
}

} // namespace

CefRefPtr<OSRWindow> OSRWindow::Create(OSRBrowserProvider& provider)
{
    return new OSRWindow(provider);
}

OSRWindow::OSRWindow(OSRBrowserProvider& provider)
    : PageWindow({.bForwardWheel = true, .bNoticeBeforeMove = true, .nDepthBits = 24, .bArrowKeysRedraw = false}),
      m_provider(provider)
{
}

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
    if (version != nullptr)
        std::sscanf(version, "%d.%d.%d", &major, &minor, &release);
    return major;
}

CefRefPtr<CefBrowser> OSRWindow::GetPageBrowser()
{
    return m_provider.GetBrowser();
}

void OSRWindow::OnWindowCreated(GtkWidget* window)
{
    gtk_widget_set_name(window, kWindowClassName);
    CModelProcess* models = CModelProcess::Instance();
    // The view's window takes over the dispatches of the main window, which was the view's window
    // until now (or, before it was stored, is the window this one lies in).
    auto context = utils::win::DispatchContext::Of(models->m_hWnd);
    if (!context)
        context = utils::win::DispatchContext::Of(gtk_widget_get_toplevel(window));
    if (context)
        utils::win::DispatchContext::Bind(window, context);
    models->m_hWnd = window;
    GLDraw::Instance()->SetRedrawRequest([this] { RequestRedraw(); });
    for (int kind : {kRotateCursor, kPanCursor})
        m_cursors[kind] = LoadCursor(window, kCursorFiles[kind]);
}

void OSRWindow::OnWindowDestroyed(GtkWidget* window)
{
    utils::win::DispatchContext::Unbind(window);
    CModelProcess* models = CModelProcess::Instance();
    if (models->m_hWnd == window) {
        models->m_hWnd = nullptr;
        GLDraw::Instance()->SetRedrawRequest({});
    }
}

bool OSRWindow::CreateGLContext()
{
    if (!m_pContext->MakeCurrent())
        return false;
    if (!IsGlewStarted(glewInit())) {
        m_pContext->Release(false);
        return false;
    }
    m_renderer.SetupGL();
    if (GLMajorVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION))) < 2)
        ReportUnusableGL();
    CModelProcess::Instance()->m_bUseBuffers =
        glewIsSupported("GL_ARB_vertex_buffer_object GL_ARB_vertex_array_object") ? 1 : 0;
    GLDraw::Instance()->m_pViewContext = m_pContext.get();
    m_pContext->Release(false);
    return true;
}

void OSRWindow::OnNoGLContext()
{
    ReportUnusableGL();
}

void OSRWindow::ReleaseGLObjects()
{
    GLDraw& view = *GLDraw::Instance();
    if (view.m_aTextures[0] != 0) {
        glDeleteTextures(1, &view.m_aTextures[0]);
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
    if (view.m_pViewContext == m_pContext.get())
        view.m_pViewContext = nullptr;
}

void OSRWindow::OnRedrawAsked()
{
    GLDraw::Instance()->SceneChanged();
}
