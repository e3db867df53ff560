#include "PrintingRig.h"
#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/PrintJobFixtures.h"

#include "base/MessageTable.h"
#include "printerlink/RomProgram.h"
#include "printerlink/SystemVarIndex.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "slicer/PrintModel.h"
#include "slicer/SlicedModels.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using namespace printing_test;

// Jobs of a 20 mm cube sent to a simulated USB printer, then serviced by the printer operations.
class OperationsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMessageTable();
        ReleaseAllSlicedModels();
    }
    void TearDown() override
    {
        JoinJob();
        CPrintModel::ResetForTests();
        ReleaseAllSlicedModels();
    }

    static void JoinJob()
    {
        for (std::thread* handle :
             {&g_hThreadLayerMonitor, &g_hThreadLayer, &g_hThreadPrintMonitor, &g_hThreadPrint})
            if (handle->joinable())
                handle->join();
    }

    // A printer of this firmware with the job programs, the cube in the scene and, in stepping
    // mode, a slot that runs only as the test steps it.
    static std::unique_ptr<PrintingRig> CubeRig(bool bStepping,
                                                std::int32_t nFirmware = PrinterSimConfig{}.nFirmwareVersion)
    {
        PrinterSimConfig printer;
        printer.nFirmwareVersion = nFirmware;
        auto rig = std::make_unique<PrintingRig>(PrinterChannel::kUsb, printer);
        for (int n : print_job_test::kRomPrograms)
            rig->Printer().SetRomProgramRecords(
                n, print_job_test::Bytes(print_job_test::RomRecords(n, print_job_test::kRomLength)));
        rig->Printer().Jobs().SetStepping(bStepping);
        CSTLModel mesh;
        fixtures::AddCube20(mesh);
        const std::filesystem::path file = rig->Shell().Path() / "cube.stl";
        EXPECT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);
        EXPECT_GT(rig->Scene().AddModelFile(file, fixtures::DefaultSliceParam()), 0);
        return rig;
    }

    // Prints the cube with a kilogram of material and waits for the job's threads.
    static void RunJob()
    {
        CPrintConfig& config = *CPrintConfig::Instance();
        config.GetPrinterInformation();
        ASSERT_TRUE(config.SetMaterialInfo(1, 1000));
        tag_KSPrint record = config.GetPrinterInfoCopy();
        record.dNozzleHeight = record.dNozzleMaxHeight - 5.0;
        config.SetPrinterInfo(record);
        CPrintModel::Instance()->m_bPreview = 0;
        CPrintModel::Instance()->Print();
        JoinJob();
    }

    // The status the status thread would read now.
    static void ReadStatus(PrintingRig& rig)
    {
        CPrintConfig::Instance()->m_nPrinterStatus = rig.Printer().GetVariable(SV_PRINTER_STATUS);
    }

    static double Position(PrintingRig& rig, int nAxis)
    {
        return rig.Printer().MotorSteps(nAxis) /
               SimReplyFormats::kStepsPerUnit[static_cast<std::size_t>(nAxis)];
    }
};

TEST_F(OperationsEndToEnd, PauseResumeStopRunningJob)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig(true);
    PrintingRig& rig = *pRig;
    CPrinterSimCore& printer = rig.Printer();
    CPrintModel& model = *CPrintModel::Instance();
    RunJob();
    ASSERT_EQ(g_PrintProgress.nResult, PRINT_DONE);
    ASSERT_TRUE(printer.Jobs().IsRunning());
    ReadStatus(rig);
    EXPECT_EQ(printer.RunRecords(10), 10);

    const double dHeight = Position(rig, 2);
    EXPECT_TRUE(model.PausePrint());
    EXPECT_TRUE(printer.Jobs().IsPaused());
    EXPECT_EQ(printer.GetVariable(SV_PRINTER_STATUS), 3);
    EXPECT_EQ(Position(rig, 2), dHeight + 40.0);
    EXPECT_EQ(printer.RunRecords(10), 0);

    ReadStatus(rig);
    EXPECT_TRUE(model.ResumePrint());
    EXPECT_TRUE(printer.Jobs().IsRunning());
    EXPECT_EQ(printer.GetVariable(SV_PRINTER_STATUS), 2);
    EXPECT_EQ(printer.RunRecords(10), 10);
    EXPECT_EQ(printer.Jobs().RecordsRun(), 20);

    ReadStatus(rig);
    EXPECT_TRUE(model.StopPrint());
    EXPECT_FALSE(printer.Jobs().IsRunning());
    EXPECT_EQ(printer.RomProgramsRun().back(), 3);
    EXPECT_EQ(printer.GetVariable(SV_PRINTER_STATUS), 1);
    const tag_KSPrint record = CPrintConfig::Instance()->GetPrinterInfoCopy();
    EXPECT_EQ(Position(rig, 0), record.dXMin);
    EXPECT_EQ(Position(rig, 1), record.dYMin);
    EXPECT_EQ(Position(rig, 2), 0.0);
    // The job's summary alone.
    EXPECT_EQ(rig.Page().Scripts().size(), 1u);
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

