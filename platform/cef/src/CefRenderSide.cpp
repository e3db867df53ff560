/*
 * Plays the part of CEF's render process for a web view, inside the browser process. Start hangs
 * an Instance on the view as GObject data, lets the render handler fill a context's global object
 * and returns that object described as JSON. The page script then reads, sets and calls those
 * natives through prompt dialogs, whose text carries the request in and the reply out. Load
 * signals replace the context as documents change. After Stop the Instance stays on the view
 * without handler or context, so the later entry points find nothing to do.
 */
#include "platform/cef/src/CefRenderSide.h"

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefLog.h"
#include "platform/cef/CefRenderProcessHandler.h"
#include "platform/cef/CefV8Context.h"
#include "platform/cef/src/CefContext.h"
#include "platform/cef/src/CefPageBridge.h"

#include <cjson/cJSON.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr const char* kDataKey = "kestrune-render-side";
// Objects nested deeper than this are not shown to the page (a guard against cycles).
constexpr int kMaxDepth = 16;

void Log(std::string_view strMessage)
{
    CefLog::Write(LOGSEVERITY_WARNING, "CefRenderSide", strMessage);
}

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// A page value, as the bridge script's JSON gives it; arrays become objects keyed by index.
CefRefPtr<CefV8Value> FromJson(const cJSON* pJson)
{
    if (cJSON_IsString(pJson)) {
        return CefV8Value::CreateString(CefString(pJson->valuestring));
    }
    if (cJSON_IsNumber(pJson)) {
        // 3.0 becomes the int 3, while 2.5 and 2147483648 stay doubles. The range is tested before
        // the cast because converting a double that does not fit an int is undefined behaviour.
        const double dValue = pJson->valuedouble;
        const bool bInt = std::floor(dValue) == dValue && dValue >= std::numeric_limits<int>::min() &&
                          dValue <= std::numeric_limits<int>::max();
        return bInt ? CefV8Value::CreateInt(static_cast<int>(dValue)) : CefV8Value::CreateDouble(dValue);
    }
    if (cJSON_IsBool(pJson)) {
        return CefV8Value::CreateBool(cJSON_IsTrue(pJson));
    }
    if (cJSON_IsArray(pJson) || cJSON_IsObject(pJson)) {
        CefRefPtr<CefV8Value> object = CefV8Value::CreateObject();
        int nIndex = 0;
        // ["a","b"] becomes {"0":"a","1":"b"}, with no length property. Array items have no name
        // in cJSON (string is null), so the key must come from the counter there.
        for (const cJSON* pItem = pJson->child; pItem != nullptr; pItem = pItem->next, ++nIndex) {
            const std::string strKey = cJSON_IsArray(pJson) ? std::to_string(nIndex) : pItem->string;
            object->SetValue(CefString(strKey), FromJson(pItem), V8_PROPERTY_ATTRIBUTE_NONE);
        }
        return object;
    }
    // JSON null ends here, and so does a null pJson, since cJSON's type tests answer false for it.
    return CefV8Value::CreateNull();
}

// The description of object's properties for the bridge script: {"name": {"f": 1}} for a
// function, {"a": 1} for a property of the accessor, {"o": {...}} for an object, {"v": value}
// for a plain value.
cJSON* Describe(CefRefPtr<CefV8Value> object, int nDepth)
{
    // The caller owns the returned tree. A global object holding app with a function run gives
    // {"app":{"o":{"run":{"f":1}}}}.
    cJSON* pOut = cJSON_CreateObject();
    std::vector<CefString> keys;
    object->GetKeys(keys);
    for (const CefString& key : keys) {
        const std::string strKey = key.ToString();
        cJSON* pEntry = cJSON_CreateObject();
        // Tested before GetValue, so an accessor property is only marked and its value is not
        // fetched while describing.
        if (object->IsAccessorProperty(key)) {
            cJSON_AddNumberToObject(pEntry, "a", 1);
        } else if (CefRefPtr<CefV8Value> value = object->GetValue(key); value->IsFunction()) {
            cJSON_AddNumberToObject(pEntry, "f", 1);
        } else if (value->IsObject()) {
            // The global object is depth 0, so objects down to depth 16 are described and one
            // found inside those is left out with its key. The entry is not in the tree yet and
            // has to be freed by hand.
            if (nDepth >= kMaxDepth) {
                Log("an object nested deeper than " + std::to_string(kMaxDepth) +
                    " levels is not shown to the page");
                cJSON_Delete(pEntry);
                continue;
            }
            cJSON_AddItemToObject(pEntry, "o", Describe(value, nDepth + 1));
        } else if (value->IsString()) {
            cJSON_AddStringToObject(pEntry, "v", value->GetStringValue().ToString().c_str());
        } else if (value->IsBool()) {
            cJSON_AddBoolToObject(pEntry, "v", value->GetBoolValue());
        } else if (value->IsDouble()) {
            cJSON_AddNumberToObject(pEntry, "v", value->GetDoubleValue());
        } else if (value->IsNull()) {
            cJSON_AddNullToObject(pEntry, "v");
        }
        // From here pOut owns the entry. A value that matched no test above keeps its key with an
        // empty entry, {}.
        cJSON_AddItemToObject(pOut, strKey.c_str(), pEntry);
    }
    return pOut;
}

