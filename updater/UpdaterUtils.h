#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// File, folder, process and text helpers of the updater.
//
// Paths are wide texts (UTF-32 on Linux) as the updater keeps them; they are converted to UTF-8
// for the file system. No helper limits the length of a path.

// UTF-8 to wide text. Invalid byte sequences become U+FFFD instead of ending the text.
std::wstring Utf8ToWide(std::string_view text);
// Wide text to UTF-8. Code points that UTF-8 cannot carry (surrogates, values past U+10FFFF)
// become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// A wide path as the file system takes it, and back.
std::filesystem::path WideToPath(std::wstring_view path);
std::wstring PathToWide(const std::filesystem::path& path);

// Writes all of data to fd, going on after short writes and interrupted calls; false on any
// other write error.
bool WriteAll(int fd, std::string_view data);

// True when path names an existing file or folder (a dangling link does not count).
bool IsFileExist(const std::wstring& path);

// True when the MD5 digest of the file equals expected, a hexadecimal text compared without
// regard to case. A missing or unreadable file gives false.
bool Check_MD5(const std::wstring& expected, const std::wstring& path);

// Copies the contents of the folder source into the folder target (created when missing),
// replacing files of the same name. source may end in "/*.*" or "/*", which both mean "the
// contents of". Links are copied as links, never followed.
bool CopyDir(const std::wstring& source, const std::wstring& target);

// Deletes everything inside the folder named by pattern (a folder, optionally followed by "/*.*"
// or "/*"); the folder itself stays. Links inside are removed, never followed. Refuses an empty
// path and the root folder. A failure is logged as "DeleteDir ERROR: " and the error number.
bool DeleteDir(const std::wstring& pattern);

// Creates the folder with all its missing parents; true when it exists afterwards.
bool CreateDirs(const std::wstring& folder);

// Removes the updater's own executable file when it is the copy in the folder "Kestrune/Update"
// of the application-data folder (any other file, such as the installed updater, is kept), and
// ends the process with code 0. Returns false only when the copy could not be removed; the caller
// then ends the process itself.
bool SelfDelete();

// Starts the program at path with the given arguments, each passed as one argument as it stands
// (no shell, no word splitting), with the program's own folder as working folder, in a session of
// its own so that it outlives the updater. Not waited for: the caller may reap the returned
// process id with waitpid. Returns -1 when the program could not be started.
pid_t RunProgram(const std::wstring& path, const std::vector<std::wstring>& arguments = {});

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
// False when neither is known.
bool GetAppDataPath(std::wstring& folder);

// Name of the running executable without its extension, and its extension (without the dot,
// empty when it has none).
bool GetModuleName(std::wstring& name, std::wstring& extension);
// Folder of the running executable without a final "/", or the executable's full path when
// fullPath is true.
bool GetModuleDir(std::wstring& folder, bool fullPath = false);

// The updater's texts for the user in the user's language: Chinese when the message language
// ($LANGUAGE, $LC_ALL, $LC_MESSAGES or $LANG, the first one set) begins with "zh", English
// otherwise. A key that is not in the table gives an empty text.
std::wstring TranslateText(const std::wstring& key);
