/*
 * Receives the browser callbacks of CEF for the main pane, the image pane and the developer tools,
 * and passes them on to the render handlers, the message router or the main window. Render
 * handlers are registered by window handle first; a new browser is then matched to its pane by
 * that handle. The first browser brings the message router into being, the second the pane layout,
 * and the closing of the last one ends the message loop. The mutex guards the browser, handler and
 * layout fields, and is released before calls that may come back into the client.
 */
#include "app/ClientHandler.h"

#include "Interface/BrowserObservers.h"
#include "Interface/IBrowserList.h"
#include "app/PostCommand.h"
#include "base/Log.h"
#include "base/MainWindowMessages.h"
#include "base/TextUtils.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/CefTask.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// Work for the UI thread.
class ClosureTask : public CefTask {
public:
    explicit ClosureTask(std::function<void()> work) : m_work(std::move(work)) {}
    void Execute() override { m_work(); }

private:
    std::function<void()> m_work;
};

void PostToUI(std::function<void()> work)
{
    // CEF takes the new task into a reference-counted pointer, so it frees itself after running
    // and must not be deleted here.
    CefPostTask(TID_UI, new ClosureTask(std::move(work)));
}

// The script operations' view of the client. It holds no reference, so it does not keep the
// client alive; the client detaches it when it goes, after which it answers two null browsers.
class ClientBrowserList : public IBrowserList {
public:
    explicit ClientBrowserList(ClientHandler* pClient) : m_pClient(pClient) {}

    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override
    {
        // The lock is held for the whole call into the client, so Detach, and with it the client's
        // destructor, waits until the call is over.
        std::lock_guard lock(m_mutex);
        if (m_pClient == nullptr) {
            // Same shape as the client's own answer, so a caller can index main and image without
            // checking the size.
            return {nullptr, nullptr};
        }
        return m_pClient->GetBrowserList();
    }

    bool ShowImagePane(bool bShow) override
    {
        std::lock_guard lock(m_mutex);
        return m_pClient != nullptr && m_pClient->ShowImagePane(bShow);
    }

    void Detach()
    {
        std::lock_guard lock(m_mutex);
        m_pClient = nullptr;
    }

private:
    std::mutex m_mutex;
    ClientHandler* m_pClient;
};

// The debugger output of this platform.
void WriteDebugOutput(std::string_view text)
{
    // Written by length, since a string_view need not end in a zero byte.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string EscapeHtml(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Each source character is looked at once, so the ampersands that the replacements bring
        // in are not escaped again.
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The schemes of the program's own pages and of the web.
bool IsOwnScheme(const std::string& strUrl)
{
    // GLib gives the scheme in lower case, so an address typed with HTTPS still matches. Text
    // without a valid scheme gives null.
    const char* pScheme = g_uri_peek_scheme(strUrl.c_str());
    if (pScheme == nullptr) {
        return false;
    }
    const std::string_view scheme(pScheme);
    return scheme == "http" || scheme == "https" || scheme == "kestrune";
}

void OpenInDesktopBrowser(const std::string& strUrl)
{
    GError* pError = nullptr;
    if (!g_app_info_launch_default_for_uri(strUrl.c_str(), nullptr, &pError)) {
        WriteLog(L"Popup URL could not be opened: ", FromUtf8(strUrl), L" ",
                 FromUtf8(pError != nullptr ? pError->message : ""));
        g_clear_error(&pError);
    }
}

// The reference of the process-wide client.
CefRefPtr<ClientHandler>& ProcessClient()
{
    // The installed browser list is made before the reference, so it still exists when the
    // client leaves it at exit.
    static CefRefPtr<ClientHandler> s_client = (IBrowserList::GetInstalled(), nullptr);
    // Returned by reference, so GetClientHandler can fill the empty pointer on first use and
    // ResetClientHandlerForTests can clear it.
    return s_client;
}

} // namespace

