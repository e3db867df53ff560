/*
 * Checks regions stored as x intervals on evenly spaced scanlines, from their building to their
 * return as loops or hatches. One group of tests goes the whole way through OffsetLoops: a layer's
 * loops are offset, filled into scanlines and traced back. Another group sets the intervals
 * directly with FillRegion, so that Combine, RebuildScanlines, ToLoops and ToHatchLines can be
 * checked against exact values. Init must come first, because it lays the grid the intervals sit
 * on. ToLoops empties the region it traces, while ToHatchLines leaves it as it was.
 */
#include "slicer/CHatchOffseter.h"
#include "RegionFixtures.h"
#include "slicer/CLayerProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <utility>
#include <thread>
#include <vector>

namespace {

// One step of the 0.1 grid, with room for the rounding of the scanlines' y.
constexpr double kWithinStep = 0.1 + 1e-9;

// A region of the layer's loops offset by d to the given side on the given grid step.
std::unique_ptr<CLayer> OffsetLoops(CLayer& source, double dStep, double d, int nSide,
                                    double dCurvature = 0.0)
{
    // Init with no scanlines only fixes the step; Offset lays the lines that the source needs. The
    // layer it returns belongs to the caller, hence the unique_ptr.
    CHatchOffseter region;
    region.Init(0, 0, dStep);
    region.m_pSource = &source;
    region.m_dOffset = d;
    region.m_nSide = nSide;
    region.m_dCurvatureLimit = dCurvature;
    return std::unique_ptr<CLayer>(region.Offset(0.3, 0.01, CHatchOffseter::MODE_LOOPS));
}

// A region on the grid from dFirstY with the same intervals on every scanline.
void FillRegion(CHatchOffseter& region, double dFirstY, int nCount, const Intervals& intervals)
{
    // Init lays a new grid, so this also works on a region that was used before.
    region.Init(dFirstY, nCount, 0.1);
    for (int k = 0; k < nCount; ++k)
        SetIntervals(region, k, intervals);
}

// A region without scanlines counts as finite, so a test that relies on this should also check
// that GetCount() is above zero.
bool AllFinite(const CHatchOffseter& region)
{
    for (int k = 0; k < region.GetCount(); ++k) {
        for (const auto& [x0, x1] : IntervalsOf(region, k)) {
            if (!std::isfinite(x0) || !std::isfinite(x1))
                return false;
        }
    }
    return true;
}

// One offset and the number of loops that should remain after shrinking the 10 by 10 square by it.
struct ShrinkCase {
    double d;
    std::size_t nLoops;
};

class SquareShrinkTest : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(SquareShrinkTest, LeavesTheInnerSquareOrNothing)
{
    CLayer source;
    source.AddRawLoop(MakeRect(0, 0, 10, 10));
    const std::unique_ptr<CLayer> result =
        OffsetLoops(source, 0.1, GetParam().d, CHatchOffseter::SIDE_INWARD);

