#pragma once

#include "platform/cef/CefCallback.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRequest.h"
#include "platform/cef/CefResourceHandler.h"
#include "platform/cef/CefResponse.h"

#include <string>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;

// One request of a custom scheme on its way through a resource handler: ProcessRequest, then on
// Continue the head, then the body read until the handler ends it, then one WebKit response.
// The handler's calls are made on the UI thread; Continue and Cancel come from any thread.
class SchemeRequest : public CefCallback {
public:
    SchemeRequest(WebKitURISchemeRequest* pRequest, CefRefPtr<CefResourceHandler> handler,
                  CefRefPtr<CefRequest> request);
    ~SchemeRequest() override;

    void Start();
    void Continue() override;
    void Cancel() override;
    // The request's browser is closing: the handler hears Cancel and the request fails.
    void Abort();
    WebKitWebView* GetView() const;

    static void RespondNotFound(WebKitURISchemeRequest* pRequest);

private:
    enum class Phase { Processing, Reading, Done };

    void Advance();
    void ReadBody();
    void Finish();
    void Fail(const char* pText);

    WebKitURISchemeRequest* m_pRequest;
    CefRefPtr<CefResourceHandler> m_handler;
    CefRefPtr<CefRequest> m_request;
    CefRefPtr<CefResponse> m_response;
    // UI thread only.
    Phase m_phase = Phase::Processing;
    std::string m_body;
};
