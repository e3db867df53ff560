#pragma once

#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefMainArgs.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefSchemeHandlerFactory.h"
#include "platform/cef/CefSettings.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefTask.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

class SchemeRequest;

// The process-wide state of the stand-in from CefInitialize to CefShutdown: the UI thread and
// its main context, the web context, the open browsers, the scheme factories and the CORS
// allow-list. Tasks and browser ids may be asked for from any thread; everything else belongs
// to the UI thread.
class CefContext {
public:
    static bool Initialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app);
    static void Shutdown();
    // The state on the UI thread; null elsewhere and outside CefInitialize..CefShutdown.
    static CefContext* Get();

    static bool PostTask(CefRefPtr<CefTask> task, int64_t nDelayMs);
    static bool IsUiThread();
    // The next browser identifier (1, 2, 3, ...); 0 when the stand-in is not running.
    static int TakeBrowserId();

    WebKitWebContext* GetWebContext() const { return m_pWebContext; }
    // The application's render half; the first call starts it (the browser side's
    // OnRenderProcessThreadCreated, then OnRenderThreadCreated and OnWebKitInitialized).
    CefRefPtr<CefRenderProcessHandler> StartRenderHandler();
    // The names the page's bridge script gives its query functions: those of the render side's
    // router (CefMessageRouterRendererSide::Create), "cefQuery" and "cefQueryCancel" until one is
    // made. Browsers created afterwards get them.
    const std::string& GetQueryFunction() const { return m_strQueryFunction; }
    const std::string& GetCancelFunction() const { return m_strCancelFunction; }
    void SetQueryFunctions(std::string strQuery, std::string strCancel);

    void AddBrowser(CefRefPtr<CefBrowser> browser);
    void RemoveBrowser(CefBrowser* pBrowser);
    CefRefPtr<CefBrowser> FindBrowser(WebKitWebView* pView) const;
    // A live view a new view can share its web process with: the oldest open browser's, or
    // null when none is open. One web process for every page keeps the program's memory down;
    // all pages are our own, so nothing is kept apart that would need its own process.
    WebKitWebView* ProcessSharingView() const;

    // Allow-list patterns every view gets ("https://host/*").
    const std::vector<std::string>& GetCorsAllowList() const { return m_corsAllowList; }
    void AddCorsPatterns(const std::vector<std::string>& patterns);
    void ApplyCorsAllowList(WebKitWebView* pView) const;

    bool RegisterFactory(const std::string& strScheme, const std::string& strDomain,
                         CefRefPtr<CefSchemeHandlerFactory> factory);

    // Requests that have not been answered yet, so a closing browser can end its own.
    void AddPendingRequest(SchemeRequest* pRequest);
    void RemovePendingRequest(SchemeRequest* pRequest);
    void CancelRequestsOf(WebKitWebView* pView);

private:
    CefContext() = default;
    ~CefContext();

    static void OnSchemeRequest(WebKitURISchemeRequest* pRequest, void* pData);
    void HandleSchemeRequest(WebKitURISchemeRequest* pRequest);

    WebKitWebContext* m_pWebContext = nullptr;
    CefRefPtr<CefApp> m_app;
    bool m_bRenderStarted = false;
    std::string m_strQueryFunction = "cefQuery";
    std::string m_strCancelFunction = "cefQueryCancel";
    std::vector<CefRefPtr<CefBrowser>> m_browsers;
    std::vector<std::string> m_corsAllowList;
    // scheme -> lower-case domain -> factory.
    std::map<std::string, std::map<std::string, CefRefPtr<CefSchemeHandlerFactory>>> m_factories;
    std::vector<CefRefPtr<SchemeRequest>> m_pendingRequests;
};
