/*
 * Turns a target protocol and host into URL patterns and adds them to the context. Input that does
 * not fit is logged and refused before the context is touched.
 */
#include "platform/cef/CefOriginWhitelist.h"

#include "platform/cef/CefLog.h"
#include "platform/cef/src/CefContext.h"

#include <string>
#include <vector>

bool CefAddCrossOriginWhitelistEntry(const CefString& sourceOrigin, const CefString& targetProtocol,
                                     const CefString& targetDomain, bool bAllowTargetSubdomains)
{
    CefContext* pContext = CefContext::Get();
    const std::string strProtocol = targetProtocol.ToString();
    const std::string strDomain = targetDomain.ToString();
    if (pContext == nullptr || sourceOrigin.empty() || strProtocol.empty() || strDomain.empty() ||
        strDomain.find_first_of("/*?#") != std::string::npos ||
        strProtocol.find_first_of(":/") != std::string::npos) {
        CefLog::Write(LOGSEVERITY_ERROR, "CefOriginWhitelist",
                      "CefAddCrossOriginWhitelistEntry refused: \"" + sourceOrigin.ToString() + "\" -> \"" +
                          strProtocol + "://" + strDomain +
                          "\" (call it on the UI thread after CefInitialize "
                          "with an origin, a protocol and a plain host)");
        return false;
    }
    std::vector<std::string> patterns = {strProtocol + "://" + strDomain + "/*"};
    if (bAllowTargetSubdomains) {
        patterns.push_back(strProtocol + "://*." + strDomain + "/*");
    }
    pContext->AddCorsPatterns(patterns);
    return true;
}
