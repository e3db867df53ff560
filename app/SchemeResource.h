#pragma once

#include "platform/cef/CefResourceHandler.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace scheme_Interface {

// What the page-file scheme answers for one URL: the body and MIME type to serve with status
// 200, or a cancelled request.
struct SchemeAnswer {
    bool bServe = false;
    std::string strMimeType;
    std::string strBody;
};

// Serves one request of "kestrune://crypte/": the enciphered page file that the rest of the URL
// names under the program folder, deciphered whole into memory.
class SchemeResource : public CefResourceHandler {
public:
    // The characters of a URL that precede the file's path relative to the program folder.
    static constexpr std::wstring_view kUrlPrefix = L"kestrune://crypte/";
    // The folder of the program folder that holds the page files; nothing outside it is served.
    static constexpr std::wstring_view kPageFolder = L"scheme2";
    // The body of a missing file.
    static constexpr std::string_view kMissingFileText = "error SchemeResource url";

    // The answer to url, whose first 18 characters are dropped and whose rest is taken as it
    // stands (no percent escape is decoded; a query or fragment stays part of the name) as a path
    // relative to programFolder, its page files enciphered under key:
    // - a file inside the page folder is served deciphered, with the MIME type of its extension;
    // - a missing file in an existing folder inside the page folder is served as "text/html" with
    //   the text kMissingFileText;
    // - everything else is cancelled with the log entry "LoadScheme2 Error ShortPath: " and the
    //   path: a missing folder, a path that leaves the page folder (through "..", a link or by
    //   naming the program folder), a folder, a name with a character Windows refuses in names
    //   (<>:"|?*\ and control characters), a file that does not read or is not a whole number of
    //   16-byte blocks.
    static SchemeAnswer Answer(const std::wstring& url, const std::wstring& programFolder,
                               const std::string& key);

    // Answers the request at once from the program folder and the key of the settings.
    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& nResponseLength,
                            CefString& redirectUrl) override;
    bool ReadResponse(void* pDataOut, int nBytesToRead, int& nBytesRead,
                      CefRefPtr<CefCallback> callback) override;
    bool CanGetCookie() override { return true; }
    bool CanSetCookie() override { return true; }
    // Nothing to stop: the whole answer was made in ProcessRequest.
    void Cancel() override {}

private:
    std::string m_strBody;
    std::string m_strMimeType;
    // Bytes of the body already handed to the browser.
    std::uint32_t m_nOffset = 0;
};

} // namespace scheme_Interface