ClientHandler::ClientHandler()
    : m_urlOpener(OpenInDesktopBrowser), m_browserList(std::make_shared<ClientBrowserList>(this))
{
    // The list holds a raw pointer to this client, which is why the destructor has to detach it.
    IBrowserList::Install(m_browserList);
}

ClientHandler::~ClientHandler()
{
    // Comes first, while all members are still alive: a script call already under way finishes,
    // and later ones see a null client.
    std::static_pointer_cast<ClientBrowserList>(m_browserList)->Detach();
    // Another client may have installed its own list in the meantime; that one must stay.
    if (IBrowserList::GetInstalled() == m_browserList) {
        IBrowserList::Install(nullptr);
    }
    // Handlers are left here only if the last browser was not closed, because OnBeforeClose
    // empties the set.
    for (CefMessageRouterBrowserSide::Handler* pHandler : m_messageHandlers) {
        if (m_messageRouter) {
            // The router cancels the handler's open queries by calling the handler, so it has to
            // be removed before it is deleted.
            m_messageRouter->RemoveHandler(pHandler);
        }
        delete pHandler;
    }
}

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message)
{
    // Post commands are consumed here and do not reach the router. Other messages go to the
    // router, and before the first browser exists they are reported as not handled.
    if (IsPostCommand(message->GetName())) {
        HandlePostCommand(browser, message);
        return true;
    }
    return m_messageRouter &&
           m_messageRouter->OnProcessMessageReceived(browser, frame, sourceProcess, message);
}

void ClientHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model)
{
    // The developer entries are offered on the page or a frame; a menu whose flags include neither
    // stays as CEF built it.
    if ((params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) == 0) {
        return;
    }
    if (model->GetCount() > 0) {
        model->AddSeparator();
    }
    model->AddItem(kShowDevTools, "&Show DevTools");
    model->AddItem(kCloseDevTools, "Close DevTools");
    model->AddSeparator();
    model->AddItem(kInspectElement, "Inspect Element");
}

bool ClientHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams> params, int nCommandId, EventFlags)
{
    switch (nCommandId) {
    case kShowDevTools:
        // An empty point opens the tools with no element picked, while Inspect Element passes the
        // place of the click.
        ShowDevTools(browser, CefPoint());
        return true;
    case kCloseDevTools:
        CloseDevTools(browser);
        return true;
    case kInspectElement:
        ShowDevTools(browser, CefPoint{params->GetXCoord(), params->GetYCoord()});
        return true;
    default:
        // Leaves commands with other ids, such as copy or paste, to CEF's own handling.
        return false;
    }
}

void ClientHandler::OnContextMenuDismissed(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {}

bool ClientHandler::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& targetUrl,
                                  const CefString&, const CefPopupFeatures&, CefWindowInfo&,
                                  CefRefPtr<CefClient>&, CefBrowserSettings&, bool*)
{
    // Returning true afterwards cancels the popup, so a page cannot open a browser window inside
    // the program; its address goes to the URL opener instead.
    OpenPopupUrl(targetUrl.ToString());
    return true;
}

