/*
 * Sends the async_* printer commands through the router and compares their answers with what the
 * simulated printer, page, scene and shell log hold afterwards. A test builds a CalibrationBench
 * or PrintingRig, brings it to a starting state, sends a command and reads the answer, either at
 * once through Deliveries() or by waiting for it. Popups, cursor posts and log lines are read
 * after Settle(). PrinterCtrl, CPrintModel and CPrintConfig are shared instances, so state set
 * there is what the commands work on.
 */
#include "CalibrationBench.h"
#include "OperationCommandFixture.h"
#include "PrinterOperationsSupport.h"
#include "tests/slicer/PipelineFixtures.h"

#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "base/WorkerCounter.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/RomProgram.h"
#include "printerlink/SystemVarIndex.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterOperationCommands.h"
#include "tools/printer-sim/SimJobFormats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace printing_test;

class PrinterOperationCommands : public OperationCommandTest {};

using Answer = std::pair<bool, std::string>;

// The nozzle's height as the answers give it: the vertical axis's position negated.
std::string HeightText(CalibrationBench& bench)
{
    // Subtracting from 0.0 gives plain zero for an axis at zero, where a unary minus would give
    // negative zero; position -130 gives height 130.
    return ToString(0.0 - bench.Position(2));
}

// The scene's calls after exactly one operation under the busy cursor: switched on, then off
// again.
std::vector<std::string> BusyCursorPosts()
{
    return {"SetBusyCursor 1", "SetBusyCursor 0"};
}

TEST_F(PrinterOperationCommands, PlatMoveAnswersEmptyValuesAtOnceAndMovesUnderTheBusyCursor)
{
    // The cases part two kinds of refusal: an empty pos or level is answered true with no cursor
    // post and no printer command, while point 10, outside the grid points 1 to 9, gets as far as
    // the busy cursor and is answered false.
    struct Case {
        const char* pos;
        const char* level;
        Answer answer;
        bool bMoves;
    };
    // The point is 10 mm above the calibrated 130 mm: the answer is the height reached.
    const Case cases[] = {
        {"5", "", kAnsweredTrue, false},
        {"", "0", kAnsweredTrue, false},
        {"10", "0", kAnsweredFalse, true},
        {"5", "10", {true, R"({"curheight":"140"})"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pos) + "/" + c.level);
        CalibrationBench bench;
        bench.ChangeRecord([](tag_KSPrint& record) { record.dNozzleHeight = 130.0; });
        CPrintModel::Instance()->m_bPlatLevelMove = 1;
        const std::size_t mark = bench.Mark();
        EXPECT_EQ(PrintedAnswer("async_plat_move",
                                std::string(R"({"pos":")") + c.pos + R"(","level":")" + c.level + R"("})"),
                  c.answer);
        Settle();
        EXPECT_EQ(bench.Rig().Scene().Calls(), c.bMoves ? BusyCursorPosts() : std::vector<std::string>{});
        if (!c.bMoves) {
            EXPECT_TRUE(bench.CommandsSince(mark).empty());
        }
        EXPECT_EQ(CountOf(bench.Rig().Shell().LogText(), "async_plat_move OK, CurHeight = 140"),
                  c.bMoves && c.answer.first ? 1 : 0);
    }
}

TEST_F(PrinterOperationCommands, NozzleMovesAnswerTheHeightReached)
{
    // A null log marks the refused case and selects the check for no traffic. The steps are 5 mm
    // here, 50 to 55 and 50 to 45, because 50 mm is far from the top, where the step up becomes
    // finer.
    struct Case {
        const char* command;
        const char* params;
        Answer answer;
        const char* log;
    };
    // From 50 mm; an empty height is refused before anything moves.
    const Case cases[] = {
        {"async_nozzle_moveto",
         R"({"pos":"42.5"})",
         {true, R"({"pos":"42.5"})"},
         "async_nozzle_moveto CurHeight = 42.5"},
        {"async_nozzle_moveto", R"({"pos":""})", kAnsweredFalse, nullptr},
        {"async_nozzle_moveup", "{}", {true, R"({"pos":"55"})"}, "喷头当前高度：55"},
        {"async_nozzle_movedown", "{}", {true, R"({"pos":"45"})"}, "喷头当前高度：45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + c.params);
        CalibrationBench bench;
        // Heights are negative positions on axis 2, so -50 puts the nozzle at 50 mm.
        ASSERT_NE(PrinterCtrl::Instance().MotorJogTo(2, -50.0, 20.0), 0);
        const std::size_t mark = bench.Mark();
        EXPECT_EQ(PrintedAnswer(c.command, c.params), c.answer);
        Settle();
        if (c.log != nullptr) {
            EXPECT_EQ(CountOf(bench.Rig().Shell().LogText(), c.log), 1);
        } else {
            EXPECT_TRUE(bench.CommandsSince(mark).empty());
        }
    }
}

TEST_F(PrinterOperationCommands, MaterialWhilePrintingIsRefusedAtOnce)
{
    CalibrationBench bench;
    // The state is set on the simulated printer first, then read by ReadStatus(), so that the
    // command meets a running job.
    bench.Printer().SetVariable(SV_SYSTEM_STATE, SimJobFormats::kSystemRunning);
    ReadStatus(bench.Rig());
    const std::int64_t nId = Send("async_material_extrude");
    // Read with no wait after Send(): an answer already there, with no shell worker running, shows
    // that the refusal is made on the calling path and not by a worker.
    const auto answers = m_router->Deliveries(nId);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].bSuccess);
    EXPECT_EQ(WorkerCounter::Shell().Running(), 0u);
    EXPECT_TRUE(bench.Printer().RomProgramsRun().empty());
}

