#include "AppTestSupport.h"

#include "base/FileUtils.h"
#include "base/Log.h"

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
using app_test::ReadBytes;

namespace {

constexpr const char* kMark = "\xEF\xBB\xBF";
constexpr const char* kEntryEnd = "\r\r\n\r\r\n\r\n";

class Log : public testing::Test {
protected:
    fs::path LogFile() const { return m_data.Path() / "Kestrune/Log/app_tests.log"; }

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
    EXPECT_EQ(ReadBytes(LogFile()), std::string(kMark) + "ab" + kEntryEnd);

    WriteLog(L"single part");
    WriteLog(L"url==", std::wstring(L"http://127.0.0.1/\u66F4"));
    WriteLog(L"1", L"2", L"3", L"4", L"5");
    WriteLog(L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8");
    WriteLog(L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10");
    EXPECT_EQ(ReadBytes(LogFile()), std::string(kMark) + "ab" + kEntryEnd +
                                        "url==http://127.0.0.1/\xE6\x9B\xB4" + kEntryEnd + "12345" +
                                        kEntryEnd + "12345678" + kEntryEnd + "12345678910" + kEntryEnd);
}

TEST_F(Log, OnePartWritesNothing)
{
    WriteLog(L"trace");
    EXPECT_FALSE(fs::exists(LogFile()));
    WriteLog(L"a", L"b");
    const std::string before = ReadBytes(LogFile());
    WriteLog(std::wstring(L"trace"));
    EXPECT_EQ(ReadBytes(LogFile()), before);
}

TEST_F(Log, AFreshStartLeavesNothingOfThePreviousRun)
{
    WriteLog(L"previous ", L"run");
    ASSERT_TRUE(fs::exists(LogFile()));
    EXPECT_TRUE(DeleteLogFile());
    EXPECT_FALSE(fs::exists(LogFile()));
    EXPECT_TRUE(DeleteLogFile());
    WriteLog(L"this ", L"run");
    EXPECT_EQ(ReadBytes(LogFile()), std::string(kMark) + "this run" + kEntryEnd);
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
    for (std::thread& thread : threads)
        thread.join();

    std::string bytes = ReadBytes(LogFile());
    ASSERT_EQ(bytes.rfind(kMark, 0), 0u);
    bytes.erase(0, 3);
    std::vector<std::vector<int>> next(kThreads, std::vector<int>{0});
    int entries = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find(kEntryEnd, start);
        ASSERT_NE(end, std::string::npos);
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(bytes.substr(start, end - start).c_str(), "thread %d entry %d", &t, &i), 2);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t][0]) << "entries of one thread keep their order";
        next[t][0] = i + 1;
        ++entries;
        start = end + std::string(kEntryEnd).size();
    }
    EXPECT_EQ(entries, kThreads * kEntries);
}

} // namespace
