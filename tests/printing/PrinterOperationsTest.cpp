/*
 * Calls CPrintModel's printer operations directly and checks the commands they send to a simulated
 * printer, the value they return and the popups they raise. The usual path is to build a bench,
 * set status or height, take a Mark(), run the operation and look at CommandsSince(mark), so that
 * the preparation isn't counted. Waiting loops run on the rig's clock, whose pacer lets a test
 * raise a stop flag or the program's exit in a chosen pass. The gate, the stop flags and the
 * status are shared state, so a test that takes the gate gives it back.
 */
#include "CalibrationBench.h"
#include "PrinterOperationsSupport.h"

#include "printerlink/PrinterCommand.h"
#include "printerlink/SystemVarIndex.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "tools/printer-sim/CSimClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace printing_test;

const std::string kStatusError = "Popup.tips('2','ERROR','ERROR: Printer status error','0');";
const std::string kMaterialError = "Popup.tips('2','ERROR','ERROR: Incorrect material','0');";
const std::string kPrintingError =
    "Popup.tips('2','ERROR','ERROR: Task cannot be performed during printing','0');";

// Writes the status the program works with, without asking the printer. The tests use 1 for ready,
// 2 for printing and 3 for paused.
void SetStatus(std::int32_t nStatus)
{
    CPrintConfig::Instance()->m_nPrinterStatus = nStatus;
}

// Puts the nozzle at height dHeight without the operations under test.
void PlaceNozzle(double dHeight)
{
    // The height becomes a negative position on axis 2. ASSERT_NE leaves only this helper when it
    // fails; the calling test goes on.
    ASSERT_NE(PrinterCtrl::Instance().MotorJogTo(2, -dHeight, 20.0), 0);
}

