#include "platform/cef/src/CefPageBridge.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefClient.h"
#include "platform/cef/CefLog.h"
#include "platform/cef/CefProcessMessage.h"
#include "platform/cef/src/CefRenderSide.h"

#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

namespace {

constexpr const char* kDataKey = "kestrune-page-bridge";
constexpr const char* kQueryMessage = "cefQueryMsg";
constexpr const char* kCancelMessage = "cefQueryCancelMsg";

// The page's side. It keeps its own references to what it calls, so a page that replaces
// postMessage, Reflect or the Map and Promise methods afterwards changes nothing here; the token
// lives only in this closure and in the messages handed to the host.
constexpr std::string_view kScript = R"JS((function () {
'use strict';
const token = '@TOKEN@';
const handler = window.webkit.messageHandlers.kestrune;
const postMessage = handler.postMessage;
const apply = Reflect.apply;
const then = Promise.prototype.then;
const mapGet = Map.prototype.get;
const mapSet = Map.prototype.set;
const mapDelete = Map.prototype.delete;
const defineProperty = Object.defineProperty;
const prompt = window.prompt;
const stringify = JSON.stringify;
const slice = Array.prototype.slice;
const stringSlice = String.prototype.slice;
const includes = Array.prototype.includes;
const toNumber = Number;
const NativeError = Error;
const queries = new Map();
let nextId = 1;
function send(message) {
    return apply(postMessage, handler, [message]);
}
// A native function, or a property of a native accessor: the host answers the prompt at once or
// when its function is done, the page waiting meanwhile. The answer is a kind letter and a text.
function callNative(path, op, args) {
    const reply = apply(prompt, window, [stringify({token: token, path: path, op: op, args: args}), '']);
    if (typeof reply !== 'string' || reply.length === 0) {
        return undefined;
    }
    const rest = apply(stringSlice, reply, [1]);
    switch (reply[0]) {
    case 's':
        return rest;
    case 'n':
        return toNumber(rest);
    case 'b':
        return rest === '1';
    case 'z':
        return null;
    case 'x':
        throw new NativeError(rest);
    }
    return undefined;
}
// Runs before any script of the page, so the built-ins used here are still the page's own.
function bind(target, description, path) {
    for (const name of Object.keys(description)) {
        const entry = description[name];
        const where = path.concat([name]);
        if ('f' in entry) {
            target[name] = function () {
                return callNative(where, 'call', apply(slice, arguments, []));
            };
        } else if ('a' in entry) {
            defineProperty(target, name, {
                get: function () { return callNative(where, 'get', []); },
                set: function (value) { callNative(where, 'set', [value]); },
                enumerable: true,
                configurable: true
            });
        } else if ('o' in entry) {
            const object = {};
            bind(object, entry.o, where);
            target[name] = object;
        } else if ('v' in entry) {
            target[name] = entry.v;
        }
    }
}
// Answers are numbered per query: the first comes as the message's reply and may arrive after
// later ones that the host ran as script, so each waits for those before it.
function deliver(id, seq, success, code, text) {
    const query = apply(mapGet, queries, [id]);
    if (query === undefined) {
        return;
    }
    if (seq !== query.next) {
        query.waiting[seq] = {success: success, code: code, text: text};
        return;
    }
    for (;;) {
        ++query.next;
        const last = !success || !query.persistent;
        if (last) {
            apply(mapDelete, queries, [id]);
        }
        if (success && typeof query.onSuccess === 'function') {
            query.onSuccess(text);
        } else if (!success && typeof query.onFailure === 'function') {
            query.onFailure(code, text);
        }
        const next = query.waiting[query.next];
        if (last || next === undefined) {
            return;
        }
        delete query.waiting[query.next];
        success = next.success;
        code = next.code;
        text = next.text;
    }
}
function cefQuery(options) {
    if (options === null || typeof options !== 'object') {
        throw new TypeError('cefQuery expects an object');
    }
    const id = nextId++;
    const persistent = options.persistent === true;
    apply(mapSet, queries, [id, {persistent: persistent, onSuccess: options.onSuccess, onFailure: options.onFailure,
                                next: 0, waiting: Object.create(null)}]);
    apply(then, send({token: token, kind: 'query', id: id, request: String(options.request), persistent: persistent}), [
        function (answer) {
            if (answer !== null && typeof answer === 'object') {
                deliver(id, 0, answer.success === true, answer.code, answer.text);
            }
        },
        function () {}
    ]);
    return id;
}
function cefQueryCancel(id) {
    if (apply(mapDelete, queries, [id])) {
        send({token: token, kind: 'cancel', id: id});
    }
}
function report(level, message, source, line) {
    send({token: token, kind: 'console', level: level, message: String(message), source: String(source || ''),
          line: line | 0});
}
// JavaScriptCore writes stack lines as "function@url:line:column"; line 1 is the console caller.
function caller(stack) {
    const match = /(?:@|^)([^@]*):(\d+):\d+$/.exec(String(stack).split('\n')[1] || '');
    return match ? {source: match[1], line: Number(match[2])} : {source: '', line: 0};
}
for (const name of ['debug', 'log', 'info', 'warn', 'error']) {
    const original = console[name];
    console[name] = function () {
        const where = caller(new Error().stack);
        report(name, apply(Array.prototype.join, apply(Array.prototype.map, arguments, [String]), [' ']),
               where.source, where.line);
        return apply(original, console, arguments);
    };
}
window.addEventListener('error', function (event) {
    report('error', 'Uncaught ' + event.message, event.filename, event.lineno);
    send({token: token, kind: 'exception', message: 'Uncaught ' + event.message, source: String(event.filename || ''),
          line: event.lineno | 0, column: event.colno | 0,
          stack: event.error !== null && typeof event.error === 'object' ? String(event.error.stack || '') : ''});
});
const textTypes = ['', 'text', 'search', 'url', 'tel', 'email', 'password', 'number'];
function editable(element) {
    if (element.isContentEditable) {
        return true;
    }
    const textField = element.tagName === 'TEXTAREA' ||
                      (element.tagName === 'INPUT' && apply(includes, textTypes, [element.type]));
    return textField && !element.readOnly && !element.disabled;
}
window.addEventListener('focusin', function (event) {
    const element = event.target;
    send({token: token, kind: 'focus', node: true, editable: editable(element), tag: String(element.tagName)});
}, true);
window.addEventListener('focusout', function (event) {
    if (event.relatedTarget === null) {
        send({token: token, kind: 'focus', node: false, editable: false, tag: ''});
    }
}, true);
bind(window, @BINDINGS@, []);
defineProperty(window, 'cefQuery', {value: cefQuery});
defineProperty(window, 'cefQueryCancel', {value: cefQueryCancel});
defineProperty(window, '__cefAnswer', {value: deliver});
})();
)JS";

