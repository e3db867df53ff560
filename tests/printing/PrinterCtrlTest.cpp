/*
 * Checks the gate that PrinterCtrl puts around calls to the printer library: one caller inside at
 * a time, a bounded wait, and a fixed failure value when the gate is not obtained. The first
 * fixture runs on a simulated clock, so its waits are compared as exact milliseconds. A table of
 * wrapper calls is run directly, through a free gate and against a held one, and the results,
 * written bytes and commands are compared. The last tests let several threads contend, to check
 * Retake, the end of waiting at program exit, and that calls do not overlap.
 */
#include "PrintingRig.h"

#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCartridge.h"
#include "printerlink/PrinterHeaters.h"
#include "printerlink/PrinterListing.h"
#include "printerlink/PrinterMotion.h"
#include "printerlink/PrinterPorts.h"
#include "printerlink/PrinterPrograms.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/PrinterSystemVars.h"
#include "printerlink/WifiApi.h"
#include "printerlink/WifiModuleSetup.h"
#include "printing/PrinterCtrl.h"
#include "slicer/PrintModel.h"
#include "tools/printer-sim/CSimClock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using printing_test::PrintingRig;

namespace {

using namespace std::chrono_literals;

// A gate, a USB-connected rig and a clock whose sleeps are counted. Tests set the printer's state
// from the printer side and read the gate's behaviour from its results and the slept time.
class PrinterCtrlTest : public ::testing::Test {
protected:
    // The gate is given no clock of its own; it waits on the one installed through the rig, so
    // this call is what makes its sleeps countable here.
    PrinterCtrlTest() { rig.UseClock(clock); }

    // Variable 0 is what the idle checks read: the tests below expect 3 to count as idle and 2 as
    // busy.
    void SetSystemState(int nState) { rig.Printer().SetVariable(0, nState); }

