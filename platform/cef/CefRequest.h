#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include <mutex>

// A request as handlers see it. The URL is the whole URL, query and fragment included.
class CefRequest : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefRequest> Create();

    CefString GetURL() const;
    void SetURL(const CefString& url);
    // "GET" unless set otherwise.
    CefString GetMethod() const;
    void SetMethod(const CefString& method);

private:
    mutable std::mutex m_mutex;
    CefString m_url;
    CefString m_method{"GET"};
};
