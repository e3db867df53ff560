// The usage statistics' record file on any bytes: the file is read at shutdown and rewritten
// with its records, at most the allowed number, each one line ending in CR CR LF; reading and
// saving the rewritten file again leaves it as it is.

#include "base/ConfigStore.h"
#include "base/ServiceRecordLists.h"
#include "support/FuzzCheck.h"
#include "support/FuzzFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The record file, in an application-data folder of the run's own.
const std::filesystem::path& RecordFile()
{
    static const FuzzFolder folder;
    static const std::filesystem::path path = [] {
        setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        std::wstring record;
        FuzzCheck(GetRecordFilePath(record), "the record file has a path");
        const std::filesystem::path file(record);
        std::filesystem::create_directories(file.parent_path());
        return file;
    }();
    return path;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void SaveRecords()
{
    ServiceRecordLists lists;
    lists.SaveServiceRecords();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::filesystem::path& file = RecordFile();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    SaveRecords();
    if (!std::filesystem::exists(file))
        return 0;
    const std::string saved = ReadAll(file);
    std::size_t nLines = 0;
    for (std::size_t nStart = 0; nStart < saved.size(); ++nLines) {
        const std::size_t nEnd = saved.find("\r\r\n", nStart);
        FuzzCheck(nEnd != std::string::npos && nEnd > nStart, "every record is a line of its own");
        FuzzCheck(saved.find('\n', nStart) == nEnd + 2, "no record holds a line end");
        nStart = nEnd + 3;
    }
    FuzzCheck(nLines <= ServiceRecordLists::kMaxFileRecords, "the file keeps at most the allowed records");
    SaveRecords();
    FuzzCheck(ReadAll(file) == saved, "a rewritten record file reads and saves as it is");
    return 0;
}
