/*
 * Checks how a download URL or a file path is turned into an archive name. The table drives
 * SplitUrlFileName, which yields name and extension separately, and the last test covers
 * UpdateArchiveName, which joins them again. In both, a refused input must leave the output
 * strings as they were.
 */
#include "platform/update/UpdateArchiveName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One input with its expected result; isUrl false means a plain file path. name and extension are
// compared only when ok is true.
struct SplitCase {
    std::wstring url;
    bool isUrl;
    bool ok;
    std::wstring name;
    std::wstring extension;
};

// Found by GoogleTest when it prints a parameter. It cuts the text to 60 characters and shows
// non-ASCII ones as '?', which keeps the case of 600 letters readable.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    for (wchar_t ch : c.url.substr(0, 60))
        *os << (ch < 0x80 ? static_cast<char>(ch) : '?');
}

class SplitUrlTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitUrlTest, GivesTheLastSegmentOfThePathSplitAtItsLastDot)
{
    const SplitCase& c = GetParam();
    // A marker that no case expects as a result, so any write on a refused input shows up.
    std::wstring name = L"unchanged";
    std::wstring extension = L"unchanged";
    ASSERT_EQ(SplitUrlFileName(c.url, name, extension, c.isUrl), c.ok);
    if (c.ok) {
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(extension, c.extension);
    } else {
        EXPECT_EQ(name, L"unchanged");
        EXPECT_EQ(extension, L"unchanged");
    }
}

// Query and fragment have to go before the split: in "setup.zip?t=a.b/c#x.y" the last slash and
// the last dot both lie behind the '?'. The case with an embedded null passes its length, 31,
// because the literal alone would end at the null.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitUrlTest,
    ::testing::Values(
        SplitCase{L"https://updates.example/files/setup.1.2.zip", true, true, L"setup.1.2", L"zip"},
        SplitCase{L"https://updates.example/files/setup.zip?t=a.b/c#x.y", true, true, L"setup", L"zip"},
        // The host's dots are not the file's, and a host alone names no file.
        SplitCase{L"https://updates.example/files/setup", true, true, L"setup", L""},
        SplitCase{L"https://updates.example", true, false, L"", L""},
        SplitCase{L"https://updates.example?f=setup.zip", true, false, L"", L""},
        SplitCase{L"https://updates.example/files/", true, false, L"", L""},
        SplitCase{L"https://updates.example/files/..", true, false, L"", L""},
        SplitCase{L"https://updates.example/files/.#x", true, false, L"", L""},
        SplitCase{std::wstring(L"https://updates.example/a\0b.zip", 31), true, false, L"", L""},
        SplitCase{L"", true, false, L"", L""}, SplitCase{L"setup.zip", true, true, L"setup", L"zip"},
        SplitCase{L"/home/u/Zip/a.b.tar", false, true, L"a.b", L"tar"},
        SplitCase{L"C:\\Zip\\setup.zip", false, true, L"setup", L"zip"},
        SplitCase{L"https://x/" + std::wstring(600, L'n') + L".zip", true, true, std::wstring(600, L'n'),
                  L"zip"}));

TEST(UpdateArchiveName, IsNameDotExtensionOrRefused)
{
    std::wstring fileName = L"unchanged";
    EXPECT_FALSE(UpdateArchiveName(L"http://127.0.0.1/files/", fileName));
    EXPECT_EQ(fileName, L"unchanged");
    ASSERT_TRUE(UpdateArchiveName(L"http://127.0.0.1/a/pkg?x.zip", fileName));
    // The query is cut off first, which leaves "pkg" without an extension, and the dot is added
    // all the same.
    EXPECT_EQ(fileName, L"pkg.");
    ASSERT_TRUE(UpdateArchiveName(L"http://127.0.0.1/a/x.tar.gz#y", fileName));
    EXPECT_EQ(fileName, L"x.tar.gz");
}

} // namespace