    const std::vector<tagLoopTreeNode*> loops = RootLoops(*result);
    ASSERT_EQ(loops.size(), GetParam().nLoops);
    EXPECT_DOUBLE_EQ(result->m_dZ, 0.3);
    for (tagLoopTreeNode* pLoop : loops) {
        const CBoundBox2D box = pLoop->GetBoundBox();
        const double d = GetParam().d;
        // With d = 2 the box runs from 2 to 8. The tolerance is one grid step, since the traced
        // outline can only start and end on scanlines.
        EXPECT_NEAR(box.ptMin.x, d, kWithinStep);
        EXPECT_NEAR(box.ptMin.y, d, kWithinStep);
        EXPECT_NEAR(box.ptMax.x, 10 - d, kWithinStep);
        EXPECT_NEAR(box.ptMax.y, 10 - d, kWithinStep);
        EXPECT_GT(pLoop->GetArea(), 0.0) << "outer boundaries run counter-clockwise";
        EXPECT_EQ(pLoop->bClosed, 1);
        EXPECT_DOUBLE_EQ(pLoop->dZ, 0.3);
        // A closed loop repeats its first point as its last.
        EXPECT_TRUE(pLoop->pPointList->GetHead() == pLoop->pPointList->GetTail());
    }
}

// The square's half width is 5: an offset of 4 still leaves a 2 by 2 square, and 5.1 leaves
// nothing.
INSTANTIATE_TEST_SUITE_P(Offsets, SquareShrinkTest,
                         ::testing::Values(ShrinkCase{0.5, 1}, ShrinkCase{2.0, 1}, ShrinkCase{4.0, 1},
                                           ShrinkCase{5.1, 0}));

TEST(HatchOffseterTest, GrowingTwoSquaresAcrossANarrowGapJoinsThem)
{
    CLayer source;
    source.AddRawLoop(MakeRect(0, 0, 5, 5));
    source.AddRawLoop(MakeRect(5.3, 0, 10.3, 5));
    // Each square grows by 0.2 into a gap of 0.3, so they overlap by about 0.1 and must come out
    // as one loop from -0.2 to 10.5.
    const std::unique_ptr<CLayer> result = OffsetLoops(source, 0.1, 0.2, CHatchOffseter::SIDE_OUTWARD);

    const std::vector<tagLoopTreeNode*> loops = RootLoops(*result);
    ASSERT_EQ(loops.size(), 1u);
    const CBoundBox2D box = loops[0]->GetBoundBox();
    EXPECT_NEAR(box.ptMin.x, -0.2, kWithinStep);
    EXPECT_NEAR(box.ptMin.y, -0.2, kWithinStep);
    EXPECT_NEAR(box.ptMax.x, 10.5, kWithinStep);
    EXPECT_NEAR(box.ptMax.y, 5.2, kWithinStep);
}

TEST(HatchOffseterTest, SquareWithHoleAndIslandTracesBackToThreeLoops)
{
    CLayer source;
    source.AddRawLoop(MakeRect(0, 0, 20, 20));
    source.AddRawLoop(MakeRect(5, 5, 15, 15, true));
    source.AddRawLoop(MakeRect(8, 8, 12, 12));
    const double dStep = 0.1;
    const std::unique_ptr<CLayer> result = OffsetLoops(source, dStep, 0.0, CHatchOffseter::SIDE_INWARD);

    std::vector<tagLoopTreeNode*> loops = RootLoops(*result);
    ASSERT_EQ(loops.size(), 3u);
    // The order in which loops are traced is not part of the check, so they are put in order of
    // size: outer boundary, hole, island.
    std::sort(loops.begin(), loops.end(), [](const tagLoopTreeNode* a, const tagLoopTreeNode* b) {
        return std::abs(a->GetArea()) > std::abs(b->GetArea());
    });
    // Twice the signed area of each (positive counter-clockwise) and its perimeter: a grid step
    // may cut a strip of the perimeter's width off.
    const double expected[3][2] = {{800, 80}, {-200, 40}, {32, 16}};
    // The squares of side 20, 10 and 4 have areas 400, 100 and 16, doubled here, with the hole
    // negative. For the outer one the tolerance is 2 * 80 * 0.1 = 16.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(loops[i]->GetArea(), expected[i][0], 2 * expected[i][1] * dStep) << "loop " << i;
}

TEST(HatchOffseterTest, EmptySourceGivesEmptyRegionAndNoLoops)
{
    CLayer empty;
    // A loop without points must behave like no source at all, which the null pointer in the list
    // below stands for.
    empty.AddRawLoop(new tagLoopTreeNode(0));
    for (CLayer* pSource : {static_cast<CLayer*>(nullptr), &empty}) {
        CHatchOffseter region;
        region.m_pSource = pSource;
        // MODE_REGION fills the region and returns no layer, so null is its normal answer.
        // MODE_BOTH returns a layer even when there is nothing to put in it.
        EXPECT_EQ(region.Offset(0, 0.01, CHatchOffseter::MODE_REGION), nullptr);
        EXPECT_EQ(region.GetCount(), 0);
        const std::unique_ptr<CLayer> result(region.Offset(0, 0.01, CHatchOffseter::MODE_BOTH));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->m_RootLoopList.GetCount(), 0);
        EXPECT_EQ(result->m_HatchList.GetCount(), 0);
    }
}

