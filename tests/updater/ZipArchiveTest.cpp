/*
 * Builds zip archives with minizip, or byte by byte where the directory must be malformed, and
 * checks how the updater's archive functions open, describe and unpack them. Items go through
 * BuildZip into a numbered file. A test then either works with a handle, from OpenArchive through
 * GetArchiveItem and ExtractArchiveItem to CloseArchive, or lets UnzipToFolder do the whole unpack
 * in one call. Many tests look at both the returned code and the disk, since a refused or damaged
 * item must not leave a file behind. GetLastArchiveCode reports on the latest call, so it is read
 * right after the call in question.
 */
#include "TempFolder.h"
#include "UpdaterCoreTestSupport.h"

#include "updater/UpdaterUtils.h"
#include "updater/ZipArchive.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <minizip/crypt.h>

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

using updater_core_test::ReadFile;
using updater_core_test::WriteFile;

// The high byte of the format's "version made by" field names the host system, and 3 is Unix: 3 <<
// 8 is 0x0300.
constexpr unsigned kUnixHost = 3 << 8;

// One item of an archive the tests build with minizip.
struct Item {
    Item(std::string itemName, std::string itemData) : name(std::move(itemName)), data(std::move(itemData)) {}

    std::string name;
    std::string data;
    int method = Z_DEFLATED;
    // When set, BuildZip enciphers the data itself and hands minizip the finished bytes.
    const char* password = nullptr;
    // 0: made on MS-DOS, attributes in the low byte of external; kUnixHost: mode in the high half.
    unsigned madeBy = 0;
    std::uint32_t external = 0;
    std::uint32_t dosDate = 0x50220000; // 2020-01-02 00:00:00
    // Goes into the local header alone; BuildZip gives the central directory no extra field.
    std::vector<unsigned char> localExtra;
};

Item UnixFile(std::string name, std::string data, std::uint32_t mode)
{
    Item item{std::move(name), std::move(data)};
    item.madeBy = kUnixHost;
    // The Unix mode with its file type sits in the upper 16 bits: 0755 becomes 0x81ED, and shifted
    // 0x81ED0000.
    item.external = (S_IFREG | mode) << 16;
    return item;
}

Item Folder(std::string name)
{
    Item item{std::move(name), ""};
    item.method = 0;
    item.external = kAttrFolder;
    return item;
}

