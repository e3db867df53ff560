#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowserSettings.h"
#include "platform/cef/CefClient.h"
#include "platform/cef/CefPoint.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRequestContext.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefWindowInfo.h"

#include <functional>
#include <mutex>

typedef struct _WebKitWebView WebKitWebView;

class CefBrowser;

// The browser's side in this process: a WebKitWebView in its own GtkOffscreenWindow (hardware
// acceleration never, transparent background when asked, a user-content manager of its own),
// and the client that hears about it. Public calls may come from any thread; work on the view
// is done on the UI thread.
class CefBrowserHost : public virtual CefBaseRefCounted {
public:
    // Creates a windowless browser and loads url. Callable from any thread after CefInitialize;
    // the browser is made on the UI thread and OnAfterCreated follows from the loop after this
    // call has returned. False with a log line before CefInitialize, after CefShutdown or for a
    // window that is not windowless.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefString& url, const CefBrowserSettings& settings,
                              CefRefPtr<CefRequestContext> requestContext);

    // Null once the browser has closed.
    virtual CefRefPtr<CefBrowser> GetBrowser();
    // Closes the browser: without force the life-span handler's DoClose may keep it open. The
    // view goes, pending scheme requests are cancelled, then OnBeforeClose.
    virtual void CloseBrowser(bool bForceClose);
    // The parent handle of the window info.
    virtual CefWindowHandle GetWindowHandle() { return m_windowInfo.parent_window; }
    virtual CefRefPtr<CefClient> GetClient();
    // WebKit's inspector in a window of its own; the inspected element cannot be chosen here, so
    // inspectElementAt and the other arguments are accepted for compatibility.
    virtual void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefBrowserSettings& settings, const CefPoint& inspectElementAt);
    virtual void CloseDevTools();

    // The WebKit objects behind the browser, for the parts of the stand-in built on them (UI
    // thread only; null once closed).
    WebKitWebView* GetWebView() const { return m_pView; }
    GtkWidget* GetOffscreenWindow() const { return m_pWindow; }
    // Runs work on the UI thread, in call order with the host's other posted work, unless the
    // browser has closed by then.
    void RunOnView(std::function<void(WebKitWebView*)> work);

    // What the frame and browser report from any thread.
    CefString GetCachedUrl() const;
    bool IsLoadingCached() const;

    CefBrowserHost(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                   const CefBrowserSettings& settings);

private:
    friend class CefContext;
    friend class CefHostSignals;

    void Create(int nIdentifier, const CefString& url);
    void CloseNow(bool bCallback);

    const CefWindowInfo m_windowInfo;
    const CefBrowserSettings m_settings;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex: set from creation to close.
    CefBrowser* m_pBrowser = nullptr;
    CefRefPtr<CefClient> m_client;
    CefString m_url;
    bool m_bLoading = false;
    // UI thread only.
    bool m_bCommitted = false;
    GtkWidget* m_pWindow = nullptr;
    WebKitWebView* m_pView = nullptr;
};
