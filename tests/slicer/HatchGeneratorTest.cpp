/*
 * Feeds loops to CPartSlice::GenerateHatch through the Hatch helper and checks the chains of line
 * segments that come back: where the scanlines lie, how far they reach, how they are joined and
 * which way they run. A chain may hold zero-length segments as connectors, so helpers tell these
 * from real lines where it matters. The last test calls LinkNextSegment directly, the choice of
 * the piece that continues a chain. Most regions start at 0.3, off the 0.5 grid, so that no
 * scanline falls on an edge.
 */
#include "RegionFixtures.h"

#include "slicer/CPartSlice.h"
#include "slicer/LinkNextSegment.h"

#include "geometry/CLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

namespace {

using Segments = std::vector<CEdge2D>;

struct HatchCall {
    double dAngle = 0.0;
    double dOffset = 0.05;
    double dSpacing = 0.5;
    int nEvery = 1;
    double dLink = 1.0;
    int nID = 100;
    int nContours = 0;
    int bReverse = 0;
};

// The layer's hatches as segment lists, in order.
std::vector<Segments> Hatch(const std::vector<tagLoopTreeNode*>& loops, const HatchCall& c)
{
    // A fresh layer for each call, so no loops or hatches carry over from an earlier one.
    CLayer layer;
    layer.m_dZ = 1.0;
    for (tagLoopTreeNode* pLoop : loops)
        layer.AddRawLoop(pLoop);
    CPartSlice slicer;
    slicer.GenerateHatch(&layer, c.dAngle, c.dOffset, c.dSpacing, c.nEvery, c.dLink, c.nID, c.nContours,
                         c.bReverse);
    // The loops are gone from the layer afterwards, even when the parameters were refused and no
    // hatch was made. A second call therefore needs new loops, which is why the tests build them
    // anew each time.
    EXPECT_EQ(layer.m_RootLoopList.GetCount(), 0);
    std::vector<Segments> hatches;
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos;) {
        const CHatch* pHatch = layer.m_HatchList.GetNext(pos);
        EXPECT_EQ(pHatch->m_nID, c.nID);
        // Segments are copied out by value, since the layer and its hatches end with this
        // function.
        Segments segments;
        for (KS__POSITION s = pHatch->GetHeadPosition(); s;)
            segments.push_back(pHatch->GetNext(s));
        hatches.push_back(segments);
    }
    return hatches;
}

bool IsPoint(const CEdge2D& e)
{
    // Tells a connector from a line by its length, not by its place in the chain.
    return std::hypot(e.pt2.x - e.pt1.x, e.pt2.y - e.pt1.y) < 1e-9;
}

// The y of every line segment (connector points left out) of the given hatches.
std::set<double> LineRows(const std::vector<Segments>& hatches, std::size_t nCount)
{
    std::set<double> rows;
    for (std::size_t h = 0; h < nCount; ++h) {
        for (const CEdge2D& e : hatches[h]) {
            // Rounding to 1e-6 merges pieces of one scanline that differ by rounding error, so 1.0
            // and 1.0000000001 count as one row. Reading pt1.y alone is enough only for lines
            // parallel to x, that is at angle 0.
            if (!IsPoint(e))
                rows.insert(std::round(e.pt1.y * 1e6) / 1e6);
        }
    }
    return rows;
}

double Frac(double v)
{
    // Distance to the nearest whole number, not the digits after the point: 2.9999999 gives
    // 0.0000001, so a value just below a multiple passes like one just above.
    return std::fabs(v - std::round(v));
}

TEST(HatchGenerator, KeepsEveryNthAbsoluteLine)
{
    struct Case {
        int nEvery;
        int nPitch;
    };
    // A count of zero or less acts as 1, so every line is kept.
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 1}, {-4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nEvery);
        const double s = 0.5;
        HatchCall call;
        call.nEvery = c.nEvery;
        call.dLink = 2 * s;
        // Two positions of the same rectangle show that lines are counted from the coordinate
        // origin, not from the region's edge. With every third line the pitch is 1.5, and the rows
        // are 1.5, 3, 4.5 and so on for both shifts.
        for (double dShift : {0.3, 1.37}) {
            const auto hatches = Hatch({MakeRect(0.3, dShift, 10.3, 10.0 + dShift)}, call);
            const std::set<double> rows = LineRows(hatches, hatches.size());
            ASSERT_GT(rows.size(), 3u);
            const double dPitch = c.nPitch * s;
            // Not-a-number marks the first row, which has no neighbour to measure from.
            double dPrev = std::numeric_limits<double>::quiet_NaN();
            for (double y : rows) {
                EXPECT_LT(Frac(y / dPitch), 1e-6) << y;
                if (!std::isnan(dPrev)) {
                    EXPECT_NEAR(y - dPrev, dPitch, 1e-6);
                }
                dPrev = y;
            }
        }
    }
}

