/*
 * Runs the browser layer on top of WebKitGTK: it posts tasks to the UI thread's GLib main context,
 * keeps the open browsers, and answers requests for custom URI schemes. Initialize makes the
 * calling thread the UI thread and publishes the context; Shutdown closes the browsers, withdraws
 * the context and deletes it. A scheme request enters through OnSchemeRequest, is matched to a
 * factory by scheme and host, and is kept in the pending list as a SchemeRequest. The globals are
 * guarded by g_mutex, while the members have no lock and rely on being used on the UI thread.
 */
#include "platform/cef/src/CefContext.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefCommandLine.h"
#include "platform/cef/CefLog.h"
#include "platform/cef/CefSchemeRegistrar.h"
#include "platform/cef/src/SchemeRequest.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

// Guards everything below: tasks and browser ids are asked for from any thread.
std::mutex g_mutex;
CefContext* g_pContext = nullptr;
// Owns a reference, taken in Initialize and given back in Shutdown.
GMainContext* g_pMainContext = nullptr;
std::thread::id g_uiThread;
int g_nNextBrowserId = 1;
// Sources of tasks not yet run, so CefShutdown can drop them unrun.
std::set<GSource*> g_pendingSources;

// Belongs to its source: GLib calls DeleteTaskData when the source is destroyed, whether it ran or
// not, and that releases the task. pSource is only the key into g_pendingSources and holds no
// reference.
struct TaskData {
    CefRefPtr<CefTask> task;
    GSource* pSource;
};

gboolean RunTask(gpointer pData)
{
    auto* pTask = static_cast<TaskData*>(pData);
    {
        std::lock_guard lock(g_mutex);
        // The source leaves the set before the task runs, so a Shutdown called from inside the
        // task does not destroy it. The lock ends before Execute because the task may post further
        // tasks, which lock g_mutex again.
        g_pendingSources.erase(pTask->pSource);
    }
    pTask->task->Execute();
    return G_SOURCE_REMOVE;
}

void DeleteTaskData(gpointer pData)
{
    delete static_cast<TaskData*>(pData);
}

void Log(cef_log_severity_t severity, std::string_view strMessage)
{
    CefLog::Write(severity, "CefContext", strMessage);
}

std::string Lower(const std::string& str)
{
    // g_ascii_strdown ignores the locale, so the result is the same on every system; its buffer
    // has to be released with g_free.
    std::unique_ptr<char, decltype(&g_free)> pLower(g_ascii_strdown(str.c_str(), -1), &g_free);
    return pLower.get();
}

} // namespace