TEST(PrinterOperationsTest, PlatMoveGoesToTheGridPointsOfTheFirstBox)
{
    // Points 1 and 9 are opposite corners and 5 is the middle. For model 10105 x runs from -130 to
    // -50 and y from 10 to 95, so point 5 lies at x (-130 - 50) / 2 = -90 and y (10 + 95) / 2 =
    // 52.5.
    struct Case {
        std::int32_t nModelCode;
        std::int32_t nPoint;
        bool bLevel;
        std::vector<Move> moves;
    };
    // Model 10105 gives up 40 mm of x and 35 mm of y at the first box's maximum.
    const Case cases[] = {
        {10110, 5, false, {{0, 50.0f, -70.0f}, {1, 50.0f, 70.0f}}},
        {10105, 1, false, {{0, 50.0f, -130.0f}, {1, 50.0f, 10.0f}}},
        {10105, 5, false, {{0, 50.0f, -90.0f}, {1, 50.0f, 52.5f}}},
        {10105, 9, false, {{0, 50.0f, -50.0f}, {1, 50.0f, 95.0f}}},
        {10110, 7, true, {{0, 50.0f, -10.0f}, {1, 50.0f, 10.0f}, {2, 15.0f, -132.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nModelCode) + " point " + std::to_string(c.nPoint));
        PrinterSimConfig printer;
        printer.nModelCode = c.nModelCode;
        CalibrationBench bench(printer);
        bench.ChangeRecord([](tag_KSPrint& record) { record.dNozzleHeight = 130.0; });
        CPrintModel& model = *CPrintModel::Instance();
        model.m_nPlatPos = c.nPoint;
        model.m_bPlatLevelMove = c.bLevel ? 1 : 0;
        // The level is added to the calibrated height and negated for the axis: -(130 + 2.5) =
        // -132.5. It is set in every case, but a move on axis 2 is expected only when
        // m_bPlatLevelMove is 1.
        model.m_dPlatLevel = 2.5;
        const std::size_t mark = bench.Mark();
        EXPECT_TRUE(model.PlatMove());
        const auto commands = bench.CommandsSince(mark);
        EXPECT_EQ(Moves(commands, CMD_JOG_TO), c.moves);
        EXPECT_EQ(commands.front()[0], CMD_STOP_MOTOR);
        EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
        const std::string log = bench.Rig().Shell().LogText();
        EXPECT_EQ(CountOf(log, "CPrintModel::PlatMove() " + std::to_string(c.nPoint)), 1);
        EXPECT_EQ(CountOf(log, "CPrintModel::PlatMove() END " + std::to_string(c.nPoint)), 1);
    }
}

TEST(PrinterOperationsTest, PlatMoveRefusesWithoutTraffic)
{
    struct Case {
        std::int32_t nPoint;
        std::int32_t nStatus;
    };
    // Points 0 and 10 lie just outside 1 to 9 on a ready printer; point 5 is valid but the printer
    // is printing. Not even the motor stop that opens a normal move may be sent.
    for (const Case c : {Case{0, 1}, Case{10, 1}, Case{5, 2}}) {
        SCOPED_TRACE(c.nPoint);
        CalibrationBench bench;
        SetStatus(c.nStatus);
        CPrintModel::Instance()->m_nPlatPos = c.nPoint;
        const std::size_t mark = bench.Mark();
        EXPECT_FALSE(CPrintModel::Instance()->PlatMove());
        EXPECT_TRUE(bench.CommandsSince(mark).empty());
    }
}

TEST(PrinterOperationsTest, NozzleMoveToClampsAndStoresTheHeight)
{
    struct Case {
        double dAsked;
        double dStored;
    };
    for (const Case c : {Case{500.0, 140.0}, Case{-3.0, 0.0}, Case{42.5, 42.5}}) {
        SCOPED_TRACE(c.dAsked);
        CalibrationBench bench;
        CPrintModel& model = *CPrintModel::Instance();
        model.m_dNozzleMoveTo = c.dAsked;
        const std::size_t mark = bench.Mark();
        EXPECT_TRUE(model.NozzleMoveTo());
        // The limited height is written back to the model, where 500 becomes 140 and -3 becomes 0,
        // so the member afterwards holds the real target.
        EXPECT_EQ(model.m_dNozzleMoveTo, c.dStored);
        // For a height of 0 this gives -0.0f, which compares equal to 0.0f, so the sign of zero
        // can't fail the comparison.
        const std::vector<Move> want = {{2, 15.0f, static_cast<float>(-c.dStored)}};
        EXPECT_EQ(Moves(bench.CommandsSince(mark), CMD_JOG_TO), want);
    }
}

TEST(PrinterOperationsTest, NozzleMoveStepIsFineNearTheTop)
{
    // CMD_JOG carries a distance, so up is negative. With model index 5, 4 mm below the top gives
    // the fine step of 0.1 mm and 6 mm the full 5 mm; with index 8, 4 mm is still fine and 20 mm
    // isn't.
    struct Case {
        std::int32_t nModelIndex;
        double dBelowTop;
        bool bUp;
        float fDistance;
    };
    const Case cases[] = {
        {8, 1.0, true, -0.1f}, {8, 20.0, true, -5.0f}, {5, 4.0, true, -0.1f},
        {5, 6.0, true, -5.0f}, {8, 4.0, true, -0.1f},  {8, 20.0, false, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nModelIndex) + " " + std::to_string(c.dBelowTop));
        CalibrationBench bench;
        CPrintConfig::Instance()->m_nModelIndex = c.nModelIndex;
        PlaceNozzle(bench.Record().dNozzleMaxHeight - c.dBelowTop);
        const std::size_t mark = bench.Mark();
        EXPECT_TRUE(CPrintModel::Instance()->NozzleMoveStep(c.bUp));
        const std::vector<Move> want = {{2, 15.0f, c.fDistance}};
        EXPECT_EQ(Moves(bench.CommandsSince(mark), CMD_JOG), want);
        EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
    }
}