    // Declared before the rig, which is handed this clock, so that it is destroyed after both the
    // rig and the gate.
    CSimClock clock;
    PrintingRig rig;
    // A separate object instead of PrinterCtrl::Instance(), so each test begins with a free gate.
    PrinterCtrl gate;
};

TEST_F(PrinterCtrlTest, FreeGateCallsOnceAndPassesTheResultThrough)
{
    int nCalls = 0;
    // The lambda gives 7 on its first run and 0 on a second, so a repeated call would show in the
    // result as well as in the count. The failure value -1 differs from both.
    EXPECT_EQ(gate.Call(-1, [&] { return ++nCalls == 1 ? 7 : 0; }), 7);
    EXPECT_EQ(nCalls, 1);
    EXPECT_FALSE(gate.IsHeld());
    EXPECT_EQ(clock.Sleeps(), 0);
    // The failure value is 1 here, so the 0 can only come from the call itself and not from a gate
    // that was not obtained.
    EXPECT_EQ(gate.Call(1, [] { return 0; }), 0) << "a failing call's result is returned unchanged";
}

TEST_F(PrinterCtrlTest, ThrowingCallFreesTheGate)
{
    // Were the gate still held after the exception, every later caller would wait in vain. Call
    // and CallVoid are both checked, as CallVoid has no result to return.
    EXPECT_THROW(gate.Call(0, []() -> int { throw std::runtime_error("engine failed"); }),
                 std::runtime_error);
    EXPECT_FALSE(gate.IsHeld());
    EXPECT_THROW(gate.CallVoid([] { throw std::runtime_error("engine failed"); }), std::runtime_error);
    EXPECT_FALSE(gate.IsHeld());
}

TEST_F(PrinterCtrlTest, TryLockWaitsTwoHundredMillisecondsAndAnyoneMayUnlock)
{
    ASSERT_TRUE(gate.TryLock());
    EXPECT_FALSE(gate.TryLock());
    // The clock counts from its creation, so the 200 ms are the sum of both attempts: taking the
    // free gate must add no sleep.
    EXPECT_EQ(clock.SleptMs(), 200);
    // The gate is not bound to the thread that took it. A std::mutex could not stand in for it,
    // because unlocking one from another thread is undefined behaviour.
    std::thread other([&] { gate.Unlock(); });
    other.join();
    EXPECT_FALSE(gate.IsHeld());
    EXPECT_TRUE(gate.TryLock());
}

TEST_F(PrinterCtrlTest, IsIdleNeedsTheGateAndAnIdlePrinter)
{
    SetSystemState(3);
    EXPECT_TRUE(gate.IsIdle());
    // IsIdle needs the gate for its reading and must give it back, or the next call would find it
    // held.
    EXPECT_FALSE(gate.IsHeld());
    SetSystemState(2);
    EXPECT_FALSE(gate.IsIdle());
    SetSystemState(3);
    ASSERT_TRUE(gate.TryLock());
    EXPECT_FALSE(gate.IsIdle());
    // The refused check must leave the holder's gate alone; freeing it here would let another
    // caller in beside the holder.
    EXPECT_TRUE(gate.IsHeld());
}

TEST_F(PrinterCtrlTest, WaitUntilIdleTiming)
{
    // The expected times follow from the sleeps. A held gate costs 20 attempts of 100 ms, so 2000.
    // A busy printer is read again after each 1 s sleep, and 20 s is not yet past the limit of 20,
    // so the wait ends with the 21st sleep at 21000.
    const struct Case {
        const char* name;
        int nSystemState;
        bool bGateHeld;
        bool bExit;
        bool bResult;
        long long nSleptMs;
    } cases[] = {
        {"idle: true after one 1 s sleep", 3, false, false, true, 1000},
        {"gate held: false after 20 attempts", 3, true, false, false, 2000},
        {"never idle: false at the first reading past 20 s", 2, false, false, false, 21000},
        {"exit: false at once", 2, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSystemState(c.nSystemState);
        if (c.bGateHeld) {
            ASSERT_TRUE(gate.TryLock());
        }
        // Nothing in the loop takes the exit back, so the row that uses it has to stay last; a row
        // after it would also see the program exiting.
        if (c.bExit)
            rig.Exit();
        // The clock runs on from row to row, so only the difference belongs to this row.
        const long long nBefore = clock.SleptMs();
        EXPECT_EQ(gate.WaitUntilIdle(20), c.bResult);
        EXPECT_EQ(clock.SleptMs() - nBefore, c.nSleptMs);
        // Runs for rows that did not take the gate too. The row that did needs it, so that the
        // next one starts with a free gate.
        gate.Unlock();
    }
}

TEST_F(PrinterCtrlTest, WaitUntilIdleFailsWhenThePrinterStopsAnswering)
{
    // A busy state would otherwise keep the wait going for 21 s, so a quick false can only come
    // from the lost connection. Less than 1000 ms means that not even one full 1 s sleep was made.
    SetSystemState(2);
    rig.UsbBackend()->Unplug(0);
    EXPECT_FALSE(gate.WaitUntilIdle(20));
    EXPECT_LT(clock.SleptMs(), 1000);
}

// What one call of a wrapped function gave: its result and the bytes of its out-parameters.
struct Outcome {
    int nResult = 0;
    std::vector<std::uint8_t> written;
    bool operator==(const Outcome&) const = default;
};

// Joins the raw bytes of the values in argument order. Padding is included, so a case has to start
// its out-parameters with the same content on each route, or equal values could compare as
// different.
template <class... Values> std::vector<std::uint8_t> BytesOf(const Values&... values)
{
    std::vector<std::uint8_t> bytes;
    const auto append = [&bytes](const auto& value) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
    };
    (append(values), ...);
    return bytes;
}

// How a case's call goes: through the gate, to the library directly, or nowhere (the
// out-parameters as they were before any call).
struct Route {
    enum Kind { kGate, kLibrary, kNone } kind;
    // Used by kGate alone; the other two routes pass null.
    PrinterCtrl* gate;

