#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefTypes.h"

class CefBrowser;
class CefFrame;

// Loading of the main frame; every call on the UI thread. A load gives OnLoadingStateChange
// (loading), OnLoadStart, then OnLoadError when it fails, then OnLoadEnd and
// OnLoadingStateChange (not loading).
class CefLoadHandler : public virtual CefBaseRefCounted {
public:
    using ErrorCode = cef_errorcode_t;

    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> /*browser*/, bool /*bIsLoading*/,
                                      bool /*bCanGoBack*/, bool /*bCanGoForward*/)
    {
    }
    virtual void OnLoadStart(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/) {}
    // nHttpStatusCode is the main resource's status, 0 when there was none.
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                           int /*nHttpStatusCode*/)
    {
    }
    // ERR_ABORTED for a load stopped or replaced, ERR_UNKNOWN_URL_SCHEME for a URL nothing
    // handles, ERR_FAILED with WebKit's text otherwise.
    virtual void OnLoadError(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                             ErrorCode /*errorCode*/, const CefString& /*errorText*/,
                             const CefString& /*failedUrl*/)
    {
    }
};
