#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

// The head of a response a resource handler fills in GetResponseHeaders. A status of 0 is sent
// as 200; an empty MIME type sends none.
class CefResponse : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefResponse> Create();

    int GetStatus() const { return m_nStatus; }
    void SetStatus(int nStatus) { m_nStatus = nStatus; }
    CefString GetStatusText() const { return m_statusText; }
    void SetStatusText(const CefString& text) { m_statusText = text; }
    CefString GetMimeType() const { return m_mimeType; }
    void SetMimeType(const CefString& mimeType) { m_mimeType = mimeType; }

private:
    int m_nStatus = 0;
    CefString m_statusText;
    CefString m_mimeType;
};
