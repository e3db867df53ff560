#pragma once

#include "Interface/OSRBrowserProvider.h"

// The browser client's main page browser, found through the browser list the client installs
// (IBrowserList): empty while no client exists or before its main browser has been created. Any
// thread.
class MainBrowserProvider : public OSRBrowserProvider {
public:
    CefRefPtr<CefBrowser> GetBrowser() override;

    // The one the start-up hands to the 3D view's off-screen window; lives until program exit.
    static MainBrowserProvider& Shared();
};