TEST(HatchGenerator, NarrowRegionIsOneZigzag)
{
    HatchCall call;
    call.dLink = 2.0;
    const auto hatches = Hatch({MakeRect(0.3, 0.3, 1.3, 10.3)}, call);
    ASSERT_EQ(hatches.size(), 1u);
    const Segments& chain = hatches[0];
    // Rows 0.5, 1.0 and so on up to 10.0 make 20 lines. As the count is met by lines alone, the
    // turns add no segments of their own.
    EXPECT_EQ(chain.size(), 20u);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        EXPECT_NEAR(chain[i + 1].pt1.y - chain[i].pt1.y, 0.5, 1e-9);
        // Each line starts at the side where the previous one ended.
        EXPECT_NEAR(chain[i + 1].pt1.x, chain[i].pt2.x, 0.2);
        // A negative product means that neighbours run in opposite directions. A zero-length
        // connector would give 0 and fail here.
        EXPECT_LT((chain[i].pt2.x - chain[i].pt1.x) * (chain[i + 1].pt2.x - chain[i + 1].pt1.x), 0.0);
    }
}

TEST(HatchGenerator, DistantIslandsNeverShareAChain)
{
    for (int bReverse : {0, 1}) {
        HatchCall call;
        call.bReverse = bReverse;
        call.dLink = 1.0;
        // The islands share the same scanlines but lie 10 apart, ten times the link length, so
        // pieces on one row must still go to different chains.
        const auto hatches = Hatch({MakeRect(0.3, 0.3, 5.3, 5.3), MakeRect(15.3, 0.3, 20.3, 5.3)}, call);
        ASSERT_EQ(hatches.size(), 2u);
        for (const Segments& chain : hatches) {
            // The first segment decides the side; x = 10 lies midway in the gap.
            const bool bLeft = chain.front().pt1.x < 10.0;
            for (const CEdge2D& e : chain) {
                EXPECT_EQ(e.pt1.x < 10.0, bLeft);
                EXPECT_EQ(e.pt2.x < 10.0, bLeft);
            }
        }
    }
}

TEST(HatchGenerator, ReverseEntersEachChainFromItsOtherEnd)
{
    HatchCall call;
    call.dLink = 1.0;
    const auto plain = Hatch({MakeRect(0.3, 0.3, 5.3, 5.3), MakeRect(15.3, 0.3, 20.3, 5.3)}, call);
    call.bReverse = 1;
    const auto reversed = Hatch({MakeRect(0.3, 0.3, 5.3, 5.3), MakeRect(15.3, 0.3, 20.3, 5.3)}, call);
    ASSERT_EQ(plain.size(), reversed.size());
    for (std::size_t h = 0; h < plain.size(); ++h) {
        EXPECT_LT(plain[h].front().pt1.x, plain[h].front().pt2.x);
        // The first line is the same one walked the other way: its former end is now the entry.
        // The chains keep their order and length, so they can be compared index by index.
        EXPECT_DOUBLE_EQ(reversed[h].front().pt1.x, plain[h].front().pt2.x);
        EXPECT_DOUBLE_EQ(reversed[h].front().pt2.x, plain[h].front().pt1.x);
        EXPECT_EQ(reversed[h].size(), plain[h].size());
    }
}

TEST(HatchGenerator, NegativeOffsetReachesBeyondTheLoops)
{
    HatchCall call;
    call.dOffset = -0.05;
    const auto hatches = Hatch({MakeRect(0.3, 0.3, 10.3, 10.3)}, call);
    int nChecked = 0;
    for (const Segments& chain : hatches) {
        for (const CEdge2D& e : chain) {
            // Rows near the lower and upper edge are left out, so the corners of the grown outline
            // do not affect the result.
            if (e.pt1.y < 1.0 || e.pt1.y > 9.5)
                continue;
            // The outline moves out by 0.05 on each side: 0.3 - 0.05 = 0.25 and 10.3 + 0.05 =
            // 10.35. Taking the smaller and larger x makes the check independent of the line's
            // direction.
            EXPECT_NEAR(std::min(e.pt1.x, e.pt2.x), 0.25, 1e-3);
            EXPECT_NEAR(std::max(e.pt1.x, e.pt2.x), 10.35, 1e-3);
            ++nChecked;
        }
    }
    // Guards against a loop that skipped everything; rows 1.0 to 9.5 offer about 18 lines.
    EXPECT_GT(nChecked, 10);
}

