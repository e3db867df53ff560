/*
 * Checks the task queue on the GLib main loop, how the host starts and stops, and how command
 * lines are read. The task tests post lambdas from the UI thread or a worker and pump the loop to
 * see when they run or are released. Tests that shut the host down start it again, because the
 * fixture's TearDown expects it running.
 */
#include "CefHostFixture.h"
#include "LambdaTask.h"

#include "platform/cef/CefCommandLine.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/CefTask.h"

#include <glib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using CefTaskTest = CefHostFixture;

TEST_F(CefTaskTest, TasksRunOnTheUiThreadByDelayFromAnyThread)
{
    std::vector<std::string> order;
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    ASSERT_TRUE(CefPostTask(TID_UI, new LambdaTask([&] { order.push_back("0ms"); })));
    ASSERT_TRUE(CefPostDelayedTask(TID_UI, new LambdaTask([&] { order.push_back("20ms"); }), 20));
    // Starts as true, the wrong answer, so the check below passes only if the worker really wrote
    // its result.
    std::atomic<bool> bWorkerOnUi{true};
    std::thread worker([&] {
        bWorkerOnUi = CefCurrentlyOn(TID_UI);
        // The list is changed only by tasks on the UI thread, so it needs no lock.
        CefPostTask(TID_UI, new LambdaTask([&] {
                        order.push_back(CefCurrentlyOn(TID_UI) ? "worker on UI" : "off UI");
                    }));
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    EXPECT_FALSE(bWorkerOnUi);
    // The worker's task may come before or after the 20 ms one, depending on how long the
    // worker took to start on a loaded machine; the delayed task never overtakes the immediate one.
    EXPECT_THAT(order, ::testing::UnorderedElementsAre("0ms", "worker on UI", "20ms"));
    EXPECT_EQ(order.front(), "0ms");
}

TEST_F(CefTaskTest, TasksAtAndAfterShutdownAreReleasedUnrun)
{
    // The second lambda of each task counts its release, which shows that a task dropped unrun is
    // still freed.
    int nRuns = 0;
    int nReleases = 0;
    // Far from due at shutdown, while the next task is due at once but has had no loop to run it;
    // both must be released.
    ASSERT_TRUE(CefPostDelayedTask(TID_UI, new LambdaTask([&] { ++nRuns; }, [&] { ++nReleases; }), 60000));
    ASSERT_TRUE(CefPostTask(TID_UI, new LambdaTask([&] { ++nRuns; }, [&] { ++nReleases; })));
    CefShutdown();
    EXPECT_EQ(nReleases, 2);
    EXPECT_FALSE(CefCurrentlyOn(TID_UI));
    // A refused post also lets go of its task, which brings the releases to 3.
    EXPECT_FALSE(CefPostTask(TID_UI, new LambdaTask([&] { ++nRuns; }, [&] { ++nReleases; })));
    EXPECT_EQ(nReleases, 3);
    // Gives any source left in the main context a chance to fire, without blocking when there is
    // none.
    for (int i = 0; i < 10; ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(nRuns, 0);
    ASSERT_TRUE(CefInitialize(CefMainArgs(), CefSettings(), nullptr, nullptr)); // for TearDown
}

TEST_F(CefTaskTest, QuitFromAWorkerEndsTheRunningLoop)
{
    // Posted as a task so that the worker starts only once the loop is running. Returning from
    // CefRunMessageLoop is the whole test; without the quit it would hang.
    CefPostTask(TID_UI, new LambdaTask([] { std::thread([] { CefQuitMessageLoop(); }).detach(); }));
    CefRunMessageLoop();
    SUCCEED();
}

struct SwitchCase {
    std::vector<const char*> argv;
    std::string strUrl;
    bool bHas;
};

TEST(CefCommandLineTest, SwitchValueInBothForms)
{
    // A separate word counts as the value unless it starts a new switch, the last repeat wins, and
    // nothing after "--" is a switch. bHas tells a switch without a value from one that is absent,
    // as both read as empty.
    const std::vector<SwitchCase> cases = {
        {{"prog", "--url=kestrune://x/a.html?q=1"}, "kestrune://x/a.html?q=1", true},
        {{"prog", "--url", "http://127.0.0.1/"}, "http://127.0.0.1/", true},
        {{"prog", "--url"}, "", true},
        {{"prog", "--url", "--other"}, "", true},
        {{"prog", "--url=first", "--url=second"}, "second", true},
        {{"prog", "-updated", "--", "--url=x"}, "", false},
        {{"prog", "model.stl"}, "", false},
        {{}, "", false},
    };
    for (const SwitchCase& c : cases) {
        CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
        commandLine->InitFromArgv(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(commandLine->GetSwitchValue("url").ToString(), c.strUrl)
            << ::testing::PrintToString(c.argv);
        EXPECT_EQ(commandLine->HasSwitch("url"), c.bHas) << ::testing::PrintToString(c.argv);
    }
}

TEST(CefProcessTest, ExecuteProcessAlwaysAnswersMinusOne)
{
    // In CEF, -1 tells the caller that this is the browser process and that it should carry on
    // starting up.
    EXPECT_EQ(CefExecuteProcess(CefMainArgs(), nullptr, nullptr), -1);
}

TEST_F(CefTaskTest, GlobalCommandLineComesFromInitialize)
{
    // The fixture has already initialized the host without these arguments, so it must stop before
    // it can start with them.
    CefShutdown();
    // Static storage keeps the arguments valid beyond the test body, through TearDown. The count
    // of 3 leaves out the closing null.
    static char arg0[] = "prog";
    static char arg1[] = "--url";
    static char arg2[] = "kestrune-test://host/a.html";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    ASSERT_TRUE(CefInitialize(CefMainArgs(3, argv), CefSettings(), nullptr, nullptr));
    EXPECT_EQ(CefCommandLine::GetGlobalCommandLine()->GetSwitchValue("url").ToString(), arg2);
}

} // namespace