TEST(HatchOffseterTest, DegenerateLoopsNeverPutANaNIntoTheRegion)
{
    CLayer source;
    // A true square with doubled points comes first, so the region cannot be empty. The others
    // enclose nothing: a line out and back, a single point, an open segment, three points on one
    // line, and an edge run over twice. Edges of no length are where a division by the length
    // would give NaN.
    source.AddRawLoop(MakeRegionLoop({{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {5, 10}, {0, 10}, {0, 0}}));
    source.AddRawLoop(MakeRegionLoop({{20, 0}, {30, 0}, {20, 0}, {20, 0}}));
    source.AddRawLoop(MakeRegionLoop({{40, 0}, {40, 0}}));
    source.AddRawLoop(MakeRegionLoop({{50, 0}, {60, 5}}));
    source.AddRawLoop(MakeRegionLoop({{70, 0}, {75, 0}, {80, 0}, {70, 0}}));
    source.AddRawLoop(MakeRegionLoop({{90, 0}, {95, 5}, {90, 0}, {95, 5}, {90, 0}}));
    for (int nSide : {CHatchOffseter::SIDE_INWARD, CHatchOffseter::SIDE_OUTWARD}) {
        for (double dCornerLimit : {-0.5, -1.0}) {
            CHatchOffseter region;
            region.Init(0, 0, 0.05);
            region.m_pSource = &source;
            region.m_dOffset = 0.3;
            region.m_nSide = nSide;
            region.m_dCornerLimit = dCornerLimit;
            region.m_dCurvatureLimit = 0.6;
            EXPECT_EQ(region.Offset(0, 0.01, CHatchOffseter::MODE_REGION), nullptr);
            EXPECT_GT(region.GetCount(), 0);
            EXPECT_TRUE(AllFinite(region)) << "side " << nSide << ", corner limit " << dCornerLimit;
        }
    }
}

TEST(HatchOffseterTest, CombinePairsScanlinesOfEqualY)
{
    // this: [0, 1] on 10 lines from y 0; other: [0.5, 2] on 10 lines k steps higher.
    struct Case {
        int nType;
        int k;
        Intervals paired;   // this line where both regions have lines
        Intervals unpaired; // this line where only this region has one
    };
    const Case cases[] = {
        {CHatchOffseter::COMBINE_UNION, 3, {{0, 2}}, {{0, 1}}},
        {CHatchOffseter::COMBINE_UNION, -3, {{0, 2}}, {{0, 1}}},
        {CHatchOffseter::COMBINE_SUBTRACT, 3, {{0, 0.5}}, {{0, 1}}},
        {CHatchOffseter::COMBINE_SUBTRACT, -3, {{0, 0.5}}, {{0, 1}}},
        {CHatchOffseter::COMBINE_INTERSECT, 3, {{0.5, 1}}, {}},
        {CHatchOffseter::COMBINE_INTERSECT, -3, {{0.5, 1}}, {}},
    };
    for (const Case& c : cases) {
        CHatchOffseter region;
        CHatchOffseter other;
        FillRegion(region, 0.0, 10, {{0, 1}});
        FillRegion(other, c.k * 0.1, 10, {{0.5, 2}});
        ASSERT_TRUE(region.Combine(&other, c.nType));
        for (int j = 0; j < 10; ++j) {
            const double y = region.GetScanlineY(j);
            // The margin of half a step decides by line and not by exact y, since products such as
            // 3 * 0.1 are rounded.
            const bool bPaired = y > other.GetFirstY() - 0.05 && y < other.GetScanlineY(9) + 0.05;
            EXPECT_EQ(IntervalsOf(region, j), bPaired ? c.paired : c.unpaired)
                << "type " << c.nType << ", shift " << c.k << ", line " << j;
        }
        EXPECT_EQ(IntervalsOf(other, 0), Intervals({{0.5, 2}})) << "the other region is unchanged";
    }
}

TEST(HatchOffseterTest, CombineWithAnEmptyRegion)
{
    const Intervals intervals = {{0, 1}, {2, 3}};
    CHatchOffseter empty;
    // The step must match that of the filled region, because Combine refuses regions of different
    // steps.
    empty.Init(0, 0, 0.1);
    for (int nType : {CHatchOffseter::COMBINE_UNION, CHatchOffseter::COMBINE_SUBTRACT,
                      CHatchOffseter::COMBINE_INTERSECT}) {
        CHatchOffseter region;
        FillRegion(region, 0.0, 5, intervals);
        // Lines without a partner stay as they are under union and subtraction and become empty
        // under intersection.
        ASSERT_TRUE(region.Combine(&empty, nType));
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(IntervalsOf(region, k),
                      nType == CHatchOffseter::COMBINE_INTERSECT ? Intervals() : intervals);
    }
}

TEST(HatchOffseterTest, GridNeverFilledCombinesAndTracesAsEmpty)
{
    // A grid laid but never filled, combined with an empty or a filled grid of the same lines.
    struct Case {
        int nType;
        bool bOtherFilled;
        Intervals expected;
    };
    const Case cases[] = {
        {CHatchOffseter::COMBINE_UNION, false, {}},
        {CHatchOffseter::COMBINE_UNION, true, {{0, 1}}},
        {CHatchOffseter::COMBINE_SUBTRACT, true, {}},
        {CHatchOffseter::COMBINE_INTERSECT, true, {}},
    };
    for (const Case& c : cases) {
        CHatchOffseter region;
        // Init alone gives the ten lines with no intervals on them; FillRegion below replaces the
        // other grid only where the case asks for it.
        region.Init(0.0, 10, 0.1);
        CHatchOffseter other;
        other.Init(0.0, 10, 0.1);
        if (c.bOtherFilled)
            FillRegion(other, 0.0, 10, {{0, 1}});
        ASSERT_TRUE(region.Combine(&other, c.nType));
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(IntervalsOf(region, k), c.expected) << "type " << c.nType << ", line " << k;
    }

    CHatchOffseter region;
    region.Init(0.0, 10, 0.1);
    CLayer traced;
    region.ToLoops(&traced, 0, 0.01);
    EXPECT_EQ(traced.m_RootLoopList.GetCount(), 0);
    // Tracing the empty grid must leave it usable: one line can still be set, and its neighbour
    // stays empty.
    SetIntervals(region, 4, {{2, 3}});
    EXPECT_EQ(IntervalsOf(region, 4), Intervals({{2, 3}}));
    EXPECT_TRUE(IntervalsOf(region, 5).empty());
}

TEST(HatchOffseterTest, SettingOneScanlineLeavesTheOthers)
{
    // The scanlines share one array: a line set shorter, longer or empty moves the ones after it.
    const Intervals around = {{0, 1}, {2, 3}};
    // Against the two intervals already there, these take a line to none, to one and to four. They
    // are tried on the first, a middle and the last line.
    const Intervals settings[] = {{}, {{5, 6}}, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}};
    for (int k : {0, 2, 4}) {
        for (const Intervals& setting : settings) {
            CHatchOffseter region;
            FillRegion(region, 0.0, 5, around);
            SetIntervals(region, k, setting);
            for (int j = 0; j < 5; ++j)
                EXPECT_EQ(IntervalsOf(region, j), j == k ? setting : around) << "set " << k << ", line " << j;
        }
    }
}

