#include "PrintingRig.h"
#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/PrintJobFixtures.h"

#include "base/MessageTable.h"
#include "printerlink/SystemVarIndex.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "slicer/PrintModel.h"
#include "slicer/SlicedModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace printing_test;

// The test's end of a job: once the slicing monitor is joined, the sending pair it may have
// started is in its handles, and no other thread writes them.
void JoinJob()
{
    for (std::thread* handle : {&g_hThreadLayerMonitor, &g_hThreadLayer, &g_hThreadPrintMonitor, &g_hThreadPrint})
        if (handle->joinable())
            handle->join();
}

bool HasScriptStarting(const std::vector<std::string>& scripts, const std::string& head)
{
    return std::any_of(scripts.begin(), scripts.end(),
                       [&head](const std::string& script) { return script.rfind(head, 0) == 0; });
}

class PrintJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMessageTable();
        CPrintModel::ResetForTests();
        ReleaseAllSlicedModels();
    }
    void TearDown() override
    {
        JoinJob();
        CPrintModel::ResetForTests();
        ReleaseAllSlicedModels();
    }

    // A 20 mm cube at 0.2 mm as "cube.stl" in the rig's scene.
    std::int32_t AddCube(PrintingRig& rig)
    {
        CSTLModel mesh;
        fixtures::AddCube20(mesh);
        const std::filesystem::path file = rig.Shell().Path() / "cube.stl";
        EXPECT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);
        return rig.Scene().AddModelFile(file, fixtures::DefaultSliceParam());
    }

    // The printer's job-start, job-end and abort programs.
    static void LoadRoms(PrintingRig& rig)
    {
        for (int n : print_job_test::kRomPrograms)
            rig.Printer().SetRomProgramRecords(
                n, print_job_test::Bytes(print_job_test::RomRecords(n, print_job_test::kRomLength)));
    }

    // A USB printer of this firmware and model code with its programs, and the cube in the scene.
    std::unique_ptr<PrintingRig> CubeRig(std::int32_t nFirmware = PrinterSimConfig{}.nFirmwareVersion,
                                         std::int32_t nModelCode = PrinterSimConfig{}.nModelCode)
    {
        PrinterSimConfig printer;
        printer.nFirmwareVersion = nFirmware;
        printer.nModelCode = nModelCode;
        auto rig = std::make_unique<PrintingRig>(PrinterChannel::kUsb, printer);
        LoadRoms(*rig);
        EXPECT_GT(AddCube(*rig), 0);
        return rig;
    }

    // Runs one job to its end.
    static void RunJob(bool bPreview, int nMaterialGrams = -1)
    {
        CPrintConfig& config = *CPrintConfig::Instance();
        config.GetPrinterInformation();
        if (nMaterialGrams >= 0) {
            ASSERT_TRUE(config.SetMaterialInfo(1, nMaterialGrams));
        }
        tag_KSPrint record = config.GetPrinterInfoCopy();
        record.dNozzleHeight = record.dNozzleMaxHeight - 5.0;
        config.SetPrinterInfo(record);
        CPrintModel& model = *CPrintModel::Instance();
        model.m_bPreview = bPreview ? 1 : 0;
        model.Print();
        JoinJob();
    }
};