// Material is loaded and unloaded through the printer's programs on a ready printer, and fed by
// the extruder's axis while a job is paused; the paused job stays paused.
TEST_F(OperationsEndToEnd, MaterialLoadUnload)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig(true);
    PrintingRig& rig = *pRig;
    CPrinterSimCore& printer = rig.Printer();
    CPrintModel& model = *CPrintModel::Instance();
    ReadStatus(rig);
    CPrintConfig::Instance()->GetPrinterInformation();
    printer.KeepRomBusy(ROM_LOAD_MATERIAL1, 2);
    printer.KeepRomBusy(ROM_UNLOAD_MATERIAL1, 2);
    EXPECT_TRUE(model.MaterialOperate(true));
    EXPECT_TRUE(model.MaterialOperate(false));
    EXPECT_EQ(printer.RomProgramsRun(), (std::vector<int>{ROM_LOAD_MATERIAL1, ROM_UNLOAD_MATERIAL1}));
    EXPECT_EQ(printer.GetVariable(SV_HEATER_NOZZLE1), 0);

    RunJob();
    ReadStatus(rig);
    ASSERT_TRUE(model.PausePrint());
    ReadStatus(rig);
    const double dFeed = Position(rig, 3);
    EXPECT_TRUE(model.MaterialOperate(true));
    EXPECT_EQ(Position(rig, 3), dFeed + 1000.0);
    EXPECT_TRUE(printer.Jobs().IsPaused());
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

// The slot a finished job left on the card runs again, record for record.
TEST_F(OperationsEndToEnd, ReprintSlotAfterJob)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig(false);
    PrintingRig& rig = *pRig;
    RunJob();
    ASSERT_EQ(g_PrintProgress.nResult, PRINT_DONE);
    const auto first = rig.Printer().Jobs().ExecutedRecords();
    ASSERT_FALSE(first.empty());
    const auto slot = rig.Printer().Jobs().SlotRecords(CPrintModel::kDefaultJobSlot);
    ASSERT_GE(slot.size(), first.size());
    ASSERT_TRUE(std::equal(first.begin(), first.end(), slot.begin()));
    ReadStatus(rig);
    EXPECT_TRUE(CPrintModel::Instance()->ReprintFromSD());
    const auto both = rig.Printer().Jobs().ExecutedRecords();
    ASSERT_EQ(both.size(), 2 * first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin() + static_cast<long>(first.size())));
}

// A stop while the job streams to the printer only tells the job's threads: the engine aborts the
// job on the printer (ROM program 4) and nothing is shown.
TEST_F(OperationsEndToEnd, StopDuringTransfer)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig(false, 346);
    PrintingRig& rig = *pRig;
    // The printer takes no records: the transfer lasts until it is stopped.
    rig.Printer().Jobs().ReportNoRoom(1 << 30);
    std::atomic<bool> bStopped{false};
    std::atomic<bool> bAnswer{false};
    // The stop comes once the printer records the job: earlier the job would still be compiling.
    rig.Clock().SetPacer([&] {
        CPrintConfig& config = *CPrintConfig::Instance();
        if (!config.m_bSendIsRuning || rig.Printer().Jobs().RecordingSlot() < 0 || bStopped.exchange(true))
            return;
        config.m_nPrinterStatus = 19;
        bAnswer = CPrintModel::Instance()->StopPrint();
    });
    RunJob();
    rig.Clock().SetPacer(nullptr);
    ASSERT_TRUE(bStopped);
    EXPECT_TRUE(bAnswer);
    const std::vector<int> roms = rig.Printer().RomProgramsRun();
    EXPECT_NE(std::find(roms.begin(), roms.end(), ROM_ABORT), roms.end());
    EXPECT_EQ(rig.Printer().Jobs().RecordingSlot(), -1);
    EXPECT_TRUE(rig.Page().Scripts().empty());
    EXPECT_FALSE(CPrintModel::IsJobActive());
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

} // namespace
