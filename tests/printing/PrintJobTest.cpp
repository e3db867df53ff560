#include "PrintingRig.h"
#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/PrintJobFixtures.h"

#include "base/MessageTable.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "slicer/SlicedModels.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    // Runs one job to its end.
    static void RunJob(bool bPreview)
    {
        CPrintConfig& config = *CPrintConfig::Instance();
        config.GetPrinterInformation();
        tag_KSPrint record = config.GetPrinterInfoCopy();
        record.dNozzleHeight = record.dNozzleMaxHeight - 5.0;
        config.SetPrinterInfo(record);
        CPrintModel& model = *CPrintModel::Instance();
        model.m_bPreview = bPreview ? 1 : 0;
        model.Print();
        JoinJob();
    }
};

TEST_F(PrintJobTest, PreviewShowsTheSummaryAndKeepsTheThicknesses)
{
    PrintingRig rig;
    const std::int32_t nId = AddCube(rig);
    ASSERT_GT(nId, 0);
    RunJob(true);
    EXPECT_TRUE(HasScriptStarting(rig.Page().Scripts(), "Popup.tips('1',' ','Print: "));
    SliceParam param{};
    ASSERT_TRUE(rig.Scene().GetModelSliceParam(nId, param));
    EXPECT_EQ(param.dLayerThick, fixtures::DefaultSliceParam().dLayerThick);
    EXPECT_FALSE(CPrintModel::IsJobActive());
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

TEST_F(PrintJobTest, UsbPrintRunsTheCubeToItsEnd)
{
    PrintingRig rig;
    LoadRoms(rig);
    ASSERT_GT(AddCube(rig), 0);
    RunJob(false);
    const std::vector<std::string> scripts = rig.Page().Scripts();
    EXPECT_TRUE(HasScriptStarting(scripts, "Popup.tips('1',' ','Print: ")) << (scripts.empty() ? "" : scripts.back());
    EXPECT_EQ(CPrintModel::Instance()->m_nPrintJobPos, CPrintModel::kDefaultJobSlot);
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

TEST_F(PrintJobTest, RefusesWithoutModelAndStartsNothing)
{
    PrintingRig rig;
    RunJob(true);
    EXPECT_EQ(rig.Page().Scripts(),
              std::vector<std::string>{"Popup.tips('2','ERROR','ERROR:Model does not exist','0');"});
    EXPECT_FALSE(g_hThreadLayer.joinable());
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

} // namespace
