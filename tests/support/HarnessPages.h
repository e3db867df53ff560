#pragma once

#include "platform/cef/CefSchemeHandlerFactory.h"

#include <map>
#include <mutex>
#include <string>

// The pages of the browser harness under one origin: a page added from a string is served as
// given; any other path is the file of that name in the test program's folder (its type from
// the extension), and a missing one is answered 404.
class HarnessPages : public CefSchemeHandlerFactory {
public:
    void Add(const std::string& strPath, std::string strBody, std::string strMime);

    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const CefString& schemeName, CefRefPtr<CefRequest> request) override;

private:
    struct Page {
        std::string strBody;
        std::string strMime;
        int nStatus = 200;
    };

    // The page of a path, from the strings or the program folder.
    Page Find(const std::string& strPath) const;

    mutable std::mutex m_mutex;
    std::map<std::string, Page> m_pages;
};
