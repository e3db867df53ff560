/*
 * Runs in the render process, where it connects the page's script contexts to the message router
 * and tells the browser process when focus enters or leaves an editable field. The router must
 * exist before the other router calls, which use it unchecked.
 */
#include "app/ClientRenderDelegate.h"

void ClientRenderDelegate::OnWebKitInitialized(CefRefPtr<CKestruneApp>)
{
    // Both sides have to use the same configuration, or script queries do not arrive;
    // ClientHandler also takes the default one.
    m_messageRouter = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
}

void ClientRenderDelegate::OnContextCreated(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser> browser,
                                            CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context)
{
    m_messageRouter->OnContextCreated(browser, frame, context);
}

void ClientRenderDelegate::OnContextReleased(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser> browser,
                                             CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context)
{
    m_messageRouter->OnContextReleased(browser, frame, context);
}

void ClientRenderDelegate::OnFocusedNodeChanged(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser> browser,
                                                CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode> node)
{
    // A null node, as when focus is lost, counts as not editable. Moving between two text fields
    // therefore sends nothing.
    const bool bIsEditable = node && node->IsEditable();
    if (bIsEditable == m_bLastNodeIsEditable) {
        return;
    }
    m_bLastNodeIsEditable = bIsEditable;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kFocusedNodeChangedMessage);
    message->GetArgumentList()->SetBool(0, bIsEditable);
    browser->SendProcessMessage(PID_BROWSER, message);
}

bool ClientRenderDelegate::OnProcessMessageReceived(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser> browser,
                                                    CefProcessId sourceProcess,
                                                    CefRefPtr<CefProcessMessage> message)
{
    return m_messageRouter->OnProcessMessageReceived(browser, sourceProcess, message);
}