void Log(std::string_view strMessage)
{
    CefLog::Write(LOGSEVERITY_WARNING, "CefPageBridge", strMessage);
}

std::string NewToken()
{
    std::array<unsigned char, 16> bytes{};
    std::size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t nRead = getrandom(bytes.data() + nDone, bytes.size() - nDone, 0);
        if (nRead > 0) {
            nDone += static_cast<std::size_t>(nRead);
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string strToken;
    for (const unsigned char byte : bytes) {
        strToken += kHex[byte >> 4];
        strToken += kHex[byte & 0xF];
    }
    return strToken;
}

// A property of a message object; null when absent. The caller unrefs.
JSCValue* Property(JSCValue* pObject, const char* pName)
{
    return jsc_value_object_get_property(pObject, pName);
}

// A string property; false when it is missing or not a string.
bool ReadString(JSCValue* pObject, const char* pName, std::string& strOut)
{
    JSCValue* pValue = Property(pObject, pName);
    const bool bString = pValue != nullptr && jsc_value_is_string(pValue);
    if (bString) {
        gchar* pText = jsc_value_to_string(pValue);
        strOut = pText;
        g_free(pText);
    }
    g_clear_object(&pValue);
    return bString;
}

// A boolean property; false when it is missing or not a boolean.
bool ReadBool(JSCValue* pObject, const char* pName, bool& bOut)
{
    JSCValue* pValue = Property(pObject, pName);
    const bool bValid = pValue != nullptr && jsc_value_is_boolean(pValue);
    bOut = bValid && jsc_value_to_boolean(pValue);
    g_clear_object(&pValue);
    return bValid;
}

// A whole-number property within [nMin, INT_MAX]; false otherwise.
bool ReadInt(JSCValue* pObject, const char* pName, int nMin, int& nOut)
{
    JSCValue* pValue = Property(pObject, pName);
    const double dValue =
        pValue != nullptr && jsc_value_is_number(pValue) ? jsc_value_to_double(pValue) : -1.0;
    g_clear_object(&pValue);
    if (!(dValue >= nMin && dValue <= std::numeric_limits<int>::max() && std::floor(dValue) == dValue)) {
        return false;
    }
    nOut = static_cast<int>(dValue);
    return true;
}

struct Message {
    enum class Kind { Query, Cancel, Console, Exception, Focus } kind = Kind::Query;
    int nId = 0;
    // The request of a query, the text of a console message or exception, the focused tag.
    std::string strText;
    bool bPersistent = false;
    std::string strLevel;
    std::string strSource;
    int nLine = 0;
    int nColumn = 0;
    std::string strStack;
    bool bNode = false;
    bool bEditable = false;
};

cef_log_severity_t Severity(const std::string& strLevel)
{
    if (strLevel == "debug") {
        return LOGSEVERITY_VERBOSE;
    }
    if (strLevel == "warn") {
        return LOGSEVERITY_WARNING;
    }
    return strLevel == "error" ? LOGSEVERITY_ERROR : LOGSEVERITY_INFO;
}

class Bridge {
public:
    Bridge(WebKitWebView* pView, WebKitUserContentManager* pContent, CefBrowserHost* pHost,
           const std::string& strBindings)
        : m_pView(pView), m_pContent(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(pContent))), m_pHost(pHost),
          m_strToken(NewToken())
    {
        std::string strSource(kScript);
        strSource.replace(strSource.find("@TOKEN@"), 7, m_strToken);
        strSource.replace(strSource.find("@BINDINGS@"), 10, strBindings);
        const char* allow[] = {CefPageBridge::kPagePattern, nullptr};
        WebKitUserScript* pScript =
            webkit_user_script_new(strSource.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(m_pContent, pScript);
        webkit_user_script_unref(pScript);
        g_signal_connect(m_pContent, "script-message-with-reply-received::kestrune", G_CALLBACK(OnMessage),
                         this);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            m_pContent, CefPageBridge::kHandlerName, nullptr);
        g_signal_connect(pView, "load-changed", G_CALLBACK(OnLoadChanged), this);
        g_signal_connect(pView, "web-process-terminated", G_CALLBACK(OnTerminated), this);
    }

    ~Bridge()
    {
        ReleaseReplies();
        g_signal_handlers_disconnect_by_data(m_pContent, this);
        g_object_unref(m_pContent);
    }

    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void Answer(WebKitWebView* pView, int nContextId, int nRequestId, bool bSuccess, int nCode,
                const std::string& strText)
    {
        if (nContextId != m_nContextId) {
            Log("an answer to a page that has gone is dropped");
            return;
        }
        const auto open = m_open.find(nRequestId);
        if (open == m_open.end()) {
            Log("an answer to a closed query is dropped");
            return;
        }
        const int nSequence = open->second.nAnswers++;
        if (!bSuccess || !open->second.bPersistent) {
            m_open.erase(open);
        }
        if (const auto it = m_replies.find(nRequestId); it != m_replies.end()) {
            JSCContext* pContext = jsc_value_get_context(it->second.pMessage);
            JSCValue* pAnswer = jsc_value_new_object(pContext, nullptr, nullptr);
            SetProperty(pAnswer, "success", jsc_value_new_boolean(pContext, bSuccess));
            SetProperty(pAnswer, "code", jsc_value_new_number(pContext, nCode));
            SetProperty(pAnswer, "text", jsc_value_new_string(pContext, strText.c_str()));
            webkit_script_message_reply_return_value(it->second.pReply, pAnswer);
            g_object_unref(pAnswer);
            Release(it->second);
            m_replies.erase(it);
            return;
        }
        const std::string strCall = "__cefAnswer(" + std::to_string(nRequestId) + ", " +
                                    std::to_string(nSequence) + ", " + (bSuccess ? "true" : "false") + ", " +
                                    std::to_string(nCode) + ", " + CefPageBridge::QuoteForScript(strText) +
                                    ");";
        webkit_web_view_evaluate_javascript(pView, strCall.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }

    const std::string& Token() const { return m_strToken; }

private:
    struct OpenQuery {
        bool bPersistent;
        int nAnswers;
    };

    struct Reply {
        WebKitScriptMessageReply* pReply;
        JSCValue* pMessage;
    };

    static void SetProperty(JSCValue* pObject, const char* pName, JSCValue* pValue)
    {
        jsc_value_object_set_property(pObject, pName, pValue);
        g_object_unref(pValue);
    }

    static void ReplyNull(WebKitScriptMessageReply* pReply, JSCValue* pMessage)
    {
        JSCValue* pNull = jsc_value_new_null(jsc_value_get_context(pMessage));
        webkit_script_message_reply_return_value(pReply, pNull);
        g_object_unref(pNull);
    }

    static void Release(Reply& reply)
    {
        webkit_script_message_reply_unref(reply.pReply);
        g_object_unref(reply.pMessage);
    }

    // The replies still held go back empty: their document has gone or the page cancelled.
    void ReleaseReplies()
    {
        m_open.clear();
        for (auto& [nId, reply] : m_replies) {
            webkit_script_message_reply_return_error_message(reply.pReply, "The query has been canceled");
            Release(reply);
        }
        m_replies.clear();
    }

    // Reads a message of the script; false (with a log line) for one without this view's token or
    // of another shape.
    bool Parse(JSCValue* pValue, Message& message) const
    {
        if (!jsc_value_is_object(pValue)) {
            return false;
        }
        std::string strToken;
        std::string strKind;
        if (!ReadString(pValue, "token", strToken) || strToken != m_strToken ||
            !ReadString(pValue, "kind", strKind)) {
            return false;
        }
        if (strKind == "console") {
            message.kind = Message::Kind::Console;
            return ReadString(pValue, "level", message.strLevel) &&
                   ReadString(pValue, "message", message.strText) &&
                   ReadString(pValue, "source", message.strSource) &&
                   ReadInt(pValue, "line", 0, message.nLine);
        }
        if (strKind == "exception") {
            message.kind = Message::Kind::Exception;
            return ReadString(pValue, "message", message.strText) &&
                   ReadString(pValue, "source", message.strSource) &&
                   ReadInt(pValue, "line", 0, message.nLine) &&
                   ReadInt(pValue, "column", 0, message.nColumn) &&
                   ReadString(pValue, "stack", message.strStack);
        }
        if (strKind == "focus") {
            message.kind = Message::Kind::Focus;
            return ReadBool(pValue, "node", message.bNode) &&
                   ReadBool(pValue, "editable", message.bEditable) &&
                   ReadString(pValue, "tag", message.strText);
        }
        if (strKind == "cancel") {
            message.kind = Message::Kind::Cancel;
            return ReadInt(pValue, "id", 1, message.nId);
        }
        if (strKind != "query" || !ReadInt(pValue, "id", 1, message.nId) ||
            !ReadString(pValue, "request", message.strText)) {
            return false;
        }
        return ReadBool(pValue, "persistent", message.bPersistent);
    }

    static gboolean OnMessage(WebKitUserContentManager*, JSCValue* pValue, WebKitScriptMessageReply* pReply,
                              Bridge* pBridge)
    {
        Message message;
        CefRefPtr<CefBrowser> browser = pBridge->m_pHost->GetBrowser();
        if (!browser || !pBridge->Parse(pValue, message)) {
            Log("a page message without the token or of the wrong shape is dropped");
            webkit_script_message_reply_return_error_message(pReply, "refused");
            return TRUE;
        }
        if (message.kind == Message::Kind::Console) {
            ReplyNull(pReply, pValue);
            CefRefPtr<CefClient> client = pBridge->m_pHost->GetClient();
            if (CefRefPtr<CefDisplayHandler> handler = client ? client->GetDisplayHandler() : nullptr) {
                handler->OnConsoleMessage(browser, Severity(message.strLevel), CefString(message.strText),
                                          CefString(message.strSource), message.nLine);
            }
            return TRUE;
        }
        if (message.kind == Message::Kind::Exception) {
            ReplyNull(pReply, pValue);
            CefRenderSide::UncaughtException(pBridge->m_pView, message.strText, message.strSource,
                                             message.nLine, message.nColumn, message.strStack);
            return TRUE;
        }
        if (message.kind == Message::Kind::Focus) {
            ReplyNull(pReply, pValue);
            CefRenderSide::FocusChanged(pBridge->m_pView, message.bNode, message.bEditable, message.strText);
            return TRUE;
        }
        const bool bQuery = message.kind == Message::Kind::Query;
        CefRefPtr<CefProcessMessage> forward =
            CefProcessMessage::Create(CefString(bQuery ? kQueryMessage : kCancelMessage));
        CefRefPtr<CefListValue> args = forward->GetArgumentList();
        args->SetInt(0, pBridge->m_nContextId);
        args->SetInt(1, message.nId);
        if (bQuery) {
            args->SetString(2, CefString(message.strText));
            args->SetBool(3, message.bPersistent);
            if (pBridge->m_open.count(message.nId) != 0) {
                Log("a query reusing an open identifier is dropped");
                webkit_script_message_reply_return_error_message(pReply, "refused");
                return TRUE;
            }
            pBridge->m_open[message.nId] = {message.bPersistent, 0};
            pBridge->m_replies.emplace(
                message.nId, Reply{webkit_script_message_reply_ref(pReply), JSC_VALUE(g_object_ref(pValue))});
        } else {
            pBridge->m_open.erase(message.nId);
            if (const auto it = pBridge->m_replies.find(message.nId); it != pBridge->m_replies.end()) {
                webkit_script_message_reply_return_error_message(it->second.pReply,
                                                                 "The query has been canceled");
                Release(it->second);
                pBridge->m_replies.erase(it);
            }
            ReplyNull(pReply, pValue);
        }
        browser->SendProcessMessage(PID_BROWSER, forward);
        return TRUE;
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, Bridge* pBridge)
    {
        if (event == WEBKIT_LOAD_COMMITTED) {
            pBridge->ReleaseReplies();
            ++pBridge->m_nContextId;
        }
    }

    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, Bridge* pBridge)
    {
        pBridge->ReleaseReplies();
        ++pBridge->m_nContextId;
    }

    WebKitWebView* m_pView;
    WebKitUserContentManager* m_pContent;
    CefBrowserHost* m_pHost;
    const std::string m_strToken;
    int m_nContextId = 1;
    std::map<int, Reply> m_replies;
    // The queries of the current document that may still be answered.
    std::map<int, OpenQuery> m_open;
};

} // namespace

