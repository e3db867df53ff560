/*
 * Feeds dropped files to CPrintConfig::OpenDragFiles and checks the calls that reach a recording
 * scene and page. Model files are loaded before the call returns; a worker thread then polls until
 * the loader is idle and places the models once. The tests hold that thread back with SetLoading,
 * count its polls through the rig's clock, and learn of its end from WorkerCounter.
 */
#include "PrintingRig.h"
#include "tests/slicer/PipelineFixtures.h"

#include "base/FileUtils.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "base/WorkerCounter.h"
#include "printing/CPrintConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace printing_test;
using std::chrono::steady_clock;

// Limit in real time for waits that normally end much sooner; it is used up only when something
// hangs.
constexpr std::chrono::seconds kBound{20};

class CPrintConfigDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMessageTable();
        rig.Clock().SetPacer([this] { ++m_nPolls; });
    }
    // The placing thread never outlives the rig whose scene it uses.
    void TearDown() override
    {
        // Exit comes first because it ends a placing thread still waiting for the loader;
        // otherwise WaitIdle could run into its limit.
        rig.Exit();
        EXPECT_TRUE(WorkerCounter::Shell().WaitIdle(steady_clock::now() + kBound));
    }

    // A 20 mm cube as a binary STL file.
    std::wstring CubeFile(const std::string& name) const
    {
        CSTLModel mesh;
        fixtures::AddCube20(mesh);
        const std::filesystem::path file = rig.Shell().Path() / name;
        EXPECT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);
        return PathText(file);
    }
    // Until the placing thread has looked at the loader n times.
    bool WaitForPolls(int n) const
    {
        const auto deadline = steady_clock::now() + kBound;
        while (m_nPolls.load() < n && steady_clock::now() < deadline)
            std::this_thread::yield();
        // Checks the count again, so a wait that ran out of time is reported as false.
        return m_nPolls.load() >= n;
    }

    PrintingRig rig;
    CPrintConfig& config = *CPrintConfig::Instance();
    // Atomic because the placing thread raises it through the pacer while the test thread reads
    // it.
    std::atomic<int> m_nPolls{0};
};

TEST_F(CPrintConfigDropTest, ModelsLoadOthersAreSkippedAndPlacingWaitsForTheLoader)
{
    // The upper-case extension must be recognised as a model file too.
    const std::wstring cube = CubeFile("cube.STL");
    const std::wstring picture = PathText(rig.Shell().MakeFile("b.png"));
    rig.Scene().SetLoading(true);
    // The picture comes first, to show that a refused file does not stop those after it.
    config.m_vecDragFiles = {picture, cube};
    config.OpenDragFiles();

    EXPECT_TRUE(config.m_vecDragFiles.empty());
    std::wstring recent;
    config.GetRecentFiles(recent);
    EXPECT_EQ(recent, cube);
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "OpenDragFile ext ERROR" + ToUtf8(picture)), 1);
    EXPECT_EQ(rig.Page().Scripts(),
              (std::vector<std::string>{
                  "Popup.tips('2','ERROR','ERROR: Only model files (*.stl, *.qv3) can be opened: b.png','0');",
                  "SliderNavBtn.up(this)();"}));
    std::int32_t nSelected = 0;
    std::int32_t nVisible = 0;
    rig.Scene().GetModelCounts(nSelected, nVisible);
    EXPECT_EQ(nVisible, 1);

    // Two polls prove that the thread is running and came back after finding the loader busy.
    // Without them the missing AutoPlace could just mean that it had not started.
    ASSERT_TRUE(WaitForPolls(2));
    const std::vector<std::string> loaded = {"ClearDisplayFlags", "LoadModelFile " + ToUtf8(cube)};
    EXPECT_EQ(rig.Scene().Calls(), loaded) << "nothing is placed while the loader runs";
    rig.Scene().SetLoading(false);
    ASSERT_TRUE(WorkerCounter::Shell().WaitIdle(steady_clock::now() + kBound));
    std::vector<std::string> placed = loaded;
    placed.push_back("AutoPlace 0");
    EXPECT_EQ(rig.Scene().Calls(), placed);
}

// Each model file clears the display flags before it is loaded.
TEST_F(CPrintConfigDropTest, EveryModelFileClearsTheDisplayFlagsFirst)
{
    const std::wstring first = CubeFile("first.stl");
    // The content is binary STL again; only the extension differs.
    const std::wstring second = CubeFile("second.qv3");
    config.m_vecDragFiles = {first, second};
    config.OpenDragFiles();
    ASSERT_TRUE(WorkerCounter::Shell().WaitIdle(steady_clock::now() + kBound));
    // Two files, but a single AutoPlace after both are loaded.
    EXPECT_EQ(rig.Scene().Calls(),
              (std::vector<std::string>{"ClearDisplayFlags", "LoadModelFile " + ToUtf8(first), "ClearDisplayFlags",
                                        "LoadModelFile " + ToUtf8(second), "AutoPlace 0"}));
}

TEST_F(CPrintConfigDropTest, ShutdownEndsTheWaitWithoutPlacing)
{
    rig.Scene().SetLoading(true);
    config.m_vecDragFiles = {CubeFile("cube.stl")};
    config.OpenDragFiles();
    ASSERT_TRUE(WaitForPolls(1));
    // The loader is still marked busy, so only the shutdown can end the wait.
    rig.Exit();
    ASSERT_TRUE(WorkerCounter::Shell().WaitIdle(steady_clock::now() + kBound));
    // The last call still begins with "LoadModelFile ", so no AutoPlace followed.
    EXPECT_EQ(rig.Scene().Calls().back().rfind("LoadModelFile ", 0), 0u);
}

} // namespace
