/*
 * Moves a horizontal sweep line over closed and open loops and checks which edges it crosses, at
 * which x and in which direction. Loops go into a CLayer, the layer into a CLayerProcessor, and
 * SetSweep then updates the active edges that CrossingsOf reads back. Small shapes are checked
 * against numbers worked out by hand, random ones against a brute-force scan or a second
 * processor. Crossings are compared index by index, so their order from left to right is tested as
 * well.
 */
#include "slicer/CLayerProcessor.h"
#include "RegionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// One place where the sweep line meets an edge; bUpward is true when the edge's end lies above its
// start. In a counter-clockwise loop the left side runs down and the right side up, in a hole the
// reverse.
struct Crossing {
    double x;
    bool bUpward;
};

std::vector<Crossing> CrossingsOf(const CLayerProcessor& processor)
{
    std::vector<Crossing> crossings;
    for (const tagActiveEdge& edge : processor.GetActiveEdges())
        crossings.push_back({edge.dX, edge.IsUpward()});
    return crossings;
}

// Every edge of the closed polygons that the line at y crosses (one end at or below y, the
// other above), sorted by x.
std::vector<Crossing> BruteForceCrossings(const std::vector<std::vector<CPoint2D>>& polygons, double y)
{
    std::vector<Crossing> crossings;
    for (const std::vector<CPoint2D>& polygon : polygons) {
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const CPoint2D& a = polygon[i];
            const CPoint2D& b = polygon[(i + 1) % polygon.size()];
            // Counting an end at y as below gives each vertex to one side only: a side from y 0 to
            // y 10 is crossed at 0 but not at 10. Horizontal edges have both ends on the same side
            // and drop out, so the division never meets a zero b.y - a.y.
            if ((a.y <= y) != (b.y <= y))
                crossings.push_back({a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y), b.y > a.y});
        }
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
    return crossings;
}

void ExpectSameCrossings(const std::vector<Crossing>& actual, const std::vector<Crossing>& expected, double y)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so callers must look
    // at HasFailure themselves. Here it also keeps the loop from indexing past the shorter list.
    ASSERT_EQ(actual.size(), expected.size()) << "at y " << y;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-6) << "at y " << y << ", crossing " << i;
        EXPECT_EQ(actual[i].bUpward, expected[i].bUpward) << "at y " << y << ", crossing " << i;
    }
}

TEST(LayerProcessorTest, SquareSweptAtMidHeightGivesLeftEdgeDownRightEdgeUp)
{
    CLayer layer;
    layer.AddRawLoop(MakeRect(0, 0, 10, 10));
    CLayerProcessor processor;
    processor.AddLayer(&layer);
    processor.SetSweep(5.0);

    const std::vector<Crossing> crossings = CrossingsOf(processor);
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_DOUBLE_EQ(crossings[0].x, 0.0);
    EXPECT_FALSE(crossings[0].bUpward);
    EXPECT_DOUBLE_EQ(crossings[1].x, 10.0);
    EXPECT_TRUE(crossings[1].bUpward);
}

TEST(LayerProcessorTest, SweepMovesBelowHysteresisAreIgnored)
{
    CLayer layer;
    // The slanted side matters: its crossing is at x = 10 - y, so a sweep really moved to 5.0005
    // would give 4.9995 instead of 5. An upright side would hide the move.
    layer.AddRawLoop(MakeRegionLoop({{0, 0}, {10, 0}, {0, 10}, {0, 0}}));
    CLayerProcessor processor;
    processor.AddLayer(&layer);
    processor.SetSweep(5.0);
    const double dFirstX = processor.GetActiveEdges()[1].dX;
    processor.SetSweep(5.0005);

    EXPECT_DOUBLE_EQ(processor.GetSweep(), 5.0);
    ASSERT_EQ(processor.GetActiveEdges().size(), 2u);
    EXPECT_DOUBLE_EQ(processor.GetActiveEdges()[1].dX, dFirstX);
}

TEST(LayerProcessorTest, EdgesFollowTheSweepUpAndDown)
{
    CLayer layer;
    layer.AddRawLoop(MakeRect(0, 0, 10, 10));
    CLayerProcessor processor;
    processor.AddLayer(&layer);
    // Sweep heights in order, with the number of crossings each leaves.
    const std::vector<std::pair<double, std::size_t>> steps = {{5.0, 2}, {12.0, 0}, {5.0, 2},  {-1.0, 0},
                                                               {0.0, 2}, {10.0, 0}, {9.99, 2}, {-3.0, 0}};
    // One processor takes all the steps, so edges must leave and come back in both directions. The
    // square's sides count at their lower end, y 0, but not at their upper end, y 10.
    for (const auto& [y, nCount] : steps) {
        processor.SetSweep(y);
        EXPECT_EQ(processor.GetActiveEdges().size(), nCount) << "at y " << y;
    }
}