    // kNone runs neither callable and answers 0, which leaves the caller's out-parameters at their
    // starting content.
    template <class ViaGate, class Direct> int Run(ViaGate&& viaGate, Direct&& direct) const
    {
        if (kind == kGate)
            return viaGate(*gate);
        if (kind == kLibrary)
            return direct();
        return 0;
    }

    // The wrapper member and the library function of the same name, with the same arguments.
    template <class... Params, class... Args>
    int Call(int (PrinterCtrl::*member)(Params...), int (*function)(Params...), Args... args) const
    {
        // The member and the function share Params, so a wrapper whose parameter types drift from
        // the library's no longer compiles. Args is deduced separately, which lets literals and
        // nullptr convert at the call. The lambdas refer to the local arguments, which is fine
        // because Run finishes before Call returns.
        return Run([&](PrinterCtrl& g) { return (g.*member)(args...); }, [&] { return function(args...); });
    }
};

// One row of the comparison table. The same callable serves each route and makes its
// out-parameters anew on every run, so no run sees what an earlier one wrote.
struct WrapperCase {
    const char* name;
    // The result when the gate is not obtained; SetWifiSockin has none and answers 0 here.
    int nFailValue;
    std::function<Outcome(const Route&)> call;
};

// Out-parameters start with this pattern, so that a write of any value shows.
constexpr std::uint8_t kFill = 0xA5;

// Suits trivially copyable types only, as memset replaces the object's bytes, including what
// member initialisers had set. An int, for example, starts as 0xA5A5A5A5.
template <class T> T Filled()
{
    T value;
    std::memset(static_cast<void*>(&value), kFill, sizeof value);
    return value;
}

// Builds the table from a printer record that was read beforehand. The lambdas that need the
// record capture it by value, so the rows stay valid after the argument is gone.
std::vector<WrapperCase> WrapperCases(const tag_KSPrint& printer)
{
    return {
        {"PrintModel", -1,
         [printer](const Route& r) {
             // A fresh copy for each run, since PrintModel gets a pointer it may write through and
             // the later routes must start from the same record.
             tag_KSPrint record = printer;
             PrintMode mode;
             PrintProgress progress{};
             // A mark that stays in place when PrintModel is not entered, so the held call gives
             // the same bytes as the kNone route.
             progress.nResult = -7;
             progress.nAsk = PrintProgress::kAskNever;
             const int n = r.Call(&PrinterCtrl::PrintModel, &::PrintModel, nullptr, &record, 0, &mode,
                                  nullptr, &progress, nullptr);
             return Outcome{n, BytesOf(record, progress)};
         }},
        {"GetPrinterInfo", 0,
         [](const Route& r) {
             tag_KSPrint record{};
             const int n = r.Call(&PrinterCtrl::GetPrinterInfo, &::GetPrinterInfo, &record);
             return Outcome{n, BytesOf(record)};
         }},
        {"SavePrinterInfoToSD", 0,
         [printer](const Route& r) {
             tag_KSPrint record = printer;
             const int n = r.Call(&PrinterCtrl::SavePrinterInfoToSD, &::SavePrinterInfoToSD, &record);
             return Outcome{n, BytesOf(record)};
         }},
        {"SetOutPort", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::SetOutPort, &::SetOutPort, 17, 1), {}};
         }},
        {"GetInPort", 0,
         [](const Route& r) {
             int nValue = Filled<int>();
             const int n = r.Call(&PrinterCtrl::GetInPort, &::GetInPort, 5, &nValue);
             return Outcome{n, BytesOf(nValue)};
         }},
        {"GetMotorPos", 0,
         [printer](const Route& r) {
             double dPosition = Filled<double>();
             const int n = r.Call(&PrinterCtrl::GetMotorPos, &::GetMotorPos, 2, &printer, &dPosition);
             return Outcome{n, BytesOf(dPosition)};
         }},
        {"MotorJog", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::MotorJog, &::MotorJog, 0, 2.5, 15.0), {}};
         }},
        {"MotorJogTo", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::MotorJogTo, &::MotorJogTo, 2, -12.5, 15.0), {}};
         }},
        {"StopAllMove", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::StopAllMove, &::StopAllMove), {}};
         }},
        {"StartResumeProgram", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::StartResumeProgram, &::StartResumeProgram), {}};
         }},
        {"PauseProgram", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::PauseProgram, &::PauseProgram), {}};
         }},
        {"ClearProgramBuf", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::ClearProgramBuf, &::ClearProgramBuf), {}};
         }},
        {"LoadRunRomProg", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::LoadRunRomProg, &::LoadRunRomProg, 3), {}};
         }},
        {"InitialPrinter", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::InitialPrinter, &::InitialPrinter), {}};
         }},
        {"ExtrudeMaterial", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::ExtrudeMaterial, &::ExtrudeMaterial, 1, 215), {}};
         }},
        {"WithdrawMaterial", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::WithdrawMaterial, &::WithdrawMaterial, 1, 205), {}};
         }},
        {"SetHeaterStatus", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::SetHeaterStatus, &::SetHeaterStatus, 1, 0), {}};
         }},
        {"SetPrinterStatus", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::SetPrinterStatus, &::SetPrinterStatus, 1), {}};
         }},
        {"UseSDProgramBuf", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::UseSDProgramBuf, &::UseSDProgramBuf, 6, 0), {}};
         }},
        {"ReadCMDFromSD", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::ReadCMDFromSD, &::ReadCMDFromSD), {}};
         }},
        {"SetLedFreq", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::SetLedFreq, &::SetLedFreq, 2.5), {}};
         }},
        {"GetCurMaterialOnPrinter", -1,
         [](const Route& r) {
             auto record = Filled<std::array<int, 10>>();
             const int n =
                 r.Call(&PrinterCtrl::GetCurMaterialOnPrinter, &::GetCurMaterialOnPrinter, record.data());
             return Outcome{n, BytesOf(record)};
         }},
        {"SetCartridgeInfo", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::SetCartridgeInfo, &::SetCartridgeInfo, 1, 2, 0, 500, 4, 3),
                            {}};
         }},
        {"GetPrinterStatus", 0,
         [](const Route& r) {
             auto status = Filled<KS_tagPrinterStatus>();
             const int n = r.Call(&PrinterCtrl::GetPrinterStatus, &::GetPrinterStatus, &status);
             return Outcome{n, BytesOf(status)};
         }},
        {"GetUSBPrinterList", -1,
         [](const Route& r) {
             // The three arrays have 20 entries each, matching the 20 passed as the first
             // argument. They are compared whole, so entries that are not filled in must keep the
             // pattern on both routes.
             auto names = Filled<std::array<char[32], 20>>();
             auto serials = Filled<std::array<char[32], 20>>();
             auto types = Filled<std::array<int, 20>>();
             const int n = r.Call(&PrinterCtrl::GetUSBPrinterList, &::GetUSBPrinterList, 20, names.data(),
                                  serials.data(), types.data());
             return Outcome{n, BytesOf(names, serials, types)};
         }},
        {"ConnectUSBPrinter", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::ConnectUSBPrinter, &::ConnectUSBPrinter, "20240001"), {}};
         }},
        {"SetWifiMode", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::SetWifiMode, &::SetWifiMode, 0), {}};
         }},
        {"IsWifiMode", -1,
         [](const Route& r) {
             // The failure value is -1 because 0 is a real answer here: a printer on USB gives 0.
             return Outcome{r.Call(&PrinterCtrl::IsWifiMode, &::IsWifiMode), {}};
         }},
        {"SearchAP", -1,
         [](const Route& r) {
             auto names = Filled<std::array<char[32], 10>>();
             const int n = r.Call(&PrinterCtrl::SearchAP, &::SearchAP, names.data());
             return Outcome{n, BytesOf(names)};
         }},
        {"SetWifiAccessMode", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::SetWifiAccessMode, &::SetWifiAccessMode, 1, 2, "aaaaaaa",
                                   "bbbbbbb", nullptr),
                            {}};
         }},
        {"ConnectAP", 0,
         [](const Route& r) {
             const unsigned char block[24] = {1, 2, 3};
             return Outcome{r.Call(&PrinterCtrl::ConnectAP, &::ConnectAP, "net", "secret", 0, 1, block), {}};
         }},
        {"GetWifiConnectStatus", 0,
         [](const Route& r) {
             auto status = Filled<std::array<unsigned char, 58>>();
             const int n = r.Call(&PrinterCtrl::GetWifiConnectStatus, &::GetWifiConnectStatus, status.data());
             return Outcome{n, BytesOf(status)};
         }},
        {"GetStopLayer", -1,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::GetStopLayer, &::GetStopLayer), {}};
         }},
        {"ResumeStopedJob", 0,
         [](const Route& r) {
             return Outcome{r.Call(&PrinterCtrl::ResumeStopedJob, &::ResumeStopedJob), {}};
         }},
        {"SetWifiSockin", 0,
         [](const Route& r) {
             // The wrapper returns nothing, so Route::Call does not fit its type; the comma
             // expression supplies the int that Run expects.
             r.Run([](PrinterCtrl& g) { return g.SetWifiSockin(4321), 0; },
                   [] { return ::SetWifiSockin(4321), 0; });
             // With no result to compare, the stored socket is read back and serves as the output
             // of this case.
             const int hSocket = GetWifiSockin();
             // Puts the value back for the next route. Without this the held call would read the
             // 4321 left by the gated one and look as if it had written.
             SetWifiSockin(-1);
             return Outcome{0, BytesOf(hSocket)};
         }},
    };
}

