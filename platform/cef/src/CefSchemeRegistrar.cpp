/*
 * Decides whether an application may claim a URL scheme and tells WebKit's security manager how to
 * treat the accepted ones. The three flags are ignored: each accepted scheme becomes both secure
 * and CORS-enabled.
 */
#include "platform/cef/CefSchemeRegistrar.h"

#include "platform/cef/CefLog.h"

#include <webkit2/webkit2.h>

#include <array>
#include <string_view>

bool CefSchemeRegistrar::AddCustomScheme(const CefString& schemeName, bool, bool, bool)
{
    const std::string strScheme = schemeName.ToString();
    static constexpr std::array<std::string_view, 6> kBuiltIn = {"http", "https", "file",
                                                                 "data", "about", "blob"};
    for (std::string_view builtIn : kBuiltIn) {
        // The comparison ignores ASCII case, so "HTTP" is refused like "http". An empty name
        // matches none of the entries and is caught below.
        if (g_ascii_strcasecmp(strScheme.c_str(), std::string(builtIn).c_str()) == 0) {
            CefLog::Write(LOGSEVERITY_ERROR, "CefSchemeRegistrar",
                          "AddCustomScheme: \"" + strScheme + "\" is a scheme WebKit handles itself");
            return false;
        }
    }
    if (strScheme.empty()) {
        CefLog::Write(LOGSEVERITY_ERROR, "CefSchemeRegistrar", "AddCustomScheme: empty scheme name");
        return false;
    }
    webkit_security_manager_register_uri_scheme_as_secure(m_pSecurity, strScheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(m_pSecurity, strScheme.c_str());
    return true;
}