cef_navigation_type_t NavigationType(WebKitNavigationType type)
{
    // Without a default label the compiler can warn about an enumerator that is not handled; such
    // a value still ends as NAVIGATION_OTHER.
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NAVIGATION_LINK_CLICKED;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NAVIGATION_FORM_SUBMITTED;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NAVIGATION_BACK_FORWARD;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NAVIGATION_RELOAD;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NAVIGATION_FORM_RESUBMITTED;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
        break;
    }
    return NAVIGATION_OTHER;
}

} // namespace

// The render half of one view; the view's data, so it goes with the view.
class CefRenderSide::Instance {
public:
    Instance(WebKitWebView* pView, CefBrowserHost* pHost, CefRefPtr<CefRenderProcessHandler> handler)
        : m_pView(pView), m_pHost(pHost), m_handler(std::move(handler))
    {
        // The signals carry a bare this, so they must be disconnected before the Instance is
        // freed. Disconnecting by that same pointer removes all three at once.
        g_signal_connect(pView, "load-changed", G_CALLBACK(OnLoadChanged), this);
        g_signal_connect(pView, "web-process-terminated", G_CALLBACK(OnTerminated), this);
        g_signal_connect(pView, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    }

    // After Stop this finds no handlers left and changes nothing.
    ~Instance() { g_signal_handlers_disconnect_by_data(m_pView, this); }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Stores the context before the callback and enters it for the callback's duration, so that
    // the handler can put its natives on the global object. Without a browser no context is made.
    void CreateContext()
    {
        CefRefPtr<CefBrowser> browser = m_pHost->GetBrowser();
        if (!browser) {
            return;
        }
        m_context = CefV8Context::Create(browser, browser->GetMainFrame());
        if (m_handler) {
            CefV8Context::Scope scope(m_context.get());
            m_handler->OnContextCreated(browser, browser->GetMainFrame(), m_context);
        }
    }

    // Takes the context out of m_context and marks it invalid before the handler hears of it, so
    // code run by the callback cannot reach the dying context through this Instance. With no
    // context it does nothing, so repeated releases are harmless.
    void ReleaseContext(bool bCallback)
    {
        CefRefPtr<CefV8Context> context = std::move(m_context);
        if (!context) {
            return;
        }
        context->m_bValid = false;
        if (bCallback && m_handler) {
            m_handler->OnContextReleased(context->GetBrowser(), context->GetFrame(), context);
        }
    }

    // Gives "{}" when there is no context. The printed text belongs to cJSON's allocator, hence
    // cJSON_free after it is copied into the string.
    std::string Bindings() const
    {
        JsonPtr json(m_context ? Describe(m_context->GetGlobal(), 0) : cJSON_CreateObject(), &cJSON_Delete);
        std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(json.get()), &cJSON_free);
        return text.get();
    }

    // The order matters: signals go first, so no load event can make a new context during the
    // teardown; the context is released before the browser is reported destroyed; the handler is
    // dropped last, because both callbacks need it. With bCallback false the context still becomes
    // invalid, but the handler is told nothing.
    void Stop(bool bCallback)
    {
        g_signal_handlers_disconnect_by_data(m_pView, this);
        ReleaseContext(bCallback);
        CefRefPtr<CefBrowser> browser = m_pHost->GetBrowser();
        if (bCallback && m_handler && browser) {
            m_handler->OnBrowserDestroyed(browser);
        }
        m_handler = nullptr;
    }

