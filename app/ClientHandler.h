#pragma once

#include "Interface/PageRenderHandler.h"
#include "app/UILayout.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefClient.h"
#include "platform/cef/CefContextMenuHandler.h"
#include "platform/cef/CefDisplayHandler.h"
#include "platform/cef/CefLifeSpanHandler.h"
#include "platform/cef/CefLoadHandler.h"
#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefPoint.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRenderHandler.h"
#include "platform/cef/CefRequestHandler.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class IBrowserList;

// The one client of the program's browsers: the main page, drawn by the main render handler's
// window over the 3D view, and the image page, drawn by the image render handler's window. The
// two are told apart by the window their host was given as parent. The client passes every
// rendering call to the render handler of the browser's window, owns the browser side of the
// message router (made with the first browser, its handlers asked of every BrowserObservers
// entry; both dropped with the last browser, which also quits the message loop), hands
// "post://" messages to HandlePostCommand, keeps the main window's panes, opens links meant for
// a new window in the desktop's web browser, shows an error page when a page fails to load and
// puts the developer tools into the page's context menu.
//
// CEF calls arrive on the UI thread. SetOSRHandler, SetImageOSRHandler and CloseAllBrowsers may
// be called from any thread and then post themselves to the UI thread. The getters may be called
// from any thread: they read under the client's lock and hand out copies. While it exists the
// client serves the browser list of the page's script operations (IBrowserList).
class ClientHandler : public CefClient,
                      public CefContextMenuHandler,
                      public CefLifeSpanHandler,
                      public CefRenderHandler,
                      public CefRequestHandler,
                      public CefLoadHandler,
                      public CefDisplayHandler {
public:
    // The off-screen window that shows one page (Interface/PageRenderHandler.h).
    using RenderHandler = PageRenderHandler;

    // Opens a checked http or https URL in the desktop's web browser.
    using UrlOpener = std::function<void(const std::string& strUrl)>;

    // The context menu's developer-tools entries.
    static constexpr int kShowDevTools = 26500;
    static constexpr int kCloseDevTools = 26501;
    static constexpr int kInspectElement = 26502;

    // The most storage a page is granted.
    static constexpr std::int64_t kMaxQuotaBytes = 20 * 1024 * 1024;

    ClientHandler();
    ClientHandler(const ClientHandler&) = delete;
    ClientHandler& operator=(const ClientHandler&) = delete;

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
    // "post://" messages go to HandlePostCommand and count as handled; the rest to the router.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) override;

    // CefContextMenuHandler: a menu of a page or a frame gets "&Show DevTools", "Close DevTools",
    // a separator and "Inspect Element" (after a separator when it holds entries already).
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
    // Carries out the three entries (true); any other id is not the client's (false).
    bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefContextMenuParams> params, int nCommandId,
                              EventFlags eventFlags) override;
    void OnContextMenuDismissed(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;

    // CefLifeSpanHandler
    // Never makes a popup browser: an http or https target opens in the desktop's web browser,
    // any other (local files, programs, other schemes) or an unreadable one is logged and dropped.
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                       const CefString& targetFrameName, const CefPopupFeatures& popupFeatures,
                       CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                       bool* pNoJavascriptAccess) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool RunModal(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // CefRenderHandler: the view calls go to the render handler registered under the browser's
    // window (nothing, or false, when there is none); popup and drag calls to the main one.
    bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    bool GetScreenInfo(CefRefPtr<CefBrowser> browser, CefScreenInfo& screenInfo) override;
    void OnPopupShow(CefRefPtr<CefBrowser> browser, bool bShow) override;
    void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
    void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                 const void* pBuffer, int nWidth, int nHeight) override;
    void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor) override;
    bool StartDragging(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                       DragOperationsMask allowedOps, int nX, int nY) override;
    void UpdateDragCursor(CefRefPtr<CefBrowser> browser, DragOperation operation) override;

    // CefRequestHandler
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefRequest> request, bool bIsRedirect) override;
    bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request) override;
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request) override;
    void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& oldUrl,
                            CefString& newUrl) override;
    bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool bIsProxy,
                            const CefString& host, int nPort, const CefString& realm, const CefString& scheme,
                            CefRefPtr<CefAuthCallback> callback) override;
    // Grants up to kMaxQuotaBytes, refuses more; answers through the callback.
    bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& originUrl, std::int64_t nNewSize,
                        CefRefPtr<CefQuotaCallback> callback) override;
    // No external protocol is handed to the system.
    void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                             bool& bAllowOsExecution) override;
    bool OnCertificateError(cef_errorcode_t certError, const CefString& requestUrl,
                            CefRefPtr<CefAllowCertificateErrorCallback> callback) override;
    bool OnBeforePluginLoad(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& policyUrl,
                            CefRefPtr<CefWebPluginInfo> info) override;
    void OnPluginCrashed(CefRefPtr<CefBrowser> browser, const CefString& pluginPath) override;
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;

    // CefLoadHandler
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool bIsLoading, bool bCanGoBack,
                              bool bCanGoForward) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int nHttpStatusCode) override;
    // An aborted load shows nothing. A URL scheme nothing handles writes
    // "[ERR_UNKNOWN_URL_SCHEME]:" and the frame's URL to standard error, and when that URL is
    // not one of ours (http, https, kestrune) stops there. Any other failure shows an error page
    // in the frame that names the failed URL and the error, both HTML-escaped.
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

    // CefDisplayHandler
    void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         const CefString& url) override;
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) override;
    void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) override;
    // Writes "[source]:message" (UTF-8) and a line end to standard error; answers false.
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                          const CefString& source, int nLine) override;

    // The main page's browser, the image page's; null while it does not exist.
    CefRefPtr<CefBrowser> GetBrowser() const;
    CefRefPtr<CefBrowser> GetImageBrowser() const;
    // Always two entries: the main browser, then the image browser, each possibly null.
    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() const;

    // Makes handler the main (image) page's render handler and registers it under its window,
    // replacing an earlier one there. Call before that browser is created.
    void SetOSRHandler(CefRefPtr<RenderHandler> handler);
    void SetImageOSRHandler(CefRefPtr<RenderHandler> handler);
    // Asks the main browser, the image browser and every popup browser, in this order, to close.
    void CloseAllBrowsers(bool bForceClose);

    // WebKit's inspector of the browser's page, in a window of its own (the inspected element
    // cannot be chosen on this platform; inspectElementAt is accepted for callers that pass one).
    void ShowDevTools(CefRefPtr<CefBrowser> browser, const CefPoint& inspectElementAt);
    void CloseDevTools(CefRefPtr<CefBrowser> browser);

    // Lays the main window out for the page alone (false) or beside the image pane (true) and
    // posts Size to the main window. False, changing nothing, before both default panes exist.
    bool ShowImagePane(bool bShow);
    // The panes of the main window, main page first; empty until both browsers exist. The list
    // is a copy, the items are shared: use them on the UI thread, where the layout writes them.
    UILayout::Items GetLayoutItems() const;

    // The main window; set by its creation, cleared at shutdown.
    void SetMainWindowHandle(CefWindowHandle window);
    CefWindowHandle GetMainWindowHandle() const;

    // Replaces the desktop's web browser as the target of the page's new-window links.
    void SetUrlOpener(UrlOpener opener);

    // Adds the router handlers of every BrowserObservers entry to handlers; the client owns them.
    void CreateMessageHandlers(std::set<CefMessageRouterBrowserSide::Handler*>& handlers);

