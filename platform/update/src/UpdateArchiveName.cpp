#include "platform/update/UpdateArchiveName.h"

#include <string_view>

namespace {

// The path of a URL: what follows the host of "scheme://host" (empty when nothing does), or the
// whole text when it has no scheme; without the query and the fragment.
std::wstring_view UrlPath(std::wstring_view url)
{
    url = url.substr(0, url.find_first_of(L"?#"));
    const std::size_t scheme = url.find(L"://");
    if (scheme == std::wstring_view::npos)
        return url;
    const std::size_t path = url.find(L'/', scheme + 3);
    return path == std::wstring_view::npos ? std::wstring_view() : url.substr(path);
}

} // namespace

bool SplitUrlFileName(const std::wstring& url, std::wstring& name, std::wstring& extension, bool isUrl)
{
    const std::wstring_view path = isUrl ? UrlPath(url) : std::wstring_view(url);
    const std::size_t slash = path.find_last_of(isUrl ? L"/" : L"/\\");
    const std::wstring_view segment = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
    if (segment.empty() || segment == L"." || segment == L".." ||
        segment.find(L'\0') != std::wstring_view::npos)
        return false;
    const std::size_t dot = segment.rfind(L'.');
    if (dot == std::wstring_view::npos) {
        name = segment;
        extension.clear();
    } else {
        name = segment.substr(0, dot);
        extension = segment.substr(dot + 1);
    }
    return true;
}

bool UpdateArchiveName(const std::wstring& url, std::wstring& fileName)
{
    std::wstring name;
    std::wstring extension;
    if (!SplitUrlFileName(url, name, extension, true))
        return false;
    fileName = name + L"." + extension;
    return true;
}
