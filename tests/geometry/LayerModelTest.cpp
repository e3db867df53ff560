/*
 * Checks that CLayerModel keeps its layers in order, merges their boxes and gives layers back or
 * deletes them as expected. Each test fills a fresh model with heap layers from MakeLayer, then
 * reads it through positions or one-based indices. The model owns a layer once it is added, so a
 * test frees a layer itself only after replacing it or unlinking it by position. Expected orders
 * are compared as vectors of pointers, which proves identity and not just equal content.
 */
#include "LoopBuilders.h"

#include "geometry/CLayerModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// A layer at height z with one square loop, its box computed.
CLayer* MakeLayer(double z, double x0 = 0, double y0 = 0, double x1 = 10, double y1 = 10)
{
    // The caller gets a raw pointer and has to pass it to a model, or nothing frees it.
    auto* pLayer = new CLayer;
    pLayer->m_dZ = z;
    pLayer->AddRawLoop(MakeSquare(x0, y0, x1, y1));
    // The returned box is dropped on purpose: the call also stores it in m_Box, so the layer
    // carries a real box when a model takes it over.
    pLayer->GetBoundBox();
    return pLayer;
}

std::vector<CLayer*> LayersOf(CLayerModel& model)
{
    std::vector<CLayer*> layers;
    // GetNextLayer moves pos on to the following layer and leaves it null after the last one,
    // which ends the loop; an empty model starts with null and gives an empty vector.
    for (KS__POSITION pos = model.GetHeadLayerPos(); pos;)
        layers.push_back(model.GetNextLayer(pos));
    return layers;
}

TEST(LayerModel, DefaultsAndOneBasedIndex)
{
    CLayerModel model;
    EXPECT_EQ(model.GetLayerCount(), 0);
    EXPECT_EQ(model.GetHeadLayerPos(), nullptr);
    EXPECT_EQ(model.GetTailLayerPos(), nullptr);
    EXPECT_EQ(model.GetFileMode(), 1u);
    EXPECT_EQ(model.m_bInMemory, 1);
    EXPECT_EQ(model.m_dUnits, 1.0);
    EXPECT_EQ(model.m_nVersion, 100);
    EXPECT_EQ(model.m_nNozzle, 0);
    EXPECT_EQ(model.m_pFile, nullptr);
    EXPECT_EQ(model.m_dModelOffset[2], 0.0);

    CLayer* pFirst = MakeLayer(0.2);
    CLayer* pSecond = MakeLayer(0.4);
    model.AddTailLayer(pFirst);
    model.AddTailLayer(pSecond);
    // The literal 0 is an int, so this picks the index overload and not the one taking a position.
    // Indices run from 1 to the layer count; with two layers, -1, 0 and 3 all give null.
    EXPECT_EQ(model.GetLayerAt(0), nullptr);
    EXPECT_EQ(model.GetLayerAt(-1), nullptr);
    EXPECT_EQ(model.GetLayerAt(1), pFirst);
    EXPECT_EQ(model.GetLayerAt(2), pSecond);
    EXPECT_EQ(model.GetLayerAt(3), nullptr);
    EXPECT_EQ(model.GetLayerAt(model.GetTailLayerPos()), pSecond);
}

TEST(LayerModel, HeadTailOrderAndWalksBothWays)
{
    CLayerModel model;
    CLayer* pMiddle = MakeLayer(0.4);
    CLayer* pBottom = MakeLayer(0.2);
    CLayer* pTop = MakeLayer(0.6);
    // This position is used again after a layer has been added on either side, so insertions must
    // not invalidate it or make it refer to another layer.
    const KS__POSITION posMiddle = model.AddTailLayer(pMiddle);
    model.AddHeadLayer(pBottom);
    model.AddTailLayer(pTop);
    EXPECT_EQ(model.GetLayerAt(posMiddle), pMiddle);
    EXPECT_EQ(LayersOf(model), (std::vector<CLayer*>{pBottom, pMiddle, pTop}));

    std::vector<CLayer*> backwards;
    // Mirror of LayersOf: GetPrevLayer steps pos towards the head and leaves it null after the
    // first layer.
    for (KS__POSITION pos = model.GetTailLayerPos(); pos;)
        backwards.push_back(model.GetPrevLayer(pos));
    EXPECT_EQ(backwards, (std::vector<CLayer*>{pTop, pMiddle, pBottom}));
}

