#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefCompletionCallback.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include <mutex>
#include <vector>

// The cookie store of every browser. WebKit keeps the cookies of "http" and "https" pages and
// none of custom schemes' pages, whatever is set here: the schemes are only recorded, and each
// other scheme is logged once as not kept. Any thread.
class CefCookieManager : public virtual CefBaseRefCounted {
public:
    // The one manager; callback, when given, is told on the UI thread once it may be used.
    static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

    // The schemes whose cookies are to be kept, replacing the earlier list; callback as above.
    void SetSupportedSchemes(const std::vector<CefString>& schemes,
                             CefRefPtr<CefCompletionCallback> callback);
    // The list last set (empty before).
    std::vector<CefString> GetSupportedSchemes() const;

private:
    CefCookieManager() = default;
    ~CefCookieManager() override = default;

    mutable std::mutex m_mutex;
    std::vector<CefString> m_schemes;
};
