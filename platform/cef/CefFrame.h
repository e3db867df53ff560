#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include <cstdint>

class CefBrowser;

// A frame of a browser. The stand-in gives each browser its main frame; every call may come
// from any thread. The loads and scripts are carried out on the UI thread in the order called;
// after the browser has closed they do nothing.
class CefFrame : public virtual CefBaseRefCounted {
public:
    CefFrame(CefRefPtr<CefBrowserHost> host, int64_t nIdentifier);

    // False once the browser has closed.
    virtual bool IsValid();
    virtual bool IsMain() { return true; }
    // The frame's current address (empty before the first load commits).
    virtual CefString GetURL();
    virtual CefString GetName() { return {}; }
    virtual int64_t GetIdentifier() { return m_nIdentifier; }
    virtual CefRefPtr<CefBrowser> GetBrowser();

    virtual void LoadURL(const CefString& url);
    // Shows html as the content of url (WebKit's alternate HTML: relative references resolve
    // against url, and the back list keeps url).
    virtual void LoadString(const CefString& html, const CefString& url);
    // Runs code in the page's main world; scriptUrl names it in error reports, nStartLine is
    // accepted for compatibility.
    virtual void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int nStartLine);

private:
    CefRefPtr<CefBrowserHost> m_host;
    const int64_t m_nIdentifier;
};
