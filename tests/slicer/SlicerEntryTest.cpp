/*
 * Exercises SlicerSTL from the caller's side: its return codes, the two results of a run and the
 * state kept between calls. A run adds the full model to g_SlicedModels and writes a preview copy
 * to the caller's model, while SliceProgress carries the cancel request in and the counts out. A
 * thickness above 1000 selects append mode, which is remembered in g_bAppendSlice and decides
 * whether a later call empties the list. Since the list, the flag and the thread count are global,
 * the fixture resets them around each test.
 */
#include "tests/slicer/PipelineFixtures.h"

#include "slicer/SlicerSTL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace fixtures;

namespace {

const CBoundBox2D kPlate(CPoint2D(-100.0, -100.0), CPoint2D(100.0, 100.0));

class SlicerEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReleaseAllSlicedModels();
        g_bAppendSlice = 0;
        SetSlicerThreadCount(2);
        AddBox(m_Mesh, CPoint3D(0, 0, 0), CPoint3D(6, 6, 3));
    }
    void TearDown() override
    {
        ReleaseAllSlicedModels();
        g_bAppendSlice = 0;
        SetSlicerThreadCount(0);
    }

    // One call with the default settings; dThick above 1000 makes it an append call.
    int Call(double dThick, CLayerModel* pOut = nullptr)
    {
        // The settings are built anew for each call because an append call takes 1000 off the
        // thickness in the caller's record. Without pOut the preview copy is dropped, and the full
        // model can still be reached through Entry.
        SliceParam param = DefaultSliceParam();
        param.dLayerThick = dThick;
        SliceProgress progress{};
        CLayerModel scratch;
        return SlicerSTL(&m_Mesh, pOut != nullptr ? pOut : &scratch, &param, &progress, kPlate);
    }

    CSTLModel m_Mesh;
};

// Returns null when the list has no position for the index. The pointer belongs to the list and
// must not be used after a release.
CLayerModel* Entry(int nIndex)
{
    KS__POSITION pos = g_SlicedModels.FindIndex(nIndex);
    return pos ? static_cast<CLayerModel*>(g_SlicedModels.GetAt(pos)) : nullptr;
}

} // namespace

TEST_F(SlicerEntry, AppendModeReducesTheThicknessAndKeepsTheList)
{
    SliceParam param = DefaultSliceParam();
    param.dLayerThick = 1000.2;
    SliceProgress progress{};
    CLayerModel out;
    ASSERT_EQ(SlicerSTL(&m_Mesh, &out, &param, &progress, kPlate), 1);
    // The expected value is the same subtraction, not 0.2: 1000.2 has no exact double, and the
    // rounding error left after subtracting 1000 is far larger than the few units in the last
    // place that EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(param.dLayerThick, 1000.2 - 1000.0);
    EXPECT_EQ(g_bAppendSlice, 1);
    EXPECT_EQ(g_SlicedModels.GetCount(), 1);
    // 3 mm model plus 6.6 layers of raft at 0.2 mm.
    EXPECT_EQ(Entry(0)->GetLayerCount(), 21);
    EXPECT_EQ(out.GetLayerCount(), 21);
    EXPECT_EQ(progress.nTotalLayer, 21);
    EXPECT_EQ(progress.nCurLayer, 21);
}

TEST_F(SlicerEntry, ListEmptiedOnlyByANonAppendCallAfterAnAppendCall)
{
    // The list grows 1, 2, 3 and the flag is then set. The next plain call finds it set, empties
    // the list and adds its own model, giving 1. The last call finds the flag cleared and adds a
    // second.
    ASSERT_EQ(Call(0.2), 1);
    ASSERT_EQ(Call(1000.2), 1);
    ASSERT_EQ(Call(1000.2), 1);
    EXPECT_EQ(g_SlicedModels.GetCount(), 3);
    ASSERT_EQ(Call(0.2), 1);
    EXPECT_EQ(g_SlicedModels.GetCount(), 1);
    ASSERT_EQ(Call(0.2), 1);
    EXPECT_EQ(g_SlicedModels.GetCount(), 2);
    EXPECT_NE(Entry(0), Entry(1));
}

