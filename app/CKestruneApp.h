#pragma once

#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowserProcessHandler.h"
#include "platform/cef/CefCommandLine.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRenderProcessHandler.h"
#include "platform/cef/CefString.h"

#include <vector>

// The CEF application object of the program: one per process, created by the start-up before
// anything else of CEF runs. In the browser process it registers the page-file scheme and the
// schemes whose cookies are kept; in the render half it forwards every callback to its render
// delegates and gives the page's top frame the object "Application" with the functions
// "ChooseSTLDialog", "SaveSTLDialog" and "SetUserName".
//
// On Linux the render half runs in the UI process, on the UI thread, and only for the top frame
// of our own pages (the browser stand-in's bridge is injected nowhere else).
class CKestruneApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
public:
    // A part of the browser-process behaviour; each operation takes the application first.
    class BrowserDelegate : public virtual CefBaseRefCounted {
    public:
        virtual void OnContextInitialized(CefRefPtr<CKestruneApp> /*app*/) {}
        virtual void OnBeforeChildProcessLaunch(CefRefPtr<CKestruneApp> /*app*/,
                                                CefRefPtr<CefCommandLine> /*commandLine*/)
        {
        }
        virtual void OnRenderProcessThreadCreated(CefRefPtr<CKestruneApp> /*app*/,
                                                  CefRefPtr<CefListValue> /*extraInfo*/)
        {
        }
    };

    // A part of the render-half behaviour: the renderer callbacks, each with the application
    // first. The defaults do nothing; OnBeforeNavigation and OnProcessMessageReceived answer
    // false (not cancelled, not handled).
    class RenderDelegate : public virtual CefBaseRefCounted {
    public:
        virtual void OnRenderThreadCreated(CefRefPtr<CKestruneApp> /*app*/,
                                           CefRefPtr<CefListValue> /*extraInfo*/)
        {
        }
        virtual void OnWebKitInitialized(CefRefPtr<CKestruneApp> /*app*/) {}
        virtual void OnBrowserCreated(CefRefPtr<CKestruneApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/) {}
        virtual void OnBrowserDestroyed(CefRefPtr<CKestruneApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/) {}
        virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<CKestruneApp> /*app*/) { return nullptr; }
        virtual bool OnBeforeNavigation(CefRefPtr<CKestruneApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                        CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefRequest> /*request*/,
                                        cef_navigation_type_t /*navigationType*/, bool /*bIsRedirect*/)
        {
            return false;
        }
        virtual void OnContextCreated(CefRefPtr<CKestruneApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                      CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> /*context*/)
        {
        }
        virtual void OnContextReleased(CefRefPtr<CKestruneApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                       CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> /*context*/)
        {
        }
        virtual void OnUncaughtException(CefRefPtr<CKestruneApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                         CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefV8Context> /*context*/,
                                         CefRefPtr<CefV8Exception> /*exception*/,
                                         CefRefPtr<CefV8StackTrace> /*stackTrace*/)
        {
        }
        virtual void OnFocusedNodeChanged(CefRefPtr<CKestruneApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                          CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefDOMNode> /*node*/)
        {
        }
        virtual bool OnProcessMessageReceived(CefRefPtr<CKestruneApp> /*app*/,
                                              CefRefPtr<CefBrowser> /*browser*/,
                                              CefProcessId /*sourceProcess*/,
                                              CefRefPtr<CefProcessMessage> /*message*/)
        {
            return false;
        }
    };

    // Delegates in the order they were added.
    using BrowserDelegateSet = std::vector<CefRefPtr<BrowserDelegate>>;
    using RenderDelegateSet = std::vector<CefRefPtr<RenderDelegate>>;

    CKestruneApp() = default;
    CKestruneApp(const CKestruneApp&) = delete;
    CKestruneApp& operator=(const CKestruneApp&) = delete;

    // CefApp. Every process registers the same schemes: "http", "https" and "kestrune" keep
    // their cookies.
    void OnRegisterCustomSchemes(CefSchemeRegistrar* pRegistrar) override;
    CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    // CefBrowserProcessHandler: OnContextInitialized hands the cookie schemes to the global cookie
    // manager; all three operations then go to each browser delegate.
    void OnContextInitialized() override;
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override;
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) override;
    CefRefPtr<CefPrintHandler> GetPrintHandler() override { return nullptr; }

    // CefRenderProcessHandler: each callback goes to every render delegate in order;
    // OnBeforeNavigation and OnProcessMessageReceived stop at the first that answers true.
    // OnRenderThreadCreated first makes the delegates; OnContextCreated afterwards sets
    // "Application" on the context's global object.
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) override;
    void OnWebKitInitialized() override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return nullptr; }
    bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefRequest> request, NavigationType navigationType,
                            bool bIsRedirect) override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                             CefRefPtr<CefV8StackTrace> stackTrace) override;
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefDOMNode> node) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message) override;

protected:
    ~CKestruneApp() override = default;

    // Fill the delegate sets, once each: the browser set when the context is initialised (the
    // program has no browser delegate), the render set when the render thread is created (one
    // ClientRenderDelegate).
    virtual void CreateBrowserDelegates(BrowserDelegateSet& delegates);
    virtual void CreateRenderDelegates(RenderDelegateSet& delegates);

private:
    std::vector<CefString> m_cookieSchemes;
    BrowserDelegateSet m_browserDelegates;
    RenderDelegateSet m_renderDelegates;
};
