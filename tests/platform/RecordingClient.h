#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefClient.h"

#include <string>
#include <vector>

// A client that writes every callback as a line ("created:1", "end:200", "error:-3:<url>",
// ...) and keeps the browsers it saw created. It quits a running loop when its last browser
// closes, cancels popups, and refuses navigations whose URL contains m_strRefuse.
class RecordingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefLoadHandler,
                        public CefRequestHandler,
                        public CefDisplayHandler {
public:
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

    bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& targetUrl,
                       const CefString& targetFrameName, const CefPopupFeatures&, CefWindowInfo&,
                       CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool bIsLoading, bool, bool) override;
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override;
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int nHttpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

    bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                        bool) override;
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override;

    void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override;
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override;

    // How many lines begin with strPrefix.
    int Count(const std::string& strPrefix) const;
    // Forgets the lines so far.
    void Clear() { m_events.clear(); }

    std::vector<std::string> m_events;
    std::vector<CefRefPtr<CefBrowser>> m_browsers;
    std::string m_strRefuse;
    std::string m_strLastErrorText;
    int m_nOpen = 0;
};