TEST(HatchGenerator, RaftBaseLinesAndContour)
{
    const double s = 0.5;
    HatchCall call;
    call.dAngle = 0.0;
    call.dOffset = -s;
    call.dSpacing = s;
    // Every eighth line at spacing 0.5 puts the rows 4 apart, so the link of 5 is long enough to
    // step from one row to the next.
    call.nEvery = 8;
    call.dLink = 5.0;
    call.nID = 2099;
    call.nContours = 8;
    const auto hatches = Hatch({MakeRect(0.3, 0.3, 10.3, 10.3)}, call);
    ASSERT_GE(hatches.size(), 2u);

    // The contour comes last: the area grown by 10 s.
    const Segments& contour = hatches.back();
    // Start values beyond any coordinate here, so the first point replaces all four.
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const CEdge2D& e : contour) {
        for (const CPoint2D& p : {e.pt1, e.pt2}) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    // Ten spacings are 5, so the contour spans -4.7 to 15.3, outside the line ends checked further
    // down.
    EXPECT_NEAR(x0, 0.3 - 10 * s, 0.15);
    EXPECT_NEAR(x1, 10.3 + 10 * s, 0.15);
    EXPECT_NEAR(y0, 0.3 - 10 * s, 0.15);
    EXPECT_NEAR(y1, 10.3 + 10 * s, 0.15);

    // The contour is left out, as its own points would add rows off the pitch. Between -3.7 and
    // 14.3 the multiples of 4 are 0, 4, 8 and 12.
    const std::set<double> rows = LineRows(hatches, hatches.size() - 1);
    ASSERT_GE(rows.size(), 3u);
    double dPrev = -1e9;
    for (double y : rows) {
        EXPECT_LT(Frac(y / (8 * s)), 1e-6) << y;
        // No row has come before while dPrev still holds its start value.
        if (dPrev > -1e8) {
            EXPECT_NEAR(y - dPrev, 8 * s, 1e-6);
        }
        dPrev = y;
    }
    for (std::size_t h = 0; h + 1 < hatches.size(); ++h) {
        for (const CEdge2D& e : hatches[h]) {
            if (IsPoint(e) || e.pt1.y < 1.0 || e.pt1.y > 9.5)
                continue;
            // Lines reach eight spacings, or 4, beyond the area: -3.7 to 14.3. Of the rows, 4 and
            // 8 pass the filter above; connectors are skipped because they have no such extent.
            EXPECT_NEAR(std::min(e.pt1.x, e.pt2.x), 0.3 - 8 * s, 1e-3);
            EXPECT_NEAR(std::max(e.pt1.x, e.pt2.x), 10.3 + 8 * s, 1e-3);
        }
        // A chain never ends on a connector.
        EXPECT_FALSE(IsPoint(hatches[h].back()));
    }
}

TEST(HatchGenerator, LinesRunAtMinusTheAngle)
{
    for (double dAngle : {45.0, 105.0, 0.0}) {
        SCOPED_TRACE(dAngle);
        HatchCall call;
        call.dAngle = dAngle;
        call.nContours = 0;
        const auto hatches = Hatch({MakeRect(0.3, 0.3, 10.3, 10.3)}, call);
        ASSERT_FALSE(hatches.empty());
        const double dExpected = -dAngle * std::numbers::pi / 180.0;
        for (const Segments& chain : hatches) {
            for (const CEdge2D& e : chain) {
                const double a = std::atan2(e.pt2.y - e.pt1.y, e.pt2.x - e.pt1.x);
                // The sine is 0 for equal and for opposite directions, so both runs of a zigzag
                // pass. A zero-length segment would have angle 0 and fail at 45 and 105 degrees.
                EXPECT_LT(std::fabs(std::sin(a - dExpected)), 1e-9);
            }
        }
    }
}

TEST(HatchGenerator, UnusableParametersLayNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double dSpacing;
        double dAngle;
        double dOffset;
        double dLink;
    };
    // Each case spoils one parameter and leaves the others usable, so each has to be refused on
    // its own. The spacing of 0.0005 is positive and finite but would mean some 20000 lines over
    // this square.
    const Case cases[] = {{0.0, 0, 0.1, 1}, {-0.5, 0, 0.1, 1},  {nan, 0, 0.1, 1}, {0.0005, 0, 0.1, 1},
                          {inf, 0, 0.1, 1}, {0.5, nan, 0.1, 1}, {0.5, 0, inf, 1}, {0.5, 0, 0.1, nan}};
    for (const Case& c : cases) {
        HatchCall call;
        call.dSpacing = c.dSpacing;
        call.dAngle = c.dAngle;
        call.dOffset = c.dOffset;
        call.dLink = c.dLink;
        EXPECT_TRUE(Hatch({MakeRect(0.3, 0.3, 10.3, 10.3)}, call).empty());
    }
    CPartSlice slicer;
    // A null layer must simply return; reaching the end of the test is the check.
    slicer.GenerateHatch(nullptr, 0, 0.1, 0.5, 1, 1, 100, 0, 0);
}

