#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowserProcessHandler.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRenderProcessHandler.h"
#include "platform/cef/CefResourceBundleHandler.h"
#include "platform/cef/CefSchemeRegistrar.h"

// The application object handed to CefExecuteProcess and CefInitialize.
class CefApp : public virtual CefBaseRefCounted {
public:
    // During CefInitialize, before any browser exists.
    virtual void OnRegisterCustomSchemes(CefSchemeRegistrar* /*pRegistrar*/) {}
    // Never asked for by the stand-in (WebKit brings its own resources).
    virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    // The render half; the stand-in asks for it when the first browser is created.
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};
