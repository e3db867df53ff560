/*
 * Runs one off-screen WebKitGTK view as a browser: calls from the application are posted to the UI
 * thread, the view's signals become calls to the client's handlers, and the drawn pixels go to its
 * render handler. Create builds the view and CloseNow takes it down; after that the null m_pView
 * turns queued work into nothing. Painting goes from damage to an idle-time PaintNow, which draws
 * into the canvas, and then to a snapshot of the view that repaints the same parts through
 * PaintFrame. The mutex guards the browser pointer, the client, the cached address and the loading
 * flag.
 */
#include "platform/cef/CefBrowserHost.h"

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefLog.h"
#include "platform/cef/FunctionTask.h"
#include "platform/cef/src/CefContext.h"
#include "platform/cef/src/CefPageBridge.h"
#include "platform/cef/src/CefRenderSide.h"
#include "platform/cef/src/ContextMenuRunner.h"
#include "platform/cef/src/InputSynthesizer.h"
#include "platform/cef/src/OffscreenCanvas.h"
#include "platform/cef/src/OptionPopup.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace {

void Log(cef_log_severity_t severity, std::string_view strMessage)
{
    CefLog::Write(severity, "CefBrowserHost", strMessage);
}

// Upper limit in pixels for either side of the view. QueryViewSize clamps to it and AddWholeView
// uses it as the side of its rectangle, so the two must change together.
constexpr int kMaxViewSize = 16384;

// A default state calls no setter, which leaves WebKit's own default in force; only an explicit
// enabled or disabled overrides it.
void SetState(WebKitSettings* pSettings, cef_state_t state, void (*pSet)(WebKitSettings*, gboolean))
{
    if (state != STATE_DEFAULT) {
        pSet(pSettings, state == STATE_ENABLED);
    }
}

} // namespace

// WebKit's signals of one view, turned into the client's callbacks. The user data of every
// handler is the host; all are disconnected before the view goes.
class CefHostSignals {
public:
    // The host is handed over as a bare pointer without a reference, so a handler left connected
    // after the host is freed would use dead memory.
    static void Connect(CefBrowserHost* pHost)
    {
        WebKitWebView* pView = pHost->m_pView;
        g_signal_connect(pView, "decide-policy", G_CALLBACK(OnDecidePolicy), pHost);
        g_signal_connect(pView, "create", G_CALLBACK(OnCreate), pHost);
        g_signal_connect(pView, "load-changed", G_CALLBACK(OnLoadChanged), pHost);
        g_signal_connect(pView, "load-failed", G_CALLBACK(OnLoadFailed), pHost);
        g_signal_connect(pView, "notify::uri", G_CALLBACK(OnUriChanged), pHost);
        g_signal_connect(pView, "notify::title", G_CALLBACK(OnTitleChanged), pHost);
        g_signal_connect(pView, "web-process-terminated", G_CALLBACK(OnTerminated), pHost);
        g_signal_connect(pView, "show-option-menu", G_CALLBACK(OnShowOptionMenu), pHost);
        g_signal_connect(pView, "context-menu", G_CALLBACK(OnContextMenu), pHost);
        // The inspector stays in a window of its own: the view has no visible parent to join.
        g_signal_connect(webkit_web_view_get_inspector(pView), "attach", G_CALLBACK(OnInspectorAttach),
                         pHost);
    }

    // The signals that paint and set the cursor; the view must be realized.
    static void ConnectDrawing(CefBrowserHost* pHost)
    {
        g_signal_connect(pHost->m_pWindow, "damage-event", G_CALLBACK(OnDamage), pHost);
        g_signal_connect(pHost->m_pView, "size-allocate", G_CALLBACK(OnSizeAllocate), pHost);
        // The cursor belongs to the GDK window, not to the widget, and that window does not exist
        // before the view is realized.
        g_signal_connect(gtk_widget_get_window(GTK_WIDGET(pHost->m_pView)), "notify::cursor",
                         G_CALLBACK(OnCursorChanged), pHost);
    }

    static void Disconnect(CefBrowserHost* pHost)
    {
        // Matching by user data finds the handlers without keeping their ids. The view's GDK
        // window is read here, so this has to run before the offscreen window is destroyed.
        g_signal_handlers_disconnect_by_data(gtk_widget_get_window(GTK_WIDGET(pHost->m_pView)), pHost);
        g_signal_handlers_disconnect_by_data(pHost->m_pWindow, pHost);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(pHost->m_pView), pHost);
        g_signal_handlers_disconnect_by_data(pHost->m_pView, pHost);
    }

