/*
 * Looks the main page's browser up afresh on each call, as the first entry of the installed list.
 */
#include "Interface/MainBrowserProvider.h"

#include "Interface/IBrowserList.h"

CefRefPtr<CefBrowser> MainBrowserProvider::GetBrowser()
{
    const std::shared_ptr<IBrowserList> list = IBrowserList::GetInstalled();
    if (!list)
        return nullptr;
    const std::vector<CefRefPtr<CefBrowser>> browsers = list->GetBrowserList();
    // The entry itself may be null too, so callers must check.
    return browsers.empty() ? nullptr : browsers[0];
}

MainBrowserProvider& MainBrowserProvider::Shared()
{
    static MainBrowserProvider provider;
    return provider;
}
