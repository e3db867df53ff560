/*
 * Looks the image page's browser up afresh on each call, as the second entry of the installed
 * list.
 */
#include "Interface/ImgBrowserProvider.h"

#include "Interface/IBrowserList.h"

CefRefPtr<CefBrowser> ImgBrowserProvider::GetBrowser()
{
    const std::shared_ptr<IBrowserList> list = IBrowserList::GetInstalled();
    if (!list)
        return nullptr;
    const std::vector<CefRefPtr<CefBrowser>> browsers = list->GetBrowserList();
    // A list of one has no index 1 and gives null.
    return browsers.size() < 2 ? nullptr : browsers[1];
}

ImgBrowserProvider& ImgBrowserProvider::Shared()
{
    static ImgBrowserProvider provider;
    return provider;
}
