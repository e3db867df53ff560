#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefCallback.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRequest.h"
#include "platform/cef/CefResponse.h"

#include <cstdint>

// Serves one request of a custom scheme, on the UI thread. ProcessRequest answers true when it
// takes the request and later (or at once) calls callback->Continue once the head is known;
// false or callback->Cancel() fails the request. Then GetResponseHeaders, then ReadResponse until
// it answers false; a ReadResponse that answers true with 0 bytes waits for another Continue.
class CefResourceHandler : public virtual CefBaseRefCounted {
public:
    virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) = 0;
    // nResponseLength is informative (-1 unknown); the body sent is what ReadResponse gave.
    // Redirects are not supported: a redirect URL fails the request.
    virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& nResponseLength,
                                    CefString& redirectUrl) = 0;
    virtual bool ReadResponse(void* pDataOut, int nBytesToRead, int& nBytesRead,
                              CefRefPtr<CefCallback> callback) = 0;
    virtual bool CanGetCookie() { return true; }
    virtual bool CanSetCookie() { return true; }
    // The request ended before the answer was complete (its browser closed).
    virtual void Cancel() = 0;
};
