#include "printing/PrinterCtrl.h"

#include "printerlink/CPrinterLink.h"
#include "tools/printer-sim/CSimClock.h"
#include "tools/printer-sim/CSimUsbBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

class PrinterCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<CSimUsbBackend>();
        backend->AddPrinter();
        CPrinterLink::Process().Usb().SetBackend(backend);
        CPrinterLink::Process().SetNewFirmware(false);
        CPrinterLink::Process().SetWifiMode(false);
    }
    void TearDown() override { CPrinterLink::Process().Usb().SetBackend(nullptr); }

    void SetSystemState(int nState) { backend->Core(0)->SetVariable(0, nState); }

    CSimClock clock;
    PrinterCtrl gate{clock};
    std::shared_ptr<CSimUsbBackend> backend;
};

TEST_F(PrinterCtrlTest, FreeGateCallsOnceAndPassesTheResultThrough)
{
    int nCalls = 0;
    EXPECT_EQ(gate.Call(-1, [&] { return ++nCalls == 1 ? 7 : 0; }), 7);
    EXPECT_EQ(nCalls, 1);
    EXPECT_FALSE(gate.IsHeld());
    EXPECT_EQ(clock.Sleeps(), 0);
    EXPECT_EQ(gate.Call(1, [] { return 0; }), 0) << "a failing call's result is returned unchanged";
}

TEST_F(PrinterCtrlTest, ThrowingCallFreesTheGate)
{
    EXPECT_THROW(gate.Call(0, []() -> int { throw std::runtime_error("engine failed"); }),
                 std::runtime_error);
    EXPECT_FALSE(gate.IsHeld());
    EXPECT_THROW(gate.CallVoid([] { throw std::runtime_error("engine failed"); }), std::runtime_error);
    EXPECT_FALSE(gate.IsHeld());
}

TEST_F(PrinterCtrlTest, HeldGateReturnsTheFailureValueAfterTwentyAttempts)
{
    ASSERT_TRUE(gate.TryLock());
    struct Case {
        int nFailValue;
    };
    for (const Case c : {Case{-1}, Case{0}}) {
        const long long nSleptBefore = clock.SleptMs();
        const int nSleepsBefore = clock.Sleeps();
        bool bCalled = false;
        EXPECT_EQ(gate.Call(c.nFailValue, [&] { return bCalled = true, 1; }), c.nFailValue);
        EXPECT_FALSE(bCalled);
        EXPECT_EQ(clock.Sleeps() - nSleepsBefore, 20);
        EXPECT_EQ(clock.SleptMs() - nSleptBefore, 2000);
    }
    bool bCalled = false;
    gate.CallVoid([&] { bCalled = true; });
    EXPECT_FALSE(bCalled);
    EXPECT_TRUE(gate.IsHeld()) << "a failed call must not free the holder's gate";
}

TEST_F(PrinterCtrlTest, WrappersFailWithZeroWithoutTalkingToThePrinter)
{
    ASSERT_TRUE(gate.TryLock());
    int nValue = 5;
    int nIdle = 5;
    EXPECT_EQ(gate.GetSystemVar(16, nValue), 0);
    EXPECT_EQ(gate.SetSystemVar(73, 80), 0);
    EXPECT_EQ(gate.IsSystemIdle(&nIdle), 0);
    EXPECT_EQ(nValue, 5);
    EXPECT_EQ(nIdle, 5);
    EXPECT_EQ(backend->WriteCount(), 0);
    gate.Unlock();
    EXPECT_EQ(gate.SetSystemVar(73, 80), 1);
    EXPECT_EQ(backend->Core(0)->GetVariable(73), 80);
}

TEST_F(PrinterCtrlTest, TryLockWaitsTwoHundredMillisecondsAndAnyoneMayUnlock)
{
    ASSERT_TRUE(gate.TryLock());
    EXPECT_FALSE(gate.TryLock());
    EXPECT_EQ(clock.SleptMs(), 200);
    std::thread other([&] { gate.Unlock(); });
    other.join();
    EXPECT_FALSE(gate.IsHeld());
    EXPECT_TRUE(gate.TryLock());
}

TEST_F(PrinterCtrlTest, IsIdleNeedsTheGateAndAnIdlePrinter)
{
    SetSystemState(3);
    EXPECT_TRUE(gate.IsIdle());
    EXPECT_FALSE(gate.IsHeld());
    SetSystemState(2);
    EXPECT_FALSE(gate.IsIdle());
    SetSystemState(3);
    ASSERT_TRUE(gate.TryLock());
    EXPECT_FALSE(gate.IsIdle());
    EXPECT_TRUE(gate.IsHeld());
}

TEST_F(PrinterCtrlTest, WaitUntilIdleTiming)
{
    SetSystemState(3);
    EXPECT_TRUE(gate.WaitUntilIdle(20));
    EXPECT_EQ(clock.SleptMs(), 1000);

    SetSystemState(2);
    const long long nBefore = clock.SleptMs();
    EXPECT_FALSE(gate.WaitUntilIdle(20));
    EXPECT_EQ(clock.SleptMs() - nBefore, 21000) << "the first reading after 20 s have passed ends it";

    ASSERT_TRUE(gate.TryLock());
    const long long nHeldBefore = clock.SleptMs();
    EXPECT_FALSE(gate.WaitUntilIdle(20));
    EXPECT_EQ(clock.SleptMs() - nHeldBefore, 2000);
}

TEST_F(PrinterCtrlTest, WaitUntilIdleFailsWhenThePrinterStopsAnswering)
{
    SetSystemState(2);
    backend->Unplug(0);
    EXPECT_FALSE(gate.WaitUntilIdle(20));
    EXPECT_LT(clock.SleptMs(), 1000);
}

TEST(PrinterCtrlThreads, CallsNeverOverlap)
{
    PrinterCtrl gate; // the real clock: the contending threads really wait
    std::atomic<int> nInside{0};
    std::atomic<int> nOverlaps{0};
    std::atomic<int> nDone{0};
    auto worker = [&] {
        for (int i = 0; i < 50; ++i) {
            nDone += gate.Call(0, [&] {
                if (nInside.fetch_add(1) != 0)
                    ++nOverlaps;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                nInside.fetch_sub(1);
                return 1;
            });
            // Outside the gate for a while, so the other thread's retries find it free.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    a.join();
    b.join();
    EXPECT_EQ(nOverlaps.load(), 0);
    EXPECT_EQ(nDone.load(), 100);
}

} // namespace
