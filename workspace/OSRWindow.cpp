#include "workspace/OSRWindow.h"

#include "base/DispatchContext.h"
#include "workspace/CModelProcess.h"

#include <gtk/gtk.h>

CefRefPtr<OSRWindow> OSRWindow::Create(OSRBrowserProvider& provider)
{
    return new OSRWindow(provider);
}

OSRWindow::OSRWindow(OSRBrowserProvider& provider)
    : PageWindow({.bForwardWheel = true, .bNoticeBeforeMove = true}), m_provider(provider)
{
}

CefRefPtr<CefBrowser> OSRWindow::GetPageBrowser()
{
    return m_provider.GetBrowser();
}

void OSRWindow::OnWindowCreated(GtkWidget* window)
{
    CModelProcess* models = CModelProcess::Instance();
    // The view's window takes over the dispatches of the main window, which was the view's window
    // until now (or, before it was stored, is the window this one lies in).
    auto context = utils::win::DispatchContext::Of(models->m_hWnd);
    if (!context)
        context = utils::win::DispatchContext::Of(gtk_widget_get_toplevel(window));
    if (context)
        utils::win::DispatchContext::Bind(window, context);
    models->m_hWnd = window;
}

void OSRWindow::OnWindowDestroyed(GtkWidget* window)
{
    utils::win::DispatchContext::Unbind(window);
    CModelProcess* models = CModelProcess::Instance();
    if (models->m_hWnd == window)
        models->m_hWnd = nullptr;
}