// A loop with a point that is not a number lays no line: the hatches, with and without a
// contour path, are those of the other loops alone, and every point is finite.
TEST(HatchGenerator, ALoopWithAPointThatIsNotANumberLaysNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int nContours : {0, 2}) {
        for (double dAngle : {0.0, 45.0}) {
            SCOPED_TRACE(testing::Message() << nContours << " contours, angle " << dAngle);
            HatchCall call;
            call.dAngle = dAngle;
            call.nContours = nContours;
            const std::vector<Segments> clean = Hatch({MakeRect(0.3, 0.3, 10.3, 10.3)}, call);
            // One bad loop lies apart from the rectangle and the other inside it, where it could
            // disturb the rectangle's own lines if it took part.
            const std::vector<Segments> hostile =
                Hatch({MakeRect(0.3, 0.3, 10.3, 10.3), MakeRegionLoop({{20, 0}, {nan, 5}, {30, 10}, {20, 0}}),
                       MakeRegionLoop({{3, 3}, {4, 3}, {4, nan}, {3, 3}})},
                      call);
            ASSERT_FALSE(clean.empty());
            // Sizes are asserted before indexing, so a shorter result stops the test instead of
            // being read past its end.
            ASSERT_EQ(hostile.size(), clean.size());
            for (std::size_t h = 0; h < clean.size(); ++h) {
                ASSERT_EQ(hostile[h].size(), clean[h].size());
                for (std::size_t i = 0; i < clean[h].size(); ++i) {
                    const CEdge2D& e = hostile[h][i];
                    EXPECT_TRUE(std::isfinite(e.pt1.x) && std::isfinite(e.pt1.y) && std::isfinite(e.pt2.x) &&
                                std::isfinite(e.pt2.y));
                    // Compared exactly, without tolerance: the bad loops must not even change the
                    // rounding of the others.
                    EXPECT_EQ(e.pt1.x, clean[h][i].pt1.x);
                    EXPECT_EQ(e.pt2.y, clean[h][i].pt2.y);
                }
            }
        }
    }
}

CEdge2D Piece(double x0, double x1, double y)
{
    return CEdge2D(CPoint2D(x0, y), CPoint2D(x1, y));
}

TEST(HatchGenerator, LinkNextSegmentChoosesTheNearestEnd)
{
    // Added to a piece's y, this marks the piece; it still counts as lying on scanline 0.5.
    const double m = kHatchMark;
    struct Case {
        const char* what;
        std::vector<CEdge2D> pieces;
        int nResult;
        double dEntryX;
        double dExitX;
        int nLeft;
    };
    // The chain stands at x = 5 on y = 0, having come over [2, 5]; spacing 0.5, link 1.
    const Case cases[] = {
        {"nearer end entered first", {Piece(3, 5.5, 0.5)}, 1, 5.5, 3, 0},
        {"scanline too far", {Piece(3, 5.5, 0.8)}, 0, 0, 0, 1},
        {"outside the range plus link", {Piece(6.2, 7, 0.5), Piece(-3, 0.9, 0.5)}, 0, 0, 0, 2},
        {"just inside the link", {Piece(5.9, 7, 0.5)}, 1, 5.9, 7, 0},
        {"ends beyond ten spacings", {Piece(-20, 20.5, 0.5)}, 0, 0, 0, 1},
        {"tie goes to the first", {Piece(4, 4.5, 0.5), Piece(5.5, 6, 0.5)}, 1, 4.5, 4, 1},
        {"marked costs the link more", {Piece(4.5, 4.8, 0.5 + m), Piece(5.6, 6, 0.5)}, 1, 5.6, 6, 1},
        {"marked wins when near enough", {Piece(0.5, 1.2, 0.5), Piece(4.5, 4.9, 0.5 + m)}, 1, 4.9, 4.5, 1},
        {"nothing to take", {}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KS_CList<CEdge2D, CEdge2D&> pieces;
        // Copied because AddTail takes a non-const reference, which the const case data cannot
        // give.
        for (CEdge2D e : c.pieces)
            pieces.AddTail(e);
        CEdge2D out;
        EXPECT_EQ(LinkNextSegment(Piece(2, 5, 0), pieces, out, 1.0, 0.5), c.nResult);
        // A piece that is taken leaves the list, so it cannot be used twice; without a match the
        // list keeps its length.
        EXPECT_EQ(pieces.GetCount(), c.nLeft);
        // The entry and exit of a case without a match are mere placeholders.
        if (c.nResult == 1) {
            EXPECT_DOUBLE_EQ(out.pt1.x, c.dEntryX);
            EXPECT_DOUBLE_EQ(out.pt2.x, c.dExitX);
        }
    }
}

} // namespace
