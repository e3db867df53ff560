/*
 * Offers an archive reader through handles and builds the unpacking of a whole archive on top.
 * OpenArchive allocates a reader and a handle, items are then read or extracted by index, and
 * CloseArchive frees both. These calls also store their result per thread, which is how a caller
 * learns why OpenArchive returned null.
 */
#include "updater/ZipArchive.h"

#include "ArchiveReader.h"
#include "updater/UpdaterUtils.h"

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

thread_local std::uint32_t g_lastCode = ZR_OK;

std::uint32_t Record(std::uint32_t code)
{
    g_lastCode = code;
    return code;
}

bool IsReadOnlyFile(const fs::path& path)
{
    // lstat looks at the entry itself, so a link to a read-only file does not count.
    struct stat existing {};
    return ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
           (existing.st_mode & S_IWUSR) == 0;
}

// path lies inside folder (both canonical as far as they exist): no link on the way leads out.
bool IsInside(const fs::path& path, const fs::path& folder)
{
    std::error_code error;
    // The existing part is resolved and the rest normalised, so a file not yet extracted can be
    // checked too.
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        return false;
    // Compares whole path components: for /a/b, /a/b/c lies inside and /a/bc does not.
    auto [folderEnd, pathEnd] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
    return folderEnd == folder.end();
}

} // namespace

ArchiveHandle* OpenArchive(const std::wstring& name, const char* password)
{
    auto* reader = new ArchiveReader(password);
    std::uint32_t code = reader->Open(WideToPath(name));
    Record(code);
    if (code != ZR_OK) {
        delete reader;
        return nullptr;
    }
    return new ArchiveHandle{kArchiveRead, reader};
}

std::uint32_t GetArchiveItem(ArchiveHandle* handle, std::int32_t index, ArchiveEntry& entry)
{
    // Cleared before the checks, so a refused call leaves no values from an earlier item.
    entry = ArchiveEntry{};
    if (handle == nullptr)
        return Record(ZR_ARGS);
    if (handle->kind != kArchiveRead)
        return Record(ZR_ZMODE);
    return Record(handle->reader->GetItem(index, entry));
}

std::uint32_t ExtractArchiveItem(ArchiveHandle* handle, std::int32_t index, const std::wstring& target)
{
    if (handle == nullptr)
        return Record(ZR_ARGS);
    if (handle->kind != kArchiveRead)
        return Record(ZR_ZMODE);
    return Record(handle->reader->Extract(index, WideToPath(target)));
}

std::uint32_t CloseArchive(ArchiveHandle* handle)
{
    if (handle == nullptr)
        return Record(ZR_ARGS);
    if (handle->kind != kArchiveRead)
        return Record(ZR_ZMODE);
    // The handle owns its reader, and neither may be used afterwards. A handle refused above is
    // not freed.
    delete handle->reader;
    delete handle;
    return Record(ZR_OK);
}

bool IsReadHandle(const ArchiveHandle* handle)
{
    return handle != nullptr && handle->kind == kArchiveRead;
}

std::uint32_t UnzipToFolder(const std::wstring& archive, const std::wstring& folder)
{
    std::error_code error;
    fs::path base = folder.empty() ? fs::current_path(error) : WideToPath(folder);
    fs::create_directories(base, error);
    // IsInside needs the canonical base, and canonical needs an existing folder, so the folder is
    // created first.
    base = fs::canonical(base, error);
    if (error)
        return Record(ZR_NOFILE);

    ArchiveHandle* handle = OpenArchive(archive, nullptr);
    if (handle == nullptr)
        return GetLastArchiveCode();
    ArchiveEntry entry;
    // Index -1 yields the item count in entry.index; it is copied because the loop reuses entry.
    std::uint32_t code = GetArchiveItem(handle, -1, entry);
    std::int32_t count = entry.index;
    for (std::int32_t i = 0; code == ZR_OK && i < count; ++i) {
        code = GetArchiveItem(handle, i, entry);
        if (code != ZR_OK)
            break;
        // An absolute entry name replaces base in this join and ".." steps can climb out of it.
        // Either ends the run with ZR_REFUSED, leaving earlier items in place.
        fs::path target = base / WideToPath(entry.name);
        if (!IsInside(target, base)) {
            code = ZR_REFUSED;
            break;
        }
        // Read before the extraction, while the mode is still that of the file already there.
        bool keptReadOnly = IsReadOnlyFile(target);
        code = ExtractArchiveItem(handle, i, PathToWide(target));
        // A read-only file already in place is left as it is and does not stop the run.
        if (code == ZR_NOFILE && keptReadOnly)
            code = ZR_OK;
    }
    // CloseArchive records ZR_OK, so the run's own code must be recorded after it.
    CloseArchive(handle);
    return Record(code);
}

bool EnsureFolders(const std::wstring& root, const std::wstring& folder)
{
    fs::path path = root.empty() ? WideToPath(folder) : WideToPath(root) / WideToPath(folder);
    std::error_code error;
    fs::create_directories(path, error);
    // Success means that the folder exists now, whether or not this call made it.
    return fs::is_directory(path, error);
}

std::uint32_t GetLastArchiveCode()
{
    return g_lastCode;
}
