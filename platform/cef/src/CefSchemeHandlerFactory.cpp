/*
 * Passes a factory registration on to the browser context, with both names turned into UTF-8. When
 * there is no context to take it, the call logs an error, returns false and keeps nothing.
 */
#include "platform/cef/CefSchemeHandlerFactory.h"

#include "platform/cef/CefLog.h"
#include "platform/cef/src/CefContext.h"

bool CefRegisterSchemeHandlerFactory(const CefString& schemeName, const CefString& domainName,
                                     CefRefPtr<CefSchemeHandlerFactory> factory)
{
    CefContext* pContext = CefContext::Get();
    if (pContext == nullptr) {
        CefLog::Write(LOGSEVERITY_ERROR, "CefSchemeHandlerFactory",
                      "CefRegisterSchemeHandlerFactory: call it on the UI thread after CefInitialize");
        return false;
    }
    return pContext->RegisterFactory(schemeName.ToString(), domainName.ToString(), std::move(factory));
}