TEST(HatchOffseterTest, RebuildReadsTheScanlinesAsTheyWere)
{
    CHatchOffseter region;
    region.Init(0.0, 4, 0.1);
    for (int k = 0; k < 4; ++k)
        SetIntervals(region, k, {{double(k), k + 0.5}});
    // Every line takes the old line above it: a rebuild that read its own new lines would
    // repeat the first.
    region.RebuildScanlines([&](int k, CHatchOffseter::IntervalList& line) {
        if (k + 1 < region.GetCount()) {
            const std::span<const IntervalBound> above = region.GetScanline(k + 1);
            line.assign(above.begin(), above.end());
        }
    });
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(IntervalsOf(region, k), k < 3 ? Intervals({{k + 1.0, k + 1.5}}) : Intervals()) << k;

    // A callback that adds nothing clears the region: old intervals are not carried over.
    region.RebuildScanlines([](int, CHatchOffseter::IntervalList&) {});
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(IntervalsOf(region, k).empty()) << k;
}

TEST(HatchOffseterTest, CombineWithItself)
{
    const Intervals intervals = {{0, 1}, {2, 3}};
    // The region is read and rewritten at once here, so Combine must not read lines it has already
    // changed. Subtracting a region from itself leaves nothing, and the other two give it back.
    const std::pair<int, Intervals> cases[] = {
        {CHatchOffseter::COMBINE_UNION, intervals},
        {CHatchOffseter::COMBINE_SUBTRACT, {}},
        {CHatchOffseter::COMBINE_INTERSECT, intervals},
    };
    for (const auto& [nType, expected] : cases) {
        CHatchOffseter region;
        FillRegion(region, 0.0, 3, intervals);
        ASSERT_TRUE(region.Combine(&region, nType));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(IntervalsOf(region, k), expected) << "type " << nType << ", line " << k;
    }
}