TEST(PrinterOperationsTest, NozzleMoveStepAtTheTopOrWithoutTheGate)
{
    CalibrationBench bench;
    PlaceNozzle(bench.Record().dNozzleMaxHeight);
    std::size_t mark = bench.Mark();
    EXPECT_TRUE(CPrintModel::Instance()->NozzleMoveStep(true));
    // At the top the step succeeds without moving, and only motion commands are counted, so reads
    // are allowed. Without the gate the step fails and nothing at all may be sent.
    EXPECT_EQ(bench.MotionCommandsSince(mark), 0);

    ASSERT_TRUE(PrinterCtrl::Instance().TryLock());
    mark = bench.Mark();
    EXPECT_FALSE(CPrintModel::Instance()->NozzleMoveStep(false));
    EXPECT_TRUE(bench.CommandsSince(mark).empty());
    PrinterCtrl::Instance().Unlock();
}

// The jog resends its move each pass until it arrives, a stop, the program's exit, failing reads
// or its time runs out; it always ends with the moves stopped and the gate free.
TEST(PrinterOperationsTest, NozzleJogEnds)
{
    enum class End { kNone, kStopBefore, kStopAtThirdPass, kExitAtThirdPass, kReadsFail };
    struct Case {
        const char* name;
        End end;
        int nJogs;
    };
    // The last count follows from the time limit: 140 / 2 = 70 s, plus 10 s makes 80 s, and 80 /
    // 0.2 gives 400 moves.
    const Case cases[] = {
        {"stop flag set before", End::kStopBefore, 1},
        {"stop flag in the third pass", End::kStopAtThirdPass, 3},
        {"exit in the third pass", End::kExitAtThirdPass, 3},
        {"position reads fail", End::kReadsFail, 0},
        // 140 mm at 2 mm/s plus 10 s, in passes of 200 ms.
        {"the time runs out", End::kNone, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationBench bench;
        PlaceNozzle(50.0);
        // With motion held the nozzle never reaches its target, so each case ends only for the
        // reason it names.
        bench.Printer().SetMotionHeld(true);
        bench.Printer().SetPositionReadsFail(c.end == End::kReadsFail);
        g_nozzle_move_stop = c.end == End::kStopBefore ? 1 : 0;
        int nSleeps = 0;
        // The pacer runs at each sleep of the jog, and a pass sends its move before it sleeps. A
        // flag raised in the third sleep therefore leaves three moves, and one raised beforehand
        // still lets the first move out.
        bench.Rig().Clock().SetPacer([&] {
            if (++nSleeps != 3)
                return;
            if (c.end == End::kStopAtThirdPass)
                g_nozzle_move_stop = 1;
            if (c.end == End::kExitAtThirdPass)
                bench.Rig().Exit();
        });
        const std::size_t mark = bench.Mark();
        EXPECT_TRUE(CPrintModel::Instance()->NozzleMove_Start(true));
        // The pacer refers to nSleeps and the bench, locals of this loop, so it is taken off
        // before they go out of scope.
        bench.Rig().Clock().SetPacer(nullptr);
        const auto commands = bench.CommandsSince(mark);
        EXPECT_EQ(static_cast<int>(Moves(commands, CMD_JOG_TO).size()), c.nJogs);
        if (c.end == End::kReadsFail) {
            EXPECT_EQ(CountCommands(commands, CMD_MOTOR_POS), 5);
        }
        EXPECT_EQ(commands.back()[0], CMD_STOP);
        EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
        EXPECT_EQ(CountOf(bench.Rig().Shell().LogText(), "NozzleMove_Start: UP"), 1);
    }
}

// Its speeds: fast to the top, slow in the last 13 mm, slow down from the last 1 mm; the motor is
// stopped when the slow jog up and the fast jog down begin. Going down it ends at 1.1 mm.
TEST(PrinterOperationsTest, NozzleJogSpeedsAndFloor)
{
    // The top is 140 mm. At 130 mm going up, 10 mm remain, less than 13, so the speed is 2; at
    // 139.5 mm going down the nozzle is within 1 mm of the top, so it starts slowly too. At 1.1 mm
    // no move is sent.
    struct Case {
        double dHeight;
        bool bUp;
        std::vector<Move> moves;
        int nAxisStops;
    };
    const Case cases[] = {
        {50.0, true, {{2, 10.0f, -140.0f}, {2, 10.0f, -140.0f}}, 0},
        {130.0, true, {{2, 2.0f, -140.0f}, {2, 2.0f, -140.0f}}, 1},
        {139.5, false, {{2, 2.0f, 0.0f}, {2, 2.0f, 0.0f}}, 0},
        {50.0, false, {{2, 10.0f, 0.0f}, {2, 10.0f, 0.0f}}, 1},
        {1.1, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dHeight) + (c.bUp ? " up" : " down"));
        CalibrationBench bench;
        PlaceNozzle(c.dHeight);
        bench.Printer().SetMotionHeld(true);
        // Cleared for each case, because the pacer of an earlier case left it at 1, which would
        // end the jog after one move.
        g_nozzle_move_stop = 0;
        int nSleeps = 0;
        bench.Rig().Clock().SetPacer([&nSleeps] {
            // Stopping at the second sleep gives two passes from the same held height. Both send
            // the same move, but the axis stop comes at most once, when the speed phase begins.
            if (++nSleeps == 2)
                g_nozzle_move_stop = 1;
        });
        const std::size_t mark = bench.Mark();
        EXPECT_TRUE(CPrintModel::Instance()->NozzleMove_Start(c.bUp));
        bench.Rig().Clock().SetPacer(nullptr);
        const auto commands = bench.CommandsSince(mark);
        EXPECT_EQ(Moves(commands, CMD_JOG_TO), c.moves);
        // Besides the two stops of all axes.
        EXPECT_EQ(CountAxisStops(commands, 2) - 2, c.nAxisStops);
    }
}

