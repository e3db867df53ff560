#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRequest.h"
#include "platform/cef/CefTypes.h"

class CefBrowser;
class CefFrame;

// Navigation and process events; every call on the UI thread.
class CefRequestHandler : public virtual CefBaseRefCounted {
public:
    using TerminationStatus = cef_termination_status_t;

    // Before a navigation of the browser; true cancels it and the page stays. WebKit does not say
    // which frame navigates, so frame is always the main frame.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                CefRefPtr<CefRequest> /*request*/, bool /*bIsRedirect*/)
    {
        return false;
    }
    // The browser's web process ended; the page is not reloaded.
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> /*browser*/, TerminationStatus /*status*/) {}
};
