#pragma once

#include "platform/cef/CefAllowCertificateErrorCallback.h"
#include "platform/cef/CefAuthCallback.h"
#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefQuotaCallback.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRequest.h"
#include "platform/cef/CefResourceHandler.h"
#include "platform/cef/CefTypes.h"
#include "platform/cef/CefWebPluginInfo.h"

#include <cstdint>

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

    // The stand-in never calls the slots below: WebKit loads resources, asks for storage and
    // credentials, checks certificates and runs plug-ins without asking the client. They are
    // here so that a client written for both states its answers in one place.
    virtual bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                      CefRefPtr<CefRequest> /*request*/)
    {
        return false;
    }
    virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> /*browser*/,
                                                             CefRefPtr<CefFrame> /*frame*/,
                                                             CefRefPtr<CefRequest> /*request*/)
    {
        return nullptr;
    }
    virtual void OnResourceRedirect(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                    const CefString& /*oldUrl*/, CefString& /*newUrl*/)
    {
    }
    // True when the client answers through the callback.
    virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                    bool /*bIsProxy*/, const CefString& /*host*/, int /*nPort*/,
                                    const CefString& /*realm*/, const CefString& /*scheme*/,
                                    CefRefPtr<CefAuthCallback> /*callback*/)
    {
        return false;
    }
    // The page asks for nNewSize bytes of storage for originUrl; true when the client answers
    // through the callback.
    virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*originUrl*/,
                                std::int64_t /*nNewSize*/, CefRefPtr<CefQuotaCallback> /*callback*/)
    {
        return false;
    }
    // A URL of a scheme the browser cannot load; bAllowOsExecution set true hands it to the system.
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*url*/,
                                     bool& /*bAllowOsExecution*/)
    {
    }
    // True when the client answers through the callback.
    virtual bool OnCertificateError(cef_errorcode_t /*certError*/, const CefString& /*requestUrl*/,
                                    CefRefPtr<CefAllowCertificateErrorCallback> /*callback*/)
    {
        return false;
    }
    // True blocks the plug-in.
    virtual bool OnBeforePluginLoad(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*url*/,
                                    const CefString& /*policyUrl*/, CefRefPtr<CefWebPluginInfo> /*info*/)
    {
        return false;
    }
    virtual void OnPluginCrashed(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*pluginPath*/) {}
};
