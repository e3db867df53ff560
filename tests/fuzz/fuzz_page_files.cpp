// The page files on any bytes: the input deciphered as a page file (read from a file and in
// memory), as content that must come back through padding, enciphering, deciphering and
// trimming, and as the path of a page-file URL, which must never serve a file outside the page
// folder.

#include "app/PageFiles.h"
#include "app/SchemeResource.h"
#include "base/TextUtils.h"
#include "support/FuzzCheck.h"
#include "support/FuzzFile.h"
#include "support/FuzzFolder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string kKey(kDefaultPageKey);
// The content of the enciphered files beside the page folder, which no URL may serve.
const std::string kOutsideText = "outside the page folder";

void WritePage(const std::filesystem::path& path, const std::string& content)
{
    std::string data = PadPageContent(content);
    EncipherPageBlocks(data, kKey);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// A program folder: pages in scheme2/ (one in a subfolder) and enciphered files beside it.
const std::filesystem::path& ProgramFolder()
{
    static const FuzzFolder folder;
    static const bool bMade = [] {
        WritePage(folder.Path() / "scheme2" / "index.html", "<p>page</p>");
        WritePage(folder.Path() / "scheme2" / "js" / "main.js", "main();");
        WritePage(folder.Path() / "secret.html", kOutsideText);
        WritePage(folder.Path() / "other" / "secret.js", kOutsideText);
        std::filesystem::create_directory_symlink(folder.Path() / "other",
                                                  folder.Path() / "scheme2" / "link");
        return true;
    }();
    (void)bMade;
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string bytes(reinterpret_cast<const char*>(pData), nSize);

    const FuzzFile file(pData, nSize);
    std::string fromFile;
    const bool bRead = DecryptResourceFile(FromUtf8(file.Path()), fromFile, kKey);
    FuzzCheck(bRead == (nSize % kPageBlockBytes == 0), "a page file reads when it is whole blocks");
    std::string inMemory = bytes;
    if (DecipherPageBlocks(inMemory, kKey)) {
        TrimPageFill(inMemory);
        FuzzCheck(inMemory == fromFile, "a page file deciphers alike from a file and in memory");
    }

    std::string stored = PadPageContent(bytes);
    FuzzCheck(stored.size() % kPageBlockBytes == 0, "padded content is whole blocks");
    FuzzCheck(EncipherPageBlocks(stored, kKey) && DecipherPageBlocks(stored, kKey),
              "padded content enciphers");
    TrimPageFill(stored);
    FuzzCheck(stored == bytes, "content comes back through a page file");

    const std::wstring url = std::wstring(scheme_Interface::SchemeResource::kUrlPrefix) + FromUtf8(bytes);
    const scheme_Interface::SchemeAnswer answer =
        scheme_Interface::SchemeResource::Answer(url, FromUtf8(ProgramFolder().string()), kKey);
    FuzzCheck(!answer.bServe || answer.strBody != kOutsideText, "no file outside the page folder is served");
    return 0;
}