TEST_F(SlicerEntry, CancelReturnsMinusOneAndCopiesNothing)
{
    ASSERT_EQ(Call(0.2), 1);
    CLayerModel out;
    // The caller's model starts with one layer, so either clearing it or copying into it would
    // change the count checked below.
    out.AddTailLayer(new CLayer);
    SliceParam param = DefaultSliceParam();
    SliceProgress progress{};
    progress.bCancel = 1;
    // The 7 is only a marker: a cancelled run must leave bFinished as it found it.
    progress.bFinished = 7;
    EXPECT_EQ(SlicerSTL(&m_Mesh, &out, &param, &progress, kPlate), -1);
    EXPECT_EQ(g_SlicedModels.GetCount(), 1);
    EXPECT_EQ(out.GetLayerCount(), 1);
    EXPECT_EQ(progress.bFinished, 7);
    // The total is known before the first layer is worked on.
    EXPECT_EQ(progress.nTotalLayer, 21);
    EXPECT_EQ(progress.nCurLayer, 0);
}

// What a monitor thread reads while the 20 mm cube is sliced on several threads: the total from
// the first finished layer on, a count that never goes back and ends at the total.
TEST_F(SlicerEntry, AMonitorSeesTheTotalFirstAndACountThatOnlyGrows)
{
    CSTLModel cube;
    AddCube20(cube);
    SetSlicerThreadCount(3);
    SliceParam param = DefaultSliceParam();
    SliceProgress progress{};
    std::atomic<bool> bDone{false};
    std::vector<std::pair<int, int>> seen;
    std::thread monitor([&] {
        while (!bDone.load()) {
            // The current count must be read before the total. In the other order the monitor
            // could read a total of 0, then a count of 1 after both had been set, and the check
            // below would fail without cause.
            const int nCurrent = progress.nCurLayer.load();
            seen.emplace_back(progress.nTotalLayer.load(), nCurrent);
            std::this_thread::yield();
        }
    });
    CLayerModel out;
    const int nResult = SlicerSTL(&cube, &out, &param, &progress, kPlate);
    bDone = true;
    // The vector is filled without a lock, so it may be read only after the join. The join also
    // has to come before the first ASSERT, since leaving the test with a joinable thread would
    // terminate the process.
    monitor.join();
    ASSERT_EQ(nResult, 1);
    // 20 mm at 0.2 mm gives 100 layers, and the 6.6 layers of raft bring the total to 106.6, cut
    // to 106.
    EXPECT_EQ(progress.nTotalLayer, 106);
    EXPECT_EQ(progress.nCurLayer, 106);
    int nLast = 0;
    for (const auto& [nTotal, nCurrent] : seen) {
        // A sample with count 0 may have been taken before the total was set, so its total is not
        // checked.
        if (nCurrent > 0) {
            EXPECT_EQ(nTotal, 106);
        }
        EXPECT_GE(nCurrent, nLast);
        nLast = nCurrent;
    }
}

