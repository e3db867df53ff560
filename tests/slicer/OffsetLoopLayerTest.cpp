/*
 * Checks how loops move when a layer is offset, using shapes whose result can be worked out by
 * hand: a square, a sharp spike, and loops too small or open to offset. Each call returns a new
 * layer that the test owns and deletes through a unique_ptr. The last test asks for the same kind
 * of offset through a hatch region in loops mode.
 */
#include "slicer/OffsetLoopLayer.h"
#include "RegionFixtures.h"
#include "slicer/CHatchOffseter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

// Copies the points in list order, including the repeated closing point. GetNext advances the
// position, so the loop header has no step of its own.
std::vector<CPoint2D> PointsOf(const tagLoopTreeNode* pLoop)
{
    std::vector<CPoint2D> points;
    for (KS__POSITION pos = pLoop->pPointList->GetHeadPosition(); pos;)
        points.push_back(pLoop->pPointList->GetNext(pos));
    return points;
}

TEST(OffsetLoopLayerTest, SquareCornersMoveAlongTheirDiagonals)
{
    CLayer source;
    source.AddRawLoop(MakeRect(0, 0, 10, 10));
    const double r = std::sqrt(2.0) / 2.0;
    // Side 0 grows the counter-clockwise square by 1, side 1 shrinks it.
    for (const auto& [nSide, dMove] : {std::pair{0, 1.0}, std::pair{1, -1.0}}) {
        const std::unique_ptr<CLayer> result(OffsetLoopLayer(&source, 1.0, nSide, 2.5));
        ASSERT_EQ(result->m_RootLoopList.GetCount(), 1);
        EXPECT_DOUBLE_EQ(result->m_dZ, 2.5);
        const tagLoopTreeNode* pLoop = result->m_RootLoopList.GetHead();
        EXPECT_DOUBLE_EQ(pLoop->dZ, 2.5);
        const std::vector<CPoint2D> points = PointsOf(pLoop);
        // The closing point is listed again and must move exactly as the first one does, or the
        // loop would come apart.
        const std::vector<CPoint2D> corners = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
        ASSERT_EQ(points.size(), corners.size());
        for (std::size_t i = 0; i < corners.size(); ++i) {
            // Unit diagonal from the centre through the corner.
            const double dx = corners[i].x < 5 ? -r : r;
            const double dy = corners[i].y < 5 ? -r : r;
            // r times the square root of 2 is 1, so both coordinates shift by the offset: corner
            // (0, 0) goes to (-1, -1) on side 0 and to (1, 1) on side 1.
            EXPECT_NEAR(points[i].x, corners[i].x + dx * std::sqrt(2.0) * dMove, 1e-9) << "side " << nSide;
            EXPECT_NEAR(points[i].y, corners[i].y + dy * std::sqrt(2.0) * dMove, 1e-9) << "side " << nSide;
        }
    }
}

TEST(OffsetLoopLayerTest, SharpSpikeMovesFiveTimesTheOffset)
{
    // Gives the tip at the origin a half angle of 5 degrees. A full mitre would move it 0.5 /
    // sin(5°), about 5.74, but the move is limited to five times the offset, 2.5.
    const double h = 10 * std::tan(5.0 * std::numbers::pi / 180.0);
    CLayer source;
    source.AddRawLoop(MakeRegionLoop({{0, 0}, {10, -h}, {10, h}, {0, 0}}));
    const std::unique_ptr<CLayer> result(OffsetLoopLayer(&source, 0.5, 0, 0));
    const CPoint2D tip = result->m_RootLoopList.GetHead()->pPointList->GetHead();
    EXPECT_NEAR(tip.x, -2.5, 1e-9);
    EXPECT_NEAR(tip.y, 0.0, 1e-9);
}

TEST(OffsetLoopLayerTest, SmallAndOpenLoopsAndNullSource)
{
    CLayer source;
    source.AddRawLoop(MakeRegionLoop({{0, 0}, {1, 1}}));
    source.AddRawLoop(MakeRegionLoop({{0, 0}, {5, 0}, {5, 5}}, 0));
    // Goes out and back along a single edge, so it encloses nothing and is dropped, while the
    // two-point loop above is kept.
    source.AddRawLoop(MakeRegionLoop({{0, 0}, {5, 0}, {0, 0}}));
    // Present only to show that hatches are not carried into the result.
    source.m_HatchList.AddTail(new CHatch(1));
    const std::unique_ptr<CLayer> result(OffsetLoopLayer(&source, 1.0, 0, 0));

    ASSERT_EQ(result->m_RootLoopList.GetCount(), 2) << "the loop of one edge vanishes";
    EXPECT_EQ(result->m_HatchList.GetCount(), 0);
    const std::vector<tagLoopTreeNode*> loops = RootLoops(*result);
    EXPECT_EQ(PointsOf(loops[0]).size(), 2u);
    const std::vector<CPoint2D> open = PointsOf(loops[1]);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_DOUBLE_EQ(open[2].y, 5.0) << "open polylines are kept as they are";

    // Even without a source the caller gets a layer, empty but at the requested height.
    const std::unique_ptr<CLayer> empty(OffsetLoopLayer(nullptr, 1.0, 0, 4.0));
    EXPECT_EQ(empty->m_RootLoopList.GetCount(), 0);
    EXPECT_DOUBLE_EQ(empty->m_dZ, 4.0);
}

TEST(OffsetLoopLayerTest, CoarseGridLoopsModeOffsetsPolygons)
{
    CLayer source;
    source.AddRawLoop(MakeRect(0, 0, 10, 10));
    CHatchOffseter region;
    ASSERT_TRUE(region.Init(0, 0, 1.0));
    region.m_pSource = &source;
    region.m_dOffset = 1.0;
    region.m_nSide = CHatchOffseter::SIDE_INWARD;
    const std::unique_ptr<CLayer> result(region.Offset(1.0, 0.01, CHatchOffseter::MODE_LOOPS));
    ASSERT_EQ(result->m_RootLoopList.GetCount(), 1);
    // Moving inward by 1 takes the first corner from (0, 0) to (1, 1), as side 1 does for the
    // square above. The tight tolerance demands exact polygon geometry, not points snapped to the
    // grid.
    const CPoint2D first = result->m_RootLoopList.GetHead()->pPointList->GetHead();
    EXPECT_NEAR(first.x, 1.0, 1e-9);
    EXPECT_NEAR(first.y, 1.0, 1e-9);
    EXPECT_EQ(region.GetCount(), 0) << "the region is left untouched";
}

} // namespace
