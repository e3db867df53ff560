#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefFrame.h"
#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefProcessMessage.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefV8Context.h"

// The render side of the message router. The page's bridge script holds the query functions and
// speaks to the browser side itself, so the hooks an application passes on change nothing; they
// are kept so the application's code reads as it does with CEF.
class CefMessageRouterRendererSide : public virtual CefBaseRefCounted {
public:
    // On the UI thread (OnWebKitInitialized, say): the function names of config are what the
    // pages of browsers created from then on call (the browser side's router must use the same
    // config). Names that are not two distinct script identifiers are refused with a log line.
    static CefRefPtr<CefMessageRouterRendererSide> Create(const CefMessageRouterConfig& config);

    void OnContextCreated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                          CefRefPtr<CefV8Context> /*context*/)
    {
    }
    void OnContextReleased(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                           CefRefPtr<CefV8Context> /*context*/)
    {
    }
    // False: no router message travels to this side.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/, CefProcessId /*sourceProcess*/,
                                  CefRefPtr<CefProcessMessage> /*message*/)
    {
        return false;
    }

    const CefMessageRouterConfig& GetConfig() const { return m_config; }

private:
    explicit CefMessageRouterRendererSide(const CefMessageRouterConfig& config) : m_config(config) {}
    ~CefMessageRouterRendererSide() override = default;

    const CefMessageRouterConfig m_config;
};
