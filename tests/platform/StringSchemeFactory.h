#pragma once

#include "platform/cef/CefSchemeHandlerFactory.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// Serves pages from strings by path ("/index.html"). How a path is answered is chosen per
// page: at once, by Continue from another thread 50 ms later, refused by ProcessRequest, or
// never (the request stays open until cancelled).
class StringSchemeFactory : public CefSchemeHandlerFactory {
public:
    enum class Mode { Immediate, LateFromThread, Refuse, Never };

    struct Page {
        std::string strMime;
        std::string strBody;
        Mode mode = Mode::Immediate;
    };

    void Add(const std::string& strPath, Page page);
    // Every URL asked for, in order.
    std::vector<std::string> Urls() const;
    int CancelCount() const;

    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const CefString& schemeName, CefRefPtr<CefRequest> request) override;

private:
    friend class StringResource;

    mutable std::mutex m_mutex;
    std::map<std::string, Page> m_pages;
    std::vector<std::string> m_urls;
    int m_nCancels = 0;
};