TEST(HatchOffseterTest, BandLaidTwiceGivesTheRegionOfBandLaidOnce)
{
    // Every crossing of the second band meets one of equal x from the first.
    const std::vector<CPoint2D> polyline = {{0, 0}, {4, 0.3}, {5, 3}, {1, 2.5}};
    for (int nSide : {CHatchOffseter::SIDE_INWARD, CHatchOffseter::SIDE_OUTWARD}) {
        CHatchOffseter once;
        CHatchOffseter twice;
        for (CHatchOffseter* pRegion : {&once, &twice}) {
            // The 50 lines run from y -1.0 to 3.9, which holds the polyline's 0 to 3 with its
            // offset of 0.3 to spare. The interval already there makes the band meet existing ends
            // as well.
            FillRegion(*pRegion, -1.0, 50, {{-0.5, 2}});
            pRegion->m_dOffset = 0.3;
            pRegion->m_nSide = nSide;
            pRegion->PolylineBand(polyline);
        }
        // Laid before MergeBands, so both bands are still pending when the merge settles them
        // together.
        twice.PolylineBand(polyline);
        once.MergeBands();
        twice.MergeBands();
        for (int k = 0; k < 50; ++k)
            EXPECT_EQ(IntervalsOf(twice, k), IntervalsOf(once, k)) << "side " << nSide << ", line " << k;
    }
}

TEST(HatchOffseterTest, CombineRefusesOtherStepsAndTypes)
{
    CHatchOffseter region;
    FillRegion(region, 0.0, 3, {{0, 1}});
    CHatchOffseter coarse;
    // Only the step differs here, 0.2 against 0.1, so that alone must cause the refusal.
    coarse.Init(0, 3, 0.2);
    EXPECT_FALSE(region.Combine(&coarse, CHatchOffseter::COMBINE_INTERSECT));
    // 4 is none of the combine types. After all three refusals the region must still hold its
    // interval.
    EXPECT_FALSE(region.Combine(&region, 4));
    EXPECT_FALSE(region.Combine(nullptr, CHatchOffseter::COMBINE_UNION));
    EXPECT_EQ(IntervalsOf(region, 1), Intervals({{0, 1}}));
}

TEST(HatchOffseterTest, CopyThroughUnionSurvivesTracingTheOriginal)
{
    CHatchOffseter region;
    FillRegion(region, 0.0, 20, {{0, 1}, {3, 4}});
    CHatchOffseter copy;
    // Union into an empty grid of the same first y, count and step is the way to copy a region.
    copy.Init(region.GetFirstY(), region.GetCount(), region.GetStep());
    ASSERT_TRUE(copy.Combine(&region, CHatchOffseter::COMBINE_UNION));

    CLayer traced;
    region.ToLoops(&traced, 0, 0.01);
    EXPECT_EQ(traced.m_RootLoopList.GetCount(), 2);
    EXPECT_TRUE(IntervalsOf(region, 5).empty()) << "tracing consumes the region";
    EXPECT_EQ(IntervalsOf(copy, 5), Intervals({{0, 1}, {3, 4}}));
}

TEST(HatchOffseterTest, TraceThatSimplifiesAwayLeavesNoEmptyLoop)
{
    // A column of intervals of no width traces to seven points on one line, which simplifying
    // empties; the layer must not keep a loop without points.
    CHatchOffseter region;
    region.Init(0, 3, 1.0);
    for (int k = 0; k < 3; ++k)
        SetIntervals(region, k, {{5, 5}});
    CLayer layer;
    region.ToLoops(&layer, 0, 0.01);
    EXPECT_EQ(layer.m_RootLoopList.GetCount(), 0);
}