void ClientHandler::OpenPopupUrl(const std::string& strUrl)
{
    GUri* pUri = g_uri_parse(strUrl.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (pUri == nullptr) {
        WriteLog(L"Popup URL not readable, dropped: ", FromUtf8(strUrl));
        return;
    }
    // The view points into pUri, so pUri may be released only after the scheme has been compared.
    const std::string_view scheme = g_uri_get_scheme(pUri);
    const char* pHost = g_uri_get_host(pUri);
    // A mailto address, for example, can be parsed but fails on the scheme; a web address with an
    // empty host is dropped too.
    if ((scheme != "http" && scheme != "https") || pHost == nullptr || *pHost == '\0') {
        g_uri_unref(pUri);
        WriteLog(L"Popup URL is not a web address, dropped: ", FromUtf8(strUrl));
        return;
    }
    // The opener gets the text rebuilt from the parsed address, so what is opened is what was
    // checked.
    gchar* pText = g_uri_to_string(pUri);
    const std::string strChecked = pText;
    g_free(pText);
    g_uri_unref(pUri);
    UrlOpener opener;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called outside it, so an opener may call back into the client
        // without a deadlock on the mutex, which is not recursive.
        opener = m_urlOpener;
    }
    opener(strChecked);
}

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    // Router and handlers are made together and dropped together in OnBeforeClose, so a browser
    // created after that gets a new set.
    if (!m_messageRouter) {
        m_messageRouter = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
        CreateMessageHandlers(m_messageHandlers);
        for (CefMessageRouterBrowserSide::Handler* pHandler : m_messageHandlers) {
            // False appends the handler. The set is ordered by pointer value, so no handler may
            // count on being asked before another.
            m_messageRouter->AddHandler(pHandler, false);
        }
    }

    bool bLaidOut = false;
    {
        std::lock_guard lock(m_mutex);
        const CefWindowHandle window = browser->GetHost()->GetWindowHandle();
        const CefWindowHandle mainWindow =
            m_mainRenderHandler ? m_mainRenderHandler->GetWindowHandle() : nullptr;
        const CefWindowHandle imageWindow =
            m_imageRenderHandler ? m_imageRenderHandler->GetWindowHandle() : nullptr;
        // A browser takes a pane only if the pane is free and its render handler has the same
        // window, so the render handlers must be registered before their browsers are created.
        if (!m_mainBrowser && m_mainRenderHandler && window == mainWindow) {
            m_mainBrowser = browser;
            m_nMainBrowserId = browser->GetIdentifier();
        } else if (!m_imageBrowser && m_imageRenderHandler && window == imageWindow) {
            m_imageBrowser = browser;
            m_nImageBrowserId = browser->GetIdentifier();
        } else if (browser->IsPopup()) {
            m_popupBrowsers.push_back(browser);
            CefRefPtr<CefBrowserHost> host = browser->GetHost();
            // Posted instead of sent at once, so the focus arrives after this callback has
            // returned. The captured reference keeps the host alive until then.
            PostToUI([host] { host->SendFocusEvent(true); });
        }
        // Counts browsers that matched no pane as well, because OnBeforeClose takes one off for
        // every browser.
        ++m_nBrowserCount;
        // The panes are made once: browsers after the first two (developer tools) add none.
        if (m_nBrowserCount >= 2 && mainWindow != nullptr && imageWindow != nullptr &&
            m_layoutItems.empty()) {
            auto mainItem = std::make_shared<UILayout::Item>();
            mainItem->window = mainWindow;
            mainItem->mode = 1;
            mainItem->widthValue = 100;
            mainItem->widthUnit = 1;
            mainItem->heightValue = 100;
            mainItem->heightUnit = 1;
            auto imageItem = std::make_shared<UILayout::Item>();
            imageItem->window = imageWindow;
            // The image pane begins in the same mode that ShowImagePane sets when it hides the
            // pane.
            imageItem->mode = 0;
            // The order matters: ShowImagePane takes item 0 as the main pane and item 1 as the
            // image pane.
            m_layoutItems = {mainItem, imageItem};
            bLaidOut = true;
        }
    }
    if (bLaidOut) {
        // Sent once the lock is free, and only by the call that made the panes, so the main window
        // arranges them for the first time.
        PostMainWindowMessage(MainWindowMessage::Size, 0, 0);
    }
}

bool ClientHandler::RunModal(CefRefPtr<CefBrowser>)
{
    return false;
}

bool ClientHandler::DoClose(CefRefPtr<CefBrowser>)
{
    return false;
}