std::string RawDeflate(const std::string& data)
{
    // Negative window bits leave out the zlib header and trailer, which zip entries do not have.
    // deflateBound gives room for the worst case, so one call with Z_FINISH reaches the end, and
    // the buffer is then cut to total_out.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The traditional PKWARE encryption of data: the 12-byte header whose last byte is the CRC's
// high byte, then the enciphered bytes. (The system's minizip writer enciphers with a CRC table
// of the wrong element size, so the tests encipher by themselves.)
std::string Encipher(const std::string& password, uLong crc, const std::string& data)
{
    // The CRC values are copied one by one because the elements of zlib's table may be narrower
    // than unsigned long; a cast pointer would then read them wrongly.
    std::array<unsigned long, 256> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = get_crc_table()[i];
    unsigned long keys[3];
    init_keys(password.c_str(), keys, table.data());
    // Ten filler bytes and two from the CRC make up the 12. For a CRC of 0x12345678 the last two
    // are 0x34 and 0x12.
    std::string header = "0123456789";
    header += static_cast<char>((crc >> 16) & 0xFF);
    header += static_cast<char>((crc >> 24) & 0xFF);
    std::string out;
    // Each byte also moves the keys on, so header and data must pass in one unbroken run. The cast
    // keeps bytes above 0x7F from turning negative, and zencode needs t as scratch space.
    for (char c : header + data) {
        int t = 0;
        out += static_cast<char>(zencode(keys, table.data(), static_cast<unsigned char>(c), t));
    }
    return out;
}

void BuildZip(const fs::path& file, const std::vector<Item>& items)
{
    // The ASSERT macros return from BuildZip alone: a failed build is recorded, but the calling
    // test goes on.
    zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const Item& item : items) {
        zip_fileinfo info{};
        info.dosDate = item.dosDate;
        info.external_fa = item.external;
        // Taken over the plain data, before compression and enciphering, because a reader compares
        // it with the unpacked result.
        uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size()));
        const bool raw = item.password != nullptr;
        std::string data = item.data;
        if (raw)
            data = Encipher(item.password, crc, item.method == 0 ? data : RawDeflate(data));
        // For an enciphered item the raw argument makes minizip store the bytes untouched, and the
        // final 1 sets the flag bit that marks the entry as encrypted. The password argument stays
        // null, or minizip would encipher as well.
        ASSERT_EQ(zipOpenNewFileInZip4(zip, item.name.c_str(), &info,
                                       item.localExtra.empty() ? nullptr : item.localExtra.data(),
                                       static_cast<uInt>(item.localExtra.size()), nullptr, 0, nullptr,
                                       item.method, item.method == 0 ? 0 : Z_DEFAULT_COMPRESSION, raw ? 1 : 0,
                                       -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, crc,
                                       item.madeBy, raw ? 1 : 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        // In raw mode minizip sees neither the plain size nor the plain CRC, so both are handed
        // over at closing.
        if (raw)
            ASSERT_EQ(zipCloseFileInZipRaw(zip, item.data.size(), crc), ZIP_OK);
        else
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// A text that deflates well and is larger than one 16384-byte read.
std::string LongText()
{
    // The 5000 lines have 7 to 10 bytes each, 48,890 in all.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    // The running number gives each archive its own file, so a test can hold several at once.
    fs::path Archive(const std::vector<Item>& items)
    {
        fs::path file = m_folder / ("archive" + std::to_string(m_archives++) + ".zip");
        BuildZip(file, items);
        return file;
    }

    TempFolder m_folder;
    // Initialized from m_folder, so it must be declared after it. The fixture does not create this
    // folder; UnzipToFolder has to, unless a test does.
    fs::path m_target = m_folder / "Unzip";
    int m_archives = 0;
};

TEST_F(ZipArchiveTest, UnpacksStoredAndDeflatedItemsFoldersAndModes)
{
    Item stored{"readme.txt", "stored text"};
    stored.method = 0;
    fs::path archive = Archive({stored, UnixFile("bin/Kestrune", LongText(), 0755), Folder("page/"),
                                Folder("empty/"), Item{"a/b/deep.txt", "deep"},
                                UnixFile("bin/data", "d", 0600), UnixFile("bin/open", "o", 0777)});

    ASSERT_EQ(UnzipToFolder(PathToWide(archive), PathToWide(m_target)), ZR_OK);
    EXPECT_EQ(GetLastArchiveCode(), ZR_OK);
    EXPECT_EQ(ReadFile(m_target / "readme.txt"), "stored text");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 48,890 bytes.
    EXPECT_TRUE(ReadFile(m_target / "bin" / "Kestrune") == LongText());
    EXPECT_EQ(ReadFile(m_target / "a" / "b" / "deep.txt"), "deep");
    EXPECT_TRUE(fs::is_directory(m_target / "page"));
    EXPECT_TRUE(fs::is_directory(m_target / "empty"));
    EXPECT_EQ(fs::status(m_target / "bin" / "Kestrune").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(m_target / "bin" / "data").permissions() & fs::perms::all, fs::perms(0600));
    // An item made on MS-DOS carries no Unix mode and comes out as 0644.
    EXPECT_EQ(fs::status(m_target / "readme.txt").permissions() & fs::perms::all, fs::perms(0644));
    // Nobody but the owner may change an unpacked program.
    EXPECT_EQ(fs::status(m_target / "bin" / "open").permissions() & fs::perms::all, fs::perms(0755));
    // No temporary file stays behind.
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_target))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 5u);
}

