/*
 * Wraps std::filesystem for callers that hold paths as wide strings, converting to UTF-8 on the
 * way in and back on the way out. File system errors are collected in an error_code instead of
 * being thrown. The application-data folder comes from the environment, while the module folder
 * and name parts come from the path of the running executable. Copying and deleting treat a
 * symbolic link as an entry of its own and do not follow it.
 */
#include "base/FileUtils.h"

#include "base/TextUtils.h"

#include <unistd.h>

#include <cstdlib>
#include <cwctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool ExecutablePath(fs::path& out)
{
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty())
        return false;
    out = WithoutDeletedMark(std::move(exe));
    return true;
}

bool IsWildcard(const fs::path& segment)
{
    return segment == "*" || segment == "*.*";
}

// Copies one file, link or folder as target, replacing what is there unless it is a folder that
// the copy merges into.
bool CopyEntry(const fs::path& source, const fs::path& target)
{
    constexpr auto options =
        fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    if (error || !fs::exists(status))
        return false;
    // fs::copy with copy_symlinks reports an error when the target of a link already exists, so an
    // old link goes first; remove takes the link itself, not what it points to.
    if (fs::is_symlink(status) && fs::is_symlink(fs::symlink_status(target, error)))
        fs::remove(target, error);
    fs::copy(source, target, options, error);
    return !error;
}

} // namespace

fs::path WidePath(const std::wstring& path)
{
    return fs::path(ToUtf8(path));
}

fs::path WithoutDeletedMark(fs::path exe)
{
    // Linux adds this mark to the target of /proc/self/exe once the running file has been
    // unlinked, for example by an update: "/opt/tool (deleted)" becomes "/opt/tool" again.
    constexpr std::string_view kDeleted = " (deleted)";
    std::string text = exe.native();
    if (!text.ends_with(kDeleted))
        return exe;
    text.erase(text.size() - kDeleted.size());
    return text;
}

std::wstring PathText(const fs::path& path)
{
    return FromUtf8(path.native());
}

bool GetAppDataPath(std::wstring& out)
{
    fs::path folder;
    // A relative value counts as unset, so a relative XDG_DATA_HOME falls through to HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && fs::path(data).is_absolute())
        folder = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && fs::path(home).is_absolute())
        folder = fs::path(home) / ".local" / "share";
    else
        return false;
    // Callers append "/..." to the result, so it must not end in a slash: "/data//x/" becomes
    // "/data/x", while the root "/" stays.
    std::string text = folder.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    out = FromUtf8(text);
    return true;
}

bool GetAppDataPath(std::string& out)
{
    std::wstring folder;
    if (!GetAppDataPath(folder))
        return false;
    out = ToUtf8(folder);
    return true;
}

bool GetModuleFolder(std::wstring& out)
{
    fs::path exe;
    if (!ExecutablePath(exe))
        return false;
    out = PathText(exe.parent_path());
    return true;
}

std::wstring GetAppDirPath()
{
    std::wstring folder;
    if (!GetModuleFolder(folder))
        return {};
    return folder + L"/";
}

// Leaves both outputs as they were when the executable cannot be found. The extension keeps its
// dot, unlike the one from SplitFileName: "tool.bin" gives "tool" and ".bin".
void GetModuleNameParts(std::wstring& name, std::wstring& extension)
{
    fs::path exe;
    if (!ExecutablePath(exe))
        return;
    name = PathText(exe.filename().stem());
    extension = PathText(exe.filename().extension());
}

bool SplitFileName(const std::wstring& path, std::wstring& name, std::wstring& extension)
{
    const std::size_t slash = path.find_last_of(L'/');
    // Only the last segment is searched for a dot, so one in a folder name does not count:
    // "/a.b/part.stl" gives "part" and "stl", "/a.b/part" gives "part" and an empty extension.
    const std::wstring segment = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = segment.find_last_of(L'.');
    if (dot == std::wstring::npos) {
        name = segment;
        extension.clear();
    } else {
        name = segment.substr(0, dot);
        extension = segment.substr(dot + 1);
    }
    return true;
}

std::wstring GetShortPath(const std::wstring& path)
{
    return IsFileExist(path) ? path : std::wstring{};
}

bool IsFileExist(const std::wstring& path)
{
    // access follows links, so a link to nothing counts as missing; a folder counts as existing.
    return !path.empty() && ::access(WidePath(path).c_str(), F_OK) == 0;
}

bool IsModelFile(const std::wstring& path)
{
    std::wstring name;
    std::wstring extension;
    SplitFileName(path, name, extension);
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return extension == L"STL" || extension == L"QV3";
}

bool CreateDirs(const std::wstring& path)
{
    return CreateDirs(ToUtf8(path));
}

bool CreateDirs(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code error;
    fs::create_directories(path, error);
    // The answer is whether the folder is there now, so one that existed before is a success too.
    return fs::is_directory(path, error);
}

bool DeleteFileOrFolder(const std::wstring& path)
{
    if (path.empty())
        return false;
    const fs::path target = WidePath(path);
    std::error_code error;
    // Looks at the entry itself, so a link whose target is gone can still be deleted.
    if (!fs::exists(fs::symlink_status(target, error)))
        return false;
    fs::remove_all(target, error);
    return !error;
}

bool CopyFileOrFolder(const std::wstring& source, const std::wstring& target)
{
    if (source.empty() || target.empty())
        return false;
    const fs::path from = WidePath(source);
    const fs::path to = WidePath(target);
    std::error_code error;
    if (IsWildcard(from.filename())) {
        const fs::path folder = from.parent_path();
        if (!fs::is_directory(fs::symlink_status(folder, error)) || !CreateDirs(to.native()))
            return false;
        bool copied = true;
        for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
             it.increment(error))
            copied = CopyEntry(it->path(), to / it->path().filename()) && copied;
        return copied && !error;
    }
    // An existing folder receives the source under its own name: copying "a/x" to "b" makes "b/x".
    // A source ending in a slash has no file name and is merged into the target directly.
    if (fs::is_directory(fs::symlink_status(to, error)) && from.has_filename())
        return CopyEntry(from, to / from.filename());
    return CopyEntry(from, to);
}
