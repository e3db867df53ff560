/*
 * Answers resource requests from pages held in memory. Create reduces the request's URL to its
 * path, looks up the page and hands a copy of it to a new StringResource, which then goes through
 * ProcessRequest, the headers and repeated reads. The mutex of the factory guards the pages, the
 * URL list and the cancel count, so a test may add pages and read counts while requests run on
 * another thread.
 */
#include "StringSchemeFactory.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

// One request answered from a page of the factory.
class StringResource : public CefResourceHandler {
public:
    // The reference keeps the factory alive for Cancel, which writes to it. The page is a copy of
    // its own, so a later Add for the same path does not change a response already under way.
    StringResource(CefRefPtr<StringSchemeFactory> factory, StringSchemeFactory::Page page)
        : m_factory(std::move(factory)), m_page(std::move(page))
    {
    }

    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override
    {
        switch (m_page.mode) {
        case StringSchemeFactory::Mode::Immediate:
            callback->Continue();
            return true;
        case StringSchemeFactory::Mode::LateFromThread:
            // The lambda copies callback, which keeps it alive after ProcessRequest has returned.
            // The thread is detached, so nothing waits for it.
            std::thread([callback] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                callback->Continue();
            }).detach();
            return true;
        case StringSchemeFactory::Mode::Refuse:
            return false;
        case StringSchemeFactory::Mode::Never:
            return true;
        }
        return false;
    }

    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& nLength, CefString&) override
    {
        response->SetMimeType(m_page.strMime);
        response->SetStatus(200);
        nLength = static_cast<int64_t>(m_page.strBody.size());
    }

    // Hands out at most 7 bytes a call, so bodies take several reads.
    bool ReadResponse(void* pOut, int nToRead, int& nRead, CefRefPtr<CefCallback>) override
    {
        const std::size_t nLeft = m_page.strBody.size() - m_nOffset;
        // False with zero bytes marks the end of the body; an empty body gets here on the first
        // read.
        if (nLeft == 0) {
            nRead = 0;
            return false;
        }
        // The smallest of what is left, what the caller has room for, and 7. A body of 20 bytes
        // read with a large buffer comes out as 7, 7 and 6 bytes, and the fourth call ends it.
        nRead = static_cast<int>(std::min<std::size_t>({nLeft, static_cast<std::size_t>(nToRead), 7}));
        std::memcpy(pOut, m_page.strBody.data() + m_nOffset, static_cast<std::size_t>(nRead));
        m_nOffset += static_cast<std::size_t>(nRead);
        return true;
    }

    void Cancel() override
    {
        std::lock_guard lock(m_factory->m_mutex);
        ++m_factory->m_nCancels;
    }

private:
    CefRefPtr<StringSchemeFactory> m_factory;
    StringSchemeFactory::Page m_page;
    std::size_t m_nOffset = 0;
};

void StringSchemeFactory::Add(const std::string& strPath, Page page)
{
    std::lock_guard lock(m_mutex);
    m_pages[strPath] = std::move(page);
}

std::vector<std::string> StringSchemeFactory::Urls() const
{
    std::lock_guard lock(m_mutex);
    return m_urls;
}

int StringSchemeFactory::CancelCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nCancels;
}

CefRefPtr<CefResourceHandler> StringSchemeFactory::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                          const CefString&, CefRefPtr<CefRequest> request)
{
    const std::string strUrl = request->GetURL().ToString();
    std::string strPath;
    // Only the path counts for the lookup, so "/index.html?x=1" finds "/index.html". A URL that
    // cannot be parsed leaves strPath empty. The path belongs to pUri and must be copied before
    // the unref.
    if (GUri* pUri = g_uri_parse(strUrl.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        strPath = g_uri_get_path(pUri);
        g_uri_unref(pUri);
    }
    std::lock_guard lock(m_mutex);
    // Noted before the lookup, so that Urls also shows requests for which there is no page.
    m_urls.push_back(strUrl);
    auto it = m_pages.find(strPath);
    if (it == m_pages.end()) {
        return nullptr;
    }
    return new StringResource(this, it->second);
}
