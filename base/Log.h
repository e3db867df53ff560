#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

// The main program's log: one UTF-8 text file per run ("Kestrune/Log/<executable>.log" in the
// application-data folder), to which any thread appends entries. The previous run's file is kept
// as "<executable>.1.log" (so the log of a run that crashed survives the next start), and a file
// that has reached kLogRotateBytes is moved there too before the next entry. An entry is the local
// time to the millisecond ("2026-12-17 19:51:07.123 ") followed by its parts joined without
// separators; there are no levels. Entries of different threads are serialised whole: none is lost
// or cut into another.
//
// On the disk an entry with the parts "a" and "b" reads <time> 61 62 0D 0D 0A 0D 0D 0A 0D 0A: the
// parts, "\r\n" added by WriteLog, another "\r\n" by AppendLogLine, and the line feed of the text
// file, each line feed stored as "\r\n".

inline constexpr std::uintmax_t kLogRotateBytes = 10u * 1024u * 1024u;

// Appends the time, text and "\r\n" as one entry, creating the log folder when it is missing;
// true when written.
bool AppendLogLine(const std::wstring& text);

// The log folder, or the log file when withFile is true; false when there is no
// application-data folder.
bool GetLogPath(std::wstring& out, bool withFile);

// Moves the log file, when it exists, to "<executable>.1.log" (replacing an older one), so that
// the run that starts now writes a file of its own. Called at start.
bool KeepPreviousLog();

// Records one entry of 2 to 10 parts. Failures are silent.
template <class... Parts>
requires(sizeof...(Parts) >= 2 && sizeof...(Parts) <= 10 &&
         (std::convertible_to<const Parts&, std::wstring_view> && ...)) void WriteLog(const Parts&... parts)
{
    std::wstring entry;
    (entry.append(std::wstring_view(parts)), ...);
    entry += L"\r\n";
    AppendLogLine(entry);
}

// A single part is a trace text that is not recorded.
inline void WriteLog(std::wstring_view) {}
