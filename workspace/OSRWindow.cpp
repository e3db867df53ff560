#include "workspace/OSRWindow.h"

#include "base/DispatchContext.h"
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

namespace {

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
