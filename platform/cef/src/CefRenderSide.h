#pragma once

#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefV8Value.h"

#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;

class CefBrowserHost;

// The render half of one browser, run in the UI process: it keeps the JavaScript context of the
// top frame's document, calls the application's CefRenderProcessHandler, and answers the page's
// calls of native functions. Those come as prompt dialogs whose message is a call the bridge
// script wrote with the view's token; the dialog's text is the answer (see Reply). A prompt
// without the token, and every other script dialog, is cancelled with a log line. UI thread only.
class CefRenderSide {
public:
    // At browser creation, before the page's script exists: OnBrowserCreated, the first context
    // and its OnContextCreated. Answers what that context's global object holds, as the bridge
    // script's binding description (JSON).
    static std::string Start(WebKitWebView* pView, CefBrowserHost* pHost);
    // As the browser closes: OnContextReleased and OnBrowserDestroyed unless bCallback is false.
    static void Stop(WebKitWebView* pView, bool bCallback);

    // What the bridge script reports of the top frame.
    static void FocusChanged(WebKitWebView* pView, bool bNode, bool bEditable, const std::string& strTag);
    static void UncaughtException(WebKitWebView* pView, const std::string& strMessage,
                                  const std::string& strSource, int nLine, int nColumn,
                                  const std::string& strStack);
    // The render handler's OnBeforeNavigation; true cancels.
    static bool BeforeNavigation(CefBrowserHost* pHost, WebKitNavigationAction* pAction);

    // The answer text of a native call: "x" and the exception text when there is one, else "u"
    // (undefined: no value, or an object), "z" (null), "b1"/"b0", "n" and the number, or "s" and
    // the string.
    static std::string Reply(CefRefPtr<CefV8Value> value, const CefString& exception);

private:
    class Instance;
    static Instance* Find(WebKitWebView* pView);
};