TEST(PrinterOperationsTest, NozzleJogDownStopsByItselfAndNeedsAFreeGate)
{
    CalibrationBench bench;
    PlaceNozzle(50.0);
    EXPECT_TRUE(CPrintModel::Instance()->NozzleMove_Start(false));
    EXPECT_EQ(bench.Position(2), 0.0);

    ASSERT_TRUE(PrinterCtrl::Instance().TryLock());
    const std::size_t mark = bench.Mark();
    CSimClock clock;
    bench.Rig().UseClock(clock);
    EXPECT_FALSE(CPrintModel::Instance()->NozzleMove_Start(true));
    EXPECT_EQ(clock.Sleeps(), 0);
    EXPECT_TRUE(bench.CommandsSince(mark).empty());
    // The refused call must not release a gate that someone else holds.
    EXPECT_TRUE(PrinterCtrl::Instance().IsHeld());
    PrinterCtrl::Instance().Unlock();
}

TEST(PrinterOperationsTest, MaterialRefusals)
{
    struct Case {
        std::int32_t nStatus;
        std::int32_t nMaterial;
        std::string popup;
    };
    const Case cases[] = {
        {1, 2, kMaterialError},
        {2, 1, kStatusError},
        {19, 1, kStatusError},
        {-1, 1, kStatusError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nStatus);
        CalibrationBench bench;
        bench.ChangeRecord([&c](tag_KSPrint& record) { record.nMaterial1 = c.nMaterial; });
        SetStatus(c.nStatus);
        const std::size_t mark = bench.Mark();
        EXPECT_FALSE(CPrintModel::Instance()->MaterialOperate(true));
        EXPECT_EQ(bench.Rig().Page().Scripts(), std::vector<std::string>{c.popup});
        EXPECT_TRUE(bench.CommandsSince(mark).empty());
    }
}