    // Both return a counted reference, so a caller's handler or context survives a Stop that
    // happens inside its callback.
    CefRefPtr<CefRenderProcessHandler> Handler() const { return m_handler; }
    CefRefPtr<CefV8Context> Context() const { return m_context; }

private:
    // Start makes context A; the first commit keeps A and clears the flag; the second commit
    // releases A and makes B. If Start could make no context, the first commit makes one.
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, Instance* pThis)
    {
        if (event != WEBKIT_LOAD_COMMITTED) {
            return;
        }
        // The context made at creation is the first document's.
        if (std::exchange(pThis->m_bFirstDocument, false) && pThis->m_context) {
            return;
        }
        pThis->ReleaseContext(true);
        pThis->CreateContext();
    }

    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, Instance* pThis)
    {
        // The context made at creation ends with the web process, so the next commit must not take
        // it for its own.
        pThis->m_bFirstDocument = false;
        pThis->ReleaseContext(true);
    }

    // A prompt is first offered to Call; whatever Call refuses is logged and cancelled with the
    // other dialogs. TRUE keeps WebKit from showing a dialog of its own, and a confirm or prompt
    // left without an answer counts as cancelled.
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* pDialog, Instance* pThis)
    {
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(pDialog);
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && pThis->Call(pDialog)) {
            return TRUE;
        }
        // The names follow the order of WebKit's enum, 0 to 3. The min below keeps a higher value
        // from reading past the array.
        static constexpr const char* kTypes[] = {"alert", "confirm", "prompt", "beforeunload"};
        const std::string strMessage = webkit_script_dialog_get_message(pDialog);
        Log(std::string("a page's ") + kTypes[std::min<int>(type, 3)] +
            " dialog is cancelled: " + strMessage.substr(0, 200));
        // Nobody is there to answer: the page may always leave.
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            webkit_script_dialog_confirm_set_confirmed(pDialog, TRUE);
        }
        return TRUE;
    }

    // A native call of the bridge script; false when the dialog is not one (no token, other
    // shape), so it is cancelled as any other.
    bool Call(WebKitScriptDialog* pDialog)
    {
        // Text that is not JSON parses to null, and cJSON's lookups and type tests accept null, so
        // a page's ordinary prompt fails the test below without a special case. A request looks
        // like {"token":"...","op":"call","path":["app","run"],"args":[1]}.
        JsonPtr json(cJSON_Parse(webkit_script_dialog_get_message(pDialog)), &cJSON_Delete);
        const cJSON* pToken = cJSON_GetObjectItemCaseSensitive(json.get(), "token");
        const cJSON* pOp = cJSON_GetObjectItemCaseSensitive(json.get(), "op");
        const cJSON* pPath = cJSON_GetObjectItemCaseSensitive(json.get(), "path");
        const cJSON* pArgs = cJSON_GetObjectItemCaseSensitive(json.get(), "args");
        if (!cJSON_IsString(pToken) || !CefPageBridge::HasToken(m_pView, pToken->valuestring) ||
            !cJSON_IsString(pOp) || !cJSON_IsArray(pPath) || cJSON_GetArraySize(pPath) == 0 ||
            !cJSON_IsArray(pArgs)) {
            return false;
        }
        std::vector<CefString> path;
        for (const cJSON* pName = pPath->child; pName != nullptr; pName = pName->next) {
            if (!cJSON_IsString(pName)) {
                return false;
            }
            path.emplace_back(pName->valuestring);
        }
        CefV8ValueList arguments;
        for (const cJSON* pArg = pArgs->child; pArg != nullptr; pArg = pArg->next) {
            arguments.push_back(FromJson(pArg));
        }
        // The local reference keeps the context alive even if the native function makes the
        // Instance release it.
        CefRefPtr<CefV8Context> context = m_context;
        if (!context) {
            // The request was a genuine one, so it is answered with an exception and true instead
            // of being logged as a stray dialog.
            webkit_script_dialog_prompt_set_text(
                pDialog, CefRenderSide::Reply(nullptr, "The page has no context").c_str());
            return true;
        }
        CefV8Context::Scope scope(context.get());
        CefRefPtr<CefV8Value> object = context->GetGlobal();
        // Stops one name short: for ["app","db","open"] it walks global, app, db and leaves "open"
        // to the operation. A single name leaves object at the global, and a missing step ends the
        // walk with null.
        for (std::size_t i = 0; object && i + 1 < path.size(); ++i) {
            object = object->GetValue(path[i]);
        }
        // back() is valid because an empty path was refused above.
        const CefString& name = path.back();
        const std::string strOp = pOp->valuestring;
        CefRefPtr<CefV8Value> retval;
        CefString exception;
        if (!object || !object->IsObject()) {
            exception = CefString("The native object has gone");
        } else if (strOp == "get") {
            retval = object->GetValue(name);
            exception = object->GetException();
        } else if (strOp == "set" && !arguments.empty()) {
            // retval stays null, so a set without an exception is answered as undefined. A set
            // with no argument does not match here and ends in the final else.
            object->SetValue(name, arguments.front(), V8_PROPERTY_ATTRIBUTE_NONE);
            exception = object->GetException();
        } else if (strOp == "call") {
            CefRefPtr<CefV8Value> function = object->GetValue(name);
            // The script works from an earlier description of the objects, and the property may
            // have been removed or replaced since.
            if (!function || !function->IsFunction()) {
                exception = CefString("The native function has gone");
            } else {
                // The dialog can be reached through the context only while Execute runs; clearing
                // the pointer afterwards keeps later code from using a dialog that is finished.
                context->m_pCallDialog = pDialog;
                const bool bHandled = function->GetFunctionHandler()->Execute(
                    function->GetFunctionName(), object, arguments, retval, exception);
                context->m_pCallDialog = nullptr;
                // A deferred call gets its answer later, so no reply is set here. The exchange
                // resets the flag for the next call, and true keeps the dialog from being
                // cancelled.
                if (std::exchange(context->m_bDeferred, false)) {
                    return true;
                }
                // An unhandled call drops any value it left and answers undefined, unless it set
                // an exception, which Reply puts first.
                if (!bHandled) {
                    retval = nullptr;
                }
            }
        } else {
            return false;
        }
        // The text becomes the return value of the page's prompt(), so the script gets its result
        // synchronously.
        webkit_script_dialog_prompt_set_text(pDialog, CefRenderSide::Reply(retval, exception).c_str());
        return true;
    }

    // Not counted: the view owns this Instance, and a reference back would keep both alive.
    WebKitWebView* m_pView;
    CefBrowserHost* m_pHost;
    // Null when the application gave no render handler, and after Stop.
    CefRefPtr<CefRenderProcessHandler> m_handler;
    // Null before the first CreateContext, after the web process ends, after Stop, and when there
    // was no browser to make it for.
    CefRefPtr<CefV8Context> m_context;
    bool m_bFirstDocument = true;
};

