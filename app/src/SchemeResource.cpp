/*
 * Serves page files under the program folder to CEF, deciphered in memory. ProcessRequest has
 * Answer turn the URL into a complete body and type, and stores both in the object;
 * GetResponseHeaders and ReadResponse then work from those members alone. Answer tells three
 * outcomes apart: a file to serve, a plain "not found" text, and a refusal that cancels the
 * request.
 */
#include "app/SchemeResource.h"

#include "app/PageFiles.h"
#include "base/FileUtils.h"
#include "base/Log.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace scheme_Interface {

namespace {

// Characters that Windows refuses in file names (the backslash separates folders there), so that
// a URL names the same file, or none, on every platform.
bool HasRefusedCharacter(std::wstring_view path)
{
    return std::any_of(path.begin(), path.end(), [](wchar_t c) {
        return c < 0x20 || std::wstring_view(L"<>:\"|?*\\").find(c) != std::wstring_view::npos;
    });
}

// path lies inside root (or is root itself when that is allowed); both canonical.
bool LiesInside(const fs::path& path, const fs::path& root, bool allowRoot)
{
    // The paths are compared component by component, so "pages2" does not count as lying inside
    // "pages", as a plain text prefix would.
    const auto [inRoot, inPath] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return inRoot == root.end() && (allowRoot || inPath != path.end());
}

SchemeAnswer Refuse(const std::wstring& path)
{
    WriteLog(L"LoadScheme2 Error ShortPath: ", path);
    return {};
}

} // namespace

SchemeAnswer SchemeResource::Answer(const std::wstring& url, const std::wstring& programFolder,
                                    const std::string& key)
{
    // The prefix is cut off by its length, without being compared; a URL no longer than the prefix
    // gives an empty path.
    const std::wstring relative =
        url.size() > kUrlPrefix.size() ? url.substr(kUrlPrefix.size()) : std::wstring();
    const std::wstring path = programFolder + L"/" + relative;
    if (HasRefusedCharacter(relative))
        return Refuse(path);

    std::error_code error;
    const fs::path root = fs::canonical(WidePath(programFolder + L"/" + std::wstring(kPageFolder)), error);
    if (error)
        return Refuse(path);

    const fs::path file = WidePath(path);
    // symlink_status does not follow a final link, so a dangling link is not taken for a missing
    // file and fails at canonical below. not_found is tested before error, because error may be
    // set for a missing file too.
    const fs::file_status status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found) {
        // Only a missing file in an existing folder of the page folder is a plain "not found".
        const fs::path parent = fs::canonical(file.parent_path(), error);
        if (error || !fs::is_directory(parent) || !LiesInside(parent, root, true))
            return Refuse(path);
        return {true, "text/html", std::string(kMissingFileText)};
    }
    if (error)
        return Refuse(path);

    // Links and ".." are resolved before the folder check, and the file opened is the resolved
    // one. The size limit keeps the body within the 32-bit steps that ReadResponse adds to its
    // offset.
    const fs::path target = fs::canonical(file, error);
    std::string body;
    if (error || !LiesInside(target, root, false) || !DecryptResourceFile(PathText(target), body, key) ||
        body.size() > std::numeric_limits<std::uint32_t>::max())
        return Refuse(path);
    return {true, GetMimeType(path), std::move(body)};
}

bool SchemeResource::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback)
{
    const std::wstring url = request->GetURL().ToWString();
    std::wstring programFolder;
    if (!GetModuleFolder(programFolder)) {
        WriteLog(L"LoadScheme2 Error ShortPath: ", url);
        return false;
    }
    SchemeAnswer answer = Answer(url, programFolder, GetPageKey());
    if (!answer.bServe)
        return false;
    m_strBody = std::move(answer.strBody);
    m_strMimeType = std::move(answer.strMimeType);
    // The body and type must be stored before this call, as CEF may ask for the headers right
    // after it.
    callback->Continue();
    return true;
}

void SchemeResource::GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& nResponseLength, CefString&)
{
    response->SetMimeType(m_strMimeType);
    // The "not found" text goes out with status 200 as well.
    response->SetStatus(200);
    nResponseLength = static_cast<int64_t>(m_strBody.size());
}

// Hands out the body in pieces: 10 bytes read 4 at a time come as 4, 4 and 2. The next call
// returns false with nBytesRead 0, which ends the response.
bool SchemeResource::ReadResponse(void* pDataOut, int nBytesToRead, int& nBytesRead, CefRefPtr<CefCallback>)
{
    nBytesRead = 0;
    if (m_nOffset >= m_strBody.size() || nBytesToRead <= 0)
        return false;
    const std::size_t count = std::min(m_strBody.size() - m_nOffset, static_cast<std::size_t>(nBytesToRead));
    std::memcpy(pDataOut, m_strBody.data() + m_nOffset, count);
    m_nOffset += static_cast<std::uint32_t>(count);
    nBytesRead = static_cast<int>(count);
    return true;
}

} // namespace scheme_Interface