TEST_F(PrinterOperationCommands, MaterialOnAnIdlePrinterAnswersWhenTheOperationEnded)
{
    struct Case {
        const char* command;
        int nProgram;
    };
    for (const Case c : {Case{"async_material_extrude", ROM_LOAD_MATERIAL1},
                         Case{"async_material_evacuate", ROM_UNLOAD_MATERIAL1}}) {
        SCOPED_TRACE(c.command);
        CalibrationBench bench;
        CPrintConfig::Instance()->GetPrinterInformation();
        ReadStatus(bench.Rig());
        // Set before the command is sent, so that the operation has to wait for the printer and
        // reaches the sleep where HoldFirstSleeper() catches it.
        bench.Printer().KeepRomBusy(c.nProgram, 2);
        HoldFirstSleeper(bench.Rig());
        const std::int64_t nId = Send(c.command);
        ASSERT_TRUE(WaitHeld());
        // No answer may exist while the operation is held; one found here would mean the command
        // was answered at its start.
        EXPECT_TRUE(m_router->Deliveries(nId).empty());
        Release();
        const auto answers = AwaitAnswers(nId);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers[0].bSuccess);
        Settle();
        EXPECT_EQ(bench.Printer().RomProgramsRun(), std::vector<int>{c.nProgram});
    }
}

TEST_F(PrinterOperationCommands, JogGoesUpOnlyForUpAndItsStopAnswersTheHeightReached)
{
    struct Case {
        const char* direction;
        const char* reached;
    };
    // The direction is compared as exact text: only lower-case up climbs from 50 to 140 mm, while
    // UP and the empty string go down to 0 just like down.
    for (const Case c : {Case{"down", "0"}, Case{"UP", "0"}, Case{"", "0"}, Case{"up", "140"}}) {
        SCOPED_TRACE(c.direction);
        CalibrationBench bench;
        ASSERT_NE(PrinterCtrl::Instance().MotorJogTo(2, -50.0, 20.0), 0);
        EXPECT_EQ(
            PrintedAnswer("async_nozzle_move_start", std::string(R"({"direction":")") + c.direction + "\"}"),
            kAnsweredTrue);
        EXPECT_EQ(g_nozzle_move_direction, c.direction);
        // Lets the jog run to its end first; a stop sent earlier could answer some height between
        // 50 mm and the end of travel.
        Settle();
        EXPECT_EQ(ObjectAnswer("async_nozzle_move_stop"), (SnapshotMembers{{"curheight", c.reached}}));
    }
}

// The page sends the stop as soon as the start is answered, maybe before the jog has begun: the
// start's flag, cleared before that answer, cannot undo the stop.
TEST_F(PrinterOperationCommands, StopSentAtOnceAfterTheStartsAnswerEndsTheJog)
{
    CalibrationBench bench;
    ASSERT_NE(PrinterCtrl::Instance().MotorJogTo(2, -50.0, 20.0), 0);
    // With motion held the axis never arrives, so the jog can't end by arriving and the stop has
    // to be what ends it.
    bench.Printer().SetMotionHeld(true);
    // Stands for a flag left over from an earlier stop. It must read 0 right after Send(), without
    // waiting, because clearing it later could wipe out a stop sent in between.
    g_nozzle_move_stop = 1;
    const std::int64_t nStart = Send("async_nozzle_move_start", false, R"({"direction":"up"})");
    EXPECT_EQ(g_nozzle_move_stop, 0);
    ASSERT_EQ(AwaitAnswers(nStart).size(), 1u);
    const SnapshotMembers stop = ObjectAnswer("async_nozzle_move_stop");
    // The jog may have made a few passes before the stop came; once the stop is answered it may
    // finish the move in hand, no more (a lost stop would go on moving while motion is held).
    const std::size_t afterStop = bench.Mark();
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].first, "curheight");
    Settle();
    EXPECT_LE(Moves(bench.CommandsSince(afterStop), CMD_JOG_TO).size(), 1u);
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

TEST_F(PrinterOperationCommands, StopPreviewAndInitialiseAnswerTheirObjects)
{
    CalibrationBench bench;
    EXPECT_EQ(PrintedAnswer("async_stop_preview"), Answer(true, R"({"ret":"OK"})"));
    EXPECT_EQ(CPrintModel::Instance()->m_bStopLayer, 1);
    EXPECT_EQ(CPrintModel::Instance()->m_bStopSend, 1);

    EXPECT_EQ(PrintedAnswer("async_initial_printer"), Answer(true, R"({"ret":"OK"})"));
    // The first initialisation has to be over before the test takes the gate, or TryLock() could
    // fail. With the gate held by the test, the second one answers ERROR.
    Settle();
    ASSERT_TRUE(PrinterCtrl::Instance().TryLock());
    EXPECT_EQ(PrintedAnswer("async_initial_printer"), Answer(false, R"({"ret":"ERROR"})"));
    Settle();
    PrinterCtrl::Instance().Unlock();
}

