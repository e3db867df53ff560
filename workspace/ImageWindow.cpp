/*
 * Ties the relief page's window to its browser, its dispatch context and its GL renderer by
 * filling in the hooks of PageWindow. The dispatch context is bound when the window is created and
 * unbound when it is destroyed. The renderer is set up with the context current, and its textures
 * are deleted on release.
 */
#include "workspace/ImageWindow.h"

#include "base/DispatchContext.h"
#include "base/Log.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/gl/GlxViewContext.h"

#include <GL/glew.h>
#include <gtk/gtk.h>

CefRefPtr<ImageWindow> ImageWindow::Create(ImageBrowserProvider& provider)
{
    return new ImageWindow(provider);
}

CefWindowHandle ImageWindow::FindPageWindow()
{
    // Being static, this has no m_provider to ask and goes to the shared provider.
    const CefRefPtr<CefBrowser> browser = ImgBrowserProvider::Shared().GetBrowser();
    if (!browser)
        return nullptr;
    const CefRefPtr<CefBrowserHost> host = browser->GetHost();
    return host ? host->GetWindowHandle() : nullptr;
}

ImageWindow::ImageWindow(ImageBrowserProvider& provider)
    : PageWindow({.bForwardWheel = false, .bNoticeBeforeMove = false, .nDepthBits = 16, .bArrowKeysRedraw = true}),
      m_provider(provider)
{
}

CefRefPtr<CefBrowser> ImageWindow::GetPageBrowser()
{
    return m_provider.GetBrowser();
}

void ImageWindow::OnWindowCreated(GtkWidget* window)
{
    gtk_widget_set_name(window, kWindowClassName);
    if (auto context = utils::win::DispatchContext::Of(gtk_widget_get_toplevel(window)))
        utils::win::DispatchContext::Bind(window, context);
}

void ImageWindow::OnWindowDestroyed(GtkWidget* window)
{
    utils::win::DispatchContext::Unbind(window);
}

bool ImageWindow::CreateGLContext()
{
    if (!m_pContext->MakeCurrent())
        return false;
    // Set-up needs the context current, so it sits between MakeCurrent and Release.
    m_renderer.SetupGL(m_pContext.get());
    m_pContext->Release(false);
    return true;
}

void ImageWindow::OnNoGLContext()
{
    WriteLog(L"ImageWindow", L"no GL context: the relief page is not drawn");
}

void ImageWindow::ReleaseGLObjects()
{
    if (m_renderer.m_textures.nCount == 2) {
        glDeleteTextures(2, m_renderer.m_textures.names);
        // Clearing the count also makes ImageModle::CanUpload refuse the record, so the deleted
        // names are not bound again.
        m_renderer.m_textures.nCount = 0;
        m_renderer.m_textures.names[0] = 0;
        m_renderer.m_textures.names[1] = 0;
    }
    m_renderer.m_bInitialised = false;
}
