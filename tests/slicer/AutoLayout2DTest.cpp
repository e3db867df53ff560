/*
 * Checks the 2D packing of part footprints on a plate, where a placement holds the footprint's
 * centre in x and y and, in z, 1 for a part turned by a quarter and 0 for one left as it was. The
 * Layout helper runs a plain search and returns the placements, while the last test also passes
 * the counters and the cancel flag and runs the search on a second thread. The C random generator
 * is seeded before each search over parts, so a failing layout can be repeated from its seed.
 */
#include "LayoutChecks.h"

#include "slicer/AutoLayout2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Runs AutoLayout2D and returns the placements.
std::vector<CPoint3D> Layout(const std::vector<CPoint3D>& parts, double dPlateX, double dPlateY)
{
    // A result's z is 0 or 1, so entries still at -1 were never written.
    std::vector<CPoint3D> placements(parts.size(), CPoint3D(-1, -1, -1));
    // The struct holds plain pointers into both vectors, which must outlive the call. The cancel
    // flag and counters are left at their defaults.
    LayoutParam param{
        static_cast<int>(parts.size()), parts.data(), placements.data(), 0, dPlateX, dPlateY, 100};
    EXPECT_EQ(AutoLayout2D(&param), 1);
    return placements;
}

TEST(AutoLayout2D, OnePartLiesAtTheOrigin)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 42u, 1000u}) {
        std::srand(seed);
        const CPoint3D placement = Layout({{10, 20, 5}}, 100, 100)[0];
        // The centre is half the footprint: 10 by 20 gives (5, 10), and turned to 20 by 10 it
        // gives (10, 5). Either way the part touches both axes.
        EXPECT_TRUE(placement == CPoint3D(5, 10, 0) || placement == CPoint3D(10, 5, 1))
            << "seed " << seed << ": " << placement.x << ", " << placement.y << ", " << placement.z;
    }
}

TEST(AutoLayout2D, PartWiderThanThePlateComesBackTurned)
{
    for (unsigned seed : {1u, 9u, 77u}) {
        std::srand(seed);
        // At 150 wide the part cannot lie across a plate of 100. Turned, it covers 40 by 150, so
        // its centre is (20, 75).
        EXPECT_EQ(Layout({{150, 40, 5}}, 100, 300)[0], CPoint3D(20, 75, 1)) << "seed " << seed;
        EXPECT_EQ(Layout({{150, 40, 5}, {20, 10, 5}}, 100, 300)[0].z, 1.0) << "seed " << seed;
    }
}

TEST(AutoLayout2D, PlacementsAreWholeAndDoNotOverlap)
{
    for (unsigned seed = 1; seed <= 16; ++seed) {
        std::srand(seed);
        // Seeds 1 to 16 cover each count from 1 to 12; seed 12 gives the single part.
        const int n = 1 + static_cast<int>(seed % 12);
        const std::vector<CPoint3D> parts = layoutchecks::RandomParts(n, 50);
        const double dPlateX = 20 + std::rand() % 120;
        const std::vector<CPoint3D> placements = Layout(parts, dPlateX, 150);

        double dMinWidth = 0;
        // Finds the width that even the best turning of each part needs. If a plate is narrower,
        // the strip is widened: a shorter side of 32.5 on a plate of 20 gives trunc(33.5) = 33.
        for (const CPoint3D& part : parts)
            dMinWidth = std::max(dMinWidth, std::min(part.x, part.y));
        const double dStripWidth = std::max(dPlateX, std::trunc(dMinWidth + 1));
        std::vector<layoutchecks::Box> boxes;
        for (int i = 0; i < n; ++i) {
            const CPoint3D& placement = placements[static_cast<std::size_t>(i)];
            const CPoint3D& size = parts[static_cast<std::size_t>(i)];
            EXPECT_EQ(placement.x, std::trunc(placement.x));
            EXPECT_EQ(placement.y, std::trunc(placement.y));
            ASSERT_TRUE(placement.z == 0 || placement.z == 1);
            // A turned part swaps its sides, so the overlap check must use the swapped footprint.
            const CPoint3D footprint =
                placement.z == 1 ? CPoint3D(size.y, size.x, 0) : CPoint3D(size.x, size.y, 0);
            const layoutchecks::Box box =
                layoutchecks::BoxAt(CPoint3D(placement.x, placement.y, 0), footprint);
            EXPECT_GE(box.lo[0], 0.0);
            EXPECT_GE(box.lo[1], 0.0);
            // The strip limits the width only; the length used in y has no upper check here.
            EXPECT_LE(box.hi[0], dStripWidth);
            boxes.push_back(box);
        }
        EXPECT_TRUE(layoutchecks::NoOverlaps(boxes, 2));
        // Stops at the first bad seed and names it, since the checks above do not print it.
        if (HasFailure())
            FAIL() << "seed " << seed;
    }
}

