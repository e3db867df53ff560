// The updater's two readers of outside text: the update service's answer and the settings file
// that names the service. The whole input is read as both.

#include "support/FuzzFolder.h"
#include "updater/CUpdater.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Stands for the application-data folder, with the program's own folder in it.
const std::filesystem::path& AppDataFolder()
{
    static const FuzzFolder folder;
    static const bool bMade = std::filesystem::create_directories(folder.Path() / "Kestrune");
    (void)bMade;
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string bytes(reinterpret_cast<const char*>(pData), nSize);

    CUpdater updater;
    std::wstring error;
    updater.ParseUpdateInfo(bytes, error);

    std::ofstream(AppDataFolder() / "Kestrune" / "printerconfig", std::ios::binary | std::ios::trunc)
        << bytes;
    CUpdater::ReadServiceURL(AppDataFolder());
    return 0;
}