private:
    template <typename Handler> using Getter = CefRefPtr<Handler> (CefClient::*)();

    // The client's handler of one kind, with the browser and its main frame; null when the
    // browser has closed or the client gives none.
    template <typename Handler> struct Target {
        Target(CefBrowserHost* pHost, Getter<Handler> getter) : browser(pHost->GetBrowser())
        {
            CefRefPtr<CefClient> client = pHost->GetClient();
            if (browser && client) {
                handler = ((*client).*getter)();
                frame = browser->GetMainFrame();
            }
        }
        explicit operator bool() const { return static_cast<bool>(handler); }

        // These references last as long as the Target, so browser, frame and handler stay alive
        // through a callback even if the client drops its own.
        CefRefPtr<CefBrowser> browser;
        CefRefPtr<CefFrame> frame;
        CefRefPtr<Handler> handler;
    };

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* pDecision,
                                   WebKitPolicyDecisionType type, CefBrowserHost* pHost)
    {
        // FALSE leaves the choice to WebKit. A response decision is not a navigation decision, so
        // the cast below would be wrong for it.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            return FALSE;
        }
        WebKitNavigationAction* pAction = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(pDecision));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // Only here does WebKit tell the target's name; no new window is ever made.
            AskPopup(pHost, pAction);
            webkit_policy_decision_ignore(pDecision);
            return TRUE;
        }
        // The page side is asked first. When it takes the navigation, the client's OnBeforeBrowse
        // is not called for it.
        if (CefRenderSide::BeforeNavigation(pHost, pAction)) {
            webkit_policy_decision_ignore(pDecision);
            return TRUE;
        }
        Target<CefRequestHandler> target(pHost, &CefClient::GetRequestHandler);
        if (!target) {
            return FALSE;
        }
        CefRefPtr<CefRequest> request = CefRequest::Create();
        WebKitURIRequest* pRequest = webkit_navigation_action_get_request(pAction);
        request->SetURL(std::string(webkit_uri_request_get_uri(pRequest)));
        if (const gchar* pMethod = webkit_uri_request_get_http_method(pRequest)) {
            request->SetMethod(std::string(pMethod));
        }
        // A true answer from the client cancels the navigation. The decision is then ignored
        // explicitly and TRUE tells WebKit that it has been dealt with; FALSE lets the load go on.
        if (!target.handler->OnBeforeBrowse(target.browser, target.frame, request,
                                            webkit_navigation_action_is_redirect(pAction))) {
            return FALSE;
        }
        webkit_policy_decision_ignore(pDecision);
        return TRUE;
    }

    // Scripts that open a window without a new-window decision arrive here.
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* pAction, CefBrowserHost* pHost)
    {
        AskPopup(pHost, pAction);
        // Null tells WebKit that no view was made, so the script gets no new window.
        return nullptr;
    }

    // Tells the client about a wanted window. The window is refused whatever the answer; the
    // callback is the client's chance to open the address in its own way.
    static void AskPopup(CefBrowserHost* pHost, WebKitNavigationAction* pAction)
    {
        const std::string strUrl = webkit_uri_request_get_uri(webkit_navigation_action_get_request(pAction));
        const gchar* pFrameName = webkit_navigation_action_get_frame_name(pAction);
        Target<CefLifeSpanHandler> target(pHost, &CefClient::GetLifeSpanHandler);
        bool bCancelled = false;
        if (target) {
            // Local copies, so nothing the client does with them changes this host's own window
            // info and settings. They are not read again after the call.
            CefWindowInfo windowInfo = pHost->m_windowInfo;
            CefRefPtr<CefClient> client = pHost->GetClient();
            CefBrowserSettings settings = pHost->m_settings;
            bool bNoJavascriptAccess = false;
            bCancelled = target.handler->OnBeforePopup(
                target.browser, target.frame, strUrl, std::string(pFrameName != nullptr ? pFrameName : ""),
                CefPopupFeatures(), windowInfo, client, settings, &bNoJavascriptAccess);
        }
        // A client that cancelled the popup has dealt with it. Without that answer, or without a
        // life span handler, the refusal is logged so that it does not pass unnoticed.
        if (!bCancelled) {
            Log(LOGSEVERITY_WARNING,
                "popup browsers are not supported; the new window for " + strUrl + " is refused");
        }
    }

    // A load that succeeds reaches the client as OnLoadingStateChange(true), OnLoadStart,
    // OnLoadEnd and OnLoadingStateChange(false), in that order.
    static void OnLoadChanged(WebKitWebView* pView, WebKitLoadEvent event, CefBrowserHost* pHost)
    {
        // The flag changes before the client is told and even when it has no load handler, so
        // IsLoading called from a callback already gives the new state. The lock ends with this
        // block, since Target takes it again through GetBrowser.
        if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) {
            const bool bLoading = event == WEBKIT_LOAD_STARTED;
            std::lock_guard lock(pHost->m_mutex);
            pHost->m_bLoading = bLoading;
        }
        // WebKit also reports a finish after a load that failed before it was committed. Clearing
        // the flag at each start lets the finish see that no OnLoadStart was sent and leave out
        // OnLoadEnd.
        if (event == WEBKIT_LOAD_STARTED) {
            pHost->m_bCommitted = false;
        }
        Target<CefLoadHandler> target(pHost, &CefClient::GetLoadHandler);
        if (!target) {
            return;
        }
        const bool bCanGoBack = webkit_web_view_can_go_back(pView);
        const bool bCanGoForward = webkit_web_view_can_go_forward(pView);
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            target.handler->OnLoadingStateChange(target.browser, true, bCanGoBack, bCanGoForward);
            break;
        case WEBKIT_LOAD_COMMITTED:
            pHost->m_bCommitted = true;
            target.handler->OnLoadStart(target.browser, target.frame);
            break;
        case WEBKIT_LOAD_FINISHED: {
            if (pHost->m_bCommitted) {
                WebKitWebResource* pResource = webkit_web_view_get_main_resource(pView);
                WebKitURIResponse* pResponse =
                    pResource != nullptr ? webkit_web_resource_get_response(pResource) : nullptr;
                // Status 0 stands for a load whose main resource or response is absent.
                const int nStatus = pResponse != nullptr
                                        ? static_cast<int>(webkit_uri_response_get_status_code(pResponse))
                                        : 0;
                target.handler->OnLoadEnd(target.browser, target.frame, nStatus);
            }
            // Sent for failed loads too, outside the committed check, so the client's loading
            // display is ended in either case.
            target.handler->OnLoadingStateChange(target.browser, false, bCanGoBack, bCanGoForward);
            break;
        }
        case WEBKIT_LOAD_REDIRECTED:
            break;
        }
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const gchar* pFailingUri, GError* pError,
                                 CefBrowserHost* pHost)
    {
        cef_errorcode_t code = ERR_FAILED;
        // A load stopped on purpose, by cancelling or by a policy decision, becomes ERR_ABORTED so
        // that the client can tell it from a real failure. Errors that match neither group stay
        // ERR_FAILED.
        if (g_error_matches(pError, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(pError, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
            code = ERR_ABORTED;
        } else if (g_error_matches(pError, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
                   g_error_matches(pError, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
            code = ERR_UNKNOWN_URL_SCHEME;
        }
        if (Target<CefLoadHandler> target(pHost, &CefClient::GetLoadHandler); target) {
            target.handler->OnLoadError(target.browser, target.frame, code,
                                        std::string(pError->message != nullptr ? pError->message : ""),
                                        std::string(pFailingUri != nullptr ? pFailingUri : ""));
        }
        return TRUE; // no page of WebKit's own: the client decides what the frame shows
    }

    static void OnUriChanged(WebKitWebView* pView, GParamSpec*, CefBrowserHost* pHost)
    {
        const gchar* pUri = webkit_web_view_get_uri(pView);
        const std::string strUri = pUri != nullptr ? pUri : "";
        {
            // The block releases the lock before the client is called: Target locks again through
            // GetBrowser and GetClient, and the callback may read the cached address.
            std::lock_guard lock(pHost->m_mutex);
            pHost->m_url = CefString(strUri);
        }
        if (Target<CefDisplayHandler> target(pHost, &CefClient::GetDisplayHandler); target) {
            target.handler->OnAddressChange(target.browser, target.frame, strUri);
        }
    }

    static void OnTitleChanged(WebKitWebView* pView, GParamSpec*, CefBrowserHost* pHost)
    {
        const gchar* pTitle = webkit_web_view_get_title(pView);
        if (Target<CefDisplayHandler> target(pHost, &CefClient::GetDisplayHandler); target) {
            target.handler->OnTitleChange(target.browser, std::string(pTitle != nullptr ? pTitle : ""));
        }
    }

    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, CefBrowserHost* pHost)
    {
        {
            // Cleared here so that the flag does not depend on a finish event from a process that
            // is gone.
            std::lock_guard lock(pHost->m_mutex);
            pHost->m_bLoading = false;
        }
        // Reasons other than a crash, such as passing the memory limit, are reported as a kill.
        const cef_termination_status_t status =
            reason == WEBKIT_WEB_PROCESS_CRASHED ? TS_PROCESS_CRASHED : TS_PROCESS_WAS_KILLED;
        if (Target<CefRequestHandler> target(pHost, &CefClient::GetRequestHandler); target) {
            target.handler->OnRenderProcessTerminated(target.browser, status);
        }
    }

    // WebKit's own menus never show: the list becomes the popup element, the context menu the
    // client's.
    static gboolean OnShowOptionMenu(WebKitWebView* pView, WebKitOptionMenu* pMenu, GdkEvent*,
                                     GdkRectangle* pRectangle, CefBrowserHost* pHost)
    {
        pHost->m_popup->Open(pView, pMenu, pRectangle);
        return TRUE;
    }

    static gboolean OnContextMenu(WebKitWebView* pView, WebKitContextMenu*, GdkEvent* pEvent,
                                  WebKitHitTestResult* pHit, CefBrowserHost* pHost)
    {
        pHost->m_contextMenu->Show(pView, pEvent, pHit);
        return TRUE;
    }

    static gboolean OnInspectorAttach(WebKitWebInspector*, CefBrowserHost*) { return TRUE; }

    static gboolean OnDamage(GtkWidget*, GdkEventExpose* pEvent, CefBrowserHost* pHost)
    {
        // The region is only recorded here and painting waits for the idle source. FALSE lets
        // GTK's own handling of the event go on.
        pHost->AddDamage(pEvent->region);
        return FALSE;
    }

    // After a change of size the whole picture is out of date, not just the parts the page redraws
    // by itself.
    static void OnSizeAllocate(GtkWidget*, GdkRectangle*, CefBrowserHost* pHost) { pHost->AddWholeView(); }

    static void OnCursorChanged(GdkWindow* pWindow, GParamSpec*, CefBrowserHost* pHost)
    {
        pHost->OnCursor(gdk_window_get_cursor(pWindow));
    }
};

// Sets up the helpers only; the view and its window are made later by Create on the UI thread.
CefBrowserHost::CefBrowserHost(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                               const CefBrowserSettings& settings)
    : m_windowInfo(windowInfo), m_settings(settings), m_client(std::move(client)),
      m_canvas(std::make_unique<OffscreenCanvas>()), m_input(std::make_unique<InputSynthesizer>()),
      m_popup(std::make_unique<OptionPopup>(this)), m_contextMenu(std::make_unique<ContextMenuRunner>(this))
{
}

CefBrowserHost::~CefBrowserHost()
{
    // The idle source holds a bare pointer to this host, so it must not outlive it.
    if (m_nPaintSource != 0) {
        g_source_remove(m_nPaintSource);
    }
    // CloseNow frees the stale region but leaves collected damage alone, so damage that was never
    // painted is freed here.
    if (m_pDamage != nullptr) {
        cairo_region_destroy(m_pDamage);
    }
    if (m_pStale != nullptr) {
        cairo_region_destroy(m_pStale);
    }
}

// True means that the creation was posted, not that the browser exists; the client learns that
// from OnAfterCreated. The request context is not used.
bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext>)
{
    if (windowInfo.windowless_rendering_enabled == 0) {
        Log(LOGSEVERITY_ERROR, "CreateBrowser: only windowless browsers are supported");
        return false;
    }
    // An id of 0 means there is no initialized context to create in, so the call fails before a
    // host is made.
    const int nIdentifier = CefContext::TakeBrowserId();
    if (nIdentifier == 0) {
        Log(LOGSEVERITY_ERROR, "CreateBrowser: CefInitialize has not been called");
        return false;
    }
    CefRefPtr<CefBrowserHost> host = new CefBrowserHost(windowInfo, std::move(client), settings);
    // The captured reference keeps the host alive until Create has run. If the post fails, the
    // host goes together with the dropped task.
    return FunctionTask::Post([host, nIdentifier, url] { host->Create(nIdentifier, url); });
}

void CefBrowserHost::Create(int nIdentifier, const CefString& url)
{
    CefContext* pContext = CefContext::Get();
    CefRefPtr<CefBrowser> browser = new CefBrowser(nIdentifier, false, this);
    {
        // Stored before the view is built because QueryViewSize and the signal handlers find the
        // browser through GetBrowser. Set later, the client's view size would be skipped and the
        // default used.
        std::lock_guard lock(m_mutex);
        m_pBrowser = browser.get();
    }

    WebKitSettings* pSettings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(pSettings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Lets scripts ask for windows without a user's click, so that those requests reach the client
    // through AskPopup and are not blocked inside WebKit.
    webkit_settings_set_javascript_can_open_windows_automatically(pSettings, TRUE);
    // The inspector that ShowDevTools opens is available only with this setting.
    webkit_settings_set_enable_developer_extras(pSettings, TRUE);
    SetState(pSettings, m_settings.javascript, webkit_settings_set_enable_javascript);
    SetState(pSettings, m_settings.file_access_from_file_urls,
             webkit_settings_set_allow_file_access_from_file_urls);
    SetState(pSettings, m_settings.universal_access_from_file_urls,
             webkit_settings_set_allow_universal_access_from_file_urls);
    WebKitUserContentManager* pContent = webkit_user_content_manager_new();
    // A view related to an open one shares its web process (and so its context).
    WebKitWebView* pRelated = pContext->ProcessSharingView();
    // Sinking the floating reference makes the host an owner of the view, so the view stays valid
    // when CloseNow destroys the window around it. The related view, context and content manager
    // can be given only at construction, hence g_object_new with properties.
    m_pView = WEBKIT_WEB_VIEW(g_object_ref_sink(
        pRelated != nullptr
            ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", pRelated, "settings", pSettings,
                           "user-content-manager", pContent, nullptr)
            : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pContext->GetWebContext(), "settings", pSettings,
                           "user-content-manager", pContent, nullptr)));
    // The page side is started first, as its result is an argument to the bridge. Both are in
    // place before an address is loaded.
    CefPageBridge::Attach(m_pView, pContent, this, CefRenderSide::Start(m_pView, this));
    // The view has its own references to the content manager and the settings, so the local ones
    // are given up.
    g_object_unref(pContent);
    g_object_unref(pSettings);
    if (m_windowInfo.transparent_painting_enabled != 0) {
        // With an alpha of 0, the parts the page does not paint stay transparent instead of white.
        const GdkRGBA clear = {0.0, 0.0, 0.0, 0.0};
        webkit_web_view_set_background_color(m_pView, &clear);
    }

    m_pWindow = gtk_offscreen_window_new();
    // These are fallbacks that QueryViewSize replaces when the client gives a rectangle. A width
    // of 0 and a height of 480 start as 800 x 480; a client rectangle of 1024 x 700 then replaces
    // both.
    int nWidth = m_windowInfo.width > 0 ? m_windowInfo.width : 800;
    int nHeight = m_windowInfo.height > 0 ? m_windowInfo.height : 600;
    QueryViewSize(nWidth, nHeight);
    gtk_window_set_default_size(GTK_WINDOW(m_pWindow), nWidth, nHeight);
    gtk_container_add(GTK_CONTAINER(m_pWindow), GTK_WIDGET(m_pView));
    CefHostSignals::Connect(this);
    pContext->ApplyCorsAllowList(m_pView);
    pContext->AddBrowser(browser);
    // Showing the window realizes the view, which creates the GDK window that ConnectDrawing
    // needs; the two calls cannot be swapped.
    gtk_widget_show_all(m_pWindow);
    CefHostSignals::ConnectDrawing(this);

    if (!url.empty()) {
        webkit_web_view_load_uri(m_pView, url.ToString().c_str());
    }
    // OnAfterCreated comes last, when view, window and signals are ready for use. The render
    // handler may have seen the browser earlier, since QueryViewSize passes it along.
    if (CefRefPtr<CefClient> client = GetClient()) {
        if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler()) {
            handler->OnAfterCreated(browser);
        }
    }
}

