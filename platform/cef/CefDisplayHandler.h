#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefLog.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

class CefBrowser;
class CefFrame;

// Changes of what the browser shows; every call on the UI thread.
class CefDisplayHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnAddressChange(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                 const CefString& /*url*/)
    {
    }
    virtual void OnTitleChange(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*title*/) {}
    // The stand-in never calls these two: WebKit shows no tooltips of an off-screen view and has
    // no status line. True from OnTooltip means the client showed the text itself.
    virtual bool OnTooltip(CefRefPtr<CefBrowser> /*browser*/, CefString& /*text*/) { return false; }
    virtual void OnStatusMessage(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*value*/) {}
    // A console call or an uncaught error of one of our pages; source and line are those of the
    // caller where the script's stack tells them (empty and 0 otherwise). True when handled.
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> /*browser*/, cef_log_severity_t /*level*/,
                                  const CefString& /*message*/, const CefString& /*source*/, int /*line*/)
    {
        return false;
    }
};
