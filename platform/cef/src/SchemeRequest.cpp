/*
 * Carries one custom-scheme request through a resource handler and gives WebKit a single answer.
 * Start asks the handler to process it; each Continue then posts Advance, which takes the head
 * once and gathers the body in m_body until the handler ends it. m_phase moves only forward, from
 * Processing through Reading to Done. Finish and Fail alone set Done, and both answer WebKit and
 * take the request off CefContext's pending ones.
 */
#include "platform/cef/src/SchemeRequest.h"

#include "platform/cef/CefLog.h"
#include "platform/cef/FunctionTask.h"
#include "platform/cef/src/CefContext.h"

#include <webkit2/webkit2.h>

#include <array>

// WebKit's request is referenced until the destructor runs, since the answer may come well after
// construction.
SchemeRequest::SchemeRequest(WebKitURISchemeRequest* pRequest, CefRefPtr<CefResourceHandler> handler,
                             CefRefPtr<CefRequest> request)
    : m_pRequest(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pRequest))), m_handler(std::move(handler)),
      m_request(std::move(request)), m_response(CefResponse::Create())
{
}

SchemeRequest::~SchemeRequest()
{
    g_object_unref(m_pRequest);
}

WebKitWebView* SchemeRequest::GetView() const
{
    return webkit_uri_scheme_request_get_web_view(m_pRequest);
}

void SchemeRequest::Start()
{
    CefRefPtr<SchemeRequest> keep(this);
    // A refusal is answered here unless the phase is already Done: WebKit must not get two
    // answers.
    if (!m_handler->ProcessRequest(m_request, this) && m_phase != Phase::Done) {
        Fail("The resource handler refused the request");
    }
}

void SchemeRequest::Continue()
{
    // The lambda owns a reference, so the object lives until the posted task has run.
    CefRefPtr<SchemeRequest> self(this);
    FunctionTask::Post([self] { self->Advance(); });
}

void SchemeRequest::Cancel()
{
    CefRefPtr<SchemeRequest> self(this);
    FunctionTask::Post([self] {
        // Tested when the task runs, not when Cancel is called, because the request may finish in
        // between.
        if (self->m_phase != Phase::Done) {
            self->Fail("The resource handler cancelled the request");
        }
    });
}

void SchemeRequest::Abort()
{
    if (m_phase == Phase::Done) {
        return;
    }
    CefRefPtr<SchemeRequest> keep(this);
    m_handler->Cancel();
    Fail("The browser closed");
}

void SchemeRequest::Advance()
{
    // Finish and Fail may drop the last other reference through RemovePendingRequest; this one
    // lasts until ReadBody has returned too.
    CefRefPtr<SchemeRequest> keep(this);
    if (m_phase == Phase::Processing) {
        int64_t nLength = -1;
        CefString redirectUrl;
        m_handler->GetResponseHeaders(m_response, nLength, redirectUrl);
        if (!redirectUrl.empty()) {
            CefLog::Write(LOGSEVERITY_ERROR, "SchemeRequest",
                          "redirect of " + m_request->GetURL().ToString() + " is not supported");
            Fail("Redirects are not supported");
            return;
        }
        // The announced length only sizes the first allocation, capped at 64 MiB (64 << 20 bytes):
        // a claim of 1 GiB reserves 64 MiB, and the body still grows as bytes arrive. With -1 or 0
        // nothing is reserved.
        if (nLength > 0) {
            m_body.reserve(static_cast<size_t>(std::min<int64_t>(nLength, 64 << 20)));
        }
        m_phase = Phase::Reading;
    }
    if (m_phase == Phase::Reading) {
        ReadBody();
    }
}

void SchemeRequest::ReadBody()
{
    std::array<char, 65536> buffer;
    while (m_phase == Phase::Reading) {
        int nRead = 0;
        if (!m_handler->ReadResponse(buffer.data(), static_cast<int>(buffer.size()), nRead, this)) {
            Finish();
            return;
        }
        // Checked before the append, which would otherwise read past the 65536-byte buffer or turn
        // a negative count into a huge size.
        if (nRead < 0 || nRead > static_cast<int>(buffer.size())) {
            CefLog::Write(LOGSEVERITY_ERROR, "SchemeRequest",
                          "resource handler reported " + std::to_string(nRead) + " bytes read");
            Fail("The resource handler reported an impossible size");
            return;
        }
        if (nRead == 0) {
            return; // the handler continues when it has more
        }
        m_body.append(buffer.data(), static_cast<size_t>(nRead));
    }
}

void SchemeRequest::Finish()
{
    m_phase = Phase::Done;
    const gsize nSize = m_body.size();
    // g_bytes_new copies the body, so m_body can be cleared below. The length sent is what was
    // read, not what the handler announced.
    GBytes* pBytes = g_bytes_new(m_body.data(), nSize);
    GInputStream* pStream = g_memory_input_stream_new_from_bytes(pBytes);
    WebKitURISchemeResponse* pResponse = webkit_uri_scheme_response_new(pStream, static_cast<gint64>(nSize));
    const int nStatus = m_response->GetStatus() != 0 ? m_response->GetStatus() : 200;
    const std::string strStatusText = m_response->GetStatusText().ToString();
    webkit_uri_scheme_response_set_status(pResponse, static_cast<guint>(nStatus),
                                          strStatusText.empty() ? nullptr : strStatusText.c_str());
    const std::string strMime = m_response->GetMimeType().ToString();
    if (!strMime.empty()) {
        webkit_uri_scheme_response_set_content_type(pResponse, strMime.c_str());
    }
    webkit_uri_scheme_request_finish_with_response(m_pRequest, pResponse);
    g_object_unref(pResponse);
    g_object_unref(pStream);
    g_bytes_unref(pBytes);
    m_body.clear();
    if (CefContext* pContext = CefContext::Get()) {
        pContext->RemovePendingRequest(this);
    }
}

void SchemeRequest::Fail(const char* pText)
{
    CefRefPtr<SchemeRequest> keep(this);
    m_phase = Phase::Done;
    GError* pError = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, pText);
    webkit_uri_scheme_request_finish_error(m_pRequest, pError);
    g_error_free(pError);
    if (CefContext* pContext = CefContext::Get()) {
        pContext->RemovePendingRequest(this);
    }
}

void SchemeRequest::RespondNotFound(WebKitURISchemeRequest* pRequest)
{
    // Static, because the stream reads these bytes in place without copying them; sizeof counts
    // the terminating zero, hence the - 1.
    static constexpr char kBody[] = "<html><body>Not found</body></html>";
    GInputStream* pStream = g_memory_input_stream_new_from_data(kBody, sizeof(kBody) - 1, nullptr);
    WebKitURISchemeResponse* pResponse = webkit_uri_scheme_response_new(pStream, sizeof(kBody) - 1);
    webkit_uri_scheme_response_set_status(pResponse, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(pResponse, "text/html");
    webkit_uri_scheme_request_finish_with_response(pRequest, pResponse);
    g_object_unref(pResponse);
    g_object_unref(pStream);
}
