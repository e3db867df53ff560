#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefDOMNode.h"
#include "platform/cef/CefFrame.h"
#include "platform/cef/CefListValue.h"
#include "platform/cef/CefLoadHandler.h"
#include "platform/cef/CefProcessMessage.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRequest.h"
#include "platform/cef/CefV8Context.h"
#include "platform/cef/CefV8Exception.h"
#include "platform/cef/CefV8StackTrace.h"

// How a navigation was started.
enum cef_navigation_type_t : int {
    NAVIGATION_LINK_CLICKED = 0,
    NAVIGATION_FORM_SUBMITTED,
    NAVIGATION_BACK_FORWARD,
    NAVIGATION_RELOAD,
    NAVIGATION_FORM_RESUBMITTED,
    NAVIGATION_OTHER,
};

// The render half of the application. WebKit keeps the page in processes of its own, so the
// stand-in runs this half in the UI process, on the UI thread (which is then the "renderer
// thread"), from what the page's bridge script and WebKit's signals report. It covers the top
// frame of each browser; frames inside the page get no contexts.
class CefRenderProcessHandler : public virtual CefBaseRefCounted {
public:
    using NavigationType = cef_navigation_type_t;

    // Once, when the first browser is created: extraInfo is the list the browser side filled
    // in OnRenderProcessThreadCreated.
    virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> /*extraInfo*/) {}
    // Once, right after OnRenderThreadCreated.
    virtual void OnWebKitInitialized() {}
    // When a browser is created, before its first context; OnBrowserDestroyed as it closes,
    // after its last OnContextReleased.
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> /*browser*/) {}
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> /*browser*/) {}
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    // Before a navigation of the browser; true cancels it (before the client's OnBeforeBrowse).
    virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                    CefRefPtr<CefRequest> /*request*/, NavigationType /*navigationType*/,
                                    bool /*bIsRedirect*/)
    {
        return false;
    }
    // A context for a main-frame document: the first when the browser is created (for its first
    // document), then one for each document that commits. What is set on its global object here
    // exists for the page before the page's first script; the names the page gets are those of
    // the browser's first context.
    virtual void OnContextCreated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                  CefRefPtr<CefV8Context> /*context*/)
    {
    }
    // The document of context has gone (a new one committed, the web process ended, or the
    // browser closes).
    virtual void OnContextReleased(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                   CefRefPtr<CefV8Context> /*context*/)
    {
    }
    // An error the page's top frame threw and nothing caught.
    virtual void OnUncaughtException(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                     CefRefPtr<CefV8Context> /*context*/,
                                     CefRefPtr<CefV8Exception> /*exception*/,
                                     CefRefPtr<CefV8StackTrace> /*stackTrace*/)
    {
    }
    // The focus moved to node in the top frame, or left every element (null node).
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                      CefRefPtr<CefDOMNode> /*node*/)
    {
    }
    // A message the browser side sent with CefBrowser::SendProcessMessage(PID_RENDERER, ...);
    // true when handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/, CefProcessId /*sourceProcess*/,
                                          CefRefPtr<CefProcessMessage> /*message*/)
    {
        return false;
    }
};