TEST(HatchOffseterTest, InitRefusesGridsTheScanConverterCannotResolve)
{
    CHatchOffseter region;
    // Starting from a valid grid of four lines shows what a refused Init leaves behind.
    ASSERT_TRUE(region.Init(0, 4, 0.1));
    EXPECT_FALSE(region.Init(0, 4, 0.0005));
    EXPECT_FALSE(region.Init(0, -1, 0.1));
    EXPECT_FALSE(region.Init(0, 4, std::nan("")));
    // A refusal drops the old scanlines but keeps the last accepted step, so a caller that ignores
    // the result works on an empty region and not on the old one.
    EXPECT_EQ(region.GetCount(), 0);
    EXPECT_DOUBLE_EQ(region.GetStep(), 0.1);
}

TEST(HatchOffseterTest, HatchLinesGiveOneHatchPerScanline)
{
    CHatchOffseter region;
    region.Init(1.0, 4, 0.5);
    SetIntervals(region, 2, {{0, 1}, {2, 5}});
    CLayer layer;
    region.ToHatchLines(&layer);

    // Empty scanlines get a hatch as well, so a hatch's place in the list is its scanline's index.
    ASSERT_EQ(layer.m_HatchList.GetCount(), 4);
    int k = 0;
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos; ++k) {
        const CHatch* pHatch = layer.m_HatchList.GetNext(pos);
        EXPECT_EQ(pHatch->m_nID, 1);
        ASSERT_EQ(pHatch->GetCount(), k == 2 ? 2 : 0) << "line " << k;
    }
    // Scanline 2 lies at y = 1.0 + 2 * 0.5 = 2.0, and its last edge is the second interval, from 2
    // to 5.
    const CHatch* pHatch = layer.m_HatchList.GetAt(layer.m_HatchList.FindIndex(2));
    const CEdge2D second = pHatch->GetTail();
    EXPECT_DOUBLE_EQ(second.pt1.x, 2.0);
    EXPECT_DOUBLE_EQ(second.pt2.x, 5.0);
    EXPECT_DOUBLE_EQ(second.pt1.y, 2.0);
    EXPECT_DOUBLE_EQ(second.pt2.y, 2.0);
    EXPECT_EQ(IntervalsOf(region, 2).size(), 2u) << "the region stays";
}

TEST(HatchOffseterTest, InconsistentRegionTraceEndsWithoutALoop)
{
    // Line 1 holds two intervals out of order, so two ends lead to the same next end and the
    // trace from the first start runs into a cycle that does not hold it.
    CHatchOffseter region;
    region.Init(0, 3, 1.0);
    SetIntervals(region, 0, {{0, 10}});
    SetIntervals(region, 1, {{20, 30}, {0, 10}});
    SetIntervals(region, 2, {{0, 10}});
    CLayer layer;
    region.ToLoops(&layer, 0, 0.01);
    EXPECT_EQ(layer.m_RootLoopList.GetCount(), 0);
    // The intervals are used up even though no loop came out, so a trace that fails still ends
    // with an empty region.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(IntervalsOf(region, k).empty());
}

