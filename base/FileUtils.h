#pragma once

#include <filesystem>
#include <string>

// Where the program's files live, and the file and folder operations of the main program.
// Paths are wide texts (UTF-32 on Linux), UTF-8 on the file system; no path is cut to a length.
// All functions are stateless and may be called from any thread.

// A wide path as the file system takes it, and back.
std::filesystem::path WidePath(const std::wstring& path);
std::wstring PathText(const std::filesystem::path& path);

// The user's data folder without a trailing "/": $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share (callers add "Kestrune"). False, out unchanged, when neither is known.
bool GetAppDataPath(std::wstring& out);
bool GetAppDataPath(std::string& out);

// The folder of the running executable without a trailing "/"; false, out unchanged, when the
// executable cannot be found.
bool GetModuleFolder(std::wstring& out);
// The same folder followed by "/"; empty when it cannot be found.
std::wstring GetAppDirPath();
// The executable's file name without its extension, and the extension with its dot (empty when
// the name has none, as is usual on Linux).
void GetModuleNameParts(std::wstring& name, std::wstring& extension);
// The path a /proc/<pid>/exe link names: an executable replaced or removed while it runs reads
// "<path> (deleted)", which names no file; the mark is dropped.
std::filesystem::path WithoutDeletedMark(std::filesystem::path exe);

// Splits the last segment of path at its last dot: name gets what lies before it, extension what
// follows it (empty when there is no dot; "x.tar.gz" gives "x.tar" and "gz"). Always true.
bool SplitFileName(const std::wstring& path, std::wstring& name, std::wstring& extension);

// Linux has no short path form: the path itself when it exists, else the empty text.
std::wstring GetShortPath(const std::wstring& path);

// The path exists (file or folder; a link counts when its target exists).
bool IsFileExist(const std::wstring& path);

// The extension of path, upper-cased, is exactly "STL" or "QV3".
bool IsModelFile(const std::wstring& path);

// Creates the folder and every missing parent; true when the folder exists at the end (also for
// a path ending in "/"). An empty path, or one that names a file, gives false.
bool CreateDirs(const std::wstring& path);
bool CreateDirs(const std::string& path);

// Deletes a file, a link (never what it points to) or a folder with everything inside it;
// links inside a folder are removed, never followed. False when nothing is there or something
// could not be removed.
bool DeleteFileOrFolder(const std::wstring& path);

// Copies a file or a folder with everything inside it, replacing files of the same name. Into
// an existing folder target the source is copied under its own name; otherwise it is copied as
// target. A source whose last segment is "*" or "*.*" stands for the contents of its folder, which
// are copied into target (created when missing). Links are copied as links, never followed.
bool CopyFileOrFolder(const std::wstring& source, const std::wstring& target);