TEST_F(PrinterOperationCommands, PlatformCalibrationAnswersTheHeightAndTellsTheResultByPopup)
{
    struct Case {
        const char* name;
        std::int32_t nModelCode;
        float fTemperature;
        std::vector<std::string> popups;
    };
    const Case cases[] = {
        {"model 10105", 10105, 20.0f, {}},
        {"other model",
         10110,
         20.0f,
         {"Popup.tips('6',' ','Success\uFF0CPlease reset nozzle height before printing','0');"}},
        {"hot nozzle", 10110, 81.0f, {"Popup.tips('2','ERROR','ERROR: Temperature is too high','0');"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSimConfig printer;
        printer.nModelCode = c.nModelCode;
        printer.probe.surface = [](double, double) { return 130.0; };
        printer.probe.dSwitchHeight = 134.58;
        CalibrationBench bench(printer);
        // The height is answered in all three cases, even for the hot nozzle: 20 degrees passes
        // and 81 is refused, and here the refusal is told by the popup.
        bench.SetNozzleTemperature(c.fTemperature);
        const SnapshotMembers answer = ObjectAnswer("async_calibrate_plat_auto");
        Settle();
        EXPECT_EQ(answer, (SnapshotMembers{{"curheight", HeightText(bench)}}));
        EXPECT_EQ(bench.Rig().Page().Scripts(), c.popups);
    }
}

TEST_F(PrinterOperationCommands, NozzleCalibrationAnswersBothHeightsOrFailsWithAPopup)
{
    PrinterSimConfig printer;
    printer.probe.dSwitchHeight = 134.58;
    {
        CalibrationBench bench(printer);
        const SnapshotMembers answer = ObjectAnswer("async_calibrate_nozzle_auto");
        Settle();
        EXPECT_EQ(answer, (SnapshotMembers{{"setheight", ToString(bench.Record().dNozzleHeight)},
                                           {"curheight", HeightText(bench)}}));
        EXPECT_TRUE(bench.Rig().Page().Scripts().empty());
    }
    CalibrationBench bench(printer);
    bench.SetNozzleTemperature(81.0f);
    // Unlike the platform's calibration, a nozzle that is too hot makes the answer itself fail,
    // and the popup's last argument is 10000 instead of 0.
    EXPECT_EQ(PrintedAnswer("async_calibrate_nozzle_auto"), kAnsweredFalse);
    Settle();
    EXPECT_EQ(bench.Rig().Page().Scripts(),
              std::vector<std::string>{"Popup.tips('2','ERROR','ERROR: Temperature is too high','10000');"});
}

// The job marks a preview's thicknesses only for its own slicing: neither a preview that finds a
// job running nor one refused for its models changes what the models hold.
TEST_F(PrinterOperationCommands, PreviewsLeaveTheModelsThicknesses)
{
    {
        PrintingRig rig;
        LoadRoms(rig);
        const std::int32_t nFirst = AddCube(rig);
        const std::int32_t nSecond = AddCube(rig);
        const std::int64_t nA = Send("async_print_preview");
        // Sent without waiting for the first, so that it can find that job running. It is still
        // answered as a success, and both cubes must keep the default thickness.
        const std::int64_t nB = Send("async_print_preview");
        EXPECT_EQ(AwaitAnswers(nA).size(), 1u);
        EXPECT_EQ(AwaitAnswers(nB).size(), 1u);
        EXPECT_TRUE(m_router->Deliveries(nB)[0].bSuccess);
        Settle();
        for (const std::int32_t nId : {nFirst, nSecond}) {
            SliceParam param{};
            ASSERT_TRUE(rig.Scene().GetModelSliceParam(nId, param));
            EXPECT_EQ(param.dLayerThick, fixtures::DefaultSliceParam().dLayerThick) << nId;
        }
    }
    PrintingRig rig;
    AddCube(rig);
    const std::int32_t nCoarse = AddCube(rig);
    SliceParam coarse = fixtures::DefaultSliceParam();
    coarse.dLayerThick = 0.3;
    rig.Scene().SetModelSliceParam(nCoarse, coarse);
    // The answer is true although the preview is refused: the mismatch between the default
    // thickness and 0.3 mm is told by the popup alone.
    EXPECT_EQ(PrintedAnswer("async_print_preview"), kAnsweredTrue);
    Settle();
    EXPECT_EQ(
        rig.Page().Scripts(),
        std::vector<std::string>{"Popup.tips('2','ERROR','ERROR: Models differ in layer thickness','0');"});
    SliceParam param{};
    ASSERT_TRUE(rig.Scene().GetModelSliceParam(nCoarse, param));
    EXPECT_EQ(param.dLayerThick, 0.3);
}

} // namespace
