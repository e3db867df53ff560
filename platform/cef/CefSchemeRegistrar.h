#pragma once

#include "platform/cef/CefString.h"

typedef struct _WebKitSecurityManager WebKitSecurityManager;

// Handed to CefApp::OnRegisterCustomSchemes during CefInitialize. Every custom scheme becomes
// secure and CORS-enabled in the web context, so its pages may use secure-context features and
// fetch from each other.
class CefSchemeRegistrar {
public:
    explicit CefSchemeRegistrar(WebKitSecurityManager* pSecurity) : m_pSecurity(pSecurity) {}

    // The flags are those of the caller's other platforms and change nothing here: WebKit treats
    // every registered scheme as standard. False for an empty name or a scheme WebKit handles
    // itself.
    bool AddCustomScheme(const CefString& schemeName, bool bStandard, bool bLocal, bool bDisplayIsolated);

private:
    WebKitSecurityManager* m_pSecurity;
};
