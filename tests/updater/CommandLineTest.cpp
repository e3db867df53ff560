#include "updater/CUpdaterCommandLine.h"

#include <gtest/gtest.h>

namespace {

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::wstring mode;
    std::wstring path;
    pid_t pid;
};

// Names the case by its arguments in test listings.
void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    for (const std::string& argument : c.arguments)
        *os << "[" << argument << "]";
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ReadsSwitchValues)
{
    const CommandLineCase& c = GetParam();
    CUpdaterCommandLine line = CUpdaterCommandLine::Parse(c.arguments);
    EXPECT_EQ(line.m_strMode, c.mode);
    EXPECT_EQ(line.m_strInstallPath, c.path);
    EXPECT_EQ(line.m_nKestrunePid, c.pid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{{}, L"", L"", 0}, CommandLineCase{{"/mode", "download"}, L"download", L"", 0},
        CommandLineCase{
            {"/mode", "update", "/path", "/opt/Kestrune", "/pid", "4242"}, L"update", L"/opt/Kestrune", 4242},
        // Order does not matter; unknown arguments are passed over.
        CommandLineCase{
            {"-x", "/pid", "17", "extra", "/path", "/a b/c", "/mode", "update"}, L"update", L"/a b/c", 17},
        // Exact, case-sensitive switches.
        CommandLineCase{{"/MODE", "update", "/Path", "/x", "--mode", "download"}, L"", L"", 0},
        // A value is examined as a switch too.
        CommandLineCase{{"/mode", "/path", "/opt/K"}, L"/path", L"/opt/K", 0},
        // A switch at the end has no value and is never read past the list.
        CommandLineCase{{"/mode", "download", "/path"}, L"download", L"", 0},
        CommandLineCase{{"/pid"}, L"", L"", 0},
        // The last of repeated switches holds.
        CommandLineCase{{"/mode", "download", "/mode", "update"}, L"update", L"", 0},
        // UTF-8 folder names arrive as wide text.
        CommandLineCase{{"/path", "/home/\xE5\xBC\xA0/K"}, L"", L"/home/\u5F20/K", 0},
        // Only a whole positive number that fits a process id is a pid: anything else ends nothing.
        CommandLineCase{{"/pid", "0"}, L"", L"", 0}, CommandLineCase{{"/pid", "-1"}, L"", L"", 0},
        CommandLineCase{{"/pid", "12abc"}, L"", L"", 0}, CommandLineCase{{"/pid", " 12"}, L"", L"", 0},
        CommandLineCase{{"/pid", "99999999999999999999"}, L"", L"", 0},
        CommandLineCase{{"/pid", "Kestrune"}, L"", L"", 0}));

TEST(CommandLine, ParsesArgvWithoutProgramName)
{
    const char* argv[] = {"/pid", "7", "/mode", "download"};
    CUpdaterCommandLine line = CUpdaterCommandLine::Parse(4, argv);
    // argv[0] is the program, never a switch.
    EXPECT_EQ(line.m_nKestrunePid, 0);
    EXPECT_EQ(line.m_strMode, L"download");
}

} // namespace
