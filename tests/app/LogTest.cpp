/*
 * Checks the bytes that WriteLog leaves on disk, where the log lies, and when it moves to the
 * previous file. The fixture gives the tests a scoped application data folder, and most checks
 * read the file back with the stamps verified and removed, since the time differs on each run.
 * What remains is a byte order mark once at the start of the file, then entries that each close
 * with the same eight bytes. Rotation is tested both at a program start and by size, and a last
 * test writes from several threads at once.
 */
#include "AppTestSupport.h"

#include "base/FileUtils.h"
#include "base/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using app_test::ReadBytes;

namespace {

// The UTF-8 byte order mark, three bytes long; the literal 3 used further down is its length.
constexpr const char* kMark = "\xEF\xBB\xBF";
constexpr const char* kEntryEnd = "\r\r\n\r\r\n\r\n";
// "2026-12-17 19:51:07.123 "
constexpr std::size_t kStampSize = 24;
// Used with regex_match, so the 24 bytes must match as a whole, and a shorter remainder fails as
// well.
const std::regex kStamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");

// The local time as an entry's stamp gives it.
std::string Now()
{
    // Seconds and milliseconds are both taken from this one reading, so they cannot come from
    // different seconds.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    const int millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char stamp[48];
    std::snprintf(stamp, sizeof(stamp), "%s.%03d ", text, millis);
    return stamp;
}

class Log : public testing::Test {
protected:
    fs::path LogFile() const { return m_data.Path() / "Kestrune/Log/app_tests.log"; }
    fs::path PreviousFile() const { return m_data.Path() / "Kestrune/Log/app_tests.1.log"; }

    // The file's bytes with every entry's time stamp checked and taken out.
    static std::string WithoutStamps(std::string bytes)
    {
        // With the mark, one entry "ab" runs like this: start is 3, the stamp is erased there, the
        // entry end is found at 5, and start becomes 13, the size of the remaining bytes, which
        // ends the loop.
        std::size_t start = bytes.rfind(kMark, 0) == 0 ? 3 : 0;
        while (start < bytes.size()) {
            if (!std::regex_match(bytes.substr(start, kStampSize), kStamp)) {
                // ADD_FAILURE is used because a fatal assertion returns without a value, which a
                // function answering a string cannot do.
                ADD_FAILURE() << "no time stamp at " << start << ": " << bytes.substr(start, kStampSize);
                return bytes;
            }
            bytes.erase(start, kStampSize);
            const std::size_t end = bytes.find(kEntryEnd, start);
            if (end == std::string::npos)
                break;
            start = end + std::string(kEntryEnd).size();
        }
        return bytes;
    }