void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    if (m_messageRouter) {
        // Comes before the bookkeeping, so the router can cancel the browser's open queries while
        // its handlers still exist.
        m_messageRouter->OnBeforeClose(browser);
    }
    bool bLast = false;
    {
        std::lock_guard lock(m_mutex);
        const std::int32_t nId = browser->GetIdentifier();
        if (m_mainBrowser && nId == m_nMainBrowserId) {
            m_mainBrowser = nullptr;
        } else if (m_imageBrowser && nId == m_nImageBrowserId) {
            m_imageBrowser = nullptr;
        } else if (browser->IsPopup()) {
            for (auto it = m_popupBrowsers.begin(); it != m_popupBrowsers.end(); ++it) {
                // CEF may wrap one browser in different objects, so the comparison asks the
                // browser and not the pointer.
                if ((*it)->IsSame(browser)) {
                    m_popupBrowsers.erase(it);
                    break;
                }
            }
        }
        // With both panes and one developer tools window open the count is 3, and only the third
        // close reaches 0, in whatever order they close.
        bLast = --m_nBrowserCount == 0;
    }
    if (!bLast) {
        return;
    }
    // The router needs no null check: the set has entries only while the router exists. Handlers
    // leave it before they are deleted, and it is released last.
    for (CefMessageRouterBrowserSide::Handler* pHandler : m_messageHandlers) {
        m_messageRouter->RemoveHandler(pHandler);
        delete pHandler;
    }
    m_messageHandlers.clear();
    m_messageRouter = nullptr;
    CefQuitMessageLoop();
}

CefRefPtr<ClientHandler::RenderHandler> ClientHandler::FindRenderHandler(CefRefPtr<CefBrowser> browser) const
{
    // Gives null for a window without a registered handler, such as that of the developer tools;
    // callers then skip the event or answer false.
    const CefWindowHandle window = browser->GetHost()->GetWindowHandle();
    std::lock_guard lock(m_mutex);
    const auto it = m_renderHandlers.find(window);
    return it != m_renderHandlers.end() ? it->second : nullptr;
}

CefRefPtr<ClientHandler::RenderHandler> ClientHandler::GetMainRenderHandler() const
{
    std::lock_guard lock(m_mutex);
    return m_mainRenderHandler;
}

bool ClientHandler::GetRootScreenRect(CefRefPtr<CefBrowser>, CefRect&)
{
    return false;
}

bool ClientHandler::GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect)
{
    const CefRefPtr<RenderHandler> handler = FindRenderHandler(browser);
    return handler && handler->GetViewRect(browser, rect);
}

bool ClientHandler::GetScreenInfo(CefRefPtr<CefBrowser>, CefScreenInfo&)
{
    return false;
}

void ClientHandler::OnPopupShow(CefRefPtr<CefBrowser> browser, bool bShow)
{
    // Popup widgets such as drop-down lists go to the main pane's handler without a look at the
    // browser; drag events do the same.
    if (const CefRefPtr<RenderHandler> handler = GetMainRenderHandler()) {
        handler->OnPopupShow(browser, bShow);
    }
}

void ClientHandler::OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect)
{
    if (const CefRefPtr<RenderHandler> handler = GetMainRenderHandler()) {
        handler->OnPopupSize(browser, rect);
    }
}

void ClientHandler::OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                            const void* pBuffer, int nWidth, int nHeight)
{
    if (const CefRefPtr<RenderHandler> handler = FindRenderHandler(browser)) {
        handler->OnPaint(browser, type, dirtyRects, pBuffer, nWidth, nHeight);
    }
}

void ClientHandler::OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor)
{
    if (const CefRefPtr<RenderHandler> handler = FindRenderHandler(browser)) {
        handler->OnCursorChange(browser, cursor);
    }
}

bool ClientHandler::StartDragging(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                                  DragOperationsMask allowedOps, int nX, int nY)
{
    const CefRefPtr<RenderHandler> handler = GetMainRenderHandler();
    return handler && handler->StartDragging(browser, dragData, allowedOps, nX, nY);
}

void ClientHandler::UpdateDragCursor(CefRefPtr<CefBrowser> browser, DragOperation operation)
{
    if (const CefRefPtr<RenderHandler> handler = GetMainRenderHandler()) {
        handler->UpdateDragCursor(browser, operation);
    }
}

