#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRequest.h"
#include "platform/cef/CefResourceHandler.h"
#include "platform/cef/CefString.h"

class CefBrowser;
class CefFrame;

// Makes the handler of each request of a registered scheme and domain, on the UI thread.
// A null handler answers the request with 404.
class CefSchemeHandlerFactory : public virtual CefBaseRefCounted {
public:
    virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                 const CefString& schemeName,
                                                 CefRefPtr<CefRequest> request) = 0;
};

// Registers factory for requests of schemeName whose host is domainName (case-insensitive; an
// empty domain takes every host without a factory of its own). A request of the scheme for a
// host without factory gets 404. Replaces an earlier factory of the same pair. False before
// CefInitialize, for an empty scheme or for a scheme WebKit handles itself (http, https, file,
// data, about, blob).
bool CefRegisterSchemeHandlerFactory(const CefString& schemeName, const CefString& domainName,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);
