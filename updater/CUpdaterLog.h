#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// The updater's log: one UTF-8 text file, appended to and never truncated, by default beside the
// executable and named after it with the extension ".log" ("Varnholt.log").
//
// Every entry opens the file, appends the entry followed by an empty line, and closes it again,
// under an exclusive lock, so entries of different threads and processes never interleave.
// A file that cannot be opened drops the entry: logging never stops an update.
class CUpdaterLog {
public:
    explicit CUpdaterLog(std::filesystem::path file);
    CUpdaterLog(const CUpdaterLog&) = delete;
    CUpdaterLog& operator=(const CUpdaterLog&) = delete;

    // The process's log, made on first use beside the executable.
    static CUpdaterLog& Instance();

    void Write(std::string_view entry);

    // Sends later entries to another file (tests, or an updater whose folder is read-only).
    void SetFile(std::filesystem::path file);
    std::filesystem::path GetFile() const;

private:
    mutable std::mutex m_mutex;
    std::filesystem::path m_file;
};

// One log entry of one text.
void WriteLog(std::string_view text);
// One log entry of two texts joined without a separator.
void WriteLog(std::string_view first, std::string_view second);
// One log entry of a wide text, stored as UTF-8.
void WriteLog(std::wstring_view text);