    app_test::ScopedAppData m_data;
};

TEST_F(Log, PathsLieInTheApplicationDataFolder)
{
    std::wstring folder;
    std::wstring file;
    ASSERT_TRUE(GetLogPath(folder, false));
    ASSERT_TRUE(GetLogPath(file, true));
    EXPECT_EQ(WidePath(folder), m_data.Path() / "Kestrune/Log");
    EXPECT_EQ(WidePath(file), LogFile());
}

TEST_F(Log, EntryBytesAndTheFirstEntryCreatesTheFolder)
{
    ASSERT_FALSE(fs::exists(LogFile().parent_path()));
    WriteLog(L"a", L"b");
    EXPECT_EQ(WithoutStamps(ReadBytes(LogFile())), std::string(kMark) + "ab" + kEntryEnd);

    // A single part writes nothing, so the expected text below has no trace of this call.
    WriteLog(L"single part");
    // The character U+66F4 must arrive as the three UTF-8 bytes E6 9B B4.
    WriteLog(L"url==", std::wstring(L"http://127.0.0.1/\u66F4"));
    WriteLog(L"1", L"2", L"3", L"4", L"5");
    WriteLog(L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8");
    WriteLog(L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10");
    EXPECT_EQ(WithoutStamps(ReadBytes(LogFile())), std::string(kMark) + "ab" + kEntryEnd +
                                                      "url==http://127.0.0.1/\xE6\x9B\xB4" + kEntryEnd + "12345" +
                                        kEntryEnd + "12345678" + kEntryEnd + "12345678910" + kEntryEnd);
}

TEST_F(Log, OnePartWritesNothing)
{
    WriteLog(L"trace");
    EXPECT_FALSE(fs::exists(LogFile()));
    // The rule must hold for an existing file too, and for a std::wstring as well as a literal.
    WriteLog(L"a", L"b");
    const std::string before = ReadBytes(LogFile());
    WriteLog(std::wstring(L"trace"));
    EXPECT_EQ(ReadBytes(LogFile()), before);
}

TEST_F(Log, EachEntryStartsWithTheLocalTimeToTheMillisecond)
{
    const std::string before = Now();
    WriteLog(L"a", L"b");
    const std::string after = Now();
    const std::string bytes = ReadBytes(LogFile());
    // Stops the test on a short file before the stamp is cut out behind the mark.
    ASSERT_GT(bytes.size(), 3 + kStampSize);
    const std::string stamp = bytes.substr(3, kStampSize);
    EXPECT_TRUE(std::regex_match(stamp, kStamp)) << stamp;
    // Comparing text compares times here, because the stamp has fixed widths and runs from year to
    // millisecond. Equality is allowed, as all three readings can fall in one millisecond.
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST_F(Log, AStartKeepsThePreviousRunsLogBesideTheNewOne)
{
    WriteLog(L"crashed ", L"run");
    EXPECT_TRUE(KeepPreviousLog());
    EXPECT_FALSE(fs::exists(LogFile()));
    WriteLog(L"previous ", L"run");
    // Replaces the kept log of the crashed run, so only one older log remains.
    EXPECT_TRUE(KeepPreviousLog());
    // A start after a run that wrote nothing keeps the older log.
    EXPECT_TRUE(KeepPreviousLog());
    WriteLog(L"this ", L"run");
    EXPECT_EQ(WithoutStamps(ReadBytes(LogFile())), std::string(kMark) + "this run" + kEntryEnd);
    EXPECT_EQ(WithoutStamps(ReadBytes(PreviousFile())), std::string(kMark) + "previous run" + kEntryEnd);
}

TEST_F(Log, AFileThatReachedTheBoundIsRotatedBeforeTheNextEntry)
{
    WriteLog(L"first ", L"entry");
    // Sets the size directly to one byte under the bound. The next entry still goes into this file
    // and carries it past the bound; only the entry after that finds it full and causes the move.
    fs::resize_file(LogFile(), kLogRotateBytes - 1);
    WriteLog(L"still ", L"here");
    ASSERT_FALSE(fs::exists(PreviousFile()));
    ASSERT_GE(fs::file_size(LogFile()), kLogRotateBytes);
    const std::uintmax_t full = fs::file_size(LogFile());
    WriteLog(L"new ", L"file");
    EXPECT_EQ(fs::file_size(PreviousFile()), full);
    EXPECT_EQ(WithoutStamps(ReadBytes(LogFile())), std::string(kMark) + "new file" + kEntryEnd);
}

TEST_F(Log, EntriesOfManyThreadsAreAllKeptWhole)
{
    constexpr int kThreads = 8;
    constexpr int kEntries = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i)
                WriteLog(L"thread " + std::to_wstring(t), L" entry " + std::to_wstring(i));
        });
    }
    // All writers must have finished before the file is read.
    for (std::thread& thread : threads)
        thread.join();

    std::string bytes = WithoutStamps(ReadBytes(LogFile()));
    ASSERT_EQ(bytes.rfind(kMark, 0), 0u);
    bytes.erase(0, 3);
    // For each thread, the number its next entry must carry; entries of different threads may
    // alternate freely.
    std::vector<std::vector<int>> next(kThreads, std::vector<int>{0});
    int entries = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find(kEntryEnd, start);
        ASSERT_NE(end, std::string::npos);
        int t = -1;
        int i = -1;
        // Both numbers must be readable, so an entry torn apart by another thread fails here.
        ASSERT_EQ(std::sscanf(bytes.substr(start, end - start).c_str(), "thread %d entry %d", &t, &i), 2);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t][0]) << "entries of one thread keep their order";
        // Continues from the number found, so one gap is reported once and not for each later
        // entry.
        next[t][0] = i + 1;
        ++entries;
        start = end + std::string(kEntryEnd).size();
    }
    EXPECT_EQ(entries, kThreads * kEntries);
}

} // namespace
