#include "ArchiveReader.h"

#include "TraditionalDecipher.h"
#include "updater/UpdaterUtils.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr size_t kBufferSize = 16384;
// Seconds from 1601-01-01 to 1970-01-01, and 100-ns steps per second.
constexpr std::int64_t kEpochDifference = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;
// Tag of the extended-timestamp block ("UT") of the extra field, little-endian.
constexpr unsigned kExtendedTimestamp = 0x5455;

ArchiveFileTime UnixToFileTime(std::int64_t seconds)
{
    return static_cast<ArchiveFileTime>((seconds + kEpochDifference) * kTicksPerSecond);
}

std::int64_t FileTimeToUnix(ArchiveFileTime time)
{
    return static_cast<std::int64_t>(time / kTicksPerSecond) - kEpochDifference;
}

// An MS-DOS date and time, taken as local time.
std::int64_t DosTimeToUnix(std::uint32_t dos)
{
    std::tm local{};
    local.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
    local.tm_min = static_cast<int>((dos >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(dos & 0x1F) * 2;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

bool HasDrive(std::wstring_view name)
{
    return name.size() >= 2 && name[1] == L':' &&
           ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z'));
}

// Where the last ".." component of a name with "/" as separator ends; npos when it has none.
size_t EndOfLastParent(std::wstring_view name)
{
    size_t cut = std::wstring_view::npos;
    for (size_t start = 0; start <= name.size();) {
        size_t end = std::min(name.find(L'/', start), name.size());
        if (name.substr(start, end - start) == L"..")
            cut = end;
        start = end + 1;
    }
    return cut;
}

// A stored name (with "/" as separator) that would not stay below the folder it is extracted
// into: absolute, with a drive letter, or with a ".." component anywhere (also at the end:
// "a/.." is the folder itself).
bool ClimbsOut(std::wstring_view name)
{
    return name.empty() || name[0] == L'/' || HasDrive(name) ||
           EndOfLastParent(name) != std::wstring_view::npos;
}

// The name as the updater shows it: without leading drive letters and separators, and without
// anything up to and including the last ".." component.
std::wstring CleanName(std::wstring name)
{
    auto dropLeading = [&name] {
        bool dropped = true;
        while (dropped) {
            dropped = false;
            if (HasDrive(name)) {
                name.erase(0, 2);
                dropped = true;
            }
            if (!name.empty() && name[0] == L'/') {
                name.erase(0, 1);
                dropped = true;
            }
        }
    };
    dropLeading();
    if (size_t cut = EndOfLastParent(name); cut != std::wstring::npos) {
        name.erase(0, cut);
        dropLeading();
    }
    return name;
}

// Reads a little-endian number of the extra field.
unsigned ReadU16(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

std::int32_t ReadI32(const unsigned char* p)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Times of an extended-timestamp block replace the MS-DOS time; a block too short for the times
// its flags announce gives only those that fit.
void ApplyExtendedTimestamp(const std::vector<unsigned char>& extra, ArchiveEntry& entry)
{
    if (extra.size() < 5)
        return;
    size_t position = 0;
    while (position + 4 <= extra.size()) {
        unsigned tag = ReadU16(&extra[position]);
        size_t size = ReadU16(&extra[position + 2]);
        size_t data = position + 4;
        if (data + size > extra.size())
            return;
        if (tag == kExtendedTimestamp && size >= 1) {
            unsigned flags = extra[data];
            size_t offset = 1;
            ArchiveFileTime* targets[] = {&entry.mtime, &entry.atime, &entry.ctime};
            for (unsigned bit = 0; bit < 3; ++bit) {
                if ((flags & (1u << bit)) == 0)
                    continue;
                if (offset + 4 > size)
                    return;
                *targets[bit] = UnixToFileTime(ReadI32(&extra[data + offset]));
                offset += 4;
            }
            return;
        }
        position = data + size;
    }
}

// minizip looks for the end of the central directory only after the first byte of the file, so
// it cannot open an archive without items, whose whole content is that record (and a comment).
bool IsEmptyArchive(const fs::path& file)
{
    constexpr size_t kEndRecordSize = 22;
    std::error_code error;
    std::uintmax_t size = fs::file_size(file, error);
    if (error || size < kEndRecordSize || size > kEndRecordSize + 0xFFFF)
        return false;
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, kEndRecordSize> record{};
    if (!in.read(reinterpret_cast<char*>(record.data()), record.size()))
        return false;
    const unsigned char signature[] = {0x50, 0x4B, 0x05, 0x06};
    return std::equal(std::begin(signature), std::end(signature), record.begin()) &&
           ReadU16(&record[8]) == 0 && ReadU16(&record[10]) == 0 &&
           ReadU16(&record[20]) == size - kEndRecordSize;
}

bool IsDosHost(unsigned host)
{
    return host == 0 || host == 7 || host == 11 || host == 14;
}

} // namespace

ArchiveReader::ArchiveReader(const char* password)
{
    if (password != nullptr)
        m_password = password;
}

ArchiveReader::~ArchiveReader()
{
    CloseItem();
    if (m_archive != nullptr)
        unzClose(m_archive);
}

std::uint32_t ArchiveReader::Open(const fs::path& file)
{
    std::error_code error;
    m_root = fs::current_path(error);
    m_archive = unzOpen64(file.c_str());
    if (m_archive == nullptr) {
        m_itemCount = 0;
        return IsEmptyArchive(file) ? ZR_OK : ZR_NOFILE;
    }
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(m_archive, &info) != UNZ_OK || info.number_entry > INT32_MAX)
        return ZR_NOFILE;
    // Every item has a central-directory record of at least 46 bytes, all of them before the
    // 22-byte end record: a count that cannot fit the file is a damaged end record, and walking
    // it would make minizip read past the end of the file once for every claimed item.
    constexpr std::uintmax_t kCentralRecordSize = 46;
    constexpr std::uintmax_t kEndRecordSize = 22;
    const std::uintmax_t fileSize = fs::file_size(file, error);
    if (error || fileSize < kEndRecordSize ||
        info.number_entry > (fileSize - kEndRecordSize) / kCentralRecordSize)
        return ZR_NOFILE;
    m_itemCount = static_cast<std::int32_t>(info.number_entry);
    return ZR_OK;
}

void ArchiveReader::CloseItem()
{
    if (m_currentItem >= 0) {
        unzCloseCurrentFile(m_archive);
        m_currentItem = -1;
    }
}

std::uint32_t ArchiveReader::GoTo(std::int32_t index)
{
    // The central directory can only be walked forwards, and not past a record that does not
    // read: items from there on fail at once instead of walking again from the first.
    if (index >= m_unreachable)
        return ZR_CORRUPT;
    if (m_position < 0 || index < m_position) {
        if (unzGoToFirstFile(m_archive) != UNZ_OK) {
            m_unreachable = 0;
            return ZR_CORRUPT;
        }
        m_position = 0;
    }
    while (m_position < index) {
        if (unzGoToNextFile(m_archive) != UNZ_OK) {
            m_unreachable = m_position + 1;
            m_position = -1;
            return ZR_CORRUPT;
        }
        ++m_position;
    }
    return ZR_OK;
}

std::uint32_t ArchiveReader::ReadLocalExtraField(std::vector<unsigned char>& extra)
{
    // Raw opening reaches the local header without deciphering or inflating anything.
    if (unzOpenCurrentFile2(m_archive, nullptr, nullptr, 1) != UNZ_OK)
        return ZR_CORRUPT;
    int size = unzGetLocalExtrafield(m_archive, nullptr, 0);
    std::uint32_t code = ZR_OK;
    if (size < 0) {
        code = ZR_CORRUPT;
    } else if (size > 0) {
        extra.resize(static_cast<size_t>(size));
        int got = unzGetLocalExtrafield(m_archive, extra.data(), static_cast<unsigned>(size));
        if (got != size)
            code = ZR_READ;
    }
    unzCloseCurrentFile(m_archive);
    return code;
}

std::uint32_t ArchiveReader::Describe(std::int32_t index, ArchiveEntry& entry, ItemFacts& facts)
{
    if (std::uint32_t code = GoTo(index); code != ZR_OK)
        return code;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return ZR_CORRUPT;
    std::string stored(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(m_archive, &info, stored.data(), static_cast<uLong>(stored.size()), nullptr,
                                0, nullptr, 0) != UNZ_OK)
        return ZR_CORRUPT;
    std::vector<unsigned char> extra;
    if (std::uint32_t code = ReadLocalExtraField(extra); code != ZR_OK)
        return code;

    // Names made on MS-DOS hosts may use a backslash as separator.
    std::wstring name = Utf8ToWide(stored);
    std::replace(name.begin(), name.end(), L'\\', L'/');
    entry.index = index;
    entry.name = CleanName(name);
    entry.refused = ClimbsOut(name);
    facts.flag = static_cast<unsigned>(info.flag);
    facts.method = static_cast<unsigned>(info.compression_method);
    facts.crc = static_cast<std::uint32_t>(info.crc);
    facts.dosDate = static_cast<std::uint32_t>(info.dosDate);

    std::uint32_t external = static_cast<std::uint32_t>(info.external_fa);
    bool nameIsFolder = !name.empty() && name.back() == L'/';
    if (IsDosHost(static_cast<unsigned>(info.version >> 8))) {
        entry.attr = external & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrFolder | kAttrArchive);
        entry.mode = (entry.attr & kAttrReadOnly) != 0 ? 0444 : 0644;
    } else {
        std::uint32_t unixMode = external >> 16;
        std::uint32_t type = unixMode & S_IFMT;
        entry.attr = kAttrArchive;
        if ((external & 0x40000000) != 0)
            entry.attr |= kAttrFolder;
        if ((external & 0x00800000) == 0)
            entry.attr |= kAttrReadOnly;
        // Links, devices, pipes and sockets have no place in an installation.
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            entry.refused = true;
        // Never writable by group or others: anyone who may write the program may run code as
        // its user.
        std::uint32_t permissions = unixMode & 0777 & ~static_cast<std::uint32_t>(S_IWGRP | S_IWOTH);
        entry.mode = permissions != 0 ? permissions | S_IRUSR : 0644;
    }
    if (nameIsFolder)
        entry.attr |= kAttrFolder;

    ArchiveFileTime dosTime = UnixToFileTime(DosTimeToUnix(static_cast<std::uint32_t>(info.dosDate)));
    entry.atime = entry.ctime = entry.mtime = dosTime;
    ApplyExtendedTimestamp(extra, entry);
    entry.comp_size = static_cast<std::int64_t>(info.compressed_size);
    entry.unc_size = static_cast<std::int64_t>(info.uncompressed_size);
    return ZR_OK;
}

std::uint32_t ArchiveReader::GetItem(std::int32_t index, ArchiveEntry& entry)
{
    entry = ArchiveEntry{};
    if (index < -1 || index >= m_itemCount)
        return ZR_ARGS;
    CloseItem();
    if (index == -1) {
        entry.index = m_itemCount;
        return ZR_OK;
    }
    if (index == m_cachedIndex) {
        entry = m_cachedEntry;
        return ZR_OK;
    }
    ArchiveEntry described;
    ItemFacts facts;
    if (std::uint32_t code = Describe(index, described, facts); code != ZR_OK) {
        m_cachedIndex = -1;
        return code;
    }
    m_cachedEntry = described;
    m_cachedFacts = facts;
    m_cachedIndex = index;
    entry = described;
    return ZR_OK;
}

std::uint32_t ArchiveReader::WritePlainData(int fd, const ArchiveEntry& entry)
{
    if (unzOpenCurrentFile(m_archive) != UNZ_OK)
        return ZR_FLATE;
    m_currentItem = entry.index;
    std::int64_t total = 0;
    for (;;) {
        int got = unzReadCurrentFile(m_archive, m_buffer.data(), static_cast<unsigned>(m_buffer.size()));
        if (got < 0) {
            CloseItem();
            return ZR_FLATE;
        }
        if (got == 0)
            break;
        if (!WriteAll(fd, std::string_view(m_buffer.data(), static_cast<size_t>(got)))) {
            CloseItem();
            return ZR_WRITE;
        }
        total += got;
    }
    m_currentItem = -1;
    // Closing after the whole data compares its CRC.
    int closed = unzCloseCurrentFile(m_archive);
    return total == entry.unc_size && closed == UNZ_OK ? ZR_OK : ZR_FLATE;
}

std::uint32_t ArchiveReader::WriteEncipheredData(int fd, const ArchiveEntry& entry, const ItemFacts& facts)
{
    if (facts.method != 0 && facts.method != Z_DEFLATED)
        return ZR_FLATE;
    // The raw data: the cipher header, then the enciphered stored or deflated bytes.
    if (unzOpenCurrentFile2(m_archive, nullptr, nullptr, 1) != UNZ_OK)
        return ZR_FLATE;
    m_currentItem = entry.index;
    auto fail = [this](std::uint32_t code) {
        CloseItem();
        return code;
    };

    std::array<unsigned char, TraditionalDecipher::kHeaderSize> header{};
    if (unzReadCurrentFile(m_archive, header.data(), header.size()) != static_cast<int>(header.size()))
        return fail(ZR_FLATE);
    TraditionalDecipher decipher(*m_password);
    unsigned char check = (facts.flag & 8) != 0 ? static_cast<unsigned char>(facts.dosDate >> 8)
                                                : static_cast<unsigned char>(facts.crc >> 24);
    if (!decipher.CheckHeader(header.data(), check))
        return fail(ZR_PASSWORD);

    z_stream stream{};
    const bool deflated = facts.method == Z_DEFLATED;
    if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return fail(ZR_FLATE);
    std::unique_ptr<z_stream, int (*)(z_streamp)> inflater(deflated ? &stream : nullptr, inflateEnd);
    std::vector<unsigned char> output(deflated ? kBufferSize : 0);

    uLong crc = crc32(0, nullptr, 0);
    std::int64_t total = 0;
    bool ended = !deflated;
    auto emit = [&](const unsigned char* data, size_t size) {
        crc = crc32(crc, data, static_cast<uInt>(size));
        total += static_cast<std::int64_t>(size);
        return WriteAll(fd, std::string_view(reinterpret_cast<const char*>(data), size));
    };
    for (;;) {
        int got = unzReadCurrentFile(m_archive, m_buffer.data(), static_cast<unsigned>(m_buffer.size()));
        if (got < 0)
            return fail(ZR_FLATE);
        if (got == 0)
            break;
        auto* data = reinterpret_cast<unsigned char*>(m_buffer.data());
        decipher.Decipher(data, static_cast<size_t>(got));
        if (!deflated) {
            if (!emit(data, static_cast<size_t>(got)))
                return fail(ZR_WRITE);
            continue;
        }
        stream.next_in = data;
        stream.avail_in = static_cast<uInt>(got);
        // inflate stops when the input is used up or the output is full; a full output may
        // hold back more.
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return fail(ZR_PASSWORD);
            if (!emit(output.data(), output.size() - stream.avail_out))
                return fail(ZR_WRITE);
            ended = result == Z_STREAM_END;
        } while (!ended && stream.avail_out == 0);
    }
    CloseItem();
    // Past the check byte, a wrong password shows as data that does not inflate or match its CRC.
    if (!ended || total != entry.unc_size || static_cast<std::uint32_t>(crc) != facts.crc)
        return ZR_PASSWORD;
    return ZR_OK;
}