// Null when Start has not run for this view. After Stop it still finds the Instance, so callers
// also have to test the handler.
CefRenderSide::Instance* CefRenderSide::Find(WebKitWebView* pView)
{
    return static_cast<Instance*>(g_object_get_data(G_OBJECT(pView), kDataKey));
}

// The Instance is attached before any callback, so code the handler runs can already find it. The
// handler hears of the browser before the context, and the bindings are read last because they
// describe what OnContextCreated put on the global object.
std::string CefRenderSide::Start(WebKitWebView* pView, CefBrowserHost* pHost)
{
    CefRefPtr<CefRenderProcessHandler> handler = CefContext::Get()->StartRenderHandler();
    auto* pInstance = new Instance(pView, pHost, handler);
    // The view calls this deleter when it is finalized or when the key is set again.
    g_object_set_data_full(G_OBJECT(pView), kDataKey, pInstance,
                           [](gpointer pData) { delete static_cast<Instance*>(pData); });
    if (CefRefPtr<CefBrowser> browser = pHost->GetBrowser(); browser && handler) {
        handler->OnBrowserCreated(browser);
    }
    pInstance->CreateContext();
    return pInstance->Bindings();
}

void CefRenderSide::Stop(WebKitWebView* pView, bool bCallback)
{
    if (Instance* pInstance = Find(pView)) {
        pInstance->Stop(bCallback);
    }
}