bool ClientHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest>, bool)
{
    if (m_messageRouter) {
        // Cancels the queries still open for the page being left. The false below lets the
        // navigation go on.
        m_messageRouter->OnBeforeBrowse(browser, frame);
    }
    return false;
}

bool ClientHandler::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>)
{
    return false;
}

CefRefPtr<CefResourceHandler> ClientHandler::GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                CefRefPtr<CefRequest>)
{
    return nullptr;
}

void ClientHandler::OnResourceRedirect(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefString&)
{
}

bool ClientHandler::GetAuthCredentials(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, bool, const CefString&,
                                       int, const CefString&, const CefString&, CefRefPtr<CefAuthCallback>)
{
    // False gives no credentials, so CEF cancels the authentication request.
    return false;
}

bool ClientHandler::OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, std::int64_t nNewSize,
                                   CefRefPtr<CefQuotaCallback> callback)
{
    if (callback) {
        // The limit itself is still granted: a request for exactly kMaxQuotaBytes passes, one byte
        // more is refused. True tells CEF that the callback has the answer.
        callback->Continue(nNewSize <= kMaxQuotaBytes);
    }
    return true;
}

void ClientHandler::OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString&, bool& bAllowOsExecution)
{
    // Keeps a link with a foreign scheme from starting another program; OnLoadError deals with the
    // failed load that follows from it.
    bAllowOsExecution = false;
}

bool ClientHandler::OnCertificateError(cef_errorcode_t, const CefString&,
                                       CefRefPtr<CefAllowCertificateErrorCallback>)
{
    // False makes CEF cancel the request, so a page with a bad certificate is not loaded.
    return false;
}

bool ClientHandler::OnBeforePluginLoad(CefRefPtr<CefBrowser>, const CefString&, const CefString&,
                                       CefRefPtr<CefWebPluginInfo>)
{
    return false;
}

void ClientHandler::OnPluginCrashed(CefRefPtr<CefBrowser>, const CefString&) {}

void ClientHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus)
{
    if (m_messageRouter) {
        // The router drops the queries of the lost process, which can no longer take an answer.
        m_messageRouter->OnRenderProcessTerminated(browser);
    }
}

void ClientHandler::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool, bool, bool) {}

void ClientHandler::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {}

void ClientHandler::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) {}

void ClientHandler::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                const CefString& errorText, const CefString& failedUrl)
{
    // A load that was stopped or replaced by another ends this way; an error page would overwrite
    // what is on screen.
    if (errorCode == ERR_ABORTED) {
        return;
    }
    if (errorCode == ERR_UNKNOWN_URL_SCHEME) {
        // A link to another program's scheme: the system would have handed it over; say so and
        // leave the page as it is.
        const std::string strFrameUrl = frame->GetURL().ToString();
        WriteDebugOutput("[ERR_UNKNOWN_URL_SCHEME]:");
        WriteDebugOutput(strFrameUrl);
        WriteDebugOutput("\r\n");
        if (!IsOwnScheme(strFrameUrl)) {
            return;
        }
    }
    // Address and error text come from outside and are placed in markup, hence the escaping. The
    // code is printed as a number: a host name that cannot be resolved gives -105.
    const std::string strPage = "<html><body bgcolor=\"white\"><h2>Failed to load URL " +
                                EscapeHtml(failedUrl.ToString()) + " with error " +
                                EscapeHtml(errorText.ToString()) + " (" + std::to_string(errorCode) +
                                ").</h2></body></html>";
    // Loading the text under the failed address keeps that address as the frame's own.
    frame->LoadString(strPage, failedUrl);
}

void ClientHandler::OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&) {}

void ClientHandler::OnTitleChange(CefRefPtr<CefBrowser>, const CefString&) {}

bool ClientHandler::OnTooltip(CefRefPtr<CefBrowser>, CefString&)
{
    return false;
}

