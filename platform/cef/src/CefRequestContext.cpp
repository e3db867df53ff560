/*
 * Hands out one shared context, made on the first call.
 */
#include "platform/cef/CefRequestContext.h"

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext()
{
    static CefRefPtr<CefRequestContext> global = new CefRequestContext;
    return global;
}