// The preview copy holds loops and support and raft hatches only; with bNoRaft both copies start
// at the first layer with loops.
TEST_F(SlicerEntry, PreviewCopyAndNoRaft)
{
    for (int bNoRaft : {0, 1}) {
        // Emptying the list makes Entry(0) the model of this pass; otherwise the second pass would
        // compare its copy with the first pass's model.
        ReleaseAllSlicedModels();
        SliceParam param = DefaultSliceParam();
        param.bNoRaft = bNoRaft;
        SliceProgress progress{};
        CLayerModel out;
        ASSERT_EQ(SlicerSTL(&m_Mesh, &out, &param, &progress, kPlate), 1);
        CLayerModel* pFull = Entry(0);
        ASSERT_EQ(out.GetLayerCount(), pFull->GetLayerCount());
        bool bSupport = false;
        bool bModelFill = false;
        // Both models are walked in step, which relies on the equal layer counts asserted just
        // above.
        for (KS__POSITION pos = out.GetHeadLayerPos(), full = pFull->GetHeadLayerPos(); pos;) {
            CLayer* pLayer = out.GetNextLayer(pos);
            CLayer* pFullLayer = pFull->GetNextLayer(full);
            EXPECT_EQ(pLayer->m_dZ, pFullLayer->m_dZ);
            EXPECT_EQ(pLayer->m_RootLoopList.GetCount(), pFullLayer->m_RootLoopList.GetCount());
            // Hatch ids below 1000 are the model's own fill; support and raft use 1000 and up.
            for (int id : HatchIds(*pLayer)) {
                EXPECT_GE(id, 1000);
                bSupport = true;
            }
            for (int id : HatchIds(*pFullLayer))
                bModelFill = bModelFill || id < 1000;
        }
        // Shows that the full model does hold model fill, without which its absence from the
        // preview would prove nothing.
        EXPECT_TRUE(bModelFill);
        CLayer* pFirst = out.GetLayerAt(1);
        if (bNoRaft) {
            EXPECT_FALSE(pFirst->m_RootLoopList.IsEmpty());
            EXPECT_FALSE(pFull->GetLayerAt(1)->m_RootLoopList.IsEmpty());
            // Without the raft layers at the bottom fewer than the 21 layers remain.
            EXPECT_LT(out.GetLayerCount(), 21);
        } else {
            EXPECT_TRUE(bSupport);
            EXPECT_TRUE(pFirst->m_RootLoopList.IsEmpty());
            EXPECT_EQ(out.GetLayerCount(), 21);
        }
    }
}

TEST_F(SlicerEntry, MeshWithoutFacetsAddsNothing)
{
    CSTLModel empty;
    SliceParam param = DefaultSliceParam();
    SliceProgress progress{};
    CLayerModel out;
    // An empty mesh counts as success and returns 1, unlike the refused input below, which returns
    // 0.
    EXPECT_EQ(SlicerSTL(&empty, &out, &param, &progress, kPlate), 1);
    EXPECT_EQ(g_SlicedModels.GetCount(), 0);
    EXPECT_EQ(out.GetLayerCount(), 0);
}

// Settings and meshes the pipeline cannot work with are refused, and nothing changes: not the
// list, not the append flag, not the caller's record.
TEST_F(SlicerEntry, BadInputIsRefusedAndChangesNothing)
{
    struct Case {
        const char* szName;
        void (*edit)(SliceParam&);
    };
    // The append case leaves about 1e-9 mm once 1000 is taken off, so the thickness has to be
    // judged after the subtraction. At 1e-6 mm the 3 mm box would need three million layers.
    const Case cases[] = {
        {"zero thickness", [](SliceParam& p) { p.dLayerThick = 0.0; }},
        {"append, almost no thickness", [](SliceParam& p) { p.dLayerThick = 1000.0 + 1e-9; }},
        {"negative thickness", [](SliceParam& p) { p.dLayerThick = -0.2; }},
        {"NaN thickness", [](SliceParam& p) { p.dLayerThick = std::numeric_limits<double>::quiet_NaN(); }},
        {"zero line width", [](SliceParam& p) { p.dLineWidth = 0.0; }},
        {"negative fill spacing", [](SliceParam& p) { p.dFillSpace = -0.4; }},
        {"support spacing beyond a metre", [](SliceParam& p) { p.dSupportSpace = 2000.0; }},
        {"infinite support spacing",
         [](SliceParam& p) { p.dSupportSpace = std::numeric_limits<double>::infinity(); }},
        {"NaN raft height", [](SliceParam& p) { p.dRaftHeight = std::numeric_limits<double>::quiet_NaN(); }},
        {"too many layers", [](SliceParam& p) { p.dLayerThick = 1e-6; }},
    };
    // An append call first leaves one model and a set flag. Most of the cases below are plain
    // calls, which would empty the list if they were accepted, so an early change would show.
    ASSERT_EQ(Call(1000.2), 1);
    for (const Case& c : cases) {
        SliceParam param = DefaultSliceParam();
        c.edit(param);
        const SliceParam given = param;
        SliceProgress progress{};
        CLayerModel out;
        EXPECT_EQ(SlicerSTL(&m_Mesh, &out, &param, &progress, kPlate), 0) << c.szName;
        // The records are compared as bytes because a NaN field never equals itself, and so that
        // an append thickness reduced before the refusal would be noticed.
        EXPECT_EQ(std::memcmp(&param, &given, sizeof param), 0) << c.szName;
        EXPECT_EQ(out.GetLayerCount(), 0) << c.szName;
        EXPECT_EQ(g_SlicedModels.GetCount(), 1) << c.szName;
        EXPECT_EQ(g_bAppendSlice, 1) << c.szName;
    }

    SliceParam param = DefaultSliceParam();
    SliceProgress progress{};
    CLayerModel out;
    // Each pointer is null in turn while the others are valid, so every one of the four needs its
    // own check.
    EXPECT_EQ(SlicerSTL(nullptr, &out, &param, &progress, kPlate), 0);
    EXPECT_EQ(SlicerSTL(&m_Mesh, nullptr, &param, &progress, kPlate), 0);
    EXPECT_EQ(SlicerSTL(&m_Mesh, &out, nullptr, &progress, kPlate), 0);
    EXPECT_EQ(SlicerSTL(&m_Mesh, &out, &param, nullptr, kPlate), 0);

    // Meshes whose grid would take minutes or more: too many scanlines across y or x, too many
    // cells, too many scanlines over the layers.
    const CPoint3D sizes[] = {{10, 200000, 1}, {1000000, 10, 1}, {2000, 2000, 1}, {50000, 10, 100}};
    for (const CPoint3D& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y << " x " << size.z);
        CSTLModel huge;
        AddBox(huge, CPoint3D(0, 0, 0), size);
        EXPECT_EQ(SlicerSTL(&huge, &out, &param, &progress, kPlate), 0);
        EXPECT_EQ(g_SlicedModels.GetCount(), 1);
        EXPECT_EQ(g_bAppendSlice, 1);
        // The total is still 0, so the refusal comes before any layer count is published.
        EXPECT_EQ(progress.nTotalLayer, 0);
    }
}

