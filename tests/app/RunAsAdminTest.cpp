/*
 * Checks how one command-line string becomes separate arguments, first by calling SplitCommandLine
 * and then by starting a real process with RunAsAdmin. The started process is this same test
 * program, which an inherited environment variable turns into a recorder of its own arguments. The
 * parent waits for the recorder's file to appear and compares its contents with the expected list.
 */
#include "AppTestSupport.h"

#include "base/FileUtils.h"
#include "base/SystemUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A copy of this test program started with this variable set writes its arguments, one per line
// with a NUL after each, to the file the variable names, and ends before any test runs.
constexpr const char* kArgumentsFile = "KESTRUNE_APP_TEST_ARGUMENTS_FILE";

const bool kArgumentWriterRan = [] {
    const char* target = std::getenv(kArgumentsFile);
    if (target == nullptr)
        return false;
    const std::string cmdline = app_test::ReadBytes("/proc/self/cmdline");
    // Drops the program's own name: "prog\0/mode\0x\0" leaves "/mode\0x\0".
    const std::string arguments = cmdline.substr(cmdline.find('\0') + 1);
    const std::string partial = std::string(target) + ".partial";
    app_test::WriteBytes(partial, arguments);
    // The parent polls for the final name, so the rename shows it only a completely written file.
    fs::rename(partial, target);
    std::_Exit(0);
}();

std::vector<std::string> ArgumentsOfRun(const std::wstring& parameters)
{
    app_test::TempFolder folder;
    const fs::path out = folder / "arguments";
    ::setenv(kArgumentsFile, out.c_str(), 1);
    RunAsAdmin(PathText(fs::read_symlink("/proc/self/exe")), parameters);
    ::unsetenv(kArgumentsFile);
    // Waits at most 1000 x 10 ms, about ten seconds, for the copy's file.
    for (int i = 0; i < 1000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string bytes = app_test::ReadBytes(out);
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < bytes.size();) {
        // Splitting at each NUL keeps empty arguments: "a\0\0" gives "a" and "".
        const std::size_t end = bytes.find('\0', start);
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

TEST(CommandLine, SplitsByTheWindowsRules)
{
    struct Case {
        std::wstring text;
        std::vector<std::wstring> arguments;
    };
    // Backslashes are halved only before a quote, so a\\b stays while c\\"d e" gives c\d e; a
    // doubled quote inside quotes is one literal quote.
    const Case cases[] = {
        {L"/mode \"download\"", {L"/mode", L"download"}},
        {L"/path \"a b; x\"", {L"/path", L"a b; x"}},
        {L"  a\t\tb  ", {L"a", L"b"}},
        {L"\"\" x", {L"", L"x"}},
        {L"a\\\\b \\\"q\\\" c\\\\\"d e\"", {L"a\\\\b", L"\"q\"", L"c\\d e"}},
        {L"\"say \"\"hi\"\"\"", {L"say \"hi\""}},
        {L"ab\"c d\"e", {L"abc de"}},
        {L"\"unterminated a b", {L"unterminated a b"}},
        {L"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.arguments);
}

TEST(CommandLine, RunAsAdminPassesExactArgumentsWithoutAShell)
{
    EXPECT_EQ(ArgumentsOfRun(L"/mode \"update\" /path \"/opt/a b; touch x\" $(id) `id` 'q' \\\"z"),
              (std::vector<std::string>{"/mode", "update", "/path", "/opt/a b; touch x", "$(id)", "`id`",
                                        "'q'", "\"z"}));
    EXPECT_EQ(ArgumentsOfRun(L"\u5F20 \"\""), (std::vector<std::string>{"\xE5\xBC\xA0", ""}));
}

TEST(CommandLine, RunAsAdminOfAMissingProgramGoesUnnoticed)
{
    RunAsAdmin(L"/nonexistent/kestrune-updater", L"/mode \"download\"");
    RunAsAdmin(L"", L"");
}

} // namespace
