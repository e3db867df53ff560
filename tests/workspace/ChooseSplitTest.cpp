/*
 * Checks how a cell of points is cut in two: which coordinate is chosen, where the cut falls and
 * how many points go low. Both table-driven tests build small point sets and pass them through one
 * helper, which calls ChooseSplit and verifies the rules common to any cut. The helper then hands
 * the chosen split back, and the tests compare it with the exact values of their table.
 */
#include "workspace/ADT_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using Point = std::array<float, 6>;

struct Split {
    std::int32_t nCutDim;
    float fCutVal;
    std::int32_t nLow;
};

// Runs ChooseSplit over points in the cell from boxLow to boxHigh and checks what holds for every
// cut: the indices stay a permutation, neither side is empty, and the low side lies at or below
// the cut value, the high side at or above it.
Split ChooseAndCheck(const std::vector<Point>& points, const Point& boxLow, const Point& boxHigh)
{
    const std::int32_t m = static_cast<std::int32_t>(points.size());
    // The points are laid end to end, six floats apiece, so point i starts at element 6 * i. The
    // checks below look points up through the reordered indices.
    std::vector<float> table;
    for (const Point& p : points)
        table.insert(table.end(), p.begin(), p.end());
    std::vector<std::int32_t> indices(points.size());
    std::iota(indices.begin(), indices.end(), 0);
    Split s{};
    ADT_tree::ChooseSplit(table.data(), indices.data(), m, boxLow.data(), boxHigh.data(), s.nCutDim,
                          s.fCutVal, s.nLow);

    std::vector<std::int32_t> sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int32_t> all(points.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all);
    EXPECT_GE(s.nLow, 1);
    // With the check above this asks for a point on both sides, so callers must pass at least two
    // points.
    EXPECT_LE(s.nLow, m - 1);
    for (std::int32_t i = 0; i < m; ++i) {
        const float c = points[static_cast<std::size_t>(indices[static_cast<std::size_t>(i)])]
                              [static_cast<std::size_t>(s.nCutDim)];
        // Both comparisons allow equality, because points lying exactly on the cut may go to
        // either side.
        if (i < s.nLow)
            EXPECT_LE(c, s.fCutVal) << "low " << i;
        else
            EXPECT_GE(c, s.fCutVal) << "high " << i;
    }
    return s;
}

// Points that differ only in x (coordinate 0), in a cell 10 wide in x and 1 in the others.
std::vector<Point> AlongX(const std::vector<float>& xs)
{
    // Coordinates 3 to 5 repeat 0 to 2, so x also appears as coordinate 3 with the same extent and
    // spread. The expected cut dimension 0 therefore also relies on the first of equals winning.
    std::vector<Point> points;
    for (float x : xs)
        points.push_back({x, 0.5f, 0.5f, x, 0.5f, 0.5f});
    return points;
}

const Point kCellLow = {0, 0, 0, 0, 0, 0};
const Point kCellHigh = {10, 1, 1, 10, 1, 1};

struct CutCase {
    const char* what;
    std::vector<float> xs;
    float fCutVal;
    std::int32_t nLow;
};

TEST(ChooseSplit, CutSlidesOntoThePointsOrStaysInTheMiddle)
{
    // The middle of the cell in x is 5. For 8, 6, 7 nothing lies below it, so the cut moves up to
    // 6 and that one point becomes the low side. For 5, 9, 5, 1, 5 one point is below and three
    // are on the cut; one of those joins the low side to reach 5 / 2 = 2.
    const CutCase cases[] = {
        {"all above the middle: slides to their minimum", {8, 6, 7}, 6, 1},
        {"all on one value above the middle", {6, 6, 6}, 6, 1},
        {"all below the middle: slides to their maximum", {3, 1, 2}, 3, 2},
        {"evenly around the middle", {9, 1, 6, 4}, 5, 2},
        {"most below the middle", {6, 1, 3, 2}, 5, 3},
        {"most above the middle", {8, 4, 7, 6}, 5, 1},
        {"all on the middle: halved", {5, 5, 5, 5}, 5, 2},
        {"some on the middle: shared out", {5, 9, 5, 1, 5}, 5, 2},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Point> points = AlongX(c.xs);
        const Split s = ChooseAndCheck(points, kCellLow, kCellHigh);
        EXPECT_EQ(s.nCutDim, 0);
        EXPECT_EQ(s.fCutVal, c.fCutVal);
        EXPECT_EQ(s.nLow, c.nLow);
    }
}

struct DimCase {
    const char* what;
    float fExtentY;
    float fSpreadX;
    float fSpreadY;
    std::int32_t nCutDim;
};

TEST(ChooseSplit, CutDimensionIsTheWidestSpreadOfTheNearlyLargest)
{
    // The x extent is 10: 9.995 still competes with it on spread, 9.98 does not. In the last row y
    // is 10.5 wide, which rules x out although its points spread 4 against 1. Coordinates 3 and 4
    // have the same extents but no spread.
    const DimCase cases[] = {
        {"y nearly as wide and spread more", 9.995f, 2, 3, 1},
        {"y nearly as wide, equal spread: the first wins", 9.995f, 2, 2, 0},
        {"y too narrow to count", 9.98f, 2, 3, 0},
        {"y wider", 10.5f, 4, 1, 1},
    };
    for (const DimCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Point> points = {{1, 1, 0.5f, 1, 1, 0.5f},
                                           {1 + c.fSpreadX, 1 + c.fSpreadY, 0.5f, 1, 1, 0.5f}};
        const Point high = {10, c.fExtentY, 1, 10, c.fExtentY, 1};
        EXPECT_EQ(ChooseAndCheck(points, kCellLow, high).nCutDim, c.nCutDim);
    }
}

} // namespace