// Each new wrapper passes its arguments and result through unchanged: the printer receives the
// same commands and the caller gets the same result and out-parameters as from the library
// itself. With the gate held it waits 20 x 100 ms, returns its failure value and neither sends
// anything nor writes anything (PrintModel is not entered: its progress record stays as it was).
TEST_F(PrinterCtrlTest, NewWrappersPassThroughAndFailWithoutTheGate)
{
    // The same name and password that the ConnectAP case passes, so that case has a network to
    // join.
    rig.Printer().WifiModule().SetAccessPoints({{"net", "secret"}});
    tag_KSPrint printer{};
    ASSERT_EQ(::GetPrinterInfo(&printer), 1);
    // The same printer state for both calls of a case: idle, a job stopped at layer 12.
    const auto prepare = [this] {
        // Run before the direct call and again before the gated one, because the first may change
        // the printer's state and the second would then answer differently for reasons unrelated
        // to the gate.
        SetSystemState(3);
        rig.Printer().SetStoppedLayer(12);
    };
    const std::vector<WrapperCase> cases = WrapperCases(printer);
    // Catches a row lost from the table; adding or removing a wrapper case means changing this
    // number too.
    ASSERT_EQ(cases.size(), 35u);
    const auto commandsSince = [this](std::size_t nFrom) {
        // The log keeps growing over the cases, so a call's own commands are those after the
        // length noted just before it.
        const auto all = rig.Printer().ReceivedCommands();
        return std::vector<CPrinterSimCore::Reply>(all.begin() + static_cast<long>(nFrom), all.end());
    };
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference for the held call further down: the same starting bytes, with nobody
        // having written to them.
        const Outcome untouched = c.call({Route::kNone, nullptr});

        prepare();
        std::size_t nFrom = rig.Printer().ReceivedCommands().size();
        const Outcome direct = c.call({Route::kLibrary, nullptr});
        const auto directCommands = commandsSince(nFrom);
        prepare();
        nFrom = rig.Printer().ReceivedCommands().size();
        const Outcome viaGate = c.call({Route::kGate, &gate});
        EXPECT_EQ(viaGate, direct);
        EXPECT_EQ(commandsSince(nFrom), directCommands);
        EXPECT_FALSE(gate.IsHeld());

        ASSERT_TRUE(gate.TryLock());
        // These counters run on across cases, so they are noted once the gate is held and only
        // their growth during the held call is checked.
        const int nWritesBefore = rig.UsbBackend()->WriteCount();
        const int nSleepsBefore = clock.Sleeps();
        const long long nSleptBefore = clock.SleptMs();
        const Outcome held = c.call({Route::kGate, &gate});
        EXPECT_EQ(held.nResult, c.nFailValue);
        EXPECT_EQ(held.written, untouched.written);
        EXPECT_EQ(rig.UsbBackend()->WriteCount(), nWritesBefore);
        EXPECT_EQ(clock.Sleeps() - nSleepsBefore, 20);
        EXPECT_EQ(clock.SleptMs() - nSleptBefore, 2000);
        EXPECT_TRUE(gate.IsHeld()) << "a failed call must not free the holder's gate";
        // Frees the gate for the next case, whose gated call would otherwise give up after 2000 ms
        // with its failure value.
        gate.Unlock();
    }
}

