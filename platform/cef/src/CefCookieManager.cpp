/*
 * Records which schemes are to have cookies and reports completion through FunctionTask; it holds
 * no cookies itself. Callbacks from both methods that accept one go through Complete.
 */
#include "platform/cef/CefCookieManager.h"

#include "platform/cef/CefLog.h"
#include "platform/cef/FunctionTask.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

void Complete(CefRefPtr<CefCompletionCallback> callback)
{
    if (callback) {
        // The lambda holds its own reference, so the callback outlives the caller's.
        FunctionTask::Post([callback] { callback->OnComplete(); });
    }
}

} // namespace

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback)
{
    static CefRefPtr<CefCookieManager> global = new CefCookieManager;
    Complete(std::move(callback));
    return global;
}

void CefCookieManager::SetSupportedSchemes(const std::vector<CefString>& schemes,
                                           CefRefPtr<CefCompletionCallback> callback)
{
    {
        std::lock_guard lock(m_mutex);
        for (const CefString& scheme : schemes) {
            const std::string strScheme = scheme.ToString();
            // m_schemes still holds the previous list here, so repeating a call with the same
            // schemes does not log them again.
            const bool bKnown = std::find(m_schemes.begin(), m_schemes.end(), scheme) != m_schemes.end();
            if (strScheme != "http" && strScheme != "https" && !bKnown) {
                CefLog::Write(LOGSEVERITY_INFO, "CefCookieManager",
                              "cookies of the scheme \"" + strScheme + "\" are not kept");
            }
        }
        m_schemes = schemes;
    }
    // The lock has ended by now, so OnComplete can call GetSupportedSchemes without finding the
    // mutex held.
    Complete(std::move(callback));
}

std::vector<CefString> CefCookieManager::GetSupportedSchemes() const
{
    std::lock_guard lock(m_mutex);
    return m_schemes;
}