TEST(LayerModel, BoxGrowsWithLayersAndIgnoresEmptyOnes)
{
    CLayerModel model;
    model.AddTailLayer(MakeLayer(0.2, 0, 0, 10, 10));
    model.AddTailLayer(MakeLayer(0.4, -5, 2, 3, 20));
    // A layer with nothing in it has the empty box; it must not stretch the model box to 1e20.
    auto* pEmpty = new CLayer;
    pEmpty->m_dZ = 9.0;
    model.AddTailLayer(pEmpty);
    // Each side comes from whichever layer reaches farther: x from min(0, -5) = -5 to max(10, 3) =
    // 10, y from min(0, 2) = 0 to max(10, 20) = 20. The z range is 0.2 to 0.4, so the empty layer
    // at 9.0 adds no height either.
    EXPECT_DOUBLE_EQ(model.m_Box.ptMin.x, -5);
    EXPECT_DOUBLE_EQ(model.m_Box.ptMin.y, 0);
    EXPECT_DOUBLE_EQ(model.m_Box.ptMin.z, 0.2);
    EXPECT_DOUBLE_EQ(model.m_Box.ptMax.x, 10);
    EXPECT_DOUBLE_EQ(model.m_Box.ptMax.y, 20);
    EXPECT_DOUBLE_EQ(model.m_Box.ptMax.z, 0.4);

    // Releasing the layer list keeps the box; releasing everything empties it.
    model.ReleaseLayerList();
    EXPECT_EQ(model.GetLayerCount(), 0);
    EXPECT_DOUBLE_EQ(model.m_Box.ptMax.y, 20);
    // The model gets a layer and a file offset again, so that ReleaseAllLayer has both lists to
    // clear as well as the box.
    model.AddTailLayer(MakeLayer(1.0));
    model.m_OffsetList.AddTail(std::int64_t{7});
    model.ReleaseAllLayer();
    EXPECT_EQ(model.GetLayerCount(), 0);
    EXPECT_TRUE(model.m_OffsetList.IsEmpty());
    // A box counts as empty when its minimum exceeds its maximum, the state from which the first
    // added point sets both sides.
    EXPECT_GT(model.m_Box.ptMin.x, model.m_Box.ptMax.x);
    model.AddTailLayer(MakeLayer(1.0));
    model.RemoveAllLayer();
    EXPECT_EQ(model.GetLayerCount(), 0);
    EXPECT_GT(model.m_Box.ptMin.z, model.m_Box.ptMax.z);
}

