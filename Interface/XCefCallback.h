#pragma once

#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefV8Context.h"
#include "platform/cef/CefV8Value.h"

#include <set>

// A part of the program that contributes page commands (browser process) or native functions
// (render process). Contributors are kept in BrowserObservers.
class XCefCallback {
public:
    virtual ~XCefCallback() = default;

    // Registers the contributor's page commands; called once at start, before the browser runs.
    virtual void RegisterCommands() = 0;
    // Render side: puts the contributor's native functions on a JavaScript object.
    virtual void BindV8Functions(CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Context> context) = 0;
    // Hands the contributor's router handler to the browser client, which owns it from then on.
    virtual void CreateMessageHandlers(std::set<CefMessageRouterBrowserSide::Handler*>& handlers) = 0;
};
