// The main program's reading of the update service's answer on any bytes, as the update launcher
// reads it: the members "Status", "version", "MD5" and "URL" of a JSON object, found without
// regard to case, and the archive's file name taken from the URL, which always names a file
// directly inside the download folder.

#include "base/NetUtils.h"
#include "base/TextUtils.h"
#include "platform/update/UpdateArchiveName.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::wstring answer = FromUtf8(std::string(reinterpret_cast<const char*>(pData), nSize));
    for (const wchar_t* szName : {L"Status", L"version", L"MD5"}) {
        std::wstring value;
        GetJsonString(value, answer, szName);
    }
    std::wstring url;
    if (!GetJsonString(url, answer, L"URL"))
        return 0;
    std::wstring name;
    if (UpdateArchiveName(url, name)) {
        FuzzCheck(name.find(L'/') == std::wstring::npos && name.find(L'\0') == std::wstring::npos,
                  "the archive's name is one plain name");
        FuzzCheck(name != L"." && name != L"..", "the archive's name is no folder");
    }
    return 0;
}