std::uint32_t ArchiveReader::Extract(std::int32_t index, const fs::path& target)
{
    CloseItem();
    if (index < 0 || index >= m_itemCount)
        return ZR_ARGS;
    ArchiveEntry entry;
    if (std::uint32_t code = GetItem(index, entry); code != ZR_OK)
        return code;
    if (entry.refused)
        return ZR_REFUSED;
    // A cached description leaves minizip where it is; the data must be read from this item.
    if (std::uint32_t code = GoTo(index); code != ZR_OK)
        return code;

    fs::path path = target.is_absolute() ? target : m_root / target;
    std::error_code error;
    if ((entry.attr & kAttrFolder) != 0) {
        fs::create_directories(path, error);
        return fs::is_directory(path, error) ? ZR_OK : ZR_NOFILE;
    }
    if (path.filename().empty())
        return ZR_NOFILE;
    fs::path folder = path.parent_path();
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error))
        return ZR_NOFILE;

    // An existing folder, device or read-only file at the target is left as it is.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode) &&
        (!S_ISREG(existing.st_mode) || (existing.st_mode & S_IWUSR) == 0))
        return ZR_NOFILE;
    if (m_cachedFacts.Encrypted() && !m_password)
        return ZR_PASSWORD;

    // The temporary name is short: the item's own name may already be as long as a name can be.
    std::string temporary = (folder / ".unzip-XXXXXX").string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return ZR_NOFILE;
    if (m_buffer.empty())
        m_buffer.resize(kBufferSize);
    std::uint32_t code =
        m_cachedFacts.Encrypted() ? WriteEncipheredData(fd, entry, m_cachedFacts) : WritePlainData(fd, entry);
    if (code == ZR_OK) {
        struct timespec times[2] = {{FileTimeToUnix(entry.atime), 0}, {FileTimeToUnix(entry.mtime), 0}};
        if (::fchmod(fd, entry.mode) != 0)
            code = ZR_WRITE;
        ::futimens(fd, times);
    }
    if (::close(fd) != 0 && code == ZR_OK)
        code = ZR_WRITE;
    // rename() replaces a link at the target itself, never what it points to.
    if (code == ZR_OK && ::rename(temporary.c_str(), path.c_str()) != 0)
        code = ZR_NOFILE;
    if (code != ZR_OK)
        ::unlink(temporary.c_str());
    return code;
}
