/*
 * Checks that CNearestPointIndex gives the same answer as a plain scan over all live points while
 * items are removed one by one. Points are added under an item and a point number, Build follows
 * the last Add, and then Nearest and RemoveItem alternate. The scan also fixes how ties end: the
 * lowest item wins, then the lowest point within it.
 */
#include "slicer/CNearestPointIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Items = std::vector<std::vector<CPoint2D>>;

// The scan the index stands in for: items in order, points in order, strictly closer wins.
bool ScanNearest(const Items& items, const std::vector<bool>& dead, const CPoint2D& q, int& nItem,
                 int& nPoint)
{
    bool bFound = false;
    double dBest = 0.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (dead[i])
            continue;
        for (std::size_t j = 0; j < items[i].size(); ++j) {
            const CPoint2D& p = items[i][j];
            // Without this a NaN point met first would stay the best, since no distance compares
            // less than NaN.
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            const double dx = p.x - q.x;
            const double dy = p.y - q.y;
            const double d = dx * dx + dy * dy;
            // The strict comparison keeps the first of equal distances: from (0, 0), a point (1,
            // 0) of item 0 beats (0, 1) of item 2.
            if (!bFound || d < dBest) {
                bFound = true;
                dBest = d;
                nItem = static_cast<int>(i);
                nPoint = static_cast<int>(j);
            }
        }
    }
    return bFound;
}

// Random items on a coarse lattice (many exact ties and repeated points) or a fine spread, some
// with points that are not numbers.
Items RandomItems(std::mt19937& rng, int nItems, int nMaxPoints, bool bLattice)
{
    std::uniform_int_distribution<int> count(1, nMaxPoints);
    // Gives 21 x 21 places, x in steps of 1 and y in steps of 0.5, few enough for points to repeat
    // and for distances to tie exactly.
    std::uniform_int_distribution<int> lattice(-10, 10);
    std::uniform_real_distribution<double> spread(-200.0, 200.0);
    std::uniform_int_distribution<int> rare(0, 199);
    Items items(nItems);
    for (auto& item : items)
        for (int n = count(rng); n > 0; --n) {
            if (rare(rng) == 0)
                item.emplace_back(std::numeric_limits<double>::quiet_NaN(), 0.0);
            else if (bLattice)
                item.emplace_back(lattice(rng), lattice(rng) * 0.5);
            else
                item.emplace_back(spread(rng), spread(rng));
        }
    return items;
}

struct IndexCase {
    int nItems;
    int nMaxPoints;
    bool bLattice;
};

class NearestPointIndexTest : public ::testing::TestWithParam<IndexCase> {};

// A greedy walk as the layer plan does it: from the last choice (or a random far point) to the
// nearest live item, which is then removed; every answer equals the scan's.
TEST_P(NearestPointIndexTest, GreedyWalkMatchesScan)
{
    const IndexCase& c = GetParam();
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        const Items items = RandomItems(rng, c.nItems, c.nMaxPoints, c.bLattice);
        CNearestPointIndex index;
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t j = 0; j < items[i].size(); ++j)
                index.Add(static_cast<int>(i), static_cast<int>(j), items[i][j]);
        index.Build();

        std::vector<bool> dead(items.size(), false);
        std::uniform_real_distribution<double> far(-1000.0, 1000.0);
        CPoint2D q(far(rng), far(rng));
        for (std::size_t step = 0; step < items.size(); ++step) {
            int nItem = -1, nPoint = -1;
            CNearestPointIndex::Hit hit;
            const bool bScan = ScanNearest(items, dead, q, nItem, nPoint);
            ASSERT_EQ(index.Nearest(q, hit), bScan) << "seed " << seed << " step " << step;
            // An item whose points are all NaN is never found, so the walk can end before every
            // item is removed.
            if (!bScan)
                break;
            ASSERT_EQ(hit.nItem, nItem) << "seed " << seed << " step " << step;
            ASSERT_EQ(hit.nPoint, nPoint) << "seed " << seed << " step " << step;
            dead[nItem] = true;
            index.RemoveItem(nItem);
            // Every seventh step, starting with step 3, jumps to a random point that may lie far
            // outside the items; the others go on from the last point of the item just removed.
            q = step % 7 == 3 ? CPoint2D(far(rng), far(rng)) : items[nItem].back();
            // The point that was hit is finite, but the last one of the same item may not be, and
            // a NaN query gets no answer.
            if (!std::isfinite(q.x))
                q = CPoint2D(0.0, 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, NearestPointIndexTest,
                         ::testing::Values(IndexCase{300, 2, true}, IndexCase{300, 2, false},
                                           IndexCase{40, 60, true}, IndexCase{40, 60, false},
                                           IndexCase{1, 1, true}));

TEST(NearestPointIndex, NothingLiveOrNoNumbersGivesNoAnswer)
{
    CNearestPointIndex index;
    // The only point of item 0 is infinite and can never be the answer. Item 1 wins with 3 * 3 + 4
    // * 4 = 25, and once it is removed nothing is left, though item 0 was not removed.
    index.Add(0, 0, CPoint2D(std::numeric_limits<double>::infinity(), 1.0));
    index.Add(1, 0, CPoint2D(3.0, 4.0));
    index.Build();
    CNearestPointIndex::Hit hit;
    ASSERT_TRUE(index.Nearest(CPoint2D(0.0, 0.0), hit));
    EXPECT_EQ(hit.nItem, 1);
    EXPECT_DOUBLE_EQ(hit.dDist2, 25.0);
    EXPECT_FALSE(index.Nearest(CPoint2D(std::nan(""), 0.0), hit));
    index.RemoveItem(1);
    EXPECT_FALSE(index.Nearest(CPoint2D(0.0, 0.0), hit));
}

} // namespace