void CefRenderSide::FocusChanged(WebKitWebView* pView, bool bNode, bool bEditable, const std::string& strTag)
{
    Instance* pInstance = Find(pView);
    CefRefPtr<CefRenderProcessHandler> handler = pInstance != nullptr ? pInstance->Handler() : nullptr;
    CefRefPtr<CefV8Context> context = pInstance != nullptr ? pInstance->Context() : nullptr;
    if (!handler || !context) {
        return;
    }
    // A null node tells the handler that no element has the focus now.
    CefRefPtr<CefDOMNode> node = bNode ? new CefDOMNode(bEditable, CefString(strTag)) : nullptr;
    handler->OnFocusedNodeChanged(context->GetBrowser(), context->GetFrame(), node);
}

void CefRenderSide::UncaughtException(WebKitWebView* pView, const std::string& strMessage,
                                      const std::string& strSource, int nLine, int nColumn,
                                      const std::string& strStack)
{
    Instance* pInstance = Find(pView);
    CefRefPtr<CefRenderProcessHandler> handler = pInstance != nullptr ? pInstance->Handler() : nullptr;
    CefRefPtr<CefV8Context> context = pInstance != nullptr ? pInstance->Context() : nullptr;
    if (!handler || !context) {
        return;
    }
    // The handler may work with page values here, so the context is entered as it is for a native
    // call.
    CefV8Context::Scope scope(context.get());
    handler->OnUncaughtException(
        context->GetBrowser(), context->GetFrame(), context,
        new CefV8Exception(CefString(strMessage), CefString(strSource), nLine, nColumn),
        CefV8StackTrace::Parse(strStack));
}

// Returns the handler's own verdict, where true cancels the navigation in CEF's terms. Without a
// view, handler or browser the answer is false.
bool CefRenderSide::BeforeNavigation(CefBrowserHost* pHost, WebKitNavigationAction* pAction)
{
    Instance* pInstance = pHost->GetWebView() != nullptr ? Find(pHost->GetWebView()) : nullptr;
    CefRefPtr<CefRenderProcessHandler> handler = pInstance != nullptr ? pInstance->Handler() : nullptr;
    CefRefPtr<CefBrowser> browser = pHost->GetBrowser();
    if (!handler || !browser) {
        return false;
    }
    WebKitURIRequest* pRequest = webkit_navigation_action_get_request(pAction);
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(std::string(webkit_uri_request_get_uri(pRequest)));
    // WebKit gives no method for a request that is not HTTP; the request then keeps the one it was
    // created with.
    if (const gchar* pMethod = webkit_uri_request_get_http_method(pRequest)) {
        request->SetMethod(std::string(pMethod));
    }
    return handler->OnBeforeNavigation(browser, browser->GetMainFrame(), request,
                                       NavigationType(webkit_navigation_action_get_navigation_type(pAction)),
                                       webkit_navigation_action_is_redirect(pAction));
}

// The first letter tells the script the type, so the string "5" goes as "s5" and the number 5 as
// "n5". A non-empty exception wins over the value, and a null value counts as undefined.
std::string CefRenderSide::Reply(CefRefPtr<CefV8Value> value, const CefString& exception)
{
    if (!exception.empty()) {
        return "x" + exception.ToString();
    }
    if (!value || value->IsUndefined()) {
        return "u";
    }
    if (value->IsNull()) {
        return "z";
    }
    if (value->IsBool()) {
        return value->GetBoolValue() ? "b1" : "b0";
    }
    if (value->IsString()) {
        return "s" + value->GetStringValue().ToString();
    }
    if (value->IsDouble()) {
        const double dValue = value->GetDoubleValue();
        // to_chars would write nan and inf, which JavaScript does not read as numbers, so its own
        // spellings are sent.
        if (std::isnan(dValue)) {
            return "nNaN";
        }
        if (std::isinf(dValue)) {
            return dValue > 0 ? "nInfinity" : "n-Infinity";
        }
        // to_chars writes the shortest digits that read back to the same double, at most 24
        // characters (0.1 gives "n0.1"). It adds no terminator, so the end comes from result.ptr.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), dValue);
        return "n" + std::string(buffer, result.ptr);
    }
    Log("a native function's object value does not cross to the page; it gets undefined");
    return "u";
}