// The rig's printer answers the gate over either channel.
TEST(PrinterCtrlChannels, GatedCallsReachThePrinterOverUsbAndWifi)
{
    const struct Case {
        const char* name;
        printing_test::PrinterChannel channel;
        int nWifiMode;
    } cases[] = {
        {"USB", printing_test::PrinterChannel::kUsb, 0},
        {"Wi-Fi on loopback", printing_test::PrinterChannel::kWifi, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own rig and gate, so a value written over USB cannot satisfy the check
        // over Wi-Fi.
        PrintingRig rig(c.channel);
        PrinterCtrl gate;
        EXPECT_EQ(gate.IsWifiMode(), c.nWifiMode);
        EXPECT_EQ(gate.SetSystemVar(73, 80), 1);
        // Reads the variable on the printer's side first: this shows that the write arrived,
        // before the value is fetched back through the gate.
        EXPECT_EQ(rig.Printer().GetVariable(73), 80);
        int nValue = 0;
        EXPECT_EQ(gate.GetSystemVar(73, nValue), 1);
        EXPECT_EQ(nValue, 80);
        rig.Printer().SetVariable(0, 3);
        EXPECT_TRUE(gate.WaitUntilIdle(20));
    }
}

TEST(PrinterCtrlInstance, WaitsOnThePrintingClock)
{
    PrintingRig rig;
    CSimClock clock;
    // The shared instance is reached without being told of this clock, so the 2000 ms below show
    // that it waits on the clock installed for printing.
    rig.UseClock(clock);
    PrinterCtrl& gate = PrinterCtrl::Instance();
    ASSERT_TRUE(gate.TryLock());
    EXPECT_EQ(gate.SetSystemVar(73, 80), 0);
    EXPECT_EQ(clock.SleptMs(), 2000);
    // The instance outlives this test; left held, it would make later tests in the same process
    // fail to get the gate.
    gate.Unlock();
}

// The gate is taken back after a question to the user: Retake waits for the caller that holds
// it meanwhile instead of going on beside it, and gives up only when the program exits.
class RetakeTest : public ::testing::Test {
protected:
    // No simulated clock is installed here: Retake and the helper threads all sleep on the rig's
    // own clock, so their times can be compared.
    PrintingRig rig;
    PrinterCtrl gate;
};

TEST_F(RetakeTest, WaitsUntilTheHolderFreesTheGate)
{
    ASSERT_TRUE(gate.TryLock());
    ILinkClock& clock = rig.Clock();
    // Taken before the holder thread starts, so a slow thread start can only lengthen the measured
    // time and the 35 ms lower bound holds.
    const auto start = clock.Now();
    std::thread holder([&] {
        clock.Sleep(35ms);
        gate.Unlock();
    });
    EXPECT_TRUE(gate.Retake());
    EXPECT_GE(clock.Now() - start, 35ms);
    holder.join();
    // The holder has already unlocked and been joined, so the gate is held by Retake.
    EXPECT_TRUE(gate.IsHeld());
}

TEST_F(RetakeTest, GivesUpOnlyAtExit)
{
    EXPECT_TRUE(gate.Retake()) << "a free gate is taken at once";
    // The first Retake keeps the gate and nothing frees it, so the exit after 500 ms is what ends
    // the second Retake.
    std::thread exiter([&] {
        rig.Clock().Sleep(500ms);
        rig.Exit();
    });
    EXPECT_FALSE(gate.Retake());
    exiter.join();
    EXPECT_TRUE(gate.IsHeld()) << "the holder keeps the gate";
    EXPECT_FALSE(gate.Retake()) << "after the exit it answers at once";
}

// A call still waiting for the gate when the program exits gives up instead of reaching the
// printer after the shutdown's abort; a free gate is still taken at once.
TEST_F(RetakeTest, AWaitingCallGivesUpAtExit)
{
    ASSERT_TRUE(gate.TryLock());
    // 250 ms falls inside the call's full wait of 20 attempts at 100 ms, so the exit comes while
    // the call is still retrying.
    std::thread exiter([&] {
        rig.Clock().Sleep(250ms);
        rig.Exit();
    });
    int nCalls = 0;
    const auto start = rig.Clock().Now();
    EXPECT_EQ(gate.Call(-1, [&] { return ++nCalls; }), -1);
    // Returning -1 alone would not tell the exit from used-up attempts; the shorter time does.
    EXPECT_LT(rig.Clock().Now() - start, PrinterCtrl::kAttempts * PrinterCtrl::kCallRetry)
        << "the call waited out its attempts";
    exiter.join();
    EXPECT_EQ(nCalls, 0);
    gate.Unlock();
    // nCalls is still 0, so the result 1 shows that the lambda ran exactly once, even though the
    // program is exiting.
    EXPECT_EQ(gate.Call(-1, [&] { return ++nCalls; }), 1);
}

// The print monitor's loop (free the gate for a question, take it back) beside a thread that
// calls a wrapper over and over: the two are never inside at the same time.
TEST_F(RetakeTest, NeverBesideAWrapperCall)
{
    std::atomic<int> nInside{0};
    std::atomic<int> nOverlaps{0};
    const auto inside = [&] {
        // fetch_add gives the count before the addition, so anything but 0 means the other thread
        // is inside. The yield that follows invites the other thread to run while this one is
        // still counted.
        if (nInside.fetch_add(1) != 0)
            ++nOverlaps;
        std::this_thread::yield();
        nInside.fetch_sub(1);
    };
    std::atomic<bool> bDone{false};
    std::thread caller([&] {
        while (!bDone.load()) {
            gate.Call(0, [&] { return inside(), 1; });
            std::this_thread::yield();
        }
    });
    int nRetaken = 0;
    for (int i = 0; i < 1000; ++i) {
        // Leaves the loop instead of asserting: a fatal assertion would return with caller still
        // joinable, and destroying a joinable std::thread terminates the process. The count is
        // checked after the join.
        if (!gate.Retake())
            break;
        ++nRetaken;
        inside();
        gate.Unlock();
        std::this_thread::yield();
    }
    // caller loops until it sees this flag, so it must be set before the join.
    bDone = true;
    caller.join();
    EXPECT_EQ(nRetaken, 1000);
    EXPECT_EQ(nOverlaps.load(), 0);
}

TEST(PrinterCtrlThreads, CallsNeverOverlap)
{
    PrinterCtrl gate; // the real clock: the contending threads really wait
    std::atomic<int> nInside{0};
    std::atomic<int> nOverlaps{0};
    std::atomic<int> nDone{0};
    auto worker = [&] {
        for (int i = 0; i < 50; ++i) {
            // A call that gets the gate adds 1 and one that gives up adds 0, so two threads of 50
            // calls reach 100 only if none of them gave up.
            nDone += gate.Call(0, [&] {
                if (nInside.fetch_add(1) != 0)
                    ++nOverlaps;
                // Stays inside long enough for the other thread to run into it if the gate let
                // both in.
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