protected:
    ~ClientHandler() override;

private:
    // The render handler registered under the browser's window, or null (UI thread).
    CefRefPtr<RenderHandler> FindRenderHandler(CefRefPtr<CefBrowser> browser) const;
    CefRefPtr<RenderHandler> GetMainRenderHandler() const;
    // Registers handler under its window and stores it in slot (UI thread).
    void RegisterRenderHandler(CefRefPtr<RenderHandler> handler,
                               CefRefPtr<RenderHandler> ClientHandler::*slot);
    void OpenPopupUrl(const std::string& strUrl);

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    CefRefPtr<CefBrowser> m_mainBrowser;
    CefRefPtr<CefBrowser> m_imageBrowser;
    std::list<CefRefPtr<CefBrowser>> m_popupBrowsers;
    std::int32_t m_nBrowserCount = 0;
    std::int32_t m_nMainBrowserId = 0;
    std::int32_t m_nImageBrowserId = 0;
    CefRefPtr<RenderHandler> m_mainRenderHandler;
    CefRefPtr<RenderHandler> m_imageRenderHandler;
    std::unordered_map<CefWindowHandle, CefRefPtr<RenderHandler>> m_renderHandlers;
    CefWindowHandle m_mainWindow = nullptr;
    UILayout::Items m_layoutItems;
    UrlOpener m_urlOpener;

    // UI thread only.
    CefRefPtr<CefMessageRouterBrowserSide> m_messageRouter;
    std::set<CefMessageRouterBrowserSide::Handler*> m_messageHandlers;

    // What this client installed as the script operations' browser list.
    std::shared_ptr<IBrowserList> m_browserList;
};

// The process-wide client, made on the first call (UI thread); it lives until the program's
// static objects are destroyed.
CefRefPtr<ClientHandler> GetClientHandler();
// Drops the process-wide client's reference, so that the next GetClientHandler makes a new client
// (which installs its own browser list). Only for test programs that run many tests in one
// process, between tests.
void ResetClientHandlerForTests();

// Reloads the page in the browser's main frame, from the network when bIgnoreCache is true.
void ReloadPage(CefRefPtr<CefBrowser> browser, bool bIgnoreCache);

// printf-style formatting into a new string; a format error gives the empty string.
std::string FormatString(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* pFormat, va_list args) __attribute__((format(printf, 1, 0)));
