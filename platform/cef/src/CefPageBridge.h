#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefRefPtr.h"

#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

// The page's way to native code: a user script, injected at document start into the top frame of
// our own pages only, that defines cefQuery and cefQueryCancel over a script message handler
// with reply, and the render half's native objects and functions (calls through the prompt
// dialog, see CefRenderSide). Every message and call carries a random token of this view that
// only the script knows, so other frames and origins reach nothing. The page's messages come in
// batches, one per finished page script or per 128 messages of a long one; the answers the
// handlers give at once go back as the batch's reply, later ones as one __cefAnswer script per
// loop turn. The script also reports console calls, uncaught errors and focus changes.
class CefPageBridge {
public:
    // The address pattern of the pages that get the script.
    static constexpr const char* kPagePattern = "kestrune://crypte/*";
    // The name of the script message handler.
    static constexpr const char* kHandlerName = "kestrune";

    // Gives the view its script and handler; the bridge lives as long as the view (UI thread).
    // strBindings describes the native objects the script puts on the page's window (JSON, as
    // CefRenderSide::Start gives it).
    static void Attach(WebKitWebView* pView, WebKitUserContentManager* pContent,
                       CefRefPtr<CefBrowserHost> host, const std::string& strBindings);
    // Whether token is the view's.
    static bool HasToken(WebKitWebView* pView, std::string_view token);
    // Delivers an answer to the query nRequestId of the document nContextId; from any thread, in
    // call order on the UI thread. Answers to an earlier document are dropped.
    static void Answer(CefRefPtr<CefBrowser> browser, int nContextId, int nRequestId, bool bSuccess,
                       int nCode, const std::string& strText);
    // text as a double-quoted string that JSON.parse and any script parser read back unchanged
    // (text is UTF-8).
    static std::string Quote(std::string_view text);
};