void ClientHandler::OnStatusMessage(CefRefPtr<CefBrowser>, const CefString&) {}

bool ClientHandler::OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t, const CefString& message,
                                     const CefString& source, int)
{
    WriteDebugOutput(FormatString("[%s]:%s\n", source.ToString().c_str(), message.ToString().c_str()));
    // False lets CEF write the message to its own log as well.
    return false;
}

CefRefPtr<CefBrowser> ClientHandler::GetBrowser() const
{
    std::lock_guard lock(m_mutex);
    return m_mainBrowser;
}

CefRefPtr<CefBrowser> ClientHandler::GetImageBrowser() const
{
    std::lock_guard lock(m_mutex);
    return m_imageBrowser;
}

std::vector<CefRefPtr<CefBrowser>> ClientHandler::GetBrowserList() const
{
    std::lock_guard lock(m_mutex);
    // Always two entries, main then image; either is null before its browser exists and after it
    // has closed.
    return {m_mainBrowser, m_imageBrowser};
}

void ClientHandler::RegisterRenderHandler(CefRefPtr<RenderHandler> handler,
                                          CefRefPtr<RenderHandler> ClientHandler::*slot)
{
    const CefWindowHandle window = handler ? handler->GetWindowHandle() : nullptr;
    std::lock_guard lock(m_mutex);
    // The member pointer chooses the main or the image slot. A null handler empties the slot and
    // adds no map entry, as it has no window to serve as key.
    this->*slot = handler;
    if (handler) {
        m_renderHandlers[window] = handler;
    }
}

void ClientHandler::SetOSRHandler(CefRefPtr<RenderHandler> handler)
{
    if (!CefCurrentlyOn(TID_UI)) {
        // The reference held by the task keeps the client alive until the task has run. On the UI
        // thread the second call goes straight to the registration.
        CefRefPtr<ClientHandler> self(this);
        PostToUI([self, handler] { self->SetOSRHandler(handler); });
        return;
    }
    RegisterRenderHandler(handler, &ClientHandler::m_mainRenderHandler);
}

void ClientHandler::SetImageOSRHandler(CefRefPtr<RenderHandler> handler)
{
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<ClientHandler> self(this);
        PostToUI([self, handler] { self->SetImageOSRHandler(handler); });
        return;
    }
    RegisterRenderHandler(handler, &ClientHandler::m_imageRenderHandler);
}

void ClientHandler::CloseAllBrowsers(bool bForceClose)
{
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<ClientHandler> self(this);
        PostToUI([self, bForceClose] { self->CloseAllBrowsers(bForceClose); });
        return;
    }
    std::vector<CefRefPtr<CefBrowser>> browsers;
    {
        std::lock_guard lock(m_mutex);
        // Works on a copy taken under the lock, because closing a browser can lead to
        // OnBeforeClose, which takes the same mutex and removes entries from the popup list.
        browsers = {m_mainBrowser, m_imageBrowser};
        browsers.insert(browsers.end(), m_popupBrowsers.begin(), m_popupBrowsers.end());
    }
    for (const CefRefPtr<CefBrowser>& browser : browsers) {
        if (browser) {
            browser->GetHost()->CloseBrowser(bForceClose);
        }
    }
}

void ClientHandler::ShowDevTools(CefRefPtr<CefBrowser> browser, const CefPoint& inspectElementAt)
{
    if (!browser) {
        return;
    }
    CefRefPtr<CefBrowserHost> host = browser->GetHost();
    CefWindowInfo windowInfo;
    windowInfo.parent_window = host->GetWindowHandle();
    // Passing this client makes the tools window report to it too, so it is counted in
    // OnAfterCreated and must close before the message loop ends.
    host->ShowDevTools(windowInfo, this, CefBrowserSettings(), inspectElementAt);
}

void ClientHandler::CloseDevTools(CefRefPtr<CefBrowser> browser)
{
    if (browser) {
        browser->GetHost()->CloseDevTools();
    }
}