TEST(LayerProcessorTest, OpenPolylineGivesOnlyItsOwnSegments)
{
    CLayer layer;
    // Closing it would add the edge (20, 5) - (0, 0), which crosses y 2 at x 8.
    layer.AddRawLoop(MakeRegionLoop({{0, 0}, {10, 10}, {20, 5}}, 0));
    CLayerProcessor processor;
    processor.AddLayer(&layer);
    processor.SetSweep(2.0);

    const std::vector<Crossing> crossings = CrossingsOf(processor);
    ASSERT_EQ(crossings.size(), 1u);
    EXPECT_DOUBLE_EQ(crossings[0].x, 2.0);
    EXPECT_TRUE(crossings[0].bUpward);
}

TEST(LayerProcessorTest, ChildLoopsAreScannedWithTheirParent)
{
    CLayer layer;
    tagLoopTreeNode* pOuter = MakeRect(0, 0, 10, 10);
    tagLoopTreeNode* pHole = MakeRect(3, 3, 7, 7, true);
    pHole->nLevel = 1;
    // The hole is reached only through its parent's child list, as it is never added itself. The
    // line at y 5 then meets x 0, 3, 7 and 10, the hole's two sides running opposite to the outer
    // ones.
    pOuter->childList.AddTail(pHole);
    layer.AddRawLoop(pOuter);
    CLayerProcessor processor;
    processor.AddLayer(&layer);
    processor.SetSweep(5.0);

    const std::vector<Crossing> crossings = CrossingsOf(processor);
    ASSERT_EQ(crossings.size(), 4u);
    EXPECT_DOUBLE_EQ(crossings[1].x, 3.0);
    EXPECT_TRUE(crossings[1].bUpward);
    EXPECT_DOUBLE_EQ(crossings[2].x, 7.0);
    EXPECT_FALSE(crossings[2].bUpward);
}

