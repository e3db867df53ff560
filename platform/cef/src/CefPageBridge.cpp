#include "platform/cef/src/CefPageBridge.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefClient.h"
#include "platform/cef/CefLog.h"
#include "platform/cef/CefProcessMessage.h"
#include "platform/cef/CefTask.h"
#include "platform/cef/FunctionTask.h"
#include "platform/cef/src/CefContext.h"
#include "platform/cef/src/CefRenderSide.h"

#include <cjson/cJSON.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* kDataKey = "kestrune-page-bridge";

// The page's side. It keeps its own references to what it calls, so a page that replaces
// postMessage, Reflect or the Map and Promise methods afterwards changes nothing here; the token
// lives only in this closure and in the messages handed to the host. Messages wait in an outbox
// that goes to the host as one batch of JSON text when the page's current script is done (a
// microtask), so a page that sends many queries at once pays for few crossings; a long script
// sends a batch every batchSize messages, so the host works on them while the page goes on (a
// thousand queries at once: batches of 128 gave the shortest round trips). A message
// is an array whose first field names its kind: ['q', id, request, persistent], ['c', id],
// ['l', level, text, source, line], ['e', text, source, line, column, stack],
// ['f', node, editable, tag]. The answers the handlers give at once come back as the batch's
// reply; later ones come by script. Both are JSON rows [id, sequence, success, code, text].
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
const parse = JSON.parse;
const slice = Array.prototype.slice;
const stringSlice = String.prototype.slice;
const includes = Array.prototype.includes;
const toNumber = Number;
const NativeError = Error;
const push = Array.prototype.push;
const toWellFormed = String.prototype.toWellFormed;
const queueMicrotask = window.queueMicrotask;
const queries = new Map();
let nextId = 1;
const batchSize = 128;
let outbox = [];
function flush() {
    if (outbox.length === 0) {
        return;
    }
    const batch = stringify(outbox);
    outbox = [];
    apply(then, apply(postMessage, handler, [{token: token, batch: batch}]), [receive, function () {}]);
}
function receive(reply) {
    if (typeof reply === 'string' && reply.length !== 0) {
        deliverAll(parse(reply));
    }
}
// Page text for the host: lone surrogates become U+FFFD, as they would in the host's UTF-8.
function text(value) {
    return apply(toWellFormed, String(value), []);
}
function send(message) {
    const count = apply(push, outbox, [message]);
    if (count === 1) {
        apply(queueMicrotask, window, [flush]);
    } else if (count >= batchSize) {
        flush();
    }
}
// A native function, or a property of a native accessor: the host answers the prompt at once or
// when its function is done, the page waiting meanwhile. The answer is a kind letter and a text.
function callNative(path, op, args) {
    flush();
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
// Answers are numbered per query; one that arrives before an earlier one waits for it.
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
// An answer function that throws is reported as uncaught; the other answers still arrive.
function deliverAll(rows) {
    for (let i = 0; i < rows.length; ++i) {
        const row = rows[i];
        try {
            deliver(row[0], row[1], row[2], row[3], row[4]);
        } catch (error) {
            try {
                const where = error !== null && typeof error === 'object' ? error : {};
                uncaught(String(error), where.sourceURL, where.line, where.column, error);
            } catch (ignored) {
                uncaught('exception', '', 0, 0, null);
            }
        }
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
    send(['q', id, text(options.request), persistent]);
    return id;
}
function cefQueryCancel(id) {
    if (apply(mapDelete, queries, [id])) {
        send(['c', id]);
    }
}
function report(level, message, source, line) {
    send(['l', level, text(message), text(source || ''), line | 0]);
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
function uncaught(message, source, line, column, error) {
    report('error', 'Uncaught ' + message, source, line);
    send(['e', text('Uncaught ' + message), text(source || ''), line | 0, column | 0,
          error !== null && typeof error === 'object' ? text(error.stack || '') : '']);
}
window.addEventListener('error', function (event) {
    uncaught(event.message, event.filename, event.lineno, event.colno, event.error);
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
    send(['f', true, editable(element), String(element.tagName)]);
}, true);
window.addEventListener('focusout', function (event) {
    if (event.relatedTarget === null) {
        send(['f', false, false, '']);
    }
}, true);
bind(window, @BINDINGS@, []);
defineProperty(window, '@QUERY@', {value: cefQuery});
defineProperty(window, '@CANCEL@', {value: cefQueryCancel});
defineProperty(window, '__cefAnswer', {value: deliverAll});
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

// Reads the fields of one message, an array [kind, field, ...], in order. A field that is missing
// or of another type fails the read, and so does one left over.
class FieldReader {
public:
    explicit FieldReader(const cJSON* pMessage)
        : m_pNext(cJSON_IsArray(pMessage) ? pMessage->child : nullptr), m_bOk(cJSON_IsArray(pMessage))
    {
    }

    FieldReader& String(std::string& strOut)
    {
        const cJSON* pValue = Take();
        if (cJSON_IsString(pValue)) {
            strOut = pValue->valuestring;
        } else {
            m_bOk = false;
        }
        return *this;
    }

    FieldReader& Bool(bool& bOut)
    {
        const cJSON* pValue = Take();
        bOut = cJSON_IsTrue(pValue);
        m_bOk = m_bOk && cJSON_IsBool(pValue);
        return *this;
    }

    // A whole number within [nMin, INT_MAX].
    FieldReader& Int(int nMin, int& nOut)
    {
        const cJSON* pValue = Take();
        const double dValue = cJSON_IsNumber(pValue) ? pValue->valuedouble : -1.0;
        if (dValue >= nMin && dValue <= std::numeric_limits<int>::max() && std::floor(dValue) == dValue) {
            nOut = static_cast<int>(dValue);
        } else {
            m_bOk = false;
        }
        return *this;
    }

    bool Ok() const { return m_bOk; }
    bool Done() const { return m_bOk && m_pNext == nullptr; }

private:
    const cJSON* Take()
    {
        const cJSON* pValue = m_pNext;
        if (pValue != nullptr) {
            m_pNext = pValue->next;
        }
        return pValue;
    }

    const cJSON* m_pNext;
    bool m_bOk;
};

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

// Appends text as a double-quoted string that JSON.parse and any script parser read back
// unchanged.
void AppendQuoted(std::string& strOut, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    strOut.reserve(strOut.size() + text.size() + 2);
    strOut += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '"') {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (c == '\n') {
            strOut += "\\n";
        } else if (c == '\r') {
            strOut += "\\r";
        } else if (c < 0x20) {
            strOut += "\\u00";
            strOut += kHex[c >> 4];
            strOut += kHex[c & 0xF];
        } else if (c == 0xE2 && text.substr(i, 3) == "\xE2\x80\xA8") {
            strOut += "\\u2028";
            i += 2;
        } else if (c == 0xE2 && text.substr(i, 3) == "\xE2\x80\xA9") {
            strOut += "\\u2029";
            i += 2;
        } else {
            strOut += static_cast<char>(c);
        }
    }
    strOut += '"';
}

void DeliverWaitingAnswers();

// The reply to a batch of the page, given once: the answers as JSON text, or null. One never
// given is given as null when the last holder lets it go.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* pReply, JSCContext* pContext)
        : m_pReply(webkit_script_message_reply_ref(pReply)), m_pContext(JSC_CONTEXT(g_object_ref(pContext)))
    {
    }
    ~PendingReply()
    {
        Return({});
        webkit_script_message_reply_unref(m_pReply);
        g_object_unref(m_pContext);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void Return(const std::string& strAnswers)
    {
        if (std::exchange(m_bReturned, true)) {
            return;
        }
        JSCValue* pValue = strAnswers.empty() ? jsc_value_new_null(m_pContext)
                                              : jsc_value_new_string(m_pContext, strAnswers.c_str());
        webkit_script_message_reply_return_value(m_pReply, pValue);
        g_object_unref(pValue);
    }

private:
    WebKitScriptMessageReply* m_pReply;
    JSCContext* m_pContext;
    bool m_bReturned = false;
};

class Bridge {
public:
    Bridge(WebKitWebView* pView, WebKitUserContentManager* pContent, CefBrowserHost* pHost,
           const std::string& strBindings)
        : m_pView(pView), m_pContent(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(pContent))), m_pHost(pHost),
          m_strToken(NewToken()), m_strQueryFunction(CefContext::Get()->GetQueryFunction()),
          m_strCancelFunction(CefContext::Get()->GetCancelFunction())
    {
        std::string strSource(kScript);
        strSource.replace(strSource.find("@TOKEN@"), 7, m_strToken);
        strSource.replace(strSource.find("@BINDINGS@"), 10, strBindings);
        strSource.replace(strSource.find("@QUERY@"), 7, m_strQueryFunction);
        strSource.replace(strSource.find("@CANCEL@"), 8, m_strCancelFunction);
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
        DropAnswers();
        g_signal_handlers_disconnect_by_data(m_pContent, this);
        g_object_unref(m_pContent);
    }

    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Answers wait as JSON rows; they go to the page as the reply of the batch being handled, or
    // else as one script per loop turn, however many came in that turn.
    void Answer(int nContextId, int nRequestId, bool bSuccess, int nCode, const std::string& strText)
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
        if (!m_strAnswers.empty()) {
            m_strAnswers += ',';
        }
        m_strAnswers += '[';
        m_strAnswers += std::to_string(nRequestId);
        m_strAnswers += ',';
        m_strAnswers += std::to_string(nSequence);
        m_strAnswers += bSuccess ? ",true," : ",false,";
        m_strAnswers += std::to_string(nCode);
        m_strAnswers += ',';
        AppendQuoted(m_strAnswers, strText);
        m_strAnswers += ']';
        if (m_nFlushSource == 0) {
            m_nFlushSource = g_idle_add_full(G_PRIORITY_DEFAULT, &Bridge::FlushAnswers, this, nullptr);
        }
    }

    const std::string& Token() const { return m_strToken; }

    // The waiting answers as JSON text of an array, to go with a reply to the document
    // nContextId; empty when there are none or that document has gone.
    std::string TakeAnswers(int nContextId)
    {
        if (nContextId != m_nContextId) {
            return {};
        }
        if (m_nFlushSource != 0) {
            g_source_remove(m_nFlushSource);
            m_nFlushSource = 0;
        }
        if (m_strAnswers.empty()) {
            return {};
        }
        return "[" + std::exchange(m_strAnswers, {}) + "]";
    }

    static Bridge* Of(CefBrowserHost* pHost)
    {
        WebKitWebView* pView = pHost->GetWebView();
        return pView != nullptr ? static_cast<Bridge*>(g_object_get_data(G_OBJECT(pView), kDataKey))
                                : nullptr;
    }

private:
    struct OpenQuery {
        bool bPersistent;
        int nAnswers;
    };

    static gboolean FlushAnswers(gpointer pData)
    {
        auto* pBridge = static_cast<Bridge*>(pData);
        pBridge->m_nFlushSource = 0;
        const std::string strScript = "__cefAnswer([" + std::exchange(pBridge->m_strAnswers, {}) + "]);";
        webkit_web_view_evaluate_javascript(pBridge->m_pView, strScript.data(),
                                            static_cast<gssize>(strScript.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        return G_SOURCE_REMOVE;
    }

    // The document's queries and unsent answers go with it.
    void DropAnswers()
    {
        m_open.clear();
        m_strAnswers.clear();
        if (m_nFlushSource != 0) {
            g_source_remove(m_nFlushSource);
            m_nFlushSource = 0;
        }
    }

    // Reads one message of a batch; false for one of another shape.
    static bool Parse(const cJSON* pValue, Message& message)
    {
        FieldReader fields(pValue);
        std::string strKind;
        if (!fields.String(strKind).Ok()) {
            return false;
        }
        if (strKind == "q") {
            message.kind = Message::Kind::Query;
            return fields.Int(1, message.nId).String(message.strText).Bool(message.bPersistent).Done();
        }
        if (strKind == "c") {
            message.kind = Message::Kind::Cancel;
            return fields.Int(1, message.nId).Done();
        }
        if (strKind == "l") {
            message.kind = Message::Kind::Console;
            return fields.String(message.strLevel)
                .String(message.strText)
                .String(message.strSource)
                .Int(0, message.nLine)
                .Done();
        }
        if (strKind == "e") {
            message.kind = Message::Kind::Exception;
            return fields.String(message.strText)
                .String(message.strSource)
                .Int(0, message.nLine)
                .Int(0, message.nColumn)
                .String(message.strStack)
                .Done();
        }
        if (strKind == "f") {
            message.kind = Message::Kind::Focus;
            return fields.Bool(message.bNode).Bool(message.bEditable).String(message.strText).Done();
        }
        return false;
    }

    // A batch of the script: {token, batch: "[message, ...]"}, the messages as JSON text. One
    // without this view's token, or not of that shape, is refused whole; a message of the wrong
    // shape inside it is dropped.
    static gboolean OnMessage(WebKitUserContentManager*, JSCValue* pValue, WebKitScriptMessageReply* pReply,
                              Bridge* pBridge)
    {
        CefRefPtr<CefBrowser> browser = pBridge->m_pHost->GetBrowser();
        JSCValue* pToken = jsc_value_is_object(pValue) ? Property(pValue, "token") : nullptr;
        JSCValue* pBatch = jsc_value_is_object(pValue) ? Property(pValue, "batch") : nullptr;
        gchar* pToken8 =
            pToken != nullptr && jsc_value_is_string(pToken) ? jsc_value_to_string(pToken) : nullptr;
        gchar* pBatch8 =
            pBatch != nullptr && jsc_value_is_string(pBatch) ? jsc_value_to_string(pBatch) : nullptr;
        const bool bOurs = pToken8 != nullptr && pBridge->m_strToken == pToken8;
        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> batch(
            bOurs && pBatch8 != nullptr ? cJSON_Parse(pBatch8) : nullptr, &cJSON_Delete);
        g_free(pToken8);
        g_free(pBatch8);
        g_clear_object(&pToken);
        g_clear_object(&pBatch);
        if (!browser || !cJSON_IsArray(batch.get())) {
            Log("a page message without the token or of the wrong shape is dropped");
            webkit_script_message_reply_return_error_message(pReply, "refused");
            return TRUE;
        }
        auto reply = std::make_shared<PendingReply>(pReply, jsc_value_get_context(pValue));
        std::vector<CefRefPtr<CefProcessMessage>> forwards;
        for (const cJSON* pMessage = batch->child; pMessage != nullptr; pMessage = pMessage->next) {
            Message message;
            if (Parse(pMessage, message)) {
                pBridge->Handle(browser, message, forwards);
            } else {
                Log("a page message of the wrong shape is dropped");
            }
        }
        if (forwards.empty()) {
            reply->Return({});
            return TRUE;
        }
        // As process messages from the render side: to the client on a later turn, in order, the
        // whole batch in one task. The answers its handlers give meanwhile go back with the reply,
        // so the page hears them after one crossing each way.
        CefRefPtr<CefBrowserHost> host(pBridge->m_pHost);
        FunctionTask::Post([host, nContextId = pBridge->m_nContextId, forwards = std::move(forwards), reply] {
            for (const CefRefPtr<CefProcessMessage>& forward : forwards) {
                CefRefPtr<CefBrowser> target = host->GetBrowser();
                CefRefPtr<CefClient> client = host->GetClient();
                if (!target || !client) {
                    return;
                }
                client->OnProcessMessageReceived(target, target->GetMainFrame(), PID_RENDERER, forward);
            }
            DeliverWaitingAnswers();
            if (Bridge* pTarget = Of(host.get())) {
                reply->Return(pTarget->TakeAnswers(nContextId));
            }
        });
        return TRUE;
    }

    // Carries out one message; a query or cancel goes into forwards for the client.
    void Handle(CefRefPtr<CefBrowser> browser, const Message& message,
                std::vector<CefRefPtr<CefProcessMessage>>& forwards)
    {
        switch (message.kind) {
        case Message::Kind::Console: {
            CefRefPtr<CefClient> client = m_pHost->GetClient();
            if (CefRefPtr<CefDisplayHandler> handler = client ? client->GetDisplayHandler() : nullptr) {
                handler->OnConsoleMessage(browser, Severity(message.strLevel), CefString(message.strText),
                                          CefString(message.strSource), message.nLine);
            }
            return;
        }
        case Message::Kind::Exception:
            CefRenderSide::UncaughtException(m_pView, message.strText, message.strSource, message.nLine,
                                             message.nColumn, message.strStack);
            return;
        case Message::Kind::Focus:
            CefRenderSide::FocusChanged(m_pView, message.bNode, message.bEditable, message.strText);
            return;
        case Message::Kind::Query:
        case Message::Kind::Cancel:
            break;
        }
        const bool bQuery = message.kind == Message::Kind::Query;
        CefRefPtr<CefProcessMessage> forward =
            CefProcessMessage::Create(bQuery ? m_queryMessage : m_cancelMessage);
        CefRefPtr<CefListValue> args = forward->GetArgumentList();
        args->SetInt(0, m_nContextId);
        args->SetInt(1, message.nId);
        if (bQuery) {
            args->SetString(2, CefString(message.strText));
            args->SetBool(3, message.bPersistent);
            if (!m_open.try_emplace(message.nId, OpenQuery{message.bPersistent, 0}).second) {
                Log("a query reusing an open identifier is dropped");
                return;
            }
        } else {
            m_open.erase(message.nId);
        }
        forwards.push_back(forward);
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, Bridge* pBridge)
    {
        if (event == WEBKIT_LOAD_COMMITTED) {
            pBridge->DropAnswers();
            ++pBridge->m_nContextId;
        }
    }

    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, Bridge* pBridge)
    {
        pBridge->DropAnswers();
        ++pBridge->m_nContextId;
    }

    WebKitWebView* m_pView;
    WebKitUserContentManager* m_pContent;
    CefBrowserHost* m_pHost;
    const std::string m_strToken;
    // The names of the page's query functions; their process messages add "Msg".
    const std::string m_strQueryFunction;
    const std::string m_strCancelFunction;
    const CefString m_queryMessage{m_strQueryFunction + "Msg"};
    const CefString m_cancelMessage{m_strCancelFunction + "Msg"};
    int m_nContextId = 1;
    // The queries of the current document that may still be answered.
    std::map<int, OpenQuery> m_open;
    // Answers for the page not sent yet, as script, and the idle source that sends them.
    std::string m_strAnswers;
    guint m_nFlushSource = 0;
};

// Answers from every thread wait here, in the order given, for one task that hands them all to
// their bridges.
struct PendingAnswer {
    CefRefPtr<CefBrowserHost> host;
    int nContextId;
    int nRequestId;
    bool bSuccess;
    int nCode;
    std::string strText;
};

std::mutex g_answerMutex;
std::vector<PendingAnswer> g_answers;
bool g_bAnswersPosted = false;

// Hands the waiting answers of every thread to their bridges, in the order given (UI thread).
void DeliverWaitingAnswers()
{
    std::vector<PendingAnswer> answers;
    {
        const std::lock_guard lock(g_answerMutex);
        answers.swap(g_answers);
        g_bAnswersPosted = false;
    }
    CefBrowserHost* pHost = nullptr;
    Bridge* pBridge = nullptr;
    for (const PendingAnswer& answer : answers) {
        if (answer.host.get() != pHost) {
            pHost = answer.host.get();
            pBridge = Bridge::Of(pHost);
        }
        if (pBridge != nullptr) {
            pBridge->Answer(answer.nContextId, answer.nRequestId, answer.bSuccess, answer.nCode,
                            answer.strText);
        }
    }
}

class AnswerTask : public CefTask {
public:
    void Execute() override
    {
        DeliverWaitingAnswers();
        m_bRan = true;
    }

    // Dropped unrun (the UI loop ended): its answers go too, and the next answer posts anew.
    ~AnswerTask() override
    {
        if (!m_bRan) {
            const std::lock_guard lock(g_answerMutex);
            g_answers.clear();
            g_bAnswersPosted = false;
        }
    }

private:
    bool m_bRan = false;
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
    bool bPost = false;
    {
        const std::lock_guard lock(g_answerMutex);
        g_answers.push_back({browser->GetHost(), nContextId, nRequestId, bSuccess, nCode, strText});
        bPost = !std::exchange(g_bAnswersPosted, true);
    }
    if (bPost && !CefPostTask(TID_UI, new AnswerTask())) {
        Log("answers given after the UI loop ended are dropped");
    }
}

std::string CefPageBridge::Quote(std::string_view text)
{
    std::string strOut;
    AppendQuoted(strOut, text);
    return strOut;
}
