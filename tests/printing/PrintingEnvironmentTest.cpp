#include "PrintingRig.h"

#include "base/AppSemaphores.h"
#include "printing/PrintingEnvironment.h"
#include "slicer/PrintModel.h"
#include "tools/printer-sim/CSimClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(PrintingEnvironmentTest, TheProgramsOwnUntilATestInstallsItsOwn)
{
    EXPECT_EQ(&PrintingEnvironment::Clock(), &ILinkClock::System());
    EXPECT_EQ(&PrintingEnvironment::ExitSignal(), &g_sem_app_exit);
    EXPECT_EQ(PrintingEnvironment::Scene(), nullptr);
    {
        printing_test::PrintingRig rig;
        EXPECT_EQ(&PrintingEnvironment::Clock(), &rig.Clock());
        EXPECT_EQ(&PrintModelClock(), &PrintingEnvironment::Clock()) << "the job driver waits on it too";
        EXPECT_EQ(&PrintingEnvironment::ExitSignal(), &rig.ExitSignal());
        EXPECT_EQ(PrintingEnvironment::Scene(), &rig.Scene());
    }
    EXPECT_EQ(&PrintingEnvironment::Clock(), &ILinkClock::System());
    EXPECT_EQ(&PrintModelClock(), &ILinkClock::System());
    EXPECT_EQ(&PrintingEnvironment::ExitSignal(), &g_sem_app_exit);
    EXPECT_EQ(PrintingEnvironment::Scene(), nullptr);
}

// On a test clock: one sleep of that clock, then the signal is looked at; an open signal answers
// at once. The signal latches: it is not used up by the waits.
TEST(PrintingEnvironmentTest, WaitAppExitOnATestClock)
{
    CSimClock clock;
    CSemaphore exitSignal(0, 1, true);
    PrintingEnvironment::Install({.pClock = &clock, .pExitSignal = &exitSignal});
    EXPECT_FALSE(PrintingEnvironment::WaitAppExit(2000ms));
    EXPECT_EQ(clock.SleptMs(), 2000);
    exitSignal.Release();
    EXPECT_TRUE(PrintingEnvironment::WaitAppExit(2000ms));
    EXPECT_TRUE(PrintingEnvironment::WaitAppExit(2000ms));
    EXPECT_EQ(clock.SleptMs(), 2000);
    PrintingEnvironment::Install({});
}

// On the system clock: a wait on the program's exit signal that ends as soon as it opens.
TEST(PrintingEnvironmentTest, WaitAppExitOnTheSystemClock)
{
    EXPECT_FALSE(PrintingEnvironment::WaitAppExit(20ms));
    std::thread exiter([] {
        std::this_thread::sleep_for(20ms);
        g_sem_app_exit.Release();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PrintingEnvironment::WaitAppExit(60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    exiter.join();
    EXPECT_TRUE(PrintingEnvironment::WaitAppExit(60s));
}

} // namespace
