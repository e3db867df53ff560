#pragma once

#include <cstdint>
#include <string>

// The updater's ZIP archive layer over minizip: open an archive, describe its items, extract one
// item to a file, close it; UnzipToFolder unpacks a whole archive into a folder.
//
// Results are numeric codes (ZR_OK = 0 is success); every call also records its code as the
// layer's last code of the calling thread (GetLastArchiveCode). Texts are wide (paths as the
// updater keeps them); item names are read as UTF-8.
//
// Nothing is ever written outside the folder an archive is unpacked into: items whose stored
// name is absolute, begins with a drive letter or has a ".." component, and link or device items,
// are refused with ZR_REFUSED.

constexpr std::uint32_t ZR_OK = 0;
// The archive file failed to open or is not a ZIP archive, or a target file failed to be created.
constexpr std::uint32_t ZR_NOFILE = 0x200;
// Writing a target file failed.
constexpr std::uint32_t ZR_WRITE = 0x400;
// An item's local header and extra field could not be located.
constexpr std::uint32_t ZR_CORRUPT = 0x700;
// An item's extra field was read incompletely.
constexpr std::uint32_t ZR_READ = 0x800;
// The item is enciphered and no password was given, or the password is wrong.
constexpr std::uint32_t ZR_PASSWORD = 0x1000;
// Bad argument: null handle, index out of range.
constexpr std::uint32_t ZR_ARGS = 0x10000;
// The handle is not one of a reader.
constexpr std::uint32_t ZR_ZMODE = 0x80000;
// The item would land outside its target folder, or it is a link or a device.
constexpr std::uint32_t ZR_REFUSED = 0x3000000;
// Inflating the data failed, the data ended early, or its CRC does not match.
constexpr std::uint32_t ZR_FLATE = 0x5000000;

// A point in time as Windows counts it: 100-nanosecond steps since 1601-01-01 UTC.
using ArchiveFileTime = std::uint64_t;

// Windows file attributes of an item.
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrSystem = 0x04;
constexpr std::uint32_t kAttrFolder = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;

// The description of one item (GetArchiveItem).
struct ArchiveEntry {
    // The item's index; for index -1 the number of items.
    std::int32_t index = 0;
    // The item's path inside the archive, cleaned: "\" becomes "/", leading drive letters and
    // separators are dropped, and so is everything up to and including the last ".." component.
    std::wstring name;
    std::uint32_t attr = 0;
    // Permission bits to give the extracted file (rwx for owner, group, others); never write
    // permission for group or others.
    std::uint32_t mode = 0;
    ArchiveFileTime atime = 0;
    ArchiveFileTime ctime = 0;
    ArchiveFileTime mtime = 0;
    std::int64_t comp_size = 0;
    std::int64_t unc_size = 0;
    // The stored name climbs out of its folder or is absolute, or the item is neither a file nor
    // a folder: extraction refuses it.
    bool refused = false;
};

class ArchiveReader;

// An open archive. Made by OpenArchive, freed by CloseArchive.
struct ArchiveHandle {
    // 1: an archive opened for reading (the only kind this layer makes).
    std::int32_t kind = 0;
    ArchiveReader* reader = nullptr;
};

constexpr std::int32_t kArchiveRead = 1;

// Opens the archive file name for reading; password (or null) deciphers items enciphered with
// the traditional PKWARE encryption. Relative extraction targets lie under the current folder at
// the time of opening. Null on failure, with the code recorded as the last code.
ArchiveHandle* OpenArchive(const std::wstring& name, const char* password);

// Describes item index into entry; index -1 gives the number of items in entry.index.
std::uint32_t GetArchiveItem(ArchiveHandle* handle, std::int32_t index, ArchiveEntry& entry);

// Extracts item index to the file target (absolute, or relative to the folder current at
// opening), creating the missing folders. A folder item only creates folders. The file is written
// under a temporary name beside the target and put in place only when complete and its CRC
// matches, so a failure never leaves a partly written target. An existing read-only target is not
// replaced (ZR_NOFILE).
std::uint32_t ExtractArchiveItem(ArchiveHandle* handle, std::int32_t index, const std::wstring& target);

// Closes the archive and frees the handle.
std::uint32_t CloseArchive(ArchiveHandle* handle);

// True for a handle of an archive opened for reading.
bool IsReadHandle(const ArchiveHandle* handle);

// Unpacks the archive into folder (the current folder when empty), creating it first. Stops at
// the first item that fails (refused, unreadable, unwritable) and returns its code; an item whose
// target is an existing read-only file is passed over. ZR_OK when every item is in place.
std::uint32_t UnzipToFolder(const std::wstring& archive, const std::wstring& folder);

// Creates every missing folder of root + "/" + folder (only folder when root is empty).
bool EnsureFolders(const std::wstring& root, const std::wstring& folder);

// The code of the calling thread's last call into this layer.
std::uint32_t GetLastArchiveCode();