TEST(HatchOffseterTest, OffsetVertexCornerCodes)
{
    CHatchOffseter region;
    region.m_dOffset = 0.1;
    const double d = 0.1;
    struct Case {
        CPoint2D A, P, B;
        int nCode;
        std::vector<CPoint2D> expected;
    };
    // The offset point lies to the left of the way from A through P to B. Coming along +x the left
    // is +y, so going straight on gives (0, 0.1); after a turn down to -y the left is +x, which
    // makes the mitre (0.1, 0.1).
    const Case cases[] = {
        // Straight on: one point on the left.
        {{-10, 0}, {0, 0}, {10, 0}, 3, {{0, d}}},
        // Left turn with long edges: the inner mitre point.
        {{-10, 0}, {0, 0}, {0, 10}, 1, {{-d, d}}},
        // Left turn with edges too short for a mitre: two perpendicular points.
        {{-0.05, 0}, {0, 0}, {0, 0.05}, 2, {{0, d}, {-d, 0}}},
        // Right turn: the outer mitre point.
        {{-10, 0}, {0, 0}, {0, -10}, 3, {{d, d}}},
        // Turning back on itself: a chamfer of two points.
        {{-10, 0}, {0, 0}, {-10, 0}, 4, {{d, d}, {d, -d}}},
        // A neighbour on the vertex continues the other edge.
        {{0, 0}, {0, 0}, {10, 0}, 3, {{0, d}}},
        // Both neighbours on the vertex: no direction, no point.
        {{0, 0}, {0, 0}, {0, 0}, 0, {}},
    };
    for (const Case& c : cases) {
        CPoint2D out[2];
        // The code also tells how many entries of out are filled: one for 1 and 3, two for 2 and
        // 4, none for 0. Hence the ASSERT before the points are read.
        ASSERT_EQ(region.OffsetVertex(c.A, c.P, c.B, d, out), c.nCode) << c.B.x << ", " << c.B.y;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(out[i].x, c.expected[i].x, 1e-9) << "code " << c.nCode << " point " << i;
            EXPECT_NEAR(out[i].y, c.expected[i].y, 1e-9) << "code " << c.nCode << " point " << i;
        }
    }
}

TEST(HatchOffseterTest, CurvatureFactorStaysWithinTheLimit)
{
    CHatchOffseter region;
    std::vector<CPoint2D> circle;
    // Sixty-four points counter-clockwise on a circle of radius 2, about 0.2 apart, with the first
    // point not repeated at the end.
    for (int i = 0; i < 64; ++i) {
        const double a = 2 * std::numbers::pi * i / 64;
        circle.emplace_back(2 * std::cos(a), 2 * std::sin(a));
    }
    const std::vector<CPoint2D> line = {{0, 0}, {0.5, 0}, {1, 0}, {1.5, 0}, {2, 0}, {2.5, 0}};
    EXPECT_DOUBLE_EQ(region.CurvatureFactor(circle, 5, 0.4), 0.4) << "no limit, no correction";
    region.m_dCurvatureLimit = 0.6;
    EXPECT_DOUBLE_EQ(region.CurvatureFactor(line, 2, 0.4), 0.4) << "a straight run is not corrected";
    // Counter-clockwise the vertex lies right of the chord: a smaller offset, reversed a larger.
    const double dInside = region.CurvatureFactor(circle, 5, 0.4);
    // Running the same circle backwards puts the vertex on the other side of the chord. Index 5 is
    // now another point, but the circle bends alike everywhere.
    std::vector<CPoint2D> reversed(circle.rbegin(), circle.rend());
    const double dOutside = region.CurvatureFactor(reversed, 5, 0.4);
    EXPECT_LT(dInside, 0.4);
    // The limit of 0.6 bounds the change to 60 percent either way: from 0.4 * 0.4 = 0.16 up to 0.4
    // * 1.6 = 0.64.
    EXPECT_GE(dInside, 0.4 * 0.4);
    EXPECT_GT(dOutside, 0.4);
    EXPECT_LE(dOutside, 0.4 * 1.6);
}

TEST(HatchOffseterTest, RegionsOfDifferentLayersBuildOnThreadsAtOnce)
{
    // The squares differ in width, 10 to 13, so a result built from another thread's layer would
    // show in the areas.
    std::vector<std::unique_ptr<CLayer>> sources;
    for (int i = 0; i < 4; ++i) {
        auto pLayer = std::make_unique<CLayer>();
        pLayer->AddRawLoop(MakeRect(0, 0, 10 + i, 10));
        pLayer->AddRawLoop(MakeRect(3, 3, 6, 6, true));
        sources.push_back(std::move(pLayer));
    }
    // Each call makes its own region and reads its own source, so the threads share no object of
    // the test's.
    const auto build = [&](int i) {
        return OffsetLoops(*sources[static_cast<std::size_t>(i)], 0.02, 0.4, CHatchOffseter::SIDE_INWARD,
                           0.6);
    };
    std::vector<std::unique_ptr<CLayer>> serial;
    for (int i = 0; i < 4; ++i)
        serial.push_back(build(i));
    std::vector<std::unique_ptr<CLayer>> parallel(4);
    {
        // The jthreads join when this block ends, before the results are read. The index is
        // captured by value because the loop goes on changing it.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] { parallel[static_cast<std::size_t>(i)] = build(i); });
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const std::vector<tagLoopTreeNode*> a = RootLoops(*serial[i]);
        const std::vector<tagLoopTreeNode*> b = RootLoops(*parallel[i]);
        // The outer boundary and the hole. Their areas are compared exactly, since the same steps
        // on the same input must give the same numbers whatever the thread.
        ASSERT_EQ(a.size(), 2u);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t j = 0; j < a.size(); ++j)
            EXPECT_EQ(a[j]->GetArea(), b[j]->GetArea());
    }
}

} // namespace

