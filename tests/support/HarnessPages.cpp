/*
 * Answers the harness's page requests from memory, then from files beside the test program, and
 * otherwise with a 404 page. Create cuts the URL down to its path, Find turns that into a Page,
 * and a StringResource made for that one request hands out the body in pieces. A mutex guards the
 * map shared by Add and Find.
 */
#include "HarnessPages.h"

#include "platform/cef/CefRequest.h"
#include "platform/cef/CefResourceHandler.h"
#include "platform/cef/CefResponse.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Owns its body, so a later Add for the same path does not disturb a response under way.
class StringResource : public CefResourceHandler {
public:
    StringResource(std::string strBody, std::string strMime, int nStatus)
        : m_strBody(std::move(strBody)), m_strMime(std::move(strMime)), m_nStatus(nStatus)
    {
    }

    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override
    {
        // The body is already in memory, so the request can go on at once.
        callback->Continue();
        return true;
    }

    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& nLength, CefString&) override
    {
        response->SetMimeType(m_strMime);
        response->SetStatus(m_nStatus);
        nLength = static_cast<int64_t>(m_strBody.size());
    }

    bool ReadResponse(void* pOut, int nToRead, int& nRead, CefRefPtr<CefCallback>) override
    {
        // The offset never passes the size, so the subtraction cannot wrap. A 10-byte body read 4
        // at a time gives 4, 4, 2, then 0 and false, which ends it.
        nRead = static_cast<int>(
            std::min(m_strBody.size() - m_nOffset, static_cast<std::size_t>(std::max(nToRead, 0))));
        std::memcpy(pOut, m_strBody.data() + m_nOffset, static_cast<std::size_t>(nRead));
        m_nOffset += static_cast<std::size_t>(nRead);
        return nRead > 0;
    }

    void Cancel() override {}

private:
    const std::string m_strBody;
    const std::string m_strMime;
    const int m_nStatus;
    std::size_t m_nOffset = 0;
};

std::string MimeOf(const std::filesystem::path& path)
{
    static const std::map<std::string, std::string> kTypes = {
        {".html", "text/html"},        {".htm", "text/html"}, {".js", "text/javascript"},
        {".css", "text/css"},          {".png", "image/png"}, {".svg", "image/svg+xml"},
        {".json", "application/json"},
    };
    // The match is case-sensitive: ".HTML" gets the default type.
    const auto it = kTypes.find(path.extension().string());
    return it != kTypes.end() ? it->second : "application/octet-stream";
}

} // namespace

void HarnessPages::Add(const std::string& strPath, std::string strBody, std::string strMime)
{
    // The key must be the full path with its leading slash, as Create looks it up; adding it again
    // replaces the page.
    std::lock_guard lock(m_mutex);
    m_pages[strPath] = Page{std::move(strBody), std::move(strMime)};
}

HarnessPages::Page HarnessPages::Find(const std::string& strPath) const
{
    {
        // The lock covers only the map lookup and the copy of the page, not the file reading
        // below.
        std::lock_guard lock(m_mutex);
        if (const auto it = m_pages.find(strPath); it != m_pages.end()) {
            return it->second;
        }
    }
    // Only plain names below the program folder: no way up and out of it.
    const std::filesystem::path relative = std::filesystem::path(strPath).relative_path().lexically_normal();
    // After normalising, any climb left is at the front: "/a/../b.html" becomes "b.html", while
    // "/a/../../b" becomes "../b" and is refused. "/" leaves nothing.
    if (!relative.empty() && *relative.begin() != "..") {
        // Taken from the running program's own path, so the working directory does not matter.
        const std::filesystem::path file =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / relative;
        std::ifstream in(file, std::ios::binary);
        if (in) {
            return Page{std::string(std::istreambuf_iterator<char>(in), {}), MimeOf(file)};
        }
    }
    return Page{"<html><body>not found</body></html>", "text/html", 404};
}

CefRefPtr<CefResourceHandler> HarnessPages::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                   const CefString&, CefRefPtr<CefRequest> request)
{
    std::string strPath = request->GetURL().ToString();
    // kestrune-test://pages/<path>?<query>: the path alone names the page.
    const std::size_t nStart = strPath.find('/', strPath.find("://") + 3);
    // The search starts after "://", so the slash found ends the host; a URL without one asks for
    // "/".
    strPath = nStart == std::string::npos ? "/" : strPath.substr(nStart);
    // "/a/b.html?x=1" becomes "/a/b.html"; without a query or fragment the whole path stays.
    strPath = strPath.substr(0, strPath.find_first_of("?#"));
    Page page = Find(strPath);
    return new StringResource(std::move(page.strBody), std::move(page.strMime), page.nStatus);
}
