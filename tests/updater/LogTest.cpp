/*
 * Checks the updater's log through the text that ends up in its file: the entry format, appending,
 * writes from several threads, a path that cannot be opened and the default location. Some tests
 * write through a CUpdaterLog of their own, others through WriteLog after a ScopedLogFile has
 * redirected the shared instance.
 */
#include "TempFolder.h"

#include "updater/CUpdaterLog.h"
#include "updater/UpdaterUtils.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(UpdaterLog, EntriesAreAppendedEachFollowedByAnEmptyLine)
{
    TempFolder folder;
    std::filesystem::path file = folder / "Varnholt.log";
    {
        // Written by a separate object first, so the final text shows that redirecting the shared
        // log keeps what the file already holds.
        CUpdaterLog earlier(file);
        earlier.Write("kept from an earlier run");
    }
    ScopedLogFile log(file);
    WriteLog("Download OK");
    WriteLog("GetUpdateInfo Error:", "GetURL Error");
    WriteLog(std::wstring(L"StartKestrune /opt/\u5F20"));
    EXPECT_EQ(log.Read(), "kept from an earlier run\n\nDownload OK\n\nGetUpdateInfo Error:GetURL Error\n\n"
                          "StartKestrune /opt/\xE5\xBC\xA0\n\n");
}

TEST(UpdaterLog, EntriesOfThreadsNeverInterleave)
{
    TempFolder folder;
    CUpdaterLog log(folder / "Varnholt.log");
    // Each entry repeats one letter, so a mixture of two entries equals neither a nor b.
    const std::string a(300, 'a');
    const std::string b(300, 'b');
    std::vector<std::thread> writers;
    for (const std::string* text : {&a, &b})
        writers.emplace_back([&log, text] {
            for (int i = 0; i < 50; ++i)
                log.Write(*text);
        });
    for (std::thread& writer : writers)
        writer.join();
    ScopedLogFile reader(folder / "Varnholt.log");
    std::string content = reader.Read();
    size_t lines = 0;
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find("\n\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string line = content.substr(start, end - start);
        EXPECT_TRUE(line == a || line == b);
        ++lines;
        // Skips the two line breaks: an entry at 0 ends at 300, the next starts at 302.
        start = end + 2;
    }
    // Two writers with 50 entries each.
    EXPECT_EQ(lines, 100u);
}

TEST(UpdaterLog, UnwritableFileDropsTheEntry)
{
    TempFolder folder;
    CUpdaterLog log(folder / "missing" / "Varnholt.log");
    log.Write("dropped");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(UpdaterLog, DefaultFileLiesBesideTheExecutable)
{
    std::wstring dir;
    ASSERT_TRUE(GetModuleDir(dir));
    // Holds after other tests in the same process because ScopedLogFile puts the previous path
    // back.
    EXPECT_EQ(CUpdaterLog::Instance().GetFile(),
              std::filesystem::path(WideToUtf8(dir)) / "updater_tests.log");
}

} // namespace