void CefPageBridge::Attach(WebKitWebView* pView, WebKitUserContentManager* pContent,
                           CefRefPtr<CefBrowserHost> host, const std::string& strBindings)
{
    g_object_set_data_full(G_OBJECT(pView), kDataKey, new Bridge(pView, pContent, host.get(), strBindings),
                           [](gpointer pData) { delete static_cast<Bridge*>(pData); });
}

bool CefPageBridge::HasToken(WebKitWebView* pView, std::string_view token)
{
    const auto* pBridge = static_cast<const Bridge*>(g_object_get_data(G_OBJECT(pView), kDataKey));
    return pBridge != nullptr && token == pBridge->Token();
}

void CefPageBridge::Answer(CefRefPtr<CefBrowser> browser, int nContextId, int nRequestId, bool bSuccess,
                           int nCode, const std::string& strText)
{
    browser->GetHost()->RunOnView([=](WebKitWebView* pView) {
        if (auto* pBridge = static_cast<Bridge*>(g_object_get_data(G_OBJECT(pView), kDataKey))) {
            pBridge->Answer(pView, nContextId, nRequestId, bSuccess, nCode, strText);
        }
    });
}

std::string CefPageBridge::QuoteForScript(std::string_view text)
{
    std::string strOut = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == '"' || c == '\'') {
            strOut += '\\';
            strOut += c;
        } else if (c == '\n') {
            strOut += "\\n";
        } else if (c == '\r') {
            strOut += "\\r";
        } else if (c == '\0') {
            strOut += "\\u0000";
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            strOut += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            strOut += c;
        }
    }
    strOut += '"';
    return strOut;
}
