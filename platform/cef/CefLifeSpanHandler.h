#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowserSettings.h"
#include "platform/cef/CefPopupFeatures.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefWindowInfo.h"

class CefBrowser;
class CefClient;
class CefFrame;

// Creation and closing of browsers; every call on the UI thread.
class CefLifeSpanHandler : public virtual CefBaseRefCounted {
public:
    // A page asked for a new window (window.open, a link with a target). targetFrameName is the
    // link's target; WebKit does not tell the name a script gives window.open, so that is empty.
    // True cancels it. The stand-in makes no popup browsers: when this answers false the request
    // is refused all the same, with a log line.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                               const CefString& /*targetUrl*/, const CefString& /*targetFrameName*/,
                               const CefPopupFeatures& /*popupFeatures*/, CefWindowInfo& /*windowInfo*/,
                               CefRefPtr<CefClient>& /*client*/, CefBrowserSettings& /*settings*/,
                               bool* /*pNoJavascriptAccess*/)
    {
        return false;
    }
    // From the loop, after the CreateBrowser call that made the browser has returned.
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> /*browser*/) {}
    virtual bool RunModal(CefRefPtr<CefBrowser> /*browser*/) { return false; }
    // Asked by a CloseBrowser without force; true keeps the browser open.
    virtual bool DoClose(CefRefPtr<CefBrowser> /*browser*/) { return false; }
    // The last call for a browser; its view is gone and its host does nothing any more.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> /*browser*/) {}
};
