#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefFrame.h"
#include "platform/cef/CefProcessMessage.h"
#include "platform/cef/CefRefPtr.h"

// A browser: its identifier (1, 2, 3, ... in the order of CreateBrowser calls), its host and its
// main frame. Every call may come from any thread.
class CefBrowser : public virtual CefBaseRefCounted {
public:
    CefBrowser(int nIdentifier, bool bPopup, CefRefPtr<CefBrowserHost> host);

    virtual CefRefPtr<CefBrowserHost> GetHost() { return m_host; }
    virtual int GetIdentifier() { return m_nIdentifier; }
    virtual bool IsPopup() { return m_bPopup; }
    virtual bool IsSame(CefRefPtr<CefBrowser> that);
    virtual CefRefPtr<CefFrame> GetMainFrame() { return m_mainFrame; }
    virtual bool IsLoading();
    virtual void Reload();
    virtual void StopLoad();
    // Hands message on, on a later turn of the UI loop and in call order: PID_BROWSER to the
    // client's OnProcessMessageReceived (as from PID_RENDERER), PID_RENDERER to the render
    // handler's (as from PID_BROWSER). Dropped once the browser has closed. False when there is
    // no UI loop.
    virtual bool SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message);

private:
    const int m_nIdentifier;
    const bool m_bPopup;
    CefRefPtr<CefBrowserHost> m_host;
    CefRefPtr<CefFrame> m_mainFrame;
};
