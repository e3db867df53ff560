/*
 * Turns the first eight characters of a machine identifier file into a 32-bit number. The path is
 * held in one process-wide object behind a mutex; Read copies it under the lock and opens the file
 * only after letting go, so a path change never waits for the disk.
 */
#include "printing/HostIdentifier.h"

#include <charconv>
#include <fstream>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kDigits = 8;

struct ProcessPath {
    std::mutex mutex;
    std::filesystem::path path = HostIdentifier::kMachineIdPath;
};

ProcessPath& MachineIdPath()
{
    static ProcessPath process;
    return process;
}

} // namespace

std::uint32_t HostIdentifier::Read()
{
    ProcessPath& process = MachineIdPath();
    std::filesystem::path path;
    {
        const std::lock_guard lock(process.mutex);
        path = process.path;
    }
    return ReadFrom(path);
}

std::uint32_t HostIdentifier::ReadFrom(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    char digits[kDigits];
    if (!file.read(digits, kDigits))
        return 0;
    std::uint32_t nId = 0;
    const auto result = std::from_chars(digits, digits + kDigits, nId, 16);
    // The parse stops at the first character that is no hexadecimal digit, so without the end
    // check "12ab-678" would pass as 0x12ab.
    if (result.ec != std::errc() || result.ptr != digits + kDigits)
        return 0;
    return nId;
}

void HostIdentifier::SetPathForTests(const std::filesystem::path& path)
{
    ProcessPath& process = MachineIdPath();
    const std::lock_guard lock(process.mutex);
    process.path = path;
}

void HostIdentifier::ResetForTests()
{
    SetPathForTests(kMachineIdPath);
}
