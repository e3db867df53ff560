#pragma once

#include "platform/cef/CefSchemeRegistrar.h"
#include "platform/cef/CefString.h"

#include <string>
#include <vector>

// Registration of the page-file scheme "kestrune" (domain "crypte"), in the two steps the browser
// needs.

// In every process, when the browser asks the application for its custom schemes: registers
// "kestrune" as a standard scheme, neither local nor display-isolated, and appends it to the
// schemes whose cookies are kept.
void RegisterCustomSchemes(CefSchemeRegistrar* pRegistrar, std::vector<CefString>& cookieSchemes);

// Once in the browser process after CefInitialize: serves "kestrune://crypte/" with the page
// files, and lets its pages make requests to the maker's web service over https (no subdomains).
// The service's host comes from Global/"ServiceURL" of the settings file, read from the file
// because the settings store loads later; while the setting is empty or names no host, no page
// may reach outside its own origin.
void RegisterSchemeHandlers();

// The host of the service URL text ("svc.example.com" of "https://svc.example.com:8443/base"),
// or the empty text when it is empty or not a URL with a host.
std::string ServiceHost(const std::string& serviceUrl);
