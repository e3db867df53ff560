#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefRefPtr.h"

#include <memory>
#include <vector>

// The browser client's browsers as the script operations reach them: the main page's browser,
// then the image page's, each null while it does not exist. GetBrowserList hands out a copy taken
// under the client's lock, so the caller may use it on any thread.
class IBrowserList {
public:
    virtual ~IBrowserList() = default;
    virtual std::vector<CefRefPtr<CefBrowser>> GetBrowserList() = 0;

    // The browser client installs itself when it is created and removes itself (null) when it
    // goes; until then scripts reach no browser.
    static void Install(std::shared_ptr<IBrowserList> list);
    static std::shared_ptr<IBrowserList> GetInstalled();
};
