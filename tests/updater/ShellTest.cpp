#include "TempFolder.h"

#include "updater/CHeadlessStatus.h"
#include "updater/CUpdaterLog.h"
#include "updater/CUpdaterShell.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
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

    // Builds a new shell for each call, while m_ran, m_status and the log file belong to the
    // fixture and keep growing when a test calls this more than once.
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
    // Declared after m_folder because its path comes from there. It is also destroyed first, so
    // the shared log leaves the folder before the folder is removed.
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
    // The cases share one log file, so each looks for a text that the others do not produce. Empty
    // m_ran and m_status after the loop cover all cases at once.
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
        // Joining makes sure that the quit with 7 comes before the flow returns. A flow that
        // returns without a quit gives 0, and that later end must not replace the 7.
        other.join();
    };
    EXPECT_EQ(shell.Run(Line({"/mode", "download"}), flows), 7);
}

TEST_F(ShellTest, AQuitLeftPendingByAShellThatIsGoneEndsNoLaterRun)
{
    // The quit is queued on the process's main context and outlives the shell that queued it. A
    // quit of the freed loop shows as a critical message of GLib, or ends the next shell's loop
    // when that loop took the freed memory.
    int criticals = 0;
    // Counts GLib's critical messages in a local variable, so the handler has to be removed before
    // this function returns.
    const guint handler = g_log_set_handler(
        "GLib", G_LOG_LEVEL_CRITICAL,
        +[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); },
        &criticals);
    {
        CUpdaterShell gone({true, &m_status});
        // This shell never runs a loop, so nothing has handled its quit when it is destroyed.
        gone.Quit(3);
    }
    CUpdaterShell shell({true, &m_status});
    bool loopWentOn = false;
    CUpdaterShell::Flows flows;
    flows.download = [&loopWentOn] {
        // Of lower priority than the left-over quit: runs only when the loop goes on past it.
        using Reached = std::shared_ptr<std::promise<void>>;
        // The idle callback gets a shared_ptr of its own. If the wait below times out and the flow
        // returns, a late callback still finds a living promise; the destroy function frees that
        // copy.
        auto reached = std::make_shared<std::promise<void>>();
        g_idle_add_full(
            G_PRIORITY_LOW,
            +[](gpointer data) -> gboolean {
                (*static_cast<Reached*>(data))->set_value();
                return G_SOURCE_REMOVE;
            },
            new Reached(reached), +[](gpointer data) { delete static_cast<Reached*>(data); });
        // The flow waits here while the loop runs on another thread. If the left-over quit ended
        // the loop, the callback would not run, and the bound turns a hang into a failed
        // expectation.
        loopWentOn = reached->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    // 0 and not 3: the code of the destroyed shell must not reach this one.
    EXPECT_EQ(shell.Run(Line({"/mode", "download"}), flows), 0);
    g_log_remove_handler("GLib", handler);
    EXPECT_TRUE(loopWentOn);
    EXPECT_EQ(criticals, 0);
}

TEST(HeadlessStatus, OneLinePerTextEvenWithLineBreaks)
{
    TempFolder folder;
    ScopedLogFile log(folder / "Varnholt.log");
    std::ostringstream stream;
    CHeadlessStatus status(stream);
    status.SetStatusText("Decompression...");
    // Each break turns into one blank, so "two\nlines\r" comes out as "two lines " with a single
    // line end. The empty text still makes a line of its own.
    status.SetStatusText("two\nlines\r");
    status.SetStatusText("");
    EXPECT_EQ(stream.str(), "Decompression...\ntwo lines \n\n");
    EXPECT_EQ(log.Read(), "Status: Decompression...\n\nStatus: two lines \n\nStatus: \n\n");
}

} // namespace