// On a ready printer the material program runs at the material's temperature until the printer is
// idle again; then the operation is stopped (heater and LED off).
TEST(PrinterOperationsTest, MaterialOnAReadyPrinter)
{
    struct Case {
        bool bLoad;
        std::int32_t nMaterial;
        int nProgram;
        std::int32_t nDegrees;
    };
    for (const Case c : {Case{true, 1, 8, 200}, Case{false, 0, 10, 260}}) {
        SCOPED_TRACE(c.nProgram);
        CalibrationBench bench;
        bench.ChangeRecord([&c](tag_KSPrint& record) { record.nMaterial1 = c.nMaterial; });
        SetStatus(1);
        bench.Printer().KeepRomBusy(c.nProgram, 3);
        CPrintModel& model = *CPrintModel::Instance();
        EXPECT_TRUE(model.MaterialOperate(c.bLoad));
        EXPECT_EQ(bench.Printer().RomProgramsRun(), std::vector<int>{c.nProgram});
        // The target stays at the material's temperature after the end; it is the heater switch
        // that goes to 0.
        EXPECT_EQ(bench.Printer().GetVariable(SV_TARGET_TEMP_NOZZLE1), c.nDegrees);
        EXPECT_EQ(bench.Printer().GetVariable(SV_HEATER_NOZZLE1), 0);
        EXPECT_EQ(bench.Printer().GetVariable(SV_LED_PERIOD), -1);
        EXPECT_NE(model.m_bMaterialStop, 0);
        EXPECT_TRUE(bench.Rig().Page().Scripts().empty());
    }
}

// A stop while the printer is busy, or the program's exit, ends the operation with false; on a
// ready printer the stop itself turns the heater off, so the operation does not again.
TEST(PrinterOperationsTest, MaterialStoppedOrAtExit)
{
    for (const bool bExit : {false, true}) {
        SCOPED_TRACE(bExit);
        CalibrationBench bench;
        bench.ChangeRecord([](tag_KSPrint& record) { record.nMaterial1 = 1; });
        SetStatus(1);
        bench.Printer().KeepRomBusy(8, 1000);
        // The exit is already raised before the call, so the wait ends before its first poll; the
        // stop comes from the first sleep, after one poll.
        if (bExit)
            bench.Rig().Exit();
        else
            bench.Rig().Clock().SetPacer([] { CPrintModel::Instance()->m_bMaterialStop = 1; });
        const std::size_t mark = bench.Mark();
        EXPECT_FALSE(CPrintModel::Instance()->MaterialOperate(true));
        bench.Rig().Clock().SetPacer(nullptr);
        const auto commands = bench.CommandsSince(mark);
        // Exit: no idle poll at all; stop: one.
        EXPECT_EQ(CountVariableReads(commands, SV_SYSTEM_STATE), bExit ? 0 : 1);
        EXPECT_EQ(CountCommands(commands, CMD_STOP), 0);
    }
}

// On a paused job the feed axis moves the material; a stop ends it through MaterialStopPuzzle,
// which leaves the heater of the paused job on.
TEST(PrinterOperationsTest, MaterialOnAPausedJob)
{
    for (const bool bStop : {false, true}) {
        SCOPED_TRACE(bStop);
        CalibrationBench bench;
        SetStatus(3);
        if (bStop) {
            // Keeps the printer busy, so that the operation is still waiting when the pacer raises
            // the stop.
            bench.Printer().SetVariable(SV_SYSTEM_STATE, 2);
            bench.Rig().Clock().SetPacer([] { CPrintModel::Instance()->m_bMaterialStop = 1; });
        }
        const std::size_t mark = bench.Mark();
        // bStop also chooses the direction: the undisturbed case loads, +1000 on axis 3, and
        // returns true; the stopped case unloads, -1000, and returns false.
        EXPECT_EQ(CPrintModel::Instance()->MaterialOperate(!bStop), !bStop);
        bench.Rig().Clock().SetPacer(nullptr);
        const auto commands = bench.CommandsSince(mark);
        const std::vector<Move> want = {{3, 50.0f, bStop ? -1000.0f : 1000.0f}};
        EXPECT_EQ(Moves(commands, CMD_JOG), want);
        EXPECT_EQ(CountCommands(commands, CMD_STOP), bStop ? 2 : 1);
        EXPECT_EQ(CountVariableWrites(commands, SV_HEATER_NOZZLE1), 0);
        EXPECT_EQ(CountVariableWrites(commands, SV_LED_PERIOD), bStop ? 1 : 0);
    }
}

