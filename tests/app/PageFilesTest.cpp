/*
 * Checks the page-file functions from the block cipher up to the lookup of the key. The cipher
 * tests work on strings in memory. The file tests write enciphered bytes into a temporary folder
 * and read them back through DecryptResourceFile, with kTestKey on both sides. The PageKey tests
 * run over an application data folder of their own, so that the settings they store and the log
 * lines they count come from the test itself.
 */
#include "AppTestSupport.h"

#include "app/PageFiles.h"
#include "base/ConfigStore.h"
#include "base/FileUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;
using app_test::ReadBytes;
using app_test::TempFolder;
using app_test::WriteBytes;

namespace {

constexpr std::string_view kTestKey = "page key of the tests";

// Takes two digits per byte, so "8EA2" gives the bytes 8E and A2. The loop needs a full pair, so
// an odd digit at the end is dropped.
std::string FromHex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// Adds no padding: the text must come in whole blocks, and the caller decides how the last one
// ends. The string is taken by value because the cipher works in place.
std::string Enciphered(std::string plain, std::string_view key = kTestKey)
{
    EXPECT_TRUE(EncipherPageBlocks(plain, key));
    return plain;
}

TEST(PageCipher, Aes256KnownAnswer)
{
    const std::string key = FromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const std::string plain = FromHex("00112233445566778899AABBCCDDEEFF");
    const std::string cipher = FromHex("8EA2B7CA516745BFEAFC49904B496089");

    std::string data = cipher;
    ASSERT_TRUE(DecipherPageBlocks(data, key));
    EXPECT_EQ(data, plain);
    ASSERT_TRUE(EncipherPageBlocks(data, key));
    EXPECT_EQ(data, cipher);

    // Each block on its own: two equal blocks give two equal blocks.
    data = plain + plain;
    ASSERT_TRUE(EncipherPageBlocks(data, key));
    EXPECT_EQ(data, cipher + cipher);

    data = "seventeen bytes!!";
    // 17 bytes are one AES block of 16 and one byte over, so the call must refuse and leave the
    // string as it was.
    EXPECT_FALSE(DecipherPageBlocks(data, key));
    EXPECT_EQ(data, "seventeen bytes!!");
}

TEST(PageCipher, ShortKeysArePaddedWithZeroBytes)
{
    std::string padded = PadPageContent("content");
    std::string zeroFilled = padded;
    ASSERT_TRUE(EncipherPageBlocks(padded, "abc"));
    // 3 + 29 = 32 bytes, the full length of an AES-256 key.
    ASSERT_TRUE(EncipherPageBlocks(zeroFilled, std::string("abc") + std::string(29, '\0')));
    EXPECT_EQ(padded, zeroFilled);
}

TEST(PageCipher, PaddingAndTrimmingAreInverse)
{
    // The lengths lie around the block edge: 15 characters leave room for the marker alone, while
    // 16 need a second block to hold it. The contents ending in zeros show that trimming stops at
    // the marker and keeps zeros that belong to the content.
    for (const std::string content :
         {"", "a", "abcdefghijklmno", "abcdefghijklmnop", "ends in 000", "0000"}) {
        const std::string padded = PadPageContent(content);
        EXPECT_EQ(padded.size() % kPageBlockBytes, 0u) << content;
        EXPECT_EQ(padded[content.size()], kPageMarker);
        std::string trimmed = padded;
        TrimPageFill(trimmed);
        EXPECT_EQ(trimmed, content);
    }
}

TEST(DecryptResourceFile, PlainBytesAreTrimmed)
{
    struct Case {
        std::string plain;
        std::string served;
    };
    // Trimming drops the zeros at the end and then one character, whatever it is:
    // "abcdex0000000000" loses ten zeros and the x, and a block without zeros loses its last
    // letter. A text of nothing but zeros stays whole, and a marker inside the text is left alone.
    const Case cases[] = {
        {"abcdex0000000000", "abcde"},
        {"0000000000000000", "0000000000000000"},
        {"abcdefghijklmnop", "abcdefghijklmno"},
        {"", ""},
        {"content*00000000" + std::string("second block!!*0"), "content*00000000second block!!"},
    };
    const TempFolder folder;
    for (const Case& c : cases) {
        WriteBytes(folder / "page.html", Enciphered(c.plain));
        // Filled beforehand, so that the empty file has to clear it to pass.
        std::string out = "previous";
        ASSERT_TRUE(DecryptResourceFile(PathText(folder / "page.html"), out, std::string(kTestKey)))
            << c.plain;
        EXPECT_EQ(out, c.served) << c.plain;
    }
}

TEST(DecryptResourceFile, FailuresLeaveTheOutputUntouched)
{
    const TempFolder folder;
    // Padding makes "x" 16 bytes long; the added byte makes 17, which are not whole blocks.
    WriteBytes(folder / "damaged.html", Enciphered(PadPageContent("x")) + "z");
    fs::create_directories(folder / "folder.html");
    // Sparse: 65 MiB of nothing on the disk, refused before anything is read.
    WriteBytes(folder / "large.html", "");
    fs::resize_file(folder / "large.html", kMaxPageFileBytes + 1024 * 1024);
    for (const char* name : {"missing.html", "folder.html", "damaged.html", "large.html"}) {
        std::string out = "untouched";
        EXPECT_FALSE(DecryptResourceFile(PathText(folder / name), out, std::string(kTestKey))) << name;
        EXPECT_EQ(out, "untouched");
    }
}

TEST(GetMimeType, ExtensionsComparedWithCase)
{
    // An unknown extension, another case or a dot that belongs to a folder gives an empty type.
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"/p/scheme2/page.html", "text/html"},
        {L"a.css", "text/css"},
        {L"b.js", "application/x-javascript"},
        {L"c.png", "image/png"},
        {L"d.jpg", "image/jpeg"},
        {L"e.gif", "image/gif"},
        {L"f.pdf", "application/pdf"},
        {L"page.HTML", ""},
        {L"noext", ""},
        {L"/p/dotted.folder/noext", ""},
        {L"a.jpeg", ""},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(GetMimeType(path), type) << PathText(path);
}