// Null until Create has run and again after CloseNow. The reference is taken under the lock, so a
// close on the UI thread cannot clear the pointer halfway.
CefRefPtr<CefBrowser> CefBrowserHost::GetBrowser()
{
    std::lock_guard lock(m_mutex);
    return m_pBrowser;
}

CefRefPtr<CefClient> CefBrowserHost::GetClient()
{
    std::lock_guard lock(m_mutex);
    return m_client;
}

// The address last announced by WebKit, kept as a copy so that a caller need not touch the view
// itself.
CefString CefBrowserHost::GetCachedUrl() const
{
    std::lock_guard lock(m_mutex);
    return m_url;
}

bool CefBrowserHost::IsLoadingCached() const
{
    std::lock_guard lock(m_mutex);
    return m_bLoading;
}

void CefBrowserHost::RunOnView(std::function<void(WebKitWebView*)> work)
{
    // This reference keeps the host alive until the task has run, which is why the work passed in
    // by other methods may capture a bare this.
    CefRefPtr<CefBrowserHost> self(this);
    FunctionTask::Post([self, work = std::move(work)] {
        // Checked when the task runs, not when it is posted, so work queued ahead of a close is
        // skipped once the view is gone.
        if (self->m_pView != nullptr) {
            work(self->m_pView);
        }
    });
}

