/*
 * Appends time-stamped entries to a log file named after the executable, in a folder under the
 * application-data path. Before an entry is written, a file that has reached kLogRotateBytes is
 * moved aside, and the write then starts a new one. KeepPreviousLog makes the same move on
 * request, whatever the size.
 */
#include "base/Log.h"

#include "base/FileUtils.h"
#include "base/TextFile.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// Rotation and the entry that follows it happen under one lock, so no entry of another thread
// lands in the file that is being moved away.
std::mutex& LogMutex()
{
    static std::mutex mutex;
    return mutex;
}

// "YYYY-MM-DD hh:mm:ss.mmm " in local time; digits only, whatever the locale.
std::wstring LocalTimeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // Fills a buffer of the caller's own, whereas localtime shares one between threads.
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::filesystem::path PreviousLogPath(const std::filesystem::path& file)
{
    // "tool.log" becomes "tool.1.log" in the same folder.
    return file.parent_path() / (file.stem().string() + ".1.log");
}

void MoveToPrevious(const std::filesystem::path& file)
{
    std::error_code error;
    if (std::filesystem::exists(file, error))
        std::filesystem::rename(file, PreviousLogPath(file), error);
}

} // namespace

bool AppendLogLine(const std::wstring& text)
{
    std::wstring folder;
    std::wstring file;
    if (!GetLogPath(folder, false) || !GetLogPath(file, true))
        return false;
    if (!IsFileExist(folder) && !CreateDirs(folder))
        return false;
    const std::wstring entry = LocalTimeStamp() + text + L"\r\n";
    const std::lock_guard<std::mutex> lock(LogMutex());
    std::error_code error;
    const std::filesystem::path path = WidePath(file);
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A file that does not exist yet sets error and is not rotated. The size is checked before
    // writing, so a file can pass the limit by its last entry.
    if (!error && size >= kLogRotateBytes)
        MoveToPrevious(path);
    return WriteTextFile(true, file, entry);
}

// Gives the folder, or with withFile the file in it; out is left alone when there is no
// application-data path.
bool GetLogPath(std::wstring& out, bool withFile)
{
    std::wstring folder;
    if (!GetAppDataPath(folder))
        return false;
    folder += L"/Kestrune/Log";
    if (!withFile) {
        out = folder;
        return true;
    }
    std::wstring name;
    std::wstring extension;
    GetModuleNameParts(name, extension);
    out = folder + L"/" + name + L".log";
    return true;
}

bool KeepPreviousLog()
{
    std::wstring file;
    if (GetLogPath(file, true)) {
        const std::lock_guard<std::mutex> lock(LogMutex());
        MoveToPrevious(WidePath(file));
    }
    // True even when there was no log to move or the move failed.
    return true;
}
