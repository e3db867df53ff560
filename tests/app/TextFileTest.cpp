/*
 * Checks WriteTextFile and ReadTextLines on real files in a temporary folder, comparing raw bytes
 * after a write and wide strings after a read. Together the cases fix the format: one UTF-8 byte
 * order mark at the start, CR LF on disk and a bare newline in memory. The last case writes one
 * file from several threads and reads it back to see that lines stay whole.
 */
#include "AppTestSupport.h"

#include "base/FileUtils.h"
#include "base/TextFile.h"

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
using app_test::ReadBytes;
using app_test::TempFolder;
using app_test::WriteBytes;

namespace {

TEST(TextFile, WritesTheMarkOnceAndCarriageReturns)
{
    TempFolder folder;
    const std::wstring file = PathText(folder / "t.txt");
    ASSERT_TRUE(WriteTextFile(false, file, L"x\n"));
    EXPECT_EQ(ReadBytes(folder / "t.txt"), "\xEF\xBB\xBFx\r\n");
    // With true the text gets a line end it did not bring; the false call below writes "a" without
    // one.
    ASSERT_TRUE(WriteTextFile(true, file, L"\u66F4"));
    EXPECT_EQ(ReadBytes(folder / "t.txt"), "\xEF\xBB\xBFx\r\n\xE6\x9B\xB4\r\n");

    // The stale entry must vanish: reading replaces the list instead of adding to it.
    std::vector<std::wstring> lines{L"stale"};
    ASSERT_TRUE(ReadTextLines(lines, file));
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"x\n", L"\u66F4\n"}));

    // An empty file that exists gets the mark with its first text.
    WriteBytes(folder / "empty.txt", "");
    ASSERT_TRUE(WriteTextFile(false, PathText(folder / "empty.txt"), L"a"));
    EXPECT_EQ(ReadBytes(folder / "empty.txt"), "\xEF\xBB\xBF"
                                               "a");
}

TEST(TextFile, ReadsWhatTheTextModeReads)
{
    TempFolder folder;
    struct Case {
        std::string bytes;
        std::vector<std::wstring> lines;
    };
    // The mark is dropped and CR LF becomes a newline, but a lone CR stays in its line. A last
    // line without a line end is still returned, and the invalid byte FF becomes U+FFFD.
    const Case cases[] = {
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF{\"a\":1}", {L"{\"a\":1}"}},
        {"no mark\r\nlone\rreturn\n\nend", {L"no mark\n", L"lone\rreturn\n", L"\n", L"end"}},
        {"bad\xFF\r\n", {L"bad\uFFFD\n"}},
    };
    for (const Case& c : cases) {
        WriteBytes(folder / "r.txt", c.bytes);
        std::vector<std::wstring> lines{L"stale"};
        EXPECT_TRUE(ReadTextLines(lines, PathText(folder / "r.txt")));
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(TextFile, MissingFilesAndFolders)
{
    TempFolder folder;
    std::vector<std::wstring> lines{L"stale"};
    EXPECT_FALSE(ReadTextLines(lines, PathText(folder / "missing.txt")));
    // A failed read empties the list too, so old lines cannot pass for the file's.
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(ReadTextLines(lines, PathText(folder.Path())));
    EXPECT_FALSE(ReadTextLines(lines, L""));
    EXPECT_FALSE(WriteTextFile(true, PathText(folder / "no/folder.txt"), L"x"));
    EXPECT_FALSE(WriteTextFile(true, PathText(folder.Path()), L"x"));
}

TEST(TextFile, LongLinesArriveInPieces)
{
    TempFolder folder;
    const std::wstring file = PathText(folder / "long.txt");
    ASSERT_TRUE(WriteTextFile(true, file, std::wstring(100000, L'\u00E9')));
    std::vector<std::wstring> lines;
    ASSERT_TRUE(ReadTextLines(lines, file));
    ASSERT_EQ(lines.size(), 2u);
    // One written line comes back as 65534 characters without a newline, then the other 34466 with
    // it, so an element is not necessarily a whole line.
    EXPECT_EQ(lines[0], std::wstring(65534, L'\u00E9'));
    EXPECT_EQ(lines[1], std::wstring(100000 - 65534, L'\u00E9') + L"\n");
}

TEST(TextFile, WritersOfManyThreadsAppendWholeLines)
{
    TempFolder folder;
    const std::wstring file = PathText(folder / "shared.txt");
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop goes on changing it; the rest outlives the
        // threads, which are joined below.
        threads.emplace_back([&, t] {
            const std::wstring line = std::wstring(500, static_cast<wchar_t>(L'a' + t));
            for (int i = 0; i < kLines; ++i)
                EXPECT_TRUE(WriteTextFile(true, file, line));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::wstring> lines;
    ASSERT_TRUE(ReadTextLines(lines, file));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> perThread(kThreads);
    for (const std::wstring& line : lines) {
        ASSERT_EQ(line.size(), 501u);
        const int t = line[0] - L'a';
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // Each thread writes a single letter of its own, so two mixed writes would show as a line
        // with differing letters.
        ASSERT_EQ(line, std::wstring(500, line[0]) + L"\n");
        ++perThread[t];
    }
    EXPECT_EQ(perThread, std::vector<int>(kThreads, kLines));
    EXPECT_EQ(ReadBytes(folder / "shared.txt").rfind("\xEF\xBB\xBF", 0), 0u);
    // The search starts behind the leading mark, to find a second one written by a racing thread.
    EXPECT_EQ(ReadBytes(folder / "shared.txt").find("\xEF\xBB\xBF", 1), std::string::npos);
}

} // namespace