bool ClientHandler::ShowImagePane(bool bShow)
{
    {
        std::lock_guard lock(m_mutex);
        // The panes exist only once two browsers have been created; until then nothing is changed
        // and the caller gets false.
        if (m_layoutItems.size() < 2) {
            return false;
        }
        UILayout::Item& main = *m_layoutItems[0];
        UILayout::Item& image = *m_layoutItems[1];
        main.widthValue = 100;
        main.widthUnit = 1;
        main.widthMax = 0;
        main.widthMin = 0;
        if (bShow) {
            image.mode = 2;
            image.widthValue = 50;
            image.widthUnit = 1;
            image.widthMax = 0;
            image.widthMin = 0;
            image.heightValue = 95;
            image.heightUnit = 1;
            image.heightMax = 0;
            image.heightMin = 0;
            image.marginTop = 5;
            image.marginRight = 0;
            image.marginBottom = 0;
            image.marginLeft = 0;
        } else {
            // Hiding changes only the mode. Showing writes all sizes and margins again, so nothing
            // left from before has to be kept.
            image.mode = 0;
        }
    }
    PostMainWindowMessage(MainWindowMessage::Size, 0, 0);
    return true;
}

UILayout::Items ClientHandler::GetLayoutItems() const
{
    std::lock_guard lock(m_mutex);
    // The list is copied but its entries point to the same items, so later changes by
    // ShowImagePane show through an older copy.
    return m_layoutItems;
}

void ClientHandler::SetMainWindowHandle(CefWindowHandle window)
{
    std::lock_guard lock(m_mutex);
    m_mainWindow = window;
}

CefWindowHandle ClientHandler::GetMainWindowHandle() const
{
    std::lock_guard lock(m_mutex);
    return m_mainWindow;
}

void ClientHandler::SetUrlOpener(UrlOpener opener)
{
    std::lock_guard lock(m_mutex);
    m_urlOpener = std::move(opener);
}

void ClientHandler::CreateMessageHandlers(std::set<CefMessageRouterBrowserSide::Handler*>& handlers)
{
    for (XCefCallback* pCallback : BrowserObservers::Get()->GetObservers()) {
        // Each observer may add handlers to the set. The client deletes them later, so they must
        // be created with new and not be deleted by the observer.
        pCallback->CreateMessageHandlers(handlers);
    }
}

CefRefPtr<ClientHandler> GetClientHandler()
{
    CefRefPtr<ClientHandler>& client = ProcessClient();
    if (!client) {
        // The constructor also installs the browser list, so script operations find this client
        // from the first call on.
        client = new ClientHandler;
    }
    return client;
}

void ResetClientHandlerForTests()
{
    // Drops only the process-wide reference; the client lives on while CEF or a posted task still
    // holds one.
    ProcessClient() = nullptr;
}

void ReloadPage(CefRefPtr<CefBrowser> browser, bool bIgnoreCache)
{
    if (!browser) {
        return;
    }
    browser->GetMainFrame()->ExecuteJavaScript(
        bIgnoreCache ? "location.reload(true);" : "location.reload(false);", "", 0);
}

std::string FormatStringV(const char* pFormat, va_list args)
{
    va_list measure;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // pass that writes.
    va_copy(measure, args);
    const int nLength = std::vsnprintf(nullptr, 0, pFormat, measure);
    va_end(measure);
    // A negative length means the text could not be formatted; the caller gets an empty string.
    if (nLength < 0) {
        return {};
    }
    // One byte more for the closing zero: 42 printed with %d measures 2, needs a buffer of 3 and
    // is cut back to 2. A zero character inside the output ends the text there.
    std::string text(static_cast<std::size_t>(nLength) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), pFormat, args);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string FormatString(const char* pFormat, ...)
{
    // The arguments are not checked against the format, so a std::string has to be passed as its
    // c_str.
    va_list args;
    va_start(args, pFormat);
    std::string text = FormatStringV(pFormat, args);
    va_end(args);
    return text;
}