TEST(AutoLayout2D, WithoutPartsNothingIsTouched)
{
    // Guard entries around the arrays: none may change.
    const CPoint3D guard(123.25, -7.5, 99);
    // The arrays passed in begin at the middle entry, so a write just before, at or just after it
    // would show.
    std::vector<CPoint3D> sizes(3, guard);
    std::vector<CPoint3D> placements(3, guard);
    for (int nCount : {0, -4}) {
        LayoutParam param{nCount, sizes.data() + 1, placements.data() + 1, 0, 100, 100, 100};
        EXPECT_EQ(AutoLayout2D(&param), 1);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(sizes[i], guard);
            EXPECT_EQ(placements[i], guard);
        }
    }
    LayoutParam empty{0, nullptr, nullptr, 0, 100, 100, 100};
    EXPECT_EQ(AutoLayout2D(&empty), 1);
    EXPECT_EQ(AutoLayout2D(nullptr), 1);
}

} // namespace

// A monitor sees the generations counted up to their total, and a cancel given part way stops
// the search before the next generation, leaving the placements as they were.
TEST(AutoLayout2D, ReportsItsGenerationsAndStopsWhenCancelled)
{
    std::srand(3);
    const std::vector<CPoint3D> parts = layoutchecks::RandomParts(30, 40);
    std::vector<CPoint3D> placements(parts.size(), CPoint3D(-1, -1, -1));
    std::atomic<std::int32_t> bCancel{0};
    std::atomic<std::int32_t> nTotal{0};
    std::atomic<std::int32_t> nDone{0};
    LayoutParam param{static_cast<int>(parts.size()),
                      parts.data(),
                      placements.data(),
                      0,
                      150,
                      150,
                      100,
                      &bCancel,
                      &nTotal,
                      &nDone};
    ASSERT_EQ(AutoLayout2D(&param), 1);
    EXPECT_EQ(nTotal.load(), 200);
    EXPECT_EQ(nDone.load(), 200);
    EXPECT_NE(placements[0], CPoint3D(-1, -1, -1));

    // Both resets matter: the counter still stands at 200, which would end the wait below at once,
    // and the placements hold the first run's result.
    std::fill(placements.begin(), placements.end(), CPoint3D(-1, -1, -1));
    nDone = 0;
    int nResult = 0;
    std::thread search([&] { nResult = AutoLayout2D(&param); });
    // Waits until the search is under way, so the cancel meets it between generations and not
    // before its start.
    while (nDone.load() < 5)
        std::this_thread::yield();
    bCancel = 1;
    search.join();
    EXPECT_EQ(nResult, -1);
    EXPECT_GE(nDone.load(), 5);
    // Staying below 200 shows that the search ended early and did not merely report a cancel after
    // finishing.
    EXPECT_LT(nDone.load(), 200);
    for (const CPoint3D& placement : placements)
        EXPECT_EQ(placement, CPoint3D(-1, -1, -1));
}
