#pragma once

#include "platform/cef/CefString.h"

// Lets pages reach targetProtocol://targetDomain (and its subdomains when allowed) across
// origins. WebKit keeps one allow-list per view, not per source origin, so an entry applies to
// every page of every browser, present and future; sourceOrigin is checked for form only.
// False, with a log line, before CefInitialize or for an empty origin, protocol or domain.
bool CefAddCrossOriginWhitelistEntry(const CefString& sourceOrigin, const CefString& targetProtocol,
                                     const CefString& targetDomain, bool bAllowTargetSubdomains);