TEST(LayerProcessorTest, TransformedPointsAreScannedAlongTheNewAxis)
{
    CLayer layer;
    layer.AddRawLoop(MakeRect(0, 0, 10, 4));
    CLayerProcessor processor;
    processor.AddLayer(&layer);
    // Sweeping before the transform gives the processor active edges on the old axis, which must
    // not survive it. The later sweep at 5 lies above the old height of 4 and crosses only the
    // turned rectangle, 4 wide and 10 high.
    processor.SetSweep(2.0);
    // Swaps x and y: the sweep now runs across the rectangle's length.
    const double swap[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    processor.Transform(swap);
    processor.SetSweep(5.0);

    const std::vector<Crossing> crossings = CrossingsOf(processor);
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_DOUBLE_EQ(crossings[0].x, 0.0);
    EXPECT_DOUBLE_EQ(crossings[1].x, 4.0);
}

TEST(LayerProcessorTest, RandomPolygonsMatchBruteForceSweepingUpAndDown)
{
    std::mt19937 random(20261217);
    std::uniform_real_distribution<double> coordinate(0.0, 100.0);
    std::uniform_int_distribution<int> pointCount(3, 40);
    for (int nRound = 0; nRound < 20; ++nRound) {
        std::vector<std::vector<CPoint2D>> polygons(3);
        CLayer layer;
        for (std::vector<CPoint2D>& polygon : polygons) {
            const int n = pointCount(random);
            for (int i = 0; i < n; ++i)
                polygon.emplace_back(coordinate(random), coordinate(random));
            // The loop repeats its first point to close itself, whereas BruteForceCrossings joins
            // last to first on its own and gets the polygon without the repeat.
            std::vector<CPoint2D> closed = polygon;
            closed.push_back(polygon.front());
            layer.AddRawLoop(MakeRegionLoop(closed));
        }
        CLayerProcessor processor;
        processor.AddLayer(&layer);

        // Up in small steps, down again, then jumps across the whole range.
        std::vector<double> heights;
        for (double y = -1.0; y <= 101.0; y += 0.37)
            heights.push_back(y);
        for (double y = 101.0; y >= -1.0; y -= 0.53)
            heights.push_back(y);
        for (int i = 0; i < 50; ++i)
            heights.push_back(coordinate(random));
        double dLast = -1e10;
        for (double y : heights) {
            // The processor ignores tiny moves and would still answer for its old height, while
            // the brute-force scan answers for y. dLast holds the last height really set, so
            // skipped heights do not shift the reference.
            if (std::abs(y - dLast) < 0.002)
                continue;
            processor.SetSweep(y);
            dLast = y;
            ExpectSameCrossings(CrossingsOf(processor), BruteForceCrossings(polygons, y), y);
            if (HasFailure())
                return;
        }
    }
}

TEST(LayerProcessorTest, ReusedProcessorScansPolygonsAsAFreshOneScansTheirLoops)
{
    std::mt19937 random(20261218);
    std::uniform_real_distribution<double> coordinate(0.0, 10.0);
    std::uniform_int_distribution<int> pointCount(3, 9);
    CLayerProcessor reused;
    for (int nRound = 0; nRound < 200; ++nRound) {
        std::vector<CPoint2D> polygon;
        const int n = pointCount(random);
        for (int i = 0; i < n; ++i)
            polygon.emplace_back(coordinate(random), coordinate(random));
        // Repeated points are moved apart by the point tree: the two ways must move them alike.
        polygon.push_back(polygon[1]);
        std::vector<CPoint2D> closed = polygon;
        closed.push_back(polygon.front());
        CLayer layer;
        layer.AddRawLoop(MakeRegionLoop(closed));
        CLayerProcessor fresh;
        fresh.AddLayer(&layer);
        // Points, box or edges left over from the round before would show up in the comparisons
        // below.
        reused.Reset();
        reused.AddPolygon(polygon);

        ASSERT_EQ(reused.GetPointCount(), fresh.GetPointCount());
        EXPECT_EQ(reused.GetBoundBox().ptMin, fresh.GetBoundBox().ptMin);
        EXPECT_EQ(reused.GetBoundBox().ptMax, fresh.GetBoundBox().ptMax);
        for (double y = -0.5; y <= 10.5; y += 0.25) {
            fresh.SetSweep(y);
            reused.SetSweep(y);
            const std::vector<Crossing> expected = CrossingsOf(fresh);
            const std::vector<Crossing> actual = CrossingsOf(reused);
            ASSERT_EQ(actual.size(), expected.size()) << "round " << nRound << " at y " << y;
            for (std::size_t i = 0; i < actual.size(); ++i) {
                // Exact equality, unlike the 1e-6 allowed against brute force: both processors get
                // the same points in the same order and must reach the same result to the last
                // bit.
                EXPECT_EQ(actual[i].x, expected[i].x) << "round " << nRound << " at y " << y;
                EXPECT_EQ(actual[i].bUpward, expected[i].bUpward) << "round " << nRound << " at y " << y;
            }
        }
        if (HasFailure())
            return;
    }
}

TEST(LayerProcessorTest, PolygonWithAPointThatIsNoNumberIsLeftOut)
{
    CLayerProcessor processor;
    processor.AddPolygon({{0, 0}, {10, 0}, {std::nan(""), 10}});
    // One bad coordinate drops the whole polygon, its two good points included, and counts as one
    // dropped loop until Reset.
    EXPECT_EQ(processor.GetPointCount(), 0);
    EXPECT_EQ(processor.GetDroppedLoopCount(), 1);
    processor.Reset();
    EXPECT_EQ(processor.GetDroppedLoopCount(), 0);
    processor.AddPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    processor.SetSweep(5.0);
    EXPECT_EQ(processor.GetActiveEdges().size(), 2U);
}

TEST(LayerProcessorTest, EmptyAndDegenerateLoopsGiveNoCrossings)
{
    CLayer layer;
    // The four loops have no point, one point, one point twice, and only horizontal edges. The
    // sweep heights below hit y 0, 1 and 2 exactly, where these points lie.
    layer.AddRawLoop(new tagLoopTreeNode(0));
    layer.AddRawLoop(MakeRegionLoop({{1, 1}}));
    layer.AddRawLoop(MakeRegionLoop({{2, 2}, {2, 2}}));
    layer.AddRawLoop(MakeRegionLoop({{0, 0}, {5, 0}, {10, 0}, {0, 0}}));
    CLayerProcessor processor;
    processor.AddLayer(&layer);
    processor.AddLayer(nullptr);
    for (double y : {-1.0, 0.0, 1.0, 2.0, 3.0}) {
        processor.SetSweep(y);
        EXPECT_TRUE(processor.GetActiveEdges().empty()) << "at y " << y;
    }
}

} // namespace
