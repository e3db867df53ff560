/*
 * Appends entries to a log file, which is opened and closed again for each one. The WriteLog
 * overloads build one UTF-8 text and hand it to the single instance. Its mutex guards the path and
 * orders threads, while a file lock orders processes that log to the same file. An entry that
 * cannot be written is dropped silently.
 */
#include "updater/CUpdaterLog.h"

#include "updater/UpdaterUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::filesystem::path DefaultLogFile()
{
    std::wstring folder;
    std::wstring name;
    std::wstring extension;
    if (!GetModuleDir(folder) || !GetModuleName(name, extension))
        return "Varnholt.log";
    return WideToPath(folder) / WideToPath(name + L".log");
}

} // namespace

CUpdaterLog::CUpdaterLog(std::filesystem::path file) : m_file(std::move(file)) {}

CUpdaterLog& CUpdaterLog::Instance()
{
    // Built on the first call; C++ makes this safe when several threads arrive together.
    static CUpdaterLog log(DefaultLogFile());
    return log;
}

void CUpdaterLog::Write(std::string_view entry)
{
    std::string line(entry);
    // Each entry ends its line and is followed by an empty line, as the log has always looked.
    line += "\n\n";

    std::lock_guard lock(m_mutex);
    int fd = ::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The lock keeps an entry in one piece even when WriteAll needs several writes for it.
    if (::flock(fd, LOCK_EX) == 0) {
        WriteAll(fd, line);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}

void CUpdaterLog::SetFile(std::filesystem::path file)
{
    std::lock_guard lock(m_mutex);
    m_file = std::move(file);
}

std::filesystem::path CUpdaterLog::GetFile() const
{
    std::lock_guard lock(m_mutex);
    return m_file;
}

void WriteLog(std::string_view text)
{
    CUpdaterLog::Instance().Write(text);
}

void WriteLog(std::string_view first, std::string_view second)
{
    // Joined first, so that both parts land in one entry.
    std::string entry(first);
    entry += second;
    CUpdaterLog::Instance().Write(entry);
}

void WriteLog(std::wstring_view text)
{
    CUpdaterLog::Instance().Write(WideToUtf8(text));
}
