#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/SliceFixtures.h"

#include "slicer/CPartSlice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

using namespace fixtures;

namespace {

// Slices mesh with param on nThreads threads.
void RunSlice(CPartSlice& slice, CSTLModel& mesh, const SliceParam& param, int nThreads = 1)
{
    slice.m_pModel = &mesh;
    slice.SetParam(param);
    slice.m_nThreads = nThreads;
    slice.Slice();
}

std::vector<CLayer*> Layers(CLayerModel& model)
{
    std::vector<CLayer*> layers;
    for (KS__POSITION pos = model.GetHeadLayerPos(); pos;)
        layers.push_back(model.GetNextLayer(pos));
    return layers;
}

int CountId(const CLayer& layer, int nID)
{
    const std::vector<int> ids = HatchIds(layer);
    return static_cast<int>(std::count(ids.begin(), ids.end(), nID));
}

bool HasModelFill(const CLayer& layer)
{
    for (int id : HatchIds(layer))
        if (id < 1000)
            return true;
    return false;
}

bool HasSupport(const CLayer& layer)
{
    for (int id : HatchIds(layer))
        if (id == 1001 || id == 1002 || id == 3099)
            return true;
    return false;
}

} // namespace

TEST(SlicingPipeline, BottomFillDensityReadsTheRoundedDigits)
{
    struct Case {
        double dFillSpace;
        double dDensity;
    };
    const Case cases[] = {
        {0.3085, 0.85},
        {0.3050, 0.9},
        {0.57, 0.9},
        {static_cast<double>(0.52f), 0.9},
        {static_cast<double>(0.4095f), 0.95},
        {0.4080, 0.8},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CPartSlice::BottomFillDensity(c.dFillSpace), c.dDensity) << c.dFillSpace;
}

// The 20 mm cube with the main program's settings: the layer list, the ids, the clip box and the
// mesh given back exactly, also when the run is cancelled part way, and the run ends whichever
// thread sees the cancel.
TEST(SlicingPipeline, CubeLayersIdsClipAndMeshKept)
{
    const std::set<int> tableIds = {100, 200, 399, 1001, 1002, 3099, 2099, 2199, 2299, 2399, 2499};
    // The layer after which the run is cancelled: 0 never, -1 before the first one, while the
    // slabs are still being built.
    for (const auto& [nThreads, nCancelAt] : {std::pair{2, 0}, {2, 10}, {2, -1}, {1, 10}, {1, -1}, {8, -1}}) {
        SCOPED_TRACE(testing::Message() << nThreads << " threads, cancelled at " << nCancelAt);
        CSTLModel mesh;
        AddCube20(mesh);
        const std::vector<CPoint3D> before = Vertices(mesh);
        const CBoundBox2D clip(CPoint2D(2.0, 3.0), CPoint2D(18.0, 17.0));
        SliceProgress progress{};
        progress.bCancel = nCancelAt < 0 ? 1 : 0;
        CPartSlice slice;
        slice.m_pClipBox = &clip;
        slice.m_pProgress = &progress;
        slice.m_OnLayerFinished = [&](int nDone) {
            if (nDone == nCancelAt)
                progress.bCancel = 1;
        };
        RunSlice(slice, mesh, DefaultSliceParam(), nThreads);

        const std::vector<CPoint3D> after = Vertices(mesh);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t k = 0; k < after.size(); ++k) {
            EXPECT_EQ(after[k].x, before[k].x);
            EXPECT_EQ(after[k].y, before[k].y);
            EXPECT_EQ(after[k].z, before[k].z);
        }
        EXPECT_EQ(progress.nTotalLayer, 106);
        const std::vector<CLayer*> layers = Layers(slice.m_LayerModel);
        if (nCancelAt != 0) {
            // The layers started before the cancel was seen are finished, no more.
            EXPECT_GE(static_cast<int>(layers.size()), nCancelAt);
            EXPECT_LT(static_cast<int>(layers.size()), 106);
            EXPECT_EQ(progress.nCurLayer, static_cast<int>(layers.size()));
            continue;
        }
        ASSERT_EQ(layers.size(), 106u);
        EXPECT_EQ(progress.nCurLayer, 106);
        EXPECT_NEAR(progress.dCurHeight, layers.front()->m_dZ, 1e-9);
        for (std::size_t k = 1; k < layers.size(); ++k)
            EXPECT_NEAR(layers[k]->m_dZ - layers[k - 1]->m_dZ, 0.2, 1e-6);
        EXPECT_NEAR(layers.back()->m_dZ, 19.88, 1e-6);
        EXPECT_GT(CountId(*layers[0], 2099), 0);
        EXPECT_GT(CountId(*layers[3], 2499), 0);
        for (CLayer* pLayer : layers) {
            for (KS__POSITION hp = pLayer->m_HatchList.GetHeadPosition(); hp;) {
                CHatch* pHatch = pLayer->m_HatchList.GetNext(hp);
                EXPECT_TRUE(tableIds.contains(pHatch->m_nID)) << pHatch->m_nID;
                for (KS__POSITION sp = pHatch->GetHeadPosition(); sp;) {
                    const CEdge2D& e = pHatch->GetNext(sp);
                    EXPECT_TRUE(clip.IsInBox2(e.pt1) && clip.IsInBox2(e.pt2));
                }
            }
        }
        // Every model layer has its outer shell, the middle ones the sparse fill.
        int nModelLayers = 0;
        for (CLayer* pLayer : layers)
            nModelLayers += pLayer->m_RootLoopList.IsEmpty() ? 0 : 1;
        EXPECT_GE(nModelLayers, 98);
        EXPECT_GT(CountId(*layers[60], 399), 0);
    }
}

