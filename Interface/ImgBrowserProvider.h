#pragma once

#include "Interface/ImageBrowserProvider.h"

// The browser client's image page browser, found through the browser list the client installs
// (IBrowserList): empty while no client exists or before its image browser has been created. Any
// thread.
class ImgBrowserProvider : public ImageBrowserProvider {
public:
    CefRefPtr<CefBrowser> GetBrowser() override;

    // The one the start-up hands to the image page's off-screen window; lives until program exit.
    static ImgBrowserProvider& Shared();
};
