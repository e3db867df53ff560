/*
 * Keeps the address and method of one request behind a single mutex, so a getter returns a copy
 * that no setter is halfway through changing.
 */
#include "platform/cef/CefRequest.h"

CefRefPtr<CefRequest> CefRequest::Create()
{
    return new CefRequest;
}

CefString CefRequest::GetURL() const
{
    std::lock_guard lock(m_mutex);
    return m_url;
}

void CefRequest::SetURL(const CefString& url)
{
    std::lock_guard lock(m_mutex);
    m_url = url;
}

CefString CefRequest::GetMethod() const
{
    std::lock_guard lock(m_mutex);
    return m_method;
}

void CefRequest::SetMethod(const CefString& method)
{
    std::lock_guard lock(m_mutex);
    m_method = method;
}