// Shell count 10002: two shells on even layers (counted from the top), three on odd ones; a
// wall narrower than the line width loses its first shell and with it every loop and fill.
TEST(SlicingPipeline, AlternatingShellsAndVanishingFirstShell)
{
    CSTLModel mesh;
    AddBox(mesh, CPoint3D(0, 0, 0), CPoint3D(20, 20, 10));
    AddBox(mesh, CPoint3D(30, 0, 0), CPoint3D(30.3, 20, 10));
    SliceParam param = DefaultSliceParam();
    param.nShellCount = 10002;
    CPartSlice slice;
    RunSlice(slice, mesh, param);
    const std::vector<CLayer*> layers = Layers(slice.m_LayerModel);
    const int n = static_cast<int>(layers.size());
    for (int k = 30; k < 40; ++k) {
        CLayer* pLayer = layers[static_cast<std::size_t>(k)];
        const int i = n - 1 - k; // 0-based from the top
        EXPECT_EQ(pLayer->m_RootLoopList.GetCount(), 1) << k;
        EXPECT_EQ(CountId(*pLayer, 100), i % 2 == 0 ? 1 : 2) << k;
        // Nothing of the model lies over the thin wall.
        CBoundBox2D box = pLayer->GetBoundBox();
        EXPECT_LT(box.ptMax.x, 21.0);
    }
}

// Raft ids by layer number from the bottom; 2299 only for rafts of more than four layers.
TEST(SlicingPipeline, RaftIdsByLayer)
{
    struct Case {
        double dRaftLayers;
        std::vector<int> ids; // first hatch id of layers S = 1, 2, ...
    };
    const Case cases[] = {
        {6.6, {2099, 2199, 2399, 2499}},
        {10.4, {2099, 2199, 2299, 2299, 2299, 2399, 2499}},
    };
    for (const Case& c : cases) {
        CSTLModel mesh;
        AddBox(mesh, CPoint3D(0, 0, 0), CPoint3D(10, 10, 4));
        SliceParam param = DefaultSliceParam();
        param.dRaftHeight = c.dRaftLayers * param.dLayerThick;
        CPartSlice slice;
        RunSlice(slice, mesh, param);
        const std::vector<CLayer*> layers = Layers(slice.m_LayerModel);
        for (std::size_t s = 0; s < c.ids.size(); ++s) {
            const std::vector<int> ids = HatchIds(*layers[s]);
            ASSERT_FALSE(ids.empty()) << c.dRaftLayers << " S=" << s + 1;
            EXPECT_EQ(ids.front(), c.ids[s]) << c.dRaftLayers << " S=" << s + 1;
        }
        for (std::size_t s = c.ids.size(); s < layers.size(); ++s)
            for (int id : HatchIds(*layers[s]))
                EXPECT_LT(id, 2000) << s;
    }
}

