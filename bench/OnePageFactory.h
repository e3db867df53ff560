/*
 * Feeds the browser a fixed string as its response body. Create makes a new handler for each
 * request; CEF then takes it through ProcessRequest and GetResponseHeaders to repeated
 * ReadResponse calls, which hand the string out piece by piece.
 */
#pragma once

#include "platform/cef/CefSchemeHandlerFactory.h"

#include <algorithm>
#include <cstring>
#include <string>

// The browser benchmarks' scheme factory: every request is answered at once with one HTML page.
class OnePageFactory : public CefSchemeHandlerFactory {
public:
    explicit OnePageFactory(const std::string& strPage) : m_strPage(strPage) {}

    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                         CefRefPtr<CefRequest>) override
    {
        // The handler keeps its own copy of the page and its own offset, so overlapping requests
        // do not move each other's read position.
        return new PageHandler(m_strPage);
    }

private:
    class PageHandler : public CefResourceHandler {
    public:
        explicit PageHandler(const std::string& strPage) : m_strPage(strPage) {}

        bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override
        {
            callback->Continue();
            return true;
        }
        void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& nLength, CefString&) override
        {
            response->SetMimeType("text/html");
            nLength = static_cast<int64_t>(m_strPage.size());
        }
        bool ReadResponse(void* pOut, int nToRead, int& nRead, CefRefPtr<CefCallback>) override
        {
            // With a 65,536-byte buffer, a 100,000-byte page goes out as 65,536 and then 34,464
            // bytes; a further call would copy 0 and return false.
            nRead = static_cast<int>(
                std::min<std::size_t>(m_strPage.size() - m_nOffset, static_cast<std::size_t>(nToRead)));
            std::memcpy(pOut, m_strPage.data() + m_nOffset, static_cast<std::size_t>(nRead));
            m_nOffset += static_cast<std::size_t>(nRead);
            return nRead > 0;
        }
        void Cancel() override {}

    private:
        std::string m_strPage;
        std::size_t m_nOffset = 0;
    };

    std::string m_strPage;
};