void CefBrowserHost::CloseBrowser(bool bForceClose)
{
    CefRefPtr<CefBrowserHost> self(this);
    FunctionTask::Post([self, bForceClose] {
        CefRefPtr<CefBrowser> browser = self->GetBrowser();
        CefRefPtr<CefClient> client = self->GetClient();
        // A second request to close finds no browser and ends here, so the client is not asked or
        // told twice.
        if (!browser) {
            return;
        }
        if (!bForceClose && client) {
            CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler();
            // True from DoClose means that the client takes over the closing, and the browser
            // stays open for now. A forced close does not ask.
            if (handler && handler->DoClose(browser)) {
                return;
            }
        }
        self->CloseNow(true);
    });
}

// Takes the view down in an order that keeps signals from reaching a half-closed host. With
// bCallback false the client does not get OnBeforeClose. A repeated call returns at the first
// check.
void CefBrowserHost::CloseNow(bool bCallback)
{
    // This reference keeps the browser valid for OnBeforeClose after the context has let go of it.
    CefRefPtr<CefBrowser> browser = GetBrowser();
    if (!browser || m_pView == nullptr) {
        return;
    }
    CefContext* pContext = CefContext::Get();
    // Pending requests and the page side are ended first, while the view they are looked up by is
    // still valid.
    pContext->CancelRequestsOf(m_pView);
    CefRenderSide::Stop(m_pView, bCallback);
    CefHostSignals::Disconnect(this);
    if (m_nPaintSource != 0) {
        g_source_remove(m_nPaintSource);
        m_nPaintSource = 0;
    }
    if (m_pFrameRequest != nullptr) {
        // Cancelling does not stop the snapshot's callback: it still runs later, sees the
        // cancelled error and frees its request, which holds this host until then.
        g_cancellable_cancel(m_pFrameRequest);
        g_clear_object(&m_pFrameRequest);
    }
    if (m_pStale != nullptr) {
        cairo_region_destroy(std::exchange(m_pStale, nullptr));
    }
    if (m_pCursor != nullptr) {
        g_object_unref(m_pCursor);
        m_pCursor = nullptr;
    }
    // Input held back for the page goes with it, as do the list and the menu, unreported.
    m_input.reset();
    m_popup->Close(false);
    m_contextMenu->Finish(false);
    webkit_web_inspector_close(webkit_web_view_get_inspector(m_pView));
    // Destroys the view inside the window as well. The host's own reference keeps the view object
    // in memory until the unref below.
    gtk_widget_destroy(m_pWindow);
    m_pWindow = nullptr;
    g_object_unref(m_pView);
    m_pView = nullptr;
    // The client is moved out under the lock but called after it is released. By then GetBrowser
    // and GetClient already answer null, and the handler gets the browser as an argument.
    CefRefPtr<CefClient> client;
    {
        std::lock_guard lock(m_mutex);
        m_pBrowser = nullptr;
        m_bLoading = false;
        client = std::move(m_client);
    }
    pContext->RemoveBrowser(browser.get());
    if (bCallback && client) {
        if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler()) {
            handler->OnBeforeClose(browser);
        }
    }
}