// Each check that can fail comes before the context is created, so a false return leaves no new
// context behind.
bool CefContext::Initialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app)
{
    {
        std::lock_guard lock(g_mutex);
        if (g_pContext != nullptr) {
            Log(LOGSEVERITY_ERROR, "CefInitialize: already initialized");
            return false;
        }
    }
    if (settings.multi_threaded_message_loop != 0) {
        Log(LOGSEVERITY_ERROR, "CefInitialize: a multi-threaded message loop is not supported");
        return false;
    }
    // The page windows draw with GLX, which needs GDK's X11 backend (under Wayland: XWayland).
    gdk_set_allowed_backends("x11");
    // The backend choice above has to precede this call, which opens the display. A failure comes
    // back as a result here, whereas gtk_init would end the program.
    if (!gtk_init_check(nullptr, nullptr)) {
        Log(LOGSEVERITY_ERROR, "CefInitialize: GTK cannot open a display");
        return false;
    }
    if (settings.log_severity != 0) {
        CefLog::SetMinLogLevel(settings.log_severity);
    }
    CefCommandLine::GetGlobalCommandLine()->InitFromArgv(args.argc, args.argv);

    auto* pContext = new CefContext;
    pContext->m_pWebContext = webkit_web_context_new();
    // The pages are local and few: no memory goes to caching pages or resources of the network.
    webkit_web_context_set_cache_model(pContext->m_pWebContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    pContext->m_app = app;
    {
        std::lock_guard lock(g_mutex);
        g_pMainContext = g_main_context_ref_thread_default();
        g_uiThread = std::this_thread::get_id();
        g_nNextBrowserId = 1;
        // Published before the application's callbacks run, so code called from
        // OnContextInitialized already gets the context from Get and can post tasks.
        g_pContext = pContext;
    }
    if (app) {
        CefSchemeRegistrar registrar(webkit_web_context_get_security_manager(pContext->m_pWebContext));
        app->OnRegisterCustomSchemes(&registrar);
        if (CefRefPtr<CefBrowserProcessHandler> handler = app->GetBrowserProcessHandler()) {
            handler->OnContextInitialized();
        }
    }
    return true;
}

void CefContext::Shutdown()
{
    CefContext* pContext = Get();
    if (pContext == nullptr) {
        Log(LOGSEVERITY_ERROR, "CefShutdown: not initialized, or not called on the UI thread");
        return;
    }
    if (!pContext->m_browsers.empty()) {
        Log(LOGSEVERITY_WARNING, "CefShutdown: " + std::to_string(pContext->m_browsers.size()) +
                                     " browser(s) still open are destroyed");
    }
    while (!pContext->m_browsers.empty()) {
        // The loop relies on CloseNow taking the browser off m_browsers. The local reference keeps
        // the browser alive while its list entry goes, and Get still returns the context to the
        // closing code.
        CefRefPtr<CefBrowser> browser = pContext->m_browsers.back();
        browser->GetHost()->CloseNow(false);
    }
    std::set<GSource*> sources;
    GMainContext* pMainContext = nullptr;
    {
        std::lock_guard lock(g_mutex);
        g_pContext = nullptr;
        // The set is swapped out so that the sources are destroyed after the lock is released:
        // destroying one deletes its task, whose destructor may call functions that lock g_mutex.
        // With g_pContext null, PostTask adds no new ones.
        sources.swap(g_pendingSources);
        pMainContext = std::exchange(g_pMainContext, nullptr);
    }
    for (GSource* pSource : sources) {
        g_source_destroy(pSource);
    }
    delete pContext;
    g_main_context_unref(pMainContext);
}

CefContext::~CefContext()
{
    while (!m_pendingRequests.empty()) {
        CefRefPtr<SchemeRequest> request = m_pendingRequests.back();
        // Get already returns null at this point, so the entry is removed explicitly below. If
        // Abort has removed it, the second removal does nothing.
        request->Abort();
        RemovePendingRequest(request.get());
    }
    g_object_unref(m_pWebContext);
}

CefContext* CefContext::Get()
{
    std::lock_guard lock(g_mutex);
    // Other threads get null even while the context is running, which keeps them from reaching its
    // unlocked members this way.
    return g_pContext != nullptr && std::this_thread::get_id() == g_uiThread ? g_pContext : nullptr;
}

bool CefContext::IsUiThread()
{
    return Get() != nullptr;
}

int CefContext::TakeBrowserId()
{
    std::lock_guard lock(g_mutex);
    // The lock keeps two threads from taking the same id; numbering starts again at 1 with the
    // next Initialize.
    return g_pContext != nullptr ? g_nNextBrowserId++ : 0;
}

bool CefContext::PostTask(CefRefPtr<CefTask> task, int64_t nDelayMs)
{
    if (!task) {
        return false;
    }
    // Delays are capped before the cast to 32 bits: 4294967297 ms would otherwise wrap to 1 ms.
    // Zero and negative delays become idle sources.
    GSource* pSource = nDelayMs > 0
                           ? g_timeout_source_new(static_cast<guint>(std::min<int64_t>(nDelayMs, G_MAXUINT)))
                           : g_idle_source_new();
    // An idle source starts with a lower priority than a timeout; giving both the default keeps
    // busy event sources from holding back immediate tasks.
    g_source_set_priority(pSource, G_PRIORITY_DEFAULT);
    g_source_set_callback(pSource, RunTask, new TaskData{std::move(task), pSource}, DeleteTaskData);
    bool bPosted = false;
    {
        std::lock_guard lock(g_mutex);
        if (g_pContext != nullptr) {
            // Inserted before it is attached, under the mutex RunTask needs for erasing, so the
            // task cannot run ahead of its own entry. The lock also stops Shutdown from giving up
            // g_pMainContext in between.
            g_pendingSources.insert(pSource);
            g_source_attach(pSource, g_pMainContext);
            bPosted = true;
        }
    }
    // The main context holds the attached source; an unattached one is freed here, with its task.
    g_source_unref(pSource);
    return bPosted;
}

CefRefPtr<CefRenderProcessHandler> CefContext::StartRenderHandler()
{
    CefRefPtr<CefRenderProcessHandler> handler = m_app ? m_app->GetRenderProcessHandler() : nullptr;
    // The flag is set before any callback runs, so a nested call just returns the handler and does
    // not start it twice.
    if (std::exchange(m_bRenderStarted, true)) {
        return handler;
    }
    // Both sides get the same list, so what the browser handler puts in reaches the render
    // handler.
    CefRefPtr<CefListValue> extraInfo = CefListValue::Create();
    if (CefRefPtr<CefBrowserProcessHandler> browserHandler =
            m_app ? m_app->GetBrowserProcessHandler() : nullptr) {
        browserHandler->OnRenderProcessThreadCreated(extraInfo);
    }
    if (handler) {
        handler->OnRenderThreadCreated(extraInfo);
        handler->OnWebKitInitialized();
    }
    return handler;
}

void CefContext::SetQueryFunctions(std::string strQuery, std::string strCancel)
{
    m_strQueryFunction = std::move(strQuery);
    m_strCancelFunction = std::move(strCancel);
}

void CefContext::AddBrowser(CefRefPtr<CefBrowser> browser)
{
    m_browsers.push_back(std::move(browser));
}

void CefContext::RemoveBrowser(CefBrowser* pBrowser)
{
    std::erase_if(m_browsers, [pBrowser](const CefRefPtr<CefBrowser>& b) { return b.get() == pBrowser; });
}

CefRefPtr<CefBrowser> CefContext::FindBrowser(WebKitWebView* pView) const
{
    for (const CefRefPtr<CefBrowser>& browser : m_browsers) {
        if (browser->GetHost()->GetWebView() == pView) {
            return browser;
        }
    }
    return nullptr;
}

WebKitWebView* CefContext::ProcessSharingView() const
{
    for (const CefRefPtr<CefBrowser>& browser : m_browsers) {
        // AddBrowser appends, so the search runs from the oldest browser; those without a view are
        // passed over.
        if (WebKitWebView* pView = browser->GetHost()->GetWebView()) {
            return pView;
        }
    }
    return nullptr;
}

void CefContext::AddCorsPatterns(const std::vector<std::string>& patterns)
{
    for (const std::string& strPattern : patterns) {
        if (std::find(m_corsAllowList.begin(), m_corsAllowList.end(), strPattern) == m_corsAllowList.end()) {
            m_corsAllowList.push_back(strPattern);
        }
    }
    for (const CefRefPtr<CefBrowser>& browser : m_browsers) {
        // Setting the list on a view replaces the one it had, so open views get the whole merged
        // list and not just the new patterns.
        ApplyCorsAllowList(browser->GetHost()->GetWebView());
    }
}

void CefContext::ApplyCorsAllowList(WebKitWebView* pView) const
{
    if (pView == nullptr || m_corsAllowList.empty()) {
        return;
    }
    // Borrows the strings of m_corsAllowList for the length of the call; WebKit expects the array
    // to end with a null pointer.
    std::vector<const gchar*> list;
    for (const std::string& strPattern : m_corsAllowList) {
        list.push_back(strPattern.c_str());
    }
    list.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(pView, list.data());
}

bool CefContext::RegisterFactory(const std::string& strScheme, const std::string& strDomain,
                                 CefRefPtr<CefSchemeHandlerFactory> factory)
{
    const std::string strLowerScheme = Lower(strScheme);
    static constexpr std::array kBuiltIn = {"http", "https", "file", "data", "about", "blob", "ws", "wss"};
    if (strLowerScheme.empty() ||
        std::find(kBuiltIn.begin(), kBuiltIn.end(), std::string_view(strLowerScheme)) != kBuiltIn.end()) {
        Log(LOGSEVERITY_ERROR,
            "CefRegisterSchemeHandlerFactory: scheme \"" + strScheme + "\" cannot be handled");
        return false;
    }
    auto [it, bNew] = m_factories.try_emplace(strLowerScheme);
    // Scheme entries are not taken out of m_factories again, so WebKit is told of each scheme once
    // and later calls change just the inner map. After its last factory is removed, the scheme
    // stays registered and its requests are answered as not found.
    if (bNew) {
        webkit_web_context_register_uri_scheme(m_pWebContext, strLowerScheme.c_str(),
                                               &CefContext::OnSchemeRequest, nullptr, nullptr);
    }
    if (factory) {
        it->second[Lower(strDomain)] = std::move(factory);
    } else {
        it->second.erase(Lower(strDomain));
    }
    return true;
}

void CefContext::AddPendingRequest(SchemeRequest* pRequest)
{
    m_pendingRequests.emplace_back(pRequest);
}

void CefContext::RemovePendingRequest(SchemeRequest* pRequest)
{
    std::erase_if(m_pendingRequests,
                  [pRequest](const CefRefPtr<SchemeRequest>& r) { return r.get() == pRequest; });
}

void CefContext::CancelRequestsOf(WebKitWebView* pView)
{
    // The matches are copied out first, so m_pendingRequests may shrink during Abort without
    // upsetting the loop, and the references keep the requests alive.
    std::vector<CefRefPtr<SchemeRequest>> requests;
    for (const CefRefPtr<SchemeRequest>& request : m_pendingRequests) {
        if (request->GetView() == pView) {
            requests.push_back(request);
        }
    }
    for (const CefRefPtr<SchemeRequest>& request : requests) {
        request->Abort();
    }
}

void CefContext::OnSchemeRequest(WebKitURISchemeRequest* pRequest, gpointer)
{
    // The context is looked up instead of being passed as user data, so a request arriving after
    // Shutdown is answered as not found and does not reach a deleted object.
    if (CefContext* pContext = Get()) {
        pContext->HandleSchemeRequest(pRequest);
    } else {
        SchemeRequest::RespondNotFound(pRequest);
    }
}

void CefContext::HandleSchemeRequest(WebKitURISchemeRequest* pRequest)
{
    const std::string strUrl = webkit_uri_scheme_request_get_uri(pRequest);
    const std::string strScheme = Lower(webkit_uri_scheme_request_get_scheme(pRequest));
    std::string strHost;
    // A URL that does not parse, or has no host, is not refused: the host stays empty and the
    // lookup goes on.
    if (GUri* pUri = g_uri_parse(strUrl.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        strHost = Lower(g_uri_get_host(pUri) != nullptr ? g_uri_get_host(pUri) : "");
        g_uri_unref(pUri);
    }
    CefRefPtr<CefSchemeHandlerFactory> factory;
    if (auto itScheme = m_factories.find(strScheme); itScheme != m_factories.end()) {
        auto itDomain = itScheme->second.find(strHost);
        if (itDomain == itScheme->second.end()) {
            itDomain = itScheme->second.find("");
        }
        if (itDomain != itScheme->second.end()) {
            factory = itDomain->second;
        }
    }
    CefRefPtr<CefResourceHandler> handler;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(strUrl);
    if (const gchar* pMethod = webkit_uri_scheme_request_get_http_method(pRequest)) {
        request->SetMethod(std::string(pMethod));
    }
    if (factory) {
        CefRefPtr<CefBrowser> browser = FindBrowser(webkit_uri_scheme_request_get_web_view(pRequest));
        handler = factory->Create(browser, browser ? browser->GetMainFrame() : nullptr, strScheme, request);
    }
    if (!handler) {
        SchemeRequest::RespondNotFound(pRequest);
        return;
    }
    CefRefPtr<SchemeRequest> pending = new SchemeRequest(pRequest, handler, request);
    // The list takes its own reference, which keeps the request alive after this function returns.
    // Adding it before Start means a request that ends inside Start is already there to be
    // removed.
    AddPendingRequest(pending.get());
    pending->Start();
}
