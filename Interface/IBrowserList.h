#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefRefPtr.h"

#include <memory>
#include <vector>

// The browser client as the page commands reach it: its browsers (the main page's, then the image
// page's, each null while it does not exist) and the layout of their panes. GetBrowserList hands
// out a copy taken under the client's lock, so the caller may use it on any thread.
class IBrowserList {
public:
    virtual ~IBrowserList() = default;
    virtual std::vector<CefRefPtr<CefBrowser>> GetBrowserList() = 0;
    // Lays the main window out with the image page beside the main page (true) or the main page
    // alone; false, changing nothing, while the window has no such layout (the default). UI thread.
    virtual bool ShowImagePane(bool) { return false; }

    // The browser client installs itself when it is created and removes itself (null) when it
    // goes; until then scripts reach no browser.
    static void Install(std::shared_ptr<IBrowserList> list);
    static std::shared_ptr<IBrowserList> GetInstalled();
};
