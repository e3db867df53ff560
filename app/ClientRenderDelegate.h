#pragma once

#include "app/CKestruneApp.h"

#include "platform/cef/CefMessageRouterRendererSide.h"

// The program's one render delegate: the render side of the message router (the page's
// "cefQuery" and "cefQueryCancel", with CEF's default names, which the browser side uses too),
// and the focus report "ClientRenderer.FocusedNodeChanged" (one bool: whether the focused node
// is editable), sent to the browser side whenever that changes.
class ClientRenderDelegate : public CKestruneApp::RenderDelegate {
public:
    static constexpr const char* kFocusedNodeChangedMessage = "ClientRenderer.FocusedNodeChanged";

    void OnWebKitInitialized(CefRefPtr<CKestruneApp> app) override;
    void OnContextCreated(CefRefPtr<CKestruneApp> app, CefRefPtr<CefBrowser> browser,
                          CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CKestruneApp> app, CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
    void OnFocusedNodeChanged(CefRefPtr<CKestruneApp> app, CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) override;
    bool OnProcessMessageReceived(CefRefPtr<CKestruneApp> app, CefRefPtr<CefBrowser> browser,
                                  CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) override;

private:
    bool m_bLastNodeIsEditable = false;
    // Made when WebKit is initialised.
    CefRefPtr<CefMessageRouterRendererSide> m_messageRouter;
};
