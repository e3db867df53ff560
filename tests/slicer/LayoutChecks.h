#pragma once

// Checks shared by the placement search tests: what every candidate and every decoded layout
// must satisfy, whatever the random numbers.

#include "slicer/src/CLayoutChromosome.h"

#include "geometry/CPoint3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace layoutchecks {

// Part sizes drawn from rand(): x and y from 2 to maxSide in steps of 2 (so centres of packed
// parts are whole millimetres), z from 1 to 40.
inline std::vector<CPoint3D> RandomParts(int nCount, int nMaxSide)
{
    std::vector<CPoint3D> parts;
    for (int i = 0; i < nCount; ++i)
        parts.emplace_back(2 * (1 + std::rand() % (nMaxSide / 2)), 2 * (1 + std::rand() % (nMaxSide / 2)),
                           1 + std::rand() % 40);
    return parts;
}

// The even genes are a permutation of 1..n and every flag lies in [0, nFlagChoices).
inline ::testing::AssertionResult IsPermutationWithFlags(const CLayoutChromosome& chromosome,
                                                         int nFlagChoices)
{
    const int n = chromosome.GetGeneCount();
    if (chromosome.Genes().GetSize() != 2 * n)
        return ::testing::AssertionFailure() << "gene array holds " << chromosome.Genes().GetSize();
    std::vector<int> seen(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        const int nPart = chromosome.GetPart(i);
        if (nPart < 1 || nPart > n || seen[static_cast<std::size_t>(nPart)]++ != 0)
            return ::testing::AssertionFailure() << "part " << nPart << " at place " << i;
        const int nFlag = chromosome.GetFlag(i);
        if (nFlag < 0 || nFlag >= nFlagChoices)
            return ::testing::AssertionFailure() << "flag " << nFlag << " of part " << i + 1;
    }
    return ::testing::AssertionSuccess();
}

// An axis-aligned box from its centre and size.
struct Box {
    double lo[3];
    double hi[3];
};

inline Box BoxAt(const CPoint3D& centre, const CPoint3D& size)
{
    return {{centre.x - size.x / 2, centre.y - size.y / 2, centre.z - size.z / 2},
            {centre.x + size.x / 2, centre.y + size.y / 2, centre.z + size.z / 2}};
}

// True when the boxes share volume (nAxes 3) or area in x and y (nAxes 2); touching is no
// overlap.
inline bool Overlap(const Box& a, const Box& b, int nAxes)
{
    for (int i = 0; i < nAxes; ++i)
        if (!(a.lo[i] < b.hi[i] && b.lo[i] < a.hi[i]))
            return false;
    return true;
}

inline ::testing::AssertionResult NoOverlaps(const std::vector<Box>& boxes, int nAxes)
{
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            if (Overlap(boxes[i], boxes[j], nAxes))
                return ::testing::AssertionFailure() << "parts " << i + 1 << " and " << j + 1 << " overlap";
    return ::testing::AssertionSuccess();
}

// Extent of the boxes along an axis, truncated as the fitness takes it.
inline int Extent(const std::vector<Box>& boxes, int nAxis)
{
    double lo = boxes.front().lo[nAxis];
    double hi = boxes.front().hi[nAxis];
    for (const Box& box : boxes) {
        lo = std::min(lo, box.lo[nAxis]);
        hi = std::max(hi, box.hi[nAxis]);
    }
    return static_cast<int>(hi - lo);
}

inline double Penalised(int nExtent, int nLimit)
{
    return nExtent > nLimit ? (nExtent - nLimit) * 100.0 + nLimit : nExtent;
}

// A candidate of the strip search after its evaluation: its parts lie in its strip without
// overlaps, and its fitness is the larger of the x extent and the penalised y extent.
inline void ExpectSoundStripLayout(const CLayoutChromosome& chromosome, const std::vector<CPoint3D>& parts,
                                   int nStripLength)
{
    ASSERT_TRUE(IsPermutationWithFlags(chromosome, 2));
    std::vector<Box> boxes;
    for (int nPart = 0; nPart < chromosome.GetGeneCount(); ++nPart) {
        const CPoint3D& size = parts[static_cast<std::size_t>(nPart)];
        const CPoint3D footprint = chromosome.GetFlag(nPart) != 0 ? CPoint3D(size.y, size.x, size.z) : size;
        const Box box = BoxAt(chromosome.GetPosition(nPart), footprint);
        EXPECT_GE(box.lo[0], 0.0) << "part " << nPart + 1;
        EXPECT_GE(box.lo[1], 0.0) << "part " << nPart + 1;
        EXPECT_LE(box.hi[0], chromosome.GetStripWidth()) << "part " << nPart + 1;
        boxes.push_back(box);
    }
    EXPECT_TRUE(NoOverlaps(boxes, 2));
    EXPECT_EQ(chromosome.GetExtentX(), Extent(boxes, 0));
    EXPECT_EQ(chromosome.GetExtentY(), Extent(boxes, 1));
    EXPECT_EQ(chromosome.GetFitness(),
              std::max(static_cast<double>(Extent(boxes, 0)), Penalised(Extent(boxes, 1), nStripLength)));
}

} // namespace layoutchecks
