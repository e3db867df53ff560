/*
 * Runs whole printer operations by page command against a simulated printer, checking the answer
 * the page gets as well as what the printer did. A test sends a command, calls Settle, and only
 * then looks at the printer's state. Steps that depend on timing are pinned down by running job
 * records by hand or by holding a worker, so a pause or stop lands at the same point on each run.
 */
#include "CalibrationBench.h"
#include "OperationCommandFixture.h"

#include "base/TextUtils.h"
#include "printerlink/RomProgram.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "slicer/PrintModel.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace printing_test;

// The page's commands against a simulated USB printer whose job slot runs only as the test steps
// it, the way the printer panel and the maintenance dialog send them.
class PageCommandsEndToEnd : public OperationCommandTest {};

// Stopping answers with an object, unlike print, pause and resume, which answer a bare true.
const std::pair<bool, std::string> kRetOk{true, R"({"ret":"OK"})"};

TEST_F(PageCommandsEndToEnd, PrintPauseResumeStop)
{
    PrintingRig rig;
    LoadRoms(rig);
    // With stepping on, records run only through RunRecords, which makes the counts after each
    // command exact.
    rig.Printer().Jobs().SetStepping(true);
    ASSERT_GT(AddCube(rig), 0);
    CPrintConfig& config = *CPrintConfig::Instance();
    config.GetPrinterInformation();
    ASSERT_TRUE(config.SetMaterialInfo(1, 1000));
    tag_KSPrint record = config.GetPrinterInfoCopy();
    record.dNozzleHeight = record.dNozzleMaxHeight - 5.0;
    config.SetPrinterInfo(record);

    EXPECT_EQ(PrintedAnswer("async_print"), kAnsweredTrue);
    Settle();
    ASSERT_EQ(g_PrintProgress.nResult, PRINT_DONE);
    CPrinterSimCore& printer = rig.Printer();
    ASSERT_TRUE(printer.Jobs().IsRunning());
    ReadStatus(rig);
    EXPECT_EQ(printer.RunRecords(10), 10);

    EXPECT_EQ(PrintedAnswer("async_pause"), kAnsweredTrue);
    Settle();
    EXPECT_TRUE(printer.Jobs().IsPaused());
    // A paused job runs none of the ten records asked for. The total of 20 checked after the stop
    // is therefore ten before the pause and ten after the resume.
    EXPECT_EQ(printer.RunRecords(10), 0);

    ReadStatus(rig);
    EXPECT_EQ(PrintedAnswer("async_resume"), kAnsweredTrue);
    Settle();
    EXPECT_TRUE(printer.Jobs().IsRunning());
    EXPECT_EQ(printer.RunRecords(10), 10);

    ReadStatus(rig);
    EXPECT_EQ(PrintedAnswer("async_stop_printing"), kRetOk);
    Settle();
    EXPECT_FALSE(printer.Jobs().IsRunning());
    // The printer's stop program.
    EXPECT_EQ(printer.RomProgramsRun().back(), 3);
    EXPECT_EQ(printer.Jobs().RecordsRun(), 20);
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

TEST_F(PageCommandsEndToEnd, CalibratePlatformThenNozzle)
{
    PrinterSimConfig printer;
    printer.probe.surface = TiltedPlate;
    printer.probe.dSwitchHeight = 134.58;
    CalibrationBench bench(printer);

    const SnapshotMembers platform = ObjectAnswer("async_calibrate_plat_auto");
    Settle();
    ASSERT_EQ(platform.size(), 1u);
    EXPECT_EQ(platform[0].first, "curheight");
    EXPECT_EQ(bench.Rig().Page().Scripts(),
              std::vector<std::string>{
                  "Popup.tips('6',' ','Success\uFF0CPlease reset nozzle height before printing','0');"});
    const tag_KSPrint levelled = bench.Record();
    EXPECT_NEAR(levelled.dCompTable[8], 0.4, 0.035);

    const SnapshotMembers nozzle = ObjectAnswer("async_calibrate_nozzle_auto");
    Settle();
    // The expected height is worked out from the simulated probe: the first step from 125.0 at or
    // above the switch height 134.58, less entry 1 of the table that the platform calibration has
    // just filled. The nozzle step thus depends on the platform step having run first.
    const double dHeight = Hundredths(FirstStepAtOrAbove(125.0, 134.58) - levelled.dCompTable[1]);
    ASSERT_EQ(nozzle.size(), 2u);
    EXPECT_EQ(nozzle[0], (std::pair<std::string, std::string>{"setheight", ToString(dHeight)}));
    EXPECT_EQ(nozzle[1].first, "curheight");
    tag_KSPrint card;
    ASSERT_NE(PrinterCtrl::Instance().GetPrinterInfo(&card), 0);
    EXPECT_EQ(card.dNozzleHeight, dHeight);
    // Still the one message from the platform calibration; the nozzle calibration adds none.
    EXPECT_EQ(bench.Rig().Page().Scripts().size(), 1u);
}

// The stop comes while the load waits for the printer's program: the load ends unfinished.
TEST_F(PageCommandsEndToEnd, MaterialExtrudeThenStop)
{
    CalibrationBench bench;
    CPrintConfig::Instance()->GetPrinterInformation();
    ReadStatus(bench.Rig());
    // The busy program and the hold are both set up before the command is sent, otherwise the load
    // could get past its wait before the stop arrives.
    bench.Printer().KeepRomBusy(ROM_LOAD_MATERIAL1, 1000);
    HoldFirstSleeper(bench.Rig());
    const std::int64_t nLoad = Send("async_material_extrude");
    // The stop is sent only once the load's worker is known to be held, and Release then lets that
    // worker go on and find it.
    ASSERT_TRUE(WaitHeld());
    EXPECT_EQ(PrintedAnswer("async_material_stop_puzzle"), kAnsweredTrue);
    Release();
    const auto answers = AwaitAnswers(nLoad);
    Settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].bSuccess);
    // The load program is the only one in the list, so the stop started no other program on the
    // printer.
    EXPECT_EQ(bench.Printer().RomProgramsRun(), std::vector<int>{ROM_LOAD_MATERIAL1});
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

} // namespace