TEST(PrinterOperationsTest, MaterialStopPuzzleDuringAPrintIsRefused)
{
    CalibrationBench bench;
    SetStatus(2);
    const std::size_t mark = bench.Mark();
    EXPECT_FALSE(CPrintModel::Instance()->MaterialStopPuzzle());
    // The flag is raised even though the call is refused, so a refusal doesn't mean that nothing
    // has changed.
    EXPECT_NE(CPrintModel::Instance()->m_bMaterialStop, 0);
    EXPECT_EQ(bench.Rig().Page().Scripts(), std::vector<std::string>{kPrintingError});
    EXPECT_TRUE(bench.CommandsSince(mark).empty());
}

// The job operations refuse a printer in the wrong state without traffic; a stop without a job on
// the printer only tells the job's threads.
TEST(PrinterOperationsTest, JobOperationsInTheWrongState)
{
    struct Case {
        const char* name;
        std::int32_t nStatus;
        std::function<bool()> call;
        bool bResult;
    };
    CPrintModel& model = *CPrintModel::Instance();
    const Case cases[] = {
        {"stop when ready", 1, [&] { return model.StopPrint(); }, true},
        {"pause when ready", 1, [&] { return model.PausePrint(); }, false},
        {"resume when printing", 2, [&] { return model.ResumePrint(); }, false},
        {"reprint when printing", 2, [&] { return model.ReprintFromSD(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationBench bench;
        // Cleared first, because the flags live in the shared model and a value left from another
        // case would hide a missing change.
        model.m_bStopLayer = 0;
        model.m_bStopSend = 0;
        SetStatus(c.nStatus);
        const std::size_t mark = bench.Mark();
        EXPECT_EQ(c.call(), c.bResult);
        EXPECT_TRUE(bench.CommandsSince(mark).empty());
        // The expectation hangs on the case's name, so renaming that case changes what is checked.
        const bool bStopped = std::string(c.name) == "stop when ready";
        EXPECT_EQ(model.m_bStopLayer != 0, bStopped);
        EXPECT_EQ(model.m_bStopSend != 0, bStopped);
    }
}

TEST(PrinterOperationsTest, ReprintRunsTheJobSlot)
{
    CalibrationBench bench;
    SetStatus(1);
    const std::size_t mark = bench.Mark();
    EXPECT_TRUE(CPrintModel::Instance()->ReprintFromSD());
    // The full traffic in order: a status poll or any other extra command would break the
    // comparison.
    const std::vector<std::vector<std::uint8_t>> want = {{CMD_CLEAR}, {CMD_SD_PROGRAM, 9, 0}, {CMD_START}};
    EXPECT_EQ(bench.CommandsSince(mark), want);
}

// A printer that stays busy after the stop: the stop fails before the ROM program and the moves.
TEST(PrinterOperationsTest, StopFailsWhenThePrinterStaysBusy)
{
    CalibrationBench bench;
    SetStatus(2);
    bench.Printer().SetVariable(SV_SYSTEM_STATE, 2);
    const std::size_t mark = bench.Mark();
    // System state 2 never changes here, so the printer doesn't turn idle after the stop and the
    // call fails.
    EXPECT_FALSE(CPrintModel::Instance()->StopPrint());
    EXPECT_TRUE(bench.Printer().RomProgramsRun().empty());
    EXPECT_TRUE(Moves(bench.CommandsSince(mark), CMD_JOG_TO).empty());
    // Even a failed stop leaves the printer's status at 1 and the platform heater off.
    EXPECT_EQ(bench.Printer().GetVariable(SV_PRINTER_STATUS), 1);
    EXPECT_EQ(bench.Printer().GetVariable(SV_HEATER_PLATFORM), 0);
}

} // namespace