TEST_F(SlicerEntry, ThreadCountSetting)
{
    SetSlicerThreadCount(3);
    EXPECT_EQ(GetSlicerThreadCount(), 3);
    SetSlicerThreadCount(-1);
    // A negative count is stored as 0, the same setting that TearDown restores.
    EXPECT_EQ(GetSlicerThreadCount(), 0);
    CLayerModel one;
    SetSlicerThreadCount(1);
    ASSERT_EQ(Call(0.2, &one), 1);
    CLayerModel many;
    SetSlicerThreadCount(0);
    ASSERT_EQ(Call(0.2, &many), 1);
    EXPECT_TRUE(Image(one) == Image(many));
    // Both calls are plain ones with the flag clear, so the list keeps both models: entry 0 from
    // one thread, entry 1 from setting 0. This compares the full models, and the line above the
    // preview copies.
    EXPECT_TRUE(Image(*Entry(0)) == Image(*Entry(1)));
}

// A skin deeper than the model makes the whole model skin: the largest count slices exactly as
// the model's own layer count does.
TEST_F(SlicerEntry, SkinLayersBeyondTheModelCountAsTheModelsLayers)
{
    std::string images[2];
    // Adding a layer index to the largest int would overflow, so the count has to be limited
    // before it is used in such sums. The second value is the model's own 21 layers.
    const int counts[2] = {std::numeric_limits<int>::max(), 21};
    for (int k = 0; k < 2; ++k) {
        SliceParam param = DefaultSliceParam();
        param.nSurfLayer = counts[k];
        SliceProgress progress{};
        CLayerModel out;
        ASSERT_EQ(SlicerSTL(&m_Mesh, &out, &param, &progress, kPlate), 1);
        ASSERT_EQ(out.GetLayerCount(), 21);
        // The list is not emptied between the two plain calls, so pass k finds its model at index
        // k. The full model is compared because the preview copy lacks the fill in which a
        // difference in skin would show.
        images[k] = Image(*Entry(k));
    }
    EXPECT_TRUE(images[0] == images[1]);
}