// A loop with a point that is not a number is left out where the loops enter the region: the
// region, its loops and its lines are those of the other loops alone, on the scanned grid and on
// the coarse grid that offsets polygons.
TEST(HatchOffseterTest, LoopsWithPointsThatAreNotNumbersAreLeftOut)
{
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    // Makes a new loop on each call, so the two layers do not share one.
    const auto square = [] { return MakeRect(0, 0, 10, 10); };
    struct Case {
        const char* szName;
        std::vector<CPoint2D> points;
    };
    const Case cases[] = {
        {"x not a number", {{20, 0}, {dNaN, 0}, {30, 10}, {20, 0}}},
        {"y infinite", {{20, 0}, {30, 0}, {30, dInf}, {20, 0}}},
        {"the closing point not a number", {{dNaN, dNaN}, {30, 0}, {30, 10}, {dNaN, dNaN}}},
    };
    for (const Case& c : cases) {
        // The small step takes the scanned grid and the step of 1.0 the coarse one, so both ways
        // into the region are covered.
        for (double dStep : {0.05, 1.0}) {
            for (int nSide : {CHatchOffseter::SIDE_INWARD, CHatchOffseter::SIDE_OUTWARD}) {
                SCOPED_TRACE(testing::Message() << c.szName << ", step " << dStep << ", side " << nSide);
                CLayer clean;
                clean.AddRawLoop(square());
                CLayer hostile;
                hostile.AddRawLoop(square());
                hostile.AddRawLoop(MakeRegionLoop(c.points));

                CLayerProcessor processor;
                processor.AddLayer(&hostile);
                // The bad loop is dropped whole, its finite points included: the 4 points counted
                // are the square's corners.
                EXPECT_EQ(processor.GetDroppedLoopCount(), 1);
                EXPECT_EQ(processor.GetPointCount(), 4);

                const std::unique_ptr<CLayer> pClean = OffsetLoops(clean, dStep, 0.3, nSide);
                const std::unique_ptr<CLayer> pHostile = OffsetLoops(hostile, dStep, 0.3, nSide);
                ASSERT_EQ(RootLoops(*pHostile).size(), RootLoops(*pClean).size());
                for (std::size_t i = 0; i < RootLoops(*pClean).size(); ++i) {
                    const auto* pA = RootLoops(*pClean)[i]->pPointList;
                    const auto* pB = RootLoops(*pHostile)[i]->pPointList;
                    ASSERT_EQ(pA->GetCount(), pB->GetCount());
                    // Both lists are walked together, but only the first position ends the loop,
                    // so the counts must have been found equal before. The coordinates are
                    // compared exactly because a dropped loop must not shift anything.
                    for (KS__POSITION a = pA->GetHeadPosition(), b = pB->GetHeadPosition(); a;) {
                        const CPoint2D& pa = pA->GetNext(a);
                        const CPoint2D& pb = pB->GetNext(b);
                        EXPECT_EQ(pa.x, pb.x);
                        EXPECT_EQ(pa.y, pb.y);
                    }
                }

                // The intervals themselves are looked at on the scanned grid only; for the coarse
                // one the loops compared above have to do.
                if (dStep < 1.0) {
                    CHatchOffseter region;
                    region.Init(0, 0, dStep);
                    region.m_pSource = &hostile;
                    region.m_dOffset = 0.3;
                    region.m_nSide = nSide;
                    EXPECT_EQ(region.Offset(0, 0.01, CHatchOffseter::MODE_REGION), nullptr);
                    EXPECT_TRUE(AllFinite(region));
                }
            }
        }
    }
}