class PageKey : public testing::Test {
protected:
    std::string LogText() const { return ReadBytes(m_data.Path() / "Kestrune/Log/app_tests.log"); }

    app_test::ScopedAppData m_data;
};

TEST_F(PageKey, UnusableSettingsFallBackToTheBuiltInKey)
{
    const std::string builtIn(kDefaultPageKey);
    EXPECT_EQ(UsablePageKey(""), builtIn);
    EXPECT_EQ(UsablePageKey("short"), "short");
    EXPECT_EQ(UsablePageKey(std::string(32, 'k')), std::string(32, 'k'));
    // An empty setting counts as not set: it gives the built-in key without a log entry.
    EXPECT_EQ(LogText(), "");

    EXPECT_EQ(UsablePageKey(std::string(33, 'k')), builtIn);
    // The length 3 is given because the string would otherwise end at its zero byte and be the
    // usable key "a".
    EXPECT_EQ(UsablePageKey(std::string("a\0b", 3)), builtIn);
    const std::string log = LogText();
    // Two refused keys, 33 bytes long and with a zero byte, at three line ends each. The key's
    // text must stay out of the log.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 * 3);
    EXPECT_EQ(log.find("kkk"), std::string::npos);
}

TEST_F(PageKey, ReadFromASettingsFile)
{
    const fs::path settings = m_data.Path() / "printerconfig";
    EXPECT_EQ(ReadPageKey(PathText(settings)), kDefaultPageKey);
    // The file begins with a UTF-8 byte order mark and writes its names in lower case; both are
    // accepted. The key under "Other" comes first and must not be taken.
    WriteBytes(settings,
               "\xEF\xBB\xBF{\"Other\":{\"PageKey\":\"no\"},\"global\":{\"pagekey\":\"from the file\"}}");
    EXPECT_EQ(ReadPageKey(PathText(settings)), "from the file");
    WriteBytes(settings, "{\"Global\":{\"PageKey\":7}}");
    EXPECT_EQ(ReadPageKey(PathText(settings)), kDefaultPageKey);
    WriteBytes(settings, "not json");
    EXPECT_EQ(ReadPageKey(PathText(settings)), kDefaultPageKey);
}

TEST_F(PageKey, TheProgramReadsTheSettingsStore)
{
    EXPECT_EQ(GetPageKey(), kDefaultPageKey);
    ASSERT_TRUE(SetConfigValue("Global", "PageKey", "from the store"));
    EXPECT_EQ(GetPageKey(), "from the store");
    // 40 bytes are over the limit of 32, so the stored value is passed over. GetPageKey sees each
    // change at its next call.
    ASSERT_TRUE(SetConfigValue("Global", "PageKey", std::string(40, 'k')));
    EXPECT_EQ(GetPageKey(), kDefaultPageKey);
    ASSERT_TRUE(SetConfigValue("Global", "PageKey", ""));
    EXPECT_EQ(GetPageKey(), kDefaultPageKey);
}

} // namespace