TEST_F(PrintJobTest, RefusesWithoutModelAndStartsNothing)
{
    PrintingRig rig;
    RunJob(true);
    EXPECT_EQ(rig.Page().Scripts(),
              std::vector<std::string>{"Popup.tips('2','ERROR','ERROR:Model does not exist','0');"});
    EXPECT_FALSE(g_hThreadLayer.joinable());
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// A second request while a job runs (here between its slicing thread and its monitor) is refused
// and starts nothing; the running job goes on to its end.
TEST_F(PrintJobTest, SecondRequestDuringAJobIsRefused)
{
    PrintingRig rig;
    InitMessageTable();
    ASSERT_GT(AddCube(rig), 0);
    std::atomic<bool> bAsked{false};
    rig.Clock().SetPacer([&bAsked] {
        if (!bAsked.exchange(true))
            CPrintModel::Instance()->Print();
    });
    RunJob(true);
    const std::vector<std::string> scripts = rig.Page().Scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], "Popup.tips('2','ERROR','ERROR: Task cannot be performed during printing','0');");
    EXPECT_TRUE(HasScriptStarting({scripts[1]}, "Popup.tips('1',' ','Print: "));
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// Models of different thicknesses are refused before anything starts.
TEST_F(PrintJobTest, RefusesModelsOfDifferentThicknesses)
{
    PrintingRig rig;
    ASSERT_GT(AddCube(rig), 0);
    const std::int32_t nSecond = AddCube(rig);
    ASSERT_GT(nSecond, 0);
    SliceParam coarse = fixtures::DefaultSliceParam();
    coarse.dLayerThick = 0.3;
    rig.Scene().SetModelSliceParam(nSecond, coarse);
    RunJob(true);
    EXPECT_EQ(rig.Page().Scripts(),
              std::vector<std::string>{"Popup.tips('2','ERROR','ERROR: Models differ in layer thickness','0');"});
    EXPECT_FALSE(g_hThreadLayer.joinable());
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

class PrintJobEndToEnd : public PrintJobTest {};

// A preview slices and estimates: the summary, nothing run on the printer, the models keep their
// thicknesses, the gate and the job are free.
TEST_F(PrintJobEndToEnd, PreviewSendsNothing)
{
    PrintingRig rig;
    LoadRoms(rig);
    const std::int32_t nId = AddCube(rig);
    ASSERT_GT(nId, 0);
    RunJob(true);
    EXPECT_TRUE(HasScriptStarting(rig.Page().Scripts(), "Popup.tips('1',' ','Print: "));
    EXPECT_TRUE(rig.Printer().RomProgramsRun().empty());
    SliceParam param{};
    ASSERT_TRUE(rig.Scene().GetModelSliceParam(nId, param));
    EXPECT_EQ(param.dLayerThick, fixtures::DefaultSliceParam().dLayerThick);
    EXPECT_EQ(CPrintModel::Instance()->m_nPrintJobPos, CPrintModel::kDefaultJobSlot);
    EXPECT_FALSE(CPrintModel::IsJobActive());
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

// A block-transfer printer over USB with a full kilogram takes the cube to its end: the summary, the job slot back
// at its default (the engine's 100: sent and started).
TEST_F(PrintJobEndToEnd, UsbBlockCube)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig(347);
    PrintingRig& rig = *pRig;
    RunJob(false, 1000);
    EXPECT_TRUE(HasScriptStarting(rig.Page().Scripts(), "Popup.tips('1',' ','Print: "));
    EXPECT_EQ(g_PrintProgress.nResult, PRINT_DONE);
    EXPECT_EQ(CPrintModel::Instance()->m_nPrintJobPos, CPrintModel::kDefaultJobSlot);
    EXPECT_FALSE(CPrintModel::IsJobActive());
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

// A streaming printer over Wi-Fi takes the cube to its end as well.
TEST_F(PrintJobEndToEnd, WifiStreamCube)
{
    PrinterSimConfig printer;
    printer.nFirmwareVersion = 346;
    PrintingRig rig(PrinterChannel::kWifi, printer);
    LoadRoms(rig);
    ASSERT_GT(AddCube(rig), 0);
    CPrintConfig::Instance()->m_nPrinterConnectType = 1;
    RunJob(false, 1000);
    EXPECT_TRUE(HasScriptStarting(rig.Page().Scripts(), "Popup.tips('1',' ','Print: "));
    EXPECT_EQ(g_PrintProgress.nResult, PRINT_DONE);
    EXPECT_EQ(CPrintModel::Instance()->m_nPrintJobPos, CPrintModel::kDefaultJobSlot);
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// The front door of a printer that asks for it stays open and the user cancels: the job ends
// before anything is sent, silently.
TEST_F(PrintJobEndToEnd, FrontDoorCancel)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig(PrinterSimConfig{}.nFirmwareVersion, 10112);
    PrintingRig& rig = *pRig;
    // Input port 3 reads bit 3 of variable 87: the door is open.
    rig.Printer().SetVariable(87, 1 << 3);
    rig.Display().QueueMessageBoxAnswer(2);
    RunJob(false);
    EXPECT_EQ(rig.Display().Messages(), std::vector<std::string>{"Please close the front door"});
    EXPECT_TRUE(rig.Page().Scripts().empty());
    EXPECT_FALSE(g_hThreadPrint.joinable());
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// A printer that is busy: the engine's result 1 is shown as a failure with its code.
TEST_F(PrintJobEndToEnd, NotReadyShowsResult1)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig();
    PrintingRig& rig = *pRig;
    rig.Printer().SetVariable(SV_PRINTER_STATUS, 2);
    RunJob(false);
    EXPECT_EQ(rig.Page().Scripts(),
              std::vector<std::string>{"Popup.tips('2','ERROR','ERROR: Data transfer failure 1','0');"});
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// A stop given while the job slices: nothing is sent and nothing is shown.
TEST_F(PrintJobEndToEnd, StopWhileSlicing)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig();
    PrintingRig& rig = *pRig;
    // The first clock sleep is the pause between the slicing thread and its monitor.
    rig.Clock().SetPacer([] { CPrintModel::Instance()->m_bStopLayer = 1; });
    RunJob(false);
    EXPECT_TRUE(rig.Page().Scripts().empty());
    EXPECT_TRUE(rig.Printer().RomProgramsRun().empty());
    EXPECT_FALSE(g_hThreadPrint.joinable());
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// Windows button ids the scripted display answers with.
constexpr std::int32_t kYes = 6;
constexpr std::int32_t kNo = 7;

// No material left on the printer: the engine asks; No cancels the job and frees the gate,
// Yes prints it.
TEST_F(PrintJobEndToEnd, MaterialShortAnswers)
{
    struct Case {
        std::int32_t nAnswer;
        bool bPrinted;
    };
    for (const Case& c : {Case{kNo, false}, Case{kYes, true}}) {
        SCOPED_TRACE(c.nAnswer);
        CPrintModel::ResetForTests();
        const std::unique_ptr<PrintingRig> pRig = CubeRig(347);
        PrintingRig& rig = *pRig;
        rig.Display().QueueMessageBoxAnswer(c.nAnswer);
        RunJob(false, 0);
        EXPECT_EQ(rig.Display().Messages(),
                  std::vector<std::string>{"ERROR: Printer\u00A0material\u00A0shortage,still continue?"});
        const std::vector<std::string> scripts = rig.Page().Scripts();
        EXPECT_EQ(HasScriptStarting(scripts, "Popup.tips('1',' ','Print: "), c.bPrinted);
        if (!c.bPrinted) {
            EXPECT_TRUE(scripts.empty());
        }
        EXPECT_EQ(g_PrintProgress.nResult, c.bPrinted ? PRINT_DONE : PRINT_CANCELLED);
        EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
        EXPECT_FALSE(CPrintModel::IsJobActive());
    }
}

} // namespace