// The arguments are ignored, since the inspector opens in its own window with its own settings.
void CefBrowserHost::ShowDevTools(const CefWindowInfo&, CefRefPtr<CefClient>, const CefBrowserSettings&,
                                  const CefPoint&)
{
    RunOnView([](WebKitWebView* pView) { webkit_web_inspector_show(webkit_web_view_get_inspector(pView)); });
}

void CefBrowserHost::CloseDevTools()
{
    RunOnView([](WebKitWebView* pView) { webkit_web_inspector_close(webkit_web_view_get_inspector(pView)); });
}

// Asked of the client anew at each call and not cached; null once the browser has closed.
CefRefPtr<CefRenderHandler> CefBrowserHost::GetRenderHandler()
{
    CefRefPtr<CefClient> client = GetClient();
    return client ? client->GetRenderHandler() : nullptr;
}

// Leaves both sizes as they came in when there is no handler, browser or view rectangle, so
// callers must fill in a fallback first.
void CefBrowserHost::QueryViewSize(int& nWidth, int& nHeight)
{
    CefRefPtr<CefRenderHandler> handler = GetRenderHandler();
    CefRefPtr<CefBrowser> browser = GetBrowser();
    if (!handler || !browser) {
        return;
    }
    CefScreenInfo screenInfo;
    // Another scale factor is only logged; the view is still drawn at 1.
    if (handler->GetScreenInfo(browser, screenInfo) && screenInfo.device_scale_factor != 1.0f) {
        Log(LOGSEVERITY_WARNING, "GetScreenInfo: only a device scale factor of 1 is supported");
    }
    CefRect rect;
    if (!handler->GetViewRect(browser, rect)) {
        return;
    }
    // A rectangle of 0 x 20000 becomes 1 x 16384, and the change is logged below.
    nWidth = std::clamp(rect.width, 1, kMaxViewSize);
    nHeight = std::clamp(rect.height, 1, kMaxViewSize);
    if (nWidth != rect.width || nHeight != rect.height) {
        Log(LOGSEVERITY_WARNING, "GetViewRect: the view size " + std::to_string(rect.width) + " x " +
                                     std::to_string(rect.height) + " is clamped to " +
                                     std::to_string(nWidth) + " x " + std::to_string(nHeight));
    }
}

