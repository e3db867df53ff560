// The updater's zip layer on any bytes: every item is described, then the archive is unpacked
// into a fresh folder, and nothing may appear beside that folder.

#include "support/FuzzCheck.h"
#include "support/FuzzFile.h"
#include "support/FuzzFolder.h"
#include "updater/UpdaterUtils.h"
#include "updater/ZipArchive.h"

#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const FuzzFile archive(pData, nSize);
    const std::wstring archivePath = Utf8ToWide(archive.Path());

    if (ArchiveHandle* handle = OpenArchive(archivePath, nullptr)) {
        ArchiveEntry entry;
        if (GetArchiveItem(handle, -1, entry) == ZR_OK) {
            const std::int32_t nItems = entry.index;
            for (std::int32_t i = 0; i < nItems; ++i) {
                GetArchiveItem(handle, i, entry);
            }
        }
        CloseArchive(handle);
    }

    const FuzzFolder base;
    const std::filesystem::path target = base.Path() / "unpacked";
    UnzipToFolder(archivePath, PathToWide(target));
    for (const auto& item : std::filesystem::directory_iterator(base.Path())) {
        FuzzCheck(item.path() == target, "nothing written beside the unpack folder");
    }
    return 0;
}
