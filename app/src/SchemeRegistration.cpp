/*
 * Makes the "kestrune" scheme known to CEF and connects its "crypte" host to SchemeResource.
 * RegisterCustomSchemes declares the scheme and its cookie support through the registrar;
 * RegisterSchemeHandlers then installs the factory and lets those pages reach the configured
 * service host over https.
 */
#include "app/SchemeRegistration.h"

#include "app/SchemeResource.h"
#include "app/SchemeSingleFactoryT.h"
#include "base/ConfigStore.h"
#include "base/SettingsFile.h"

#include "platform/cef/CefOriginWhitelist.h"
#include "platform/cef/CefSchemeHandlerFactory.h"

#include <curl/curl.h>

#include <memory>

void RegisterCustomSchemes(CefSchemeRegistrar* pRegistrar, std::vector<CefString>& cookieSchemes)
{
    pRegistrar->AddCustomScheme("kestrune", true, false, false);
    cookieSchemes.emplace_back("kestrune");
}

void RegisterSchemeHandlers()
{
    CefRegisterSchemeHandlerFactory(
        "kestrune", "crypte", new scheme_Interface::SchemeSingleFactoryT<scheme_Interface::SchemeResource>);
    // The settings store loads later, with the main window.
    std::wstring settings;
    std::string serviceUrl;
    if (GetConfigFilePath(settings))
        ReadSettingsFileValue(settings, "Global", "ServiceURL", serviceUrl);
    const std::string host = ServiceHost(serviceUrl);
    // The last argument keeps subdomains of the host out of the entry.
    if (!host.empty())
        CefAddCrossOriginWhitelistEntry("kestrune://crypte", "https", host, false);
}

// Gives the host alone, without scheme, port or path. An address without a scheme does not parse
// with these flags and gives an empty result, so no whitelist entry is made.
std::string ServiceHost(const std::string& serviceUrl)
{
    if (serviceUrl.empty())
        return {};
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, serviceUrl.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string result = host;
    curl_free(host);
    return result;
}