// Adds to a region of the host's own, so the caller keeps its region and may free it at once.
void CefBrowserHost::AddDamage(const cairo_region_t* pDamage)
{
    if (m_pDamage == nullptr) {
        m_pDamage = cairo_region_create();
    }
    cairo_region_union(m_pDamage, pDamage);
    // One pending source is enough: damage that arrives before it runs joins the same region.
    if (m_nPaintSource == 0) {
        // After GTK's own drawing of the frame, so one paint takes all of its damage.
        m_nPaintSource = g_idle_add_full(
            GDK_PRIORITY_REDRAW + 10,
            [](gpointer pData) {
                auto* pHost = static_cast<CefBrowserHost*>(pData);
                // The source ends through the return value below. Its id is cleared first, or
                // PaintNow would remove the source while it is still running.
                pHost->m_nPaintSource = 0;
                pHost->PaintNow();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
}

void CefBrowserHost::AddWholeView()
{
    // A fixed rectangle as large as the biggest size QueryViewSize gives, so the current size need
    // not be known while a resize is under way.
    const cairo_rectangle_int_t whole = {0, 0, kMaxViewSize, kMaxViewSize};
    cairo_region_t* pWhole = cairo_region_create_rectangle(&whole);
    AddDamage(pWhole);
    cairo_region_destroy(pWhole);
}

void CefBrowserHost::PaintNow()
{
    // When called straight from Invalidate, an idle paint may still be pending; it is dropped
    // because this call takes all of its damage.
    if (m_nPaintSource != 0) {
        g_source_remove(m_nPaintSource);
        m_nPaintSource = 0;
    }
    if (m_pDamage == nullptr || m_pView == nullptr) {
        return;
    }
    // Taken out before the client is called, so damage that arrives during OnPaint starts a new
    // region and is not lost when this one is freed.
    cairo_region_t* pDamage = std::exchange(m_pDamage, nullptr);
    CefRefPtr<CefRenderHandler> handler = GetRenderHandler();
    CefRefPtr<CefBrowser> browser = GetBrowser();
    if (handler && browser) {
        const CefRenderHandler::RectList rects = m_canvas->Draw(GTK_WIDGET(m_pView), pDamage);
        if (!rects.empty()) {
            handler->OnPaint(browser, PET_VIEW, rects, m_canvas->GetData(), m_canvas->GetWidth(),
                             m_canvas->GetHeight());
            // What was just painted from the widget is marked for a second paint from a snapshot
            // of the view.
            AddStale(pDamage);
            RequestFrame();
        }
    }
    cairo_region_destroy(pDamage);
}

// Keeps at most one snapshot under way, with m_pFrameRequest as the mark. Parts that go stale
// meanwhile gather in m_pStale, and the callback asks again for them.
void CefBrowserHost::RequestFrame()
{
    if (m_pStale == nullptr || m_pView == nullptr || m_pFrameRequest != nullptr) {
        return;
    }
    // Keeps the host alive and owns the stale region until the callback has run, which may be
    // after the browser has closed.
    struct Request {
        CefRefPtr<CefBrowserHost> host;
        cairo_region_t* pStale;
    };
    m_pFrameRequest = g_cancellable_new();
    auto* pRequest = new Request{this, std::exchange(m_pStale, nullptr)};
    webkit_web_view_get_snapshot(
        m_pView, WEBKIT_SNAPSHOT_REGION_VISIBLE,
        static_cast<WebKitSnapshotOptions>(WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND |
                                           WEBKIT_SNAPSHOT_OPTIONS_INCLUDE_SELECTION_HIGHLIGHTING),
        m_pFrameRequest,
        [](GObject* pSource, GAsyncResult* pResult, gpointer pData) {
            // Both owners free what they hold on each way out of the callback, errors included.
            std::unique_ptr<Request> request(static_cast<Request*>(pData));
            std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)> pStale(request->pStale,
                                                                                    &cairo_region_destroy);
            GError* pError = nullptr;
            cairo_surface_t* pFrame =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(pSource), pResult, &pError);
            if (pError != nullptr) {
                // Cancelled: the browser has closed. Otherwise the stale parts wait for the frame
                // the next paint asks for.
                if (!g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    Log(LOGSEVERITY_WARNING,
                        std::string("the view's frame did not come: ") + pError->message);
                    // The mark is cleared so that a later paint can ask again. No new snapshot is
                    // asked for here, so a view that keeps failing does not cause an endless loop.
                    g_clear_object(&request->host->m_pFrameRequest);
                    request->host->AddStale(pStale.get());
                }
                g_error_free(pError);
                return;
            }
            // Cleared before the RequestFrame below, which would otherwise take this finished
            // request for one still under way.
            g_clear_object(&request->host->m_pFrameRequest);
            request->host->PaintFrame(pFrame, pStale.get());
            cairo_surface_destroy(pFrame);
            // Fetches what went stale while this frame was coming; with nothing new, m_pStale is
            // null and the call returns at once.
            request->host->RequestFrame();
        },
        pRequest);
}

void CefBrowserHost::AddStale(const cairo_region_t* pStale)
{
    if (m_pStale == nullptr) {
        m_pStale = cairo_region_create();
    }
    cairo_region_union(m_pStale, pStale);
}

// Repaints the stale parts from the finished snapshot. The region passed in is changed in place,
// and the caller still frees it.
void CefBrowserHost::PaintFrame(cairo_surface_t* pFrame, cairo_region_t* pStale)
{
    CefRefPtr<CefRenderHandler> handler = GetRenderHandler();
    CefRefPtr<CefBrowser> browser = GetBrowser();
    if (!handler || !browser) {
        return;
    }
    // What was drawn after the frame was asked for may be newer than the frame; its own frame
    // follows.
    if (m_pStale != nullptr) {
        // If the frame was asked for columns 0 to 100 and columns 50 to 100 were drawn again
        // since, only 0 to 50 are copied now.
        cairo_region_subtract(pStale, m_pStale);
    }
    const CefRenderHandler::RectList rects = m_canvas->Copy(pFrame, pStale);
    if (!rects.empty()) {
        handler->OnPaint(browser, PET_VIEW, rects, m_canvas->GetData(), m_canvas->GetWidth(),
                         m_canvas->GetHeight());
    }
}

void CefBrowserHost::OnCursor(GdkCursor* pCursor)
{
    // Comparing pointers is enough because the reference kept below holds the old cursor in
    // memory, so a new cursor cannot turn up at the same address.
    if (pCursor == m_pCursor) {
        return;
    }
    if (m_pCursor != nullptr) {
        g_object_unref(m_pCursor);
    }
    m_pCursor = pCursor != nullptr ? GDK_CURSOR(g_object_ref(pCursor)) : nullptr;
    CefRefPtr<CefRenderHandler> handler = GetRenderHandler();
    CefRefPtr<CefBrowser> browser = GetBrowser();
    if (handler && browser) {
        handler->OnCursorChange(browser, pCursor);
    }
}

// Starts with the view's own coordinates as the fallback, then prefers the client's exact screen
// point over an offset from its root rectangle. With the root at (100, 50), the point (10, 20)
// becomes (110, 70).
void CefBrowserHost::ToScreen(int nX, int nY, double& dScreenX, double& dScreenY)
{
    dScreenX = nX;
    dScreenY = nY;
    CefRefPtr<CefRenderHandler> handler = GetRenderHandler();
    CefRefPtr<CefBrowser> browser = GetBrowser();
    if (!handler || !browser) {
        return;
    }
    int nScreenX = 0;
    int nScreenY = 0;
    CefRect root;
    if (handler->GetScreenPoint(browser, nX, nY, nScreenX, nScreenY)) {
        dScreenX = nScreenX;
        dScreenY = nScreenY;
    } else if (handler->GetRootScreenRect(browser, root)) {
        dScreenX = root.x + nX;
        dScreenY = root.y + nY;
    }
}

void CefBrowserHost::WasResized()
{
    RunOnView([this](WebKitWebView*) {
        // The present size is the fallback, so nothing changes when the client gives no rectangle.
        int nWidth = gtk_widget_get_allocated_width(m_pWindow);
        int nHeight = gtk_widget_get_allocated_height(m_pWindow);
        QueryViewSize(nWidth, nHeight);
        // An offscreen window takes its default size, never the size asked of a toplevel.
        gtk_window_set_default_size(GTK_WINDOW(m_pWindow), nWidth, nHeight);
        // Makes the window take up the new default size. The size-allocate signal that follows
        // marks the whole view for painting.
        gtk_widget_queue_resize(m_pWindow);
    });
}

// Gives the caller a reference of its own, to be released with cairo_surface_destroy. The pixels
// are shared with the canvas, not copied. Null before there is a picture and after the browser has
// closed.
cairo_surface_t* CefBrowserHost::GetViewPicture() const
{
    cairo_surface_t* pSurface = m_canvas != nullptr ? m_canvas->GetSurface() : nullptr;
    return pSurface != nullptr && m_pView != nullptr ? cairo_surface_reference(pSurface) : nullptr;
}

GtkWidget* CefBrowserHost::GetContextMenu() const
{
    return m_contextMenu->GetMenu();
}

void CefBrowserHost::Invalidate(CefRenderHandler::PaintElementType type)
{
    if (type == PET_POPUP) {
        // On the UI thread the list is painted before this call returns; from another thread the
        // paint is posted.
        if (CefCurrentlyOn(TID_UI)) {
            m_popup->Paint();
        } else {
            RunOnView([this](WebKitWebView*) { m_popup->Paint(); });
        }
        return;
    }
    // Posted even from the UI thread. When it runs it paints at once, without waiting for the idle
    // source that AddWholeView sets up.
    RunOnView([this](WebKitWebView*) {
        AddWholeView();
        PaintNow();
    });
}

void CefBrowserHost::SendKeyEvent(const CefKeyEvent& event)
{
    RunOnView([this, event](WebKitWebView* pView) {
        // An open list gets the key first, and the page sees only what the list does not take. The
        // input helper exists here because CloseNow clears it and the view in one go.
        if (!m_popup->Key(event)) {
            m_input->Key(GTK_WIDGET(pView), event);
        }
    });
}

void CefBrowserHost::SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type,
                                         bool bMouseUp, int nClickCount)
{
    RunOnView([this, event, type, bMouseUp, nClickCount](WebKitWebView* pView) {
        // Press and release are both offered to the list first, so a click it takes does not reach
        // the page beneath.
        if (m_popup->Click(event, type, bMouseUp)) {
            return;
        }
        InputSynthesizer::ScreenPoint screen;
        // The screen position is worked out at delivery, so it follows where the client's window
        // is then, not where it was when the event was sent.
        ToScreen(event.x, event.y, screen.x, screen.y);
        m_input->Click(GTK_WIDGET(pView), event, screen, type, bMouseUp, nClickCount);
    });
}