// Fill mode 2 lays the outline only, and still the support and the raft.
TEST(SlicingPipeline, OutlineOnlyKeepsSupportAndRaft)
{
    CSTLModel mesh;
    AddTable(mesh);
    SliceParam param = DefaultSliceParam();
    param.nFillMode = 2;
    CPartSlice slice;
    RunSlice(slice, mesh, param);
    bool bSupport = false;
    for (CLayer* pLayer : Layers(slice.m_LayerModel)) {
        EXPECT_FALSE(HasModelFill(*pLayer)) << pLayer->m_dZ;
        bSupport = bSupport || HasSupport(*pLayer);
        // (The underside of the top is lifted by the Z compensation, one layer's gap.)
        if (pLayer->m_dZ > 1.0 && pLayer->m_dZ < 9.5 && std::abs(pLayer->m_dZ - 8.1) > 0.15) {
            EXPECT_GE(pLayer->m_RootLoopList.GetCount(), 1) << pLayer->m_dZ;
        }
    }
    EXPECT_TRUE(bSupport);
    EXPECT_GT(CountId(*Layers(slice.m_LayerModel).front(), 2099), 0);
}

// Support area 1005: the table top's overhang, high up, gets no support; the post's foot does.
TEST(SlicingPipeline, SupportAreaAboveThousandKeepsOnlyLowOverhangs)
{
    for (double dArea : {5.0, 1005.0}) {
        CSTLModel mesh;
        AddTable(mesh);
        SliceParam param = DefaultSliceParam();
        param.dSupportArea = dArea;
        CPartSlice slice;
        RunSlice(slice, mesh, param);
        int nUnderTop = 0;
        for (CLayer* pLayer : Layers(slice.m_LayerModel)) {
            if (pLayer->m_dZ > 2.0 && pLayer->m_dZ < 7.0 && HasSupport(*pLayer))
                ++nUnderTop;
        }
        EXPECT_EQ(nUnderTop > 0, dArea < 1000.0) << dArea;
        EXPECT_TRUE(HasSupport(*Layers(slice.m_LayerModel)[4])) << dArea;
    }
}

// The layers are the same, to the bit, for every thread count.
TEST(SlicingPipeline, SameLayersForEveryThreadCount)
{
    struct Case {
        const char* szName;
        void (*build)(CSTLModel&);
        int bUnSolid;
    };
    const Case cases[] = {
        {"cube", [](CSTLModel& m) { AddCube20(m); }, 0},
        {"table", [](CSTLModel& m) { AddTable(m); }, 0},
        {"open box", [](CSTLModel& m) { AddWalls(m, Rect(0, 0, 12, 8), 0.0, 5.0, {1}); }, 1},
    };
    for (const Case& c : cases) {
        SliceParam param = DefaultSliceParam();
        param.bUnSolidModel = c.bUnSolid;
        std::string reference;
        for (int nThreads : {1, 2, 8}) {
            CSTLModel mesh;
            c.build(mesh);
            CPartSlice slice;
            RunSlice(slice, mesh, param, nThreads);
            const std::string image = Image(slice.m_LayerModel);
            ASSERT_GT(slice.m_LayerModel.GetLayerCount(), 10) << c.szName;
            if (reference.empty())
                reference = image;
            else
                EXPECT_TRUE(image == reference) << c.szName << " with " << nThreads << " threads";
        }
    }
}

// The wide part of a region is what survives shrinking by the width; the rest is narrow.
TEST(SlicingPipeline, SplitWideNarrow)
{
    CLayer source;
    source.AddRawLoop(MakeLoop(Rect(0, 0, 10, 10)));
    source.AddRawLoop(MakeLoop(Rect(20, 0, 20.8, 10)));
    CLayer wide;
    CLayer narrow;
    CPartSlice slice;
    slice.SplitWideNarrow(&source, &wide, &narrow, 0.6, 0.1);
    ASSERT_EQ(wide.m_RootLoopList.GetCount(), 1);
    const CBoundBox2D wideBox = wide.GetBoundBox();
    EXPECT_NEAR(wideBox.ptMin.x, 0.0, 0.15);
    EXPECT_NEAR(wideBox.ptMax.x, 10.0, 0.15);
    EXPECT_NEAR(wideBox.ptMax.y, 10.0, 0.15);
    ASSERT_GE(narrow.m_RootLoopList.GetCount(), 1);
    const CBoundBox2D narrowBox = narrow.GetBoundBox();
    EXPECT_GT(narrowBox.ptMax.x, 20.5);
    EXPECT_EQ(source.m_RootLoopList.GetCount(), 2);
}