TEST_F(ZipArchiveTest, DescribesItems)
{
    // The extra field below has 13 bytes: the tag 0x5455, the length 9, one flag byte and two
    // little-endian times. 00 10 5E 5F reads as 0x5F5E1000, which is 1600000000.
    Item stamped{"stamped.bin", "12345"};
    // Extended timestamp: modification and access time (flags 3), 1600000000 and 1600000100.
    stamped.localExtra = {0x55, 0x54, 9, 0, 3, 0x00, 0x10, 0x5E, 0x5F, 0x64, 0x10, 0x5E, 0x5F};
    Item hidden{"hidden.txt", "h"};
    hidden.external = kAttrHidden | kAttrReadOnly | kAttrArchive;
    fs::path archive = Archive({stamped, hidden, UnixFile("tool", "t", 0555), Folder("dir/")});

    ArchiveHandle* handle = OpenArchive(PathToWide(archive), nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(IsReadHandle(handle));
    ArchiveEntry entry;
    // Index -1 asks about the archive as a whole and puts the number of items into index.
    ASSERT_EQ(GetArchiveItem(handle, -1, entry), ZR_OK);
    EXPECT_EQ(entry.index, 4);
    EXPECT_EQ(entry.name, L"");

    ASSERT_EQ(GetArchiveItem(handle, 0, entry), ZR_OK);
    EXPECT_EQ(entry.index, 0);
    EXPECT_EQ(entry.name, L"stamped.bin");
    EXPECT_EQ(entry.unc_size, 5);
    EXPECT_GT(entry.comp_size, 0);
    // Times count steps of 100 nanoseconds from 1601, and 11644473600 seconds lie between 1601 and
    // 1970, where Unix time begins.
    EXPECT_EQ(entry.mtime, (1600000000ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(entry.atime, (1600000100ull + 11644473600ull) * 10000000ull);
    EXPECT_FALSE(entry.refused);

    ASSERT_EQ(GetArchiveItem(handle, 1, entry), ZR_OK);
    EXPECT_EQ(entry.attr, kAttrHidden | kAttrReadOnly | kAttrArchive);
    ASSERT_EQ(GetArchiveItem(handle, 2, entry), ZR_OK);
    // Made on Unix: archive always set, read-only when the owner may not write.
    EXPECT_EQ(entry.attr, kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(entry.mode, 0555u);
    ASSERT_EQ(GetArchiveItem(handle, 3, entry), ZR_OK);
    EXPECT_EQ(entry.attr & kAttrFolder, kAttrFolder);
    // Backwards, and the same item twice (served from the cache).
    ASSERT_EQ(GetArchiveItem(handle, 0, entry), ZR_OK);
    EXPECT_EQ(entry.name, L"stamped.bin");
    ASSERT_EQ(GetArchiveItem(handle, 0, entry), ZR_OK);
    EXPECT_EQ(entry.name, L"stamped.bin");

    // Valid indexes run from 0 to 3. One past the end fails and also clears the entry, so the name
    // read before does not linger.
    EXPECT_EQ(GetArchiveItem(handle, 4, entry), ZR_ARGS);
    EXPECT_EQ(entry.name, L"");
    EXPECT_EQ(GetLastArchiveCode(), ZR_ARGS);
    EXPECT_EQ(GetArchiveItem(handle, -2, entry), ZR_ARGS);
    EXPECT_EQ(ExtractArchiveItem(handle, 4, PathToWide(m_folder / "x")), ZR_ARGS);

    // The extracted file carries the item's times.
    ASSERT_EQ(ExtractArchiveItem(handle, 0, PathToWide(m_folder / "out" / "stamped.bin")), ZR_OK);
    struct stat status {};
    ASSERT_EQ(::stat((m_folder / "out" / "stamped.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 1600000000);
    EXPECT_EQ(status.st_atime, 1600000100);
    EXPECT_EQ(CloseArchive(handle), ZR_OK);
}

TEST_F(ZipArchiveTest, MsDosTimeIsLocalTime)
{
    // An MS-DOS time names no zone, so the expected number below holds only with the zone fixed to
    // UTC. tzset makes the C library take up the change.
    std::string savedTz = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    Item item{"t.txt", "t"};
    // The fields are 40 years after 1980, month 1, day 2, hour 3 and minute 4. Seconds are stored
    // halved, so the last 3 means 6.
    item.dosDate = (40u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 3u; // 2020-01-02 03:04:06
    fs::path archive = Archive({item});
    ArchiveHandle* handle = OpenArchive(PathToWide(archive), nullptr);
    ASSERT_NE(handle, nullptr);
    ArchiveEntry entry;
    ASSERT_EQ(GetArchiveItem(handle, 0, entry), ZR_OK);
    // Without an extra field the single MS-DOS time serves for all three.
    const ArchiveFileTime expected = (1577934246ull + 11644473600ull) * 10000000ull;
    EXPECT_EQ(entry.mtime, expected);
    EXPECT_EQ(entry.atime, expected);
    EXPECT_EQ(entry.ctime, expected);
    CloseArchive(handle);
    if (savedTz.empty())
        ::unsetenv("TZ");
    else
        ::setenv("TZ", savedTz.c_str(), 1);
    ::tzset();
}

// One stored name with the name GetArchiveItem must report for it. When refused is set, extraction
// must fail even though the cleaned name itself would stay inside the folder.
struct NameCase {
    std::string stored;
    std::wstring cleaned;
    bool refused;
};

// GoogleTest finds this function by the argument's type and uses it to show a failing parameter.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.stored;
}

// ZipArchiveTest already brings in ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second copy of that base.
class ItemNameTest : public ZipArchiveTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ItemNameTest, CleansNamesAndRefusesThoseThatLeaveTheFolder)
{
    const NameCase& c = GetParam();
    fs::path archive = Archive({Item{c.stored, "x"}});
    ArchiveHandle* handle = OpenArchive(PathToWide(archive), nullptr);
    ASSERT_NE(handle, nullptr);
    ArchiveEntry entry;
    ASSERT_EQ(GetArchiveItem(handle, 0, entry), ZR_OK);
    EXPECT_EQ(entry.name, c.cleaned);
    EXPECT_EQ(entry.refused, c.refused);
    // A refused item can still be described, but not extracted. The other names are not extracted
    // here, so the out folder must be missing in both cases.
    if (c.refused) {
        EXPECT_EQ(ExtractArchiveItem(handle, 0, PathToWide(m_folder / "out")), ZR_REFUSED);
    }
    CloseArchive(handle);
    EXPECT_FALSE(fs::exists(m_folder / "out"));
}

// A component that is exactly ".." gets the name refused, even in a\..\b, which would stay inside.
// What stands up to the last one is dropped, so a/../../b/c becomes b/c. Dots within a longer
// component, as in a..b/..c, are ordinary. Leading slashes and drive letters are cut and refused
// as well, and backslashes count as separators.
INSTANTIATE_TEST_SUITE_P(
    Names, ItemNameTest,
    ::testing::Values(NameCase{"plain.txt", L"plain.txt", false},
                      NameCase{"dir\\sub\\f.txt", L"dir/sub/f.txt", false},
                      NameCase{"a..b/..c", L"a..b/..c", false}, NameCase{"../x", L"x", true},
                      NameCase{"../../x", L"x", true}, NameCase{"a/../../b/c", L"b/c", true},
                      NameCase{"a\\..\\b", L"b", true}, NameCase{"a/..", L"", true},
                      NameCase{"/abs/x", L"abs/x", true}, NameCase{"//abs/x", L"abs/x", true},
                      NameCase{"C:\\dir\\x", L"dir/x", true}, NameCase{"C:/D:/x", L"x", true},
                      NameCase{"\xE5\xBC\xA0.txt", L"\u5F20.txt", false}));

TEST_F(ZipArchiveTest, UnzipNeverWritesOutsideTheTarget)
{
    fs::path outside = m_folder / "outside";
    fs::create_directories(outside);
    fs::path archives[] = {
        Archive({Item{"good.txt", "g"}, Item{"../x", "climbed"}}),
        Archive({Item{"good.txt", "g"}, Item{(outside / "abs").string(), "absolute"}}),
        Archive({Item{"good.txt", "g"}, UnixFile("link", (outside / "abs").string(), 0777)}),
    };
    // The third archive's item is a link to a file outside.
    {
        // UnixFile marks the item as a regular file, so its attributes are replaced with the link
        // type. The data of a link item is the path it points to.
        Item link = UnixFile("link", (outside / "abs").string(), 0);
        link.external = (S_IFLNK | 0777) << 16;
        archives[2] = Archive({Item{"good.txt", "g"}, link});
    }
    // The target is removed first so that good.txt from the round before cannot satisfy the check.
    // It precedes the refused item in each archive and must still be unpacked.
    for (const fs::path& archive : archives) {
        fs::remove_all(m_target);
        EXPECT_EQ(UnzipToFolder(PathToWide(archive), PathToWide(m_target)), ZR_REFUSED) << archive;
        EXPECT_EQ(ReadFile(m_target / "good.txt"), "g");
        EXPECT_FALSE(fs::exists(m_target / "x"));
        EXPECT_FALSE(fs::exists(m_folder / "x"));
        // exists follows links, and outside/abs is not there, so a link left here would go unseen;
        // is_symlink below looks at the link itself. The unique_ptr supplies a writable error_code
        // that lives until the statement ends.
        EXPECT_FALSE(fs::exists(m_target / "link", *std::make_unique<std::error_code>()));
        EXPECT_FALSE(fs::is_symlink(m_target / "link"));
        EXPECT_TRUE(fs::is_empty(outside));
    }
}

TEST_F(ZipArchiveTest, UnzipRefusesToFollowALinkAlreadyInTheTarget)
{
    fs::path outside = m_folder / "outside";
    fs::create_directories(outside);
    fs::create_directories(m_target);
    // The item's own name is harmless. The way out is this link on the disk, so a check of names
    // alone would not catch it.
    fs::create_directory_symlink(outside, m_target / "page");
    fs::path archive = Archive({Item{"page/index.html", "<html>"}});
    EXPECT_EQ(UnzipToFolder(PathToWide(archive), PathToWide(m_target)), ZR_REFUSED);
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ZipArchiveTest, EncryptedItemNeedsTheRightPassword)
{
    Item secret{"secret.txt", LongText()};
    secret.password = "s3cret";
    Item storedSecret{"stored.txt", "stored secret"};
    storedSecret.method = 0;
    storedSecret.password = "s3cret";
    fs::path archive = Archive({Item{"open.txt", "open"}, secret, storedSecret});

    // Without the cast the list would mix nullptr_t with const char*, and its element type could
    // not be deduced.
    for (const char* password : {static_cast<const char*>(nullptr), "wrong"}) {
        ArchiveHandle* handle = OpenArchive(PathToWide(archive), password);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(ExtractArchiveItem(handle, 0, PathToWide(m_folder / "open.txt")), ZR_OK);
        // A password failure must not spoil the handle: item 2 is still tried after item 1. A
        // one-byte check can match a wrong password by chance, but filler, data and passwords are
        // fixed, so the outcome is the same at each run.
        EXPECT_EQ(ExtractArchiveItem(handle, 1, PathToWide(m_folder / "secret.txt")), ZR_PASSWORD);
        EXPECT_EQ(ExtractArchiveItem(handle, 2, PathToWide(m_folder / "stored.txt")), ZR_PASSWORD);
        EXPECT_FALSE(fs::exists(m_folder / "secret.txt"));
        EXPECT_FALSE(fs::exists(m_folder / "stored.txt"));
        CloseArchive(handle);
    }
    ArchiveHandle* handle = OpenArchive(PathToWide(archive), "s3cret");
    ASSERT_NE(handle, nullptr);
    // An item without encryption reads the same with a password given.
    EXPECT_EQ(ExtractArchiveItem(handle, 0, PathToWide(m_folder / "open2.txt")), ZR_OK);
    EXPECT_EQ(ReadFile(m_folder / "open2.txt"), "open");
    EXPECT_EQ(ExtractArchiveItem(handle, 1, PathToWide(m_folder / "secret.txt")), ZR_OK);
    EXPECT_TRUE(ReadFile(m_folder / "secret.txt") == LongText());
    EXPECT_EQ(ExtractArchiveItem(handle, 2, PathToWide(m_folder / "stored.txt")), ZR_OK);
    EXPECT_EQ(ReadFile(m_folder / "stored.txt"), "stored secret");
    CloseArchive(handle);

    // The updater gives no password: the whole unpack fails.
    EXPECT_EQ(UnzipToFolder(PathToWide(archive), PathToWide(m_target)), ZR_PASSWORD);
}

TEST_F(ZipArchiveTest, TruncatedOrForeignArchivesFailToOpen)
{
    fs::path archive = Archive({Item{"a.txt", LongText()}, Item{"b.txt", "b"}});
    std::string bytes = ReadFile(archive);
    fs::path truncated = m_folder / "truncated.zip";
    // A reader starts from the end record, the last thing in an archive, and this half no longer
    // contains it.
    WriteFile(truncated, bytes.substr(0, bytes.size() / 2));
    fs::path endCut = m_folder / "endcut.zip";
    // The end record has 22 bytes here, so 12 remain: signature, disk numbers and item counts
    // survive, while the directory's size and offset are cut off.
    WriteFile(endCut, bytes.substr(0, bytes.size() - 10));
    fs::path foreign = m_folder / "foreign.zip";
    WriteFile(foreign, "this is not an archive");

    for (const fs::path& file : {truncated, foreign, m_folder / "missing.zip"}) {
        EXPECT_EQ(OpenArchive(PathToWide(file), nullptr), nullptr) << file;
        EXPECT_EQ(GetLastArchiveCode(), ZR_NOFILE);
        EXPECT_EQ(UnzipToFolder(PathToWide(file), PathToWide(m_target)), ZR_NOFILE) << file;
        // is_empty throws for a missing path, so this also requires UnzipToFolder to create the
        // target although the archive cannot be opened.
        EXPECT_TRUE(fs::is_empty(m_target));
    }
    // With the end of its directory record cut, the archive may open but no item is unpacked.
    EXPECT_NE(UnzipToFolder(PathToWide(endCut), PathToWide(m_target)), ZR_OK);
    EXPECT_TRUE(fs::is_empty(m_target));
}

// A stored item "a" whose central-directory record announces an extra field of 65,535 bytes,
// of which the archive holds 48 before its end record, and which claims nItems items.
std::string ArchiveWithRunawayExtraField(std::uint16_t nItems)
{
    // The layout is a local entry of 31 bytes, a directory of 95 (a 46-byte record, a 1-byte name
    // and 48 filler bytes) and an end record of 22, together 148.
    std::string bytes;
    auto put16 = [&bytes](unsigned v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    bytes += "PK\x03\x04";
    for (unsigned v : {20, 0, 0, 0, 0})
        put16(v);
    for (int i = 0; i < 3; ++i)
        put32(0);
    put16(1);
    put16(0);
    bytes += 'a';
    const std::size_t nCentral = bytes.size();
    bytes += "PK\x01\x02";
    for (unsigned v : {20, 20, 0, 0, 0, 0})
        put16(v);
    for (int i = 0; i < 3; ++i)
        put32(0);
    // Name length 1 and extra field length 0xFFFF, followed by comment length, disk number and
    // internal attributes.
    for (unsigned v : {1, 0xFFFF, 0, 0, 0})
        put16(v);
    put32(0);
    put32(0);
    bytes += 'a';
    bytes += std::string(48, '\x11');
    const std::size_t nEnd = bytes.size();
    bytes += "PK\x05\x06";
    // The counts for this disk and for the whole archive both get the claimed number, so they do
    // not contradict each other.
    for (unsigned v : {0u, 0u, unsigned{nItems}, unsigned{nItems}})
        put16(v);
    put32(static_cast<std::uint32_t>(nEnd - nCentral));
    put32(static_cast<std::uint32_t>(nCentral));
    put16(0);
    return bytes;
}

TEST_F(ZipArchiveTest, ItemCountsTheDirectoryCannotHoldAreRefused)
{
    // A directory record takes at least 46 bytes. The 95 bytes here have room for two at most, so
    // 3, which needs 138, is the smallest count that cannot be true.
    for (std::uint16_t nItems : {65535, 256, 3}) {
        SCOPED_TRACE(nItems);
        const std::string bytes = ArchiveWithRunawayExtraField(nItems);
        ASSERT_EQ(bytes.size(), 148u);
        const fs::path archive = m_folder / "runaway.zip";
        WriteFile(archive, bytes);
        EXPECT_EQ(OpenArchive(PathToWide(archive), nullptr), nullptr);
        EXPECT_EQ(GetLastArchiveCode(), ZR_NOFILE);
        EXPECT_EQ(UnzipToFolder(PathToWide(archive), PathToWide(m_target)), ZR_NOFILE);
        EXPECT_TRUE(fs::is_empty(m_target));
    }
}

// The second item's record announces an extra field that runs past the end of the file, so the
// third record cannot be reached: from there on every item fails at once, and the items before
// it stay readable.
TEST_F(ZipArchiveTest, ItemsFromAnUnreachableRecordOnFailWithoutANewWalk)
{
    std::string bytes = ReadFile(Archive({Item{"a.txt", "a"}, Item{"b.txt", "b"}, Item{"c.txt", "c"}}));
    // Searching on from one past the first signature finds the second directory record. Bytes 30
    // and 31 of a record hold its extra field's length, which becomes 65,535 below.
    const std::size_t nSecond = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 1);
    ASSERT_NE(nSecond, std::string::npos);
    bytes[nSecond + 30] = '\xFF';
    bytes[nSecond + 31] = '\xFF';
    const fs::path archive = m_folder / "damaged-directory.zip";
    WriteFile(archive, bytes);

    ArchiveHandle* handle = OpenArchive(PathToWide(archive), nullptr);
    ASSERT_NE(handle, nullptr);
    ArchiveEntry entry;
    ASSERT_EQ(GetArchiveItem(handle, -1, entry), ZR_OK);
    // The count comes from the end record, which is undamaged, so it still includes the item that
    // cannot be reached.
    EXPECT_EQ(entry.index, 3);
    // The second round returns to item 0 after item 2 has failed, so going back must work and the
    // failure must repeat unchanged.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(GetArchiveItem(handle, 0, entry), ZR_OK);
        EXPECT_EQ(entry.name, L"a.txt");
        ASSERT_EQ(GetArchiveItem(handle, 1, entry), ZR_OK);
        EXPECT_EQ(entry.name, L"b.txt");
        EXPECT_EQ(GetArchiveItem(handle, 2, entry), ZR_CORRUPT);
        EXPECT_EQ(ExtractArchiveItem(handle, 2, PathToWide(m_target / "c.txt")), ZR_CORRUPT);
    }
    EXPECT_EQ(ExtractArchiveItem(handle, 0, PathToWide(m_target / "a.txt")), ZR_OK);
    EXPECT_EQ(ReadFile(m_target / "a.txt"), "a");
    CloseArchive(handle);
    EXPECT_EQ(UnzipToFolder(PathToWide(archive), PathToWide(m_folder / "all")), ZR_CORRUPT);
}

TEST_F(ZipArchiveTest, DamagedDataFailsAndLeavesTheOldFile)
{
    Item stored{"a.txt", std::string(1000, 'a')};
    stored.method = 0;
    fs::path archives[] = {Archive({stored}), Archive({Item{"a.txt", LongText()}})};
    for (const fs::path& archive : archives) {
        // Index 75 below lies 40 bytes into the data, past 30 header bytes and the 5 of a.txt. In
        // the stored item it turns an 'a' into a '4', which nothing but the CRC can reveal.
        std::string bytes = ReadFile(archive);
        // The item's data follows its 30-byte local header and its name.
        bytes[30 + 5 + 40] ^= 0x55;
        WriteFile(archive, bytes);
        fs::create_directories(m_target);
        WriteFile(m_target / "a.txt", "old");
        EXPECT_EQ(UnzipToFolder(PathToWide(archive), PathToWide(m_target)), ZR_FLATE) << archive;
        // The old text survives, so damaged data must not reach the final name. The count of one
        // entry below shows that no temporary file is left either.
        EXPECT_EQ(ReadFile(m_target / "a.txt"), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(m_target), fs::directory_iterator()), 1);
    }
}

TEST_F(ZipArchiveTest, SecondUnzipReplacesFilesButKeepsReadOnlyOnes)
{
    fs::path first = Archive({Item{"a.txt", "a1"}, Item{"ro.txt", "ro1"}, Item{"sub/c.txt", "c1"}});
    fs::path second = Archive({Item{"a.txt", "a2"}, Item{"ro.txt", "ro2"}, Item{"sub/c.txt", "c2"}});
    ASSERT_EQ(UnzipToFolder(PathToWide(first), PathToWide(m_target)), ZR_OK);
    // Keeping a read-only file is no error: the second unpack still returns ZR_OK and goes on to
    // replace sub/c.txt.
    fs::permissions(m_target / "ro.txt", fs::perms(0444));
    ASSERT_EQ(UnzipToFolder(PathToWide(second), PathToWide(m_target)), ZR_OK);
    EXPECT_EQ(ReadFile(m_target / "a.txt"), "a2");
    EXPECT_EQ(ReadFile(m_target / "ro.txt"), "ro1");
    EXPECT_EQ(ReadFile(m_target / "sub" / "c.txt"), "c2");
}

TEST_F(ZipArchiveTest, EmptyArchiveHasNoItems)
{
    fs::path archive = Archive({});
    ArchiveHandle* handle = OpenArchive(PathToWide(archive), nullptr);
    ASSERT_NE(handle, nullptr);
    ArchiveEntry entry;
    // A value the call has to overwrite, so that the 0 expected below cannot be a leftover.
    entry.index = 99;
    ASSERT_EQ(GetArchiveItem(handle, -1, entry), ZR_OK);
    EXPECT_EQ(entry.index, 0);
    EXPECT_EQ(GetArchiveItem(handle, 0, entry), ZR_ARGS);
    CloseArchive(handle);
    EXPECT_EQ(UnzipToFolder(PathToWide(archive), PathToWide(m_target)), ZR_OK);
    EXPECT_TRUE(fs::is_directory(m_target));
}

TEST_F(ZipArchiveTest, LongNamesAreNotCut)
{
    // Paths past 260 characters, and last components up to the file system's 255-byte limit.
    const std::string pathName = std::string(200, 'f') + "/" + std::string(200, 'n') + ".txt";
    // The last components are 250 and 255 bytes long. A temporary file named by adding a longer
    // suffix to them would exceed the limit.
    const std::string name250 = "sub/" + std::string(246, 'a') + ".txt";
    const std::string name255 = std::string(255, 'b');
    fs::path archive = Archive({Item{pathName, "long"}, Item{name250, "250"}, Item{name255, "255"}});
    ASSERT_EQ(UnzipToFolder(PathToWide(archive), PathToWide(m_target)), ZR_OK);
    EXPECT_EQ(ReadFile(m_target / pathName), "long");
    EXPECT_EQ(ReadFile(m_target / name250), "250");
    EXPECT_EQ(ReadFile(m_target / name255), "255");
}

TEST_F(ZipArchiveTest, RelativeTargetsLieUnderTheFolderCurrentAtOpening)
{
    fs::path archive = Archive({Item{"a.txt", "a"}});
    fs::path saved = fs::current_path();
    fs::create_directories(m_target);
    fs::current_path(m_target);
    ArchiveHandle* handle = OpenArchive(PathToWide(archive), nullptr);
    // Changed back before the assertion, so a failed opening cannot leave later tests in the wrong
    // folder. Extraction then runs from another folder than the opening did.
    fs::current_path(saved);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ExtractArchiveItem(handle, 0, L"x/y/a.txt"), ZR_OK);
    CloseArchive(handle);
    EXPECT_EQ(ReadFile(m_target / "x" / "y" / "a.txt"), "a");
}

TEST(ZipArchiveHandles, BadHandlesAreRefused)
{
    ArchiveEntry entry;
    EXPECT_EQ(GetArchiveItem(nullptr, 0, entry), ZR_ARGS);
    EXPECT_EQ(ExtractArchiveItem(nullptr, 0, L"x"), ZR_ARGS);
    EXPECT_EQ(CloseArchive(nullptr), ZR_ARGS);
    EXPECT_EQ(GetLastArchiveCode(), ZR_ARGS);
    // The 2 makes this something other than a read handle. It lives on the stack, so CloseArchive
    // has to refuse it before freeing anything.
    ArchiveHandle writer{2, nullptr};
    EXPECT_FALSE(IsReadHandle(&writer));
    EXPECT_FALSE(IsReadHandle(nullptr));
    EXPECT_EQ(GetArchiveItem(&writer, 0, entry), ZR_ZMODE);
    EXPECT_EQ(ExtractArchiveItem(&writer, 0, L"x"), ZR_ZMODE);
    EXPECT_EQ(CloseArchive(&writer), ZR_ZMODE);
}

TEST(ZipArchiveFolders, EnsureFoldersCreatesEveryMissingLevel)
{
    TempFolder folder;
    EXPECT_TRUE(EnsureFolders(PathToWide(folder / "root"), L"a/b/c"));
    EXPECT_TRUE(fs::is_directory(folder / "root" / "a" / "b" / "c"));
    // With an empty root the second argument is the complete path.
    EXPECT_TRUE(EnsureFolders(L"", PathToWide(folder / "d" / "e")));
    EXPECT_TRUE(fs::is_directory(folder / "d" / "e"));
    // The temporary stream closes at the end of the statement, so the file is in place when
    // EnsureFolders needs a folder of that name.
    std::ofstream(folder / "file") << "f";
    EXPECT_FALSE(EnsureFolders(PathToWide(folder / "file"), L"x"));
}

} // namespace