void CefBrowserHost::SendMouseMoveEvent(const CefMouseEvent& event, bool bMouseLeave)
{
    RunOnView([this, event, bMouseLeave](WebKitWebView* pView) {
        // Leaving the view is not offered to the list: the page has to hear of it even while a
        // list is open, or it would keep its hover state.
        if (!bMouseLeave && m_popup->Move(event)) {
            return;
        }
        InputSynthesizer::ScreenPoint screen;
        ToScreen(event.x, event.y, screen.x, screen.y);
        m_input->Move(GTK_WIDGET(pView), event, screen, bMouseLeave);
    });
}

void CefBrowserHost::SendMouseWheelEvent(const CefMouseEvent& event, int nDeltaX, int nDeltaY)
{
    RunOnView([this, event, nDeltaX, nDeltaY](WebKitWebView* pView) {
        // The list is given only the vertical step; the page gets both.
        if (m_popup->Wheel(event, nDeltaY)) {
            return;
        }
        InputSynthesizer::ScreenPoint screen;
        ToScreen(event.x, event.y, screen.x, screen.y);
        m_input->Wheel(GTK_WIDGET(pView), event, screen, nDeltaX, nDeltaY);
    });
}

void CefBrowserHost::SendFocusEvent(bool bSetFocus)
{
    RunOnView([this, bSetFocus](WebKitWebView* pView) {
        // Losing the focus closes an open list before the page is told, while gaining it leaves
        // the list alone.
        if (!bSetFocus) {
            m_popup->Close();
        }
        m_input->Focus(GTK_WIDGET(pView), bSetFocus);
    });
}

// Goes straight to the input helper without asking the list, unlike clicks and moves.
void CefBrowserHost::SendCaptureLostEvent()
{
    RunOnView([this](WebKitWebView* pView) { m_input->CaptureLost(GTK_WIDGET(pView)); });
}