// Three layers carry the same three hatch ids, so a result depends on the layer index alone. The
// even index 2 gives hatches; 1 and 3 are odd, while 0 and 4 are even but outside the list.
TEST(LayerModel, SupportHatchesOfEvenLayers)
{
    CLayerModel model;
    for (int i = 1; i <= 3; ++i) {
        CLayer* pLayer = MakeLayer(0.2 * i);
        pLayer->m_HatchList.AddTail(MakeHatch(100, {CEdge2D(CPoint2D(0, 0), CPoint2D(1, 0))}));
        pLayer->m_HatchList.AddTail(MakeHatch(1001, {CEdge2D(CPoint2D(0, 1), CPoint2D(1, 1))}));
        pLayer->m_HatchList.AddTail(MakeHatch(3099, {CEdge2D(CPoint2D(0, 2), CPoint2D(1, 2))}));
        model.AddTailLayer(pLayer);
    }
    KS_CList<void*, void*> support;
    // This entry must survive the calls below: GetSupportAtLayer appends to the caller's list and
    // does not clear it.
    support.AddTail(static_cast<void*>(nullptr));
    EXPECT_EQ(model.GetSupportAtLayer(3, &support), 0);
    EXPECT_EQ(model.GetSupportAtLayer(1, &support), 0);
    EXPECT_EQ(model.GetSupportAtLayer(4, &support), 0);
    EXPECT_EQ(model.GetSupportAtLayer(0, &support), 0);
    EXPECT_EQ(support.GetCount(), 1);

    // The return value is the number appended: ids 1001 and 3099 count as support, 100 does not.
    // With the entry already there the list holds three.
    EXPECT_EQ(model.GetSupportAtLayer(2, &support), 2);
    ASSERT_EQ(support.GetCount(), 3);
    // Index 1 skips the entry put in beforehand; GetNext then returns the current element and
    // advances pos.
    KS__POSITION pos = support.FindIndex(1);
    EXPECT_EQ(static_cast<CHatch*>(support.GetNext(pos))->m_nID, 1001);
    EXPECT_EQ(static_cast<CHatch*>(support.GetNext(pos))->m_nID, 3099);
}

// The removals and replacements hand layers over as their declarations say; run under the
// address sanitizer, a layer deleted twice or never shows here.
TEST(LayerModel, OwnershipHandOvers)
{
    CLayerModel model;
    // On an empty model the removals return null and leave the count at zero.
    EXPECT_EQ(model.RemoveHeadLayer(), nullptr);
    EXPECT_EQ(model.RemoveTailLayer(), nullptr);
    EXPECT_EQ(model.GetLayerCount(), 0);

    CLayer* pA = MakeLayer(0.2);
    CLayer* pB = MakeLayer(0.4);
    CLayer* pC = MakeLayer(0.6);
    CLayer* pD = MakeLayer(0.8);
    model.AddTailLayer(pA);
    const KS__POSITION posB = model.AddTailLayer(pB);
    model.AddTailLayer(pC);
    model.AddTailLayer(pD);

    // The head and tail removals delete their layers themselves.
    EXPECT_EQ(model.RemoveHeadLayer(), nullptr);
    EXPECT_EQ(model.RemoveTailLayer(), nullptr);
    EXPECT_EQ(LayersOf(model), (std::vector<CLayer*>{pB, pC}));

    // SetLayerAt hands the replaced layer back.
    CLayer* pReplacement = MakeLayer(0.4);
    // The old layer has to be fetched before SetLayerAt, since afterwards the position leads to
    // the replacement. The unique_ptr then frees it, because the model no longer does.
    std::unique_ptr<CLayer> replaced(model.GetLayerAt(posB));
    model.SetLayerAt(posB, pReplacement);
    EXPECT_EQ(replaced.get(), pB);
    EXPECT_EQ(model.GetLayerAt(1), pReplacement);

    // RemoveLayerAt hands the unlinked layer back.
    const KS__POSITION posC = model.GetTailLayerPos();
    // Same order as above: the pointer is taken first, as posC is no longer usable once its node
    // is unlinked.
    std::unique_ptr<CLayer> removed(model.GetLayerAt(posC));
    model.RemoveLayerAt(posC);
    EXPECT_EQ(removed.get(), pC);
    EXPECT_EQ(LayersOf(model), (std::vector<CLayer*>{pReplacement}));
}

TEST(LayerModel, FileOffsetsAreSixtyFourBit)
{
    CLayerModel model;
    static_assert(std::is_same_v<decltype(model.m_OffsetList), KS_CList<std::int64_t, std::int64_t>>);
    // The value is above 2^32 = 4294967296; cut to 32 bits it would come back as 705032704.
    const std::int64_t beyondFourGigabytes = 5'000'000'000;
    model.m_OffsetList.AddTail(beyondFourGigabytes);
    EXPECT_EQ(model.m_OffsetList.GetHead(), beyondFourGigabytes);
}

} // namespace
