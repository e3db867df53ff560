/*
 * Passes a browser's calls on to its host, which has the WebKit view, and carries messages between
 * the page side and the client side. A message stays inside the process: it is a task on the UI
 * thread that calls the receiving side's handler directly.
 */
#include "platform/cef/CefBrowser.h"

#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/FunctionTask.h"
#include "platform/cef/src/CefContext.h"

#include <webkit2/webkit2.h>

CefBrowser::CefBrowser(int nIdentifier, bool bPopup, CefRefPtr<CefBrowserHost> host)
    : m_nIdentifier(nIdentifier), m_bPopup(bPopup), m_host(std::move(host)),
      m_mainFrame(new CefFrame(m_host, nIdentifier))
{
}

bool CefBrowser::IsSame(CefRefPtr<CefBrowser> that)
{
    return that.get() == this;
}

bool CefBrowser::IsLoading()
{
    return m_host->IsLoadingCached();
}

void CefBrowser::Reload()
{
    m_host->RunOnView([](WebKitWebView* pView) { webkit_web_view_reload(pView); });
}

void CefBrowser::StopLoad()
{
    m_host->RunOnView([](WebKitWebView* pView) { webkit_web_view_stop_loading(pView); });
}

bool CefBrowser::SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message)
{
    // The task holds the host and asks it for the browser when it runs, so a message still queued
    // when the browser closes is dropped. A true result means the task was posted, not that a
    // handler got it.
    CefRefPtr<CefBrowserHost> host = m_host;
    return FunctionTask::Post([host, targetProcess, message] {
        CefRefPtr<CefBrowser> browser = host->GetBrowser();
        if (!browser) {
            return;
        }
        if (targetProcess == PID_RENDERER) {
            CefContext* pContext = CefContext::Get();
            CefRefPtr<CefRenderProcessHandler> handler =
                pContext != nullptr ? pContext->StartRenderHandler() : nullptr;
            if (handler) {
                handler->OnProcessMessageReceived(browser, PID_BROWSER, message);
            }
        } else if (CefRefPtr<CefClient> client = host->GetClient()) {
            client->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_RENDERER, message);
        }
    });
}
