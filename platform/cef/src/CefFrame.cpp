/*
 * Presents a browser's page as a frame without page state of its own: queries go to the
 * CefBrowserHost, and loads and scripts go to its RunOnView as lambdas. Each lambda owns copies of
 * its strings, so it does not depend on the caller's arguments.
 */
#include "platform/cef/CefFrame.h"

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefBrowserHost.h"

#include <webkit2/webkit2.h>

#include <string>

CefFrame::CefFrame(CefRefPtr<CefBrowserHost> host, int64_t nIdentifier)
    : m_host(std::move(host)), m_nIdentifier(nIdentifier)
{
}

bool CefFrame::IsValid()
{
    // The frame can outlive its browser; it counts as valid while the host still has one.
    return m_host->GetBrowser() != nullptr;
}

CefString CefFrame::GetURL()
{
    return m_host->GetCachedUrl();
}

CefRefPtr<CefBrowser> CefFrame::GetBrowser()
{
    return m_host->GetBrowser();
}

void CefFrame::LoadURL(const CefString& url)
{
    m_host->RunOnView(
        [strUrl = url.ToString()](WebKitWebView* pView) { webkit_web_view_load_uri(pView, strUrl.c_str()); });
}

void CefFrame::LoadString(const CefString& html, const CefString& url)
{
    m_host->RunOnView([strHtml = html.ToString(), strUrl = url.ToString()](WebKitWebView* pView) {
        const char* pUrl = strUrl.empty() ? "about:blank" : strUrl.c_str();
        // The URL serves as both the page's address and the base for its relative links.
        webkit_web_view_load_alternate_html(pView, strHtml.c_str(), pUrl, pUrl);
    });
}

void CefFrame::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int)
{
    m_host->RunOnView([strCode = code.ToString(), strUrl = scriptUrl.ToString()](WebKitWebView* pView) {
        // The explicit length lets the code contain null characters. No completion callback is
        // given, so the script's result is dropped.
        webkit_web_view_evaluate_javascript(pView, strCode.data(), static_cast<gssize>(strCode.size()),
                                            nullptr, strUrl.empty() ? nullptr : strUrl.c_str(), nullptr,
                                            nullptr, nullptr);
    });
}
