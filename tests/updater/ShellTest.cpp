#include "TempFolder.h"

#include "updater/CHeadlessStatus.h"
#include "updater/CUpdaterLog.h"
#include "updater/CUpdaterShell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ShellTest : public ::testing::Test {
protected:
    CUpdaterCommandLine Line(std::vector<std::string> arguments)
    {
        return CUpdaterCommandLine::Parse(arguments);
    }

    int Run(const CUpdaterCommandLine& line)
    {
        CUpdaterShell::Options options;
        options.headless = true;
        options.statusStream = &m_status;
        CUpdaterShell shell(options);
        CUpdaterShell::Flows flows;
        flows.update = [this, &shell] {
            m_ran += "update;";
            shell.SetStatusText("Connect server...");
            shell.SetStatusText("Connect server ok");
            shell.ShowMessageBox(L"text", L"caption");
        };
        flows.download = [this, &shell] {
            m_ran += "download;";
            shell.SetStatusText("dropped: download mode has no status view");
        };
        return shell.Run(line, flows);
    }

    TempFolder m_folder;
    ScopedLogFile m_log{m_folder / "Varnholt.log"};
    std::ostringstream m_status;
    std::string m_ran;
};

TEST_F(ShellTest, UpdateModeStreamsStatusLinesAndLogsThem)
{
    EXPECT_EQ(Run(Line({"/mode", "update", "/path", m_folder.Path().string(), "/pid", "1"})), 0);
    EXPECT_EQ(m_ran, "update;");
    EXPECT_EQ(m_status.str(), "Connect server...\nConnect server ok\n");
    std::string log = m_log.Read();
    EXPECT_THAT(log, HasSubstr("update mode,show process dialog\n\n"));
    EXPECT_THAT(log, HasSubstr("Status: Connect server...\n\nStatus: Connect server ok\n\n"));
    EXPECT_THAT(log, HasSubstr("caption: text\n\n"));
}

TEST_F(ShellTest, DownloadModeHasNoStatusView)
{
    EXPECT_EQ(Run(Line({"/mode", "download"})), 0);
    EXPECT_EQ(m_ran, "download;");
    EXPECT_EQ(m_status.str(), "");
    EXPECT_THAT(m_log.Read(), Not(HasSubstr("show process dialog")));
}

TEST_F(ShellTest, ArgumentErrorsRunNoMode)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string logged;
    };
    const Case cases[] = {
        {{}, "arg error: exit\n\n"},
        {{"/mode", "update", "/path", (m_folder / "missing").string()}, "arg error:update exit\n\n"},
        {{"/mode", "Update", "/path", m_folder.Path().string()}, "arg error:Update exit\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(Line(c.arguments)), 0);
        EXPECT_THAT(m_log.Read(), HasSubstr(c.logged));
    }
    EXPECT_EQ(m_ran, "");
    EXPECT_EQ(m_status.str(), "");
}

TEST_F(ShellTest, FirstQuitCodeHoldsAndQuitFromAnotherThreadEndsTheLoop)
{
    CUpdaterShell shell({true, &m_status});
    CUpdaterShell::Flows flows;
    flows.download = [&shell] {
        std::thread other([&shell] { shell.Quit(7); });
        other.join();
    };
    EXPECT_EQ(shell.Run(Line({"/mode", "download"}), flows), 7);
}

TEST(HeadlessStatus, OneLinePerTextEvenWithLineBreaks)
{
    TempFolder folder;
    ScopedLogFile log(folder / "Varnholt.log");
    std::ostringstream stream;
    CHeadlessStatus status(stream);
    status.SetStatusText("Decompression...");
    status.SetStatusText("two\nlines\r");
    status.SetStatusText("");
    EXPECT_EQ(stream.str(), "Decompression...\ntwo lines \n\n");
    EXPECT_EQ(log.Read(), "Status: Decompression...\n\nStatus: two lines \n\nStatus: \n\n");
}

} // namespace
