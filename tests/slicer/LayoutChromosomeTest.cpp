/*
 * Checks how a layout chromosome is decoded into positions, with cases worked out by hand, and
 * what the genetic operators do to the genes, with seeded random runs. Genes come in pairs: the
 * first of pair i names the part placed at step i, while the second is the flag of part i + 1,
 * whichever part the pair names. Evaluate takes the parts in that order, looks up the lowest
 * resting place on the skyline, raises the skyline there and makes the fitness from the extents.
 * The operators move genes about, so their tests ask whether the part numbers are still a
 * permutation.
 */
#include "LayoutChecks.h"

#include "slicer/src/CChromosome.h"
#include "slicer/src/CEvolutionary.h"
#include "slicer/src/CLayoutChromosome.h"
#include "slicer/src/CLayoutEvolutionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace {

using Skyline = CLayoutChromosome::Skyline;
// One skyline segment: x from, x to, height.
using Segment = std::tuple<double, double, double>;

// Adds the segments as they are given, so the cases have to list them from left to right.
void Build(Skyline& skyline, std::initializer_list<Segment> segments)
{
    for (const auto& [x1, x2, y] : segments)
        skyline.AddTail(CEdge2D(CPoint2D(x1, y), CPoint2D(x2, y)));
}

std::vector<Segment> Segments(const Skyline& skyline)
{
    std::vector<Segment> segments;
    KS__POSITION position = skyline.GetHeadPosition();
    // GetNext returns the current edge and moves position on; after the last edge position is null
    // and the loop ends.
    while (position != nullptr) {
        const CEdge2D& edge = skyline.GetNext(position);
        // A Segment has room for one height only, so a sloping edge would go unnoticed without
        // this check.
        EXPECT_EQ(edge.pt1.y, edge.pt2.y);
        segments.emplace_back(edge.pt1.x, edge.pt2.x, edge.pt1.y);
    }
    return segments;
}

// A chromosome over parts with the given order (1-based part numbers) and flags (by part).
void SetGenes(CLayoutChromosome& chromosome, const std::vector<int>& order, const std::vector<int>& flags)
{
    // Makes room for two genes per part. flags needs as many entries as order.
    chromosome.SetGeneCount(static_cast<int>(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        // With order {2, 1} and flags {1, 0} the genes are 2, 1, 1, 0: part 2 is placed first, and
        // the 1 next to it turns part 1.
        chromosome.Genes()[static_cast<int>(2 * i)] = order[i];
        chromosome.Genes()[static_cast<int>(2 * i + 1)] = flags[i];
    }
}

// Reads the raw genes, for plain chromosomes where a gene is a single number and not half of a
// pair.
std::vector<int> GeneValues(const CChromosome& chromosome)
{
    std::vector<int> values;
    for (int i = 0; i < chromosome.Genes().GetSize(); ++i)
        values.push_back(chromosome.Genes()[i]);
    return values;
}

TEST(Skyline, UpdateCutsCoveredSegmentsAndDropsEmptyOnes)
{
    struct Case {
        const char* name;
        std::initializer_list<Segment> before;
        // The part covers x to x + width, and its far edge lies at height top.
        double x, width, top;
        std::vector<Segment> after;
    };
    const Case cases[] = {
        {"segment cut on both sides", {{0, 100, 5}}, 20, 30, 15, {{0, 20, 5}, {20, 50, 15}, {50, 100, 5}}},
        {"part spanning several segments",
         {{0, 10, 0}, {10, 20, 5}, {20, 30, 2}, {30, 60, 1}},
         10,
         35,
         20,
         {{0, 10, 0}, {10, 45, 20}, {45, 60, 1}}},
        {"zero-length segment left of the part removed",
         {{0, 30, 0}, {30, 60, 4}},
         0,
         30,
         10,
         {{0, 30, 10}, {30, 60, 4}}},
        {"part flush with the strip's end",
         {{0, 40, 3}, {40, 100, 0}},
         40,
         60,
         7,
         {{0, 40, 3}, {40, 100, 7}}},
        {"segments right of the part untouched",
         {{0, 10, 0}, {10, 20, 9}, {20, 30, 1}},
         0,
         10,
         4,
         {{0, 10, 4}, {10, 20, 9}, {20, 30, 1}}},
    };
    for (const Case& c : cases) {
        Skyline skyline;
        Build(skyline, c.before);
        // The second case places a part from 10 to 10 + 35 = 45. The segments 10 to 20 and 20 to
        // 30 vanish under it, 30 to 60 is cut back to 45 to 60, and one new segment at height 20
        // takes their place.
        CLayoutChromosome::UpdateSkyline(skyline, c.x, c.width, c.top);
        EXPECT_EQ(Segments(skyline), c.after) << c.name;
    }
}

TEST(Skyline, RestingPlaceIsTheLowestThatFits)
{
    struct Case {
        const char* name;
        std::initializer_list<Segment> skyline;
        double width;
        // A y of 1e10 means that no place was found.
        double x, y;
    };
    const Case cases[] = {
        {"flat strip", {{0, 100, 0}}, 30, 0, 0},
        {"lower hole wide enough", {{0, 20, 10}, {20, 60, 0}, {60, 100, 10}}, 30, 20, 0},
        {"part resting on the highest spanned segment", {{0, 20, 0}, {20, 40, 5}, {40, 100, 3}}, 30, 40, 3},
        {"scan stops where the part would pass the strip's end", {{0, 70, 10}, {70, 100, 0}}, 40, 0, 10},
        {"no place found keeps x at 0", {{50, 100, 0}}, 60, 0, 1e10},
    };
    for (const Case& c : cases) {
        Skyline skyline;
        Build(skyline, c.skyline);
        // Neither start value is a possible result, so a match shows that both were written, also
        // when nothing fits.
        double x = -1;
        double y = -1;
        // The expected places begin at a segment's left end, at the greatest height the part
        // spans. In the third case a width of 30 gives height 5 at x 0 and at x 20, but 3 at x 40.
        // In the fourth, x 70 is lower but 70 + 40 passes the strip's end at 100, so height 10 at
        // x 0 wins.
        CLayoutChromosome::FindRestingPlace(skyline, c.width, 100, x, y);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
}

TEST(LayoutChromosome, EvaluateDecodesBottomLeftAndPenalisesLength)
{
    // In a strip 60 wide, part 1 lies at x 0 to 30. Part 2 rests beside it at height 0, x 30 to
    // 50. Part 3 is 50 wide, spans both and rests on the higher one at 20, so its centre is at y
    // 20 + 5 / 2 = 22.5.
    const std::vector<CPoint3D> parts{{30, 10, 1}, {20, 20, 2}, {50, 5, 3}};
    struct Case {
        int nLength;
        double dFitness;
    };
    // The extents are 50 by 25. A length of 100 leaves the fitness at max(50, 25) = 50; a length
    // of 20 is passed by 5, which gives 5 * 100 + 20 = 520.
    for (const Case& c : {Case{100, 50}, Case{20, 520}}) {
        CLayoutChromosome chromosome;
        SetGenes(chromosome, {1, 2, 3}, {0, 0, 0});
        chromosome.SetPlate(parts.data(), 60, c.nLength, 50, 1);
        EXPECT_EQ(chromosome.Evaluate(), c.dFitness);
        EXPECT_EQ(chromosome.GetFitness(), c.dFitness);
        EXPECT_EQ(chromosome.GetPosition(0), CPoint3D(15, 5, 0));
        EXPECT_EQ(chromosome.GetPosition(1), CPoint3D(40, 10, 0));
        EXPECT_EQ(chromosome.GetPosition(2), CPoint3D(25, 22.5, 0));
        EXPECT_EQ(chromosome.GetExtentX(), 50);
        EXPECT_EQ(chromosome.GetExtentY(), 25);
        EXPECT_EQ(chromosome.GetExtentZ(), 3);
    }
}

TEST(LayoutChromosome, FlagsAreReadByPartNumber)
{
    // Part 2 is placed first; the flag in the first pair belongs to part 1.
    const std::vector<CPoint3D> parts{{10, 40, 1}, {10, 10, 1}};
    CLayoutChromosome chromosome;
    // Part 1 is turned to 40 by 10 and fills x 10 to 50 beside part 2, hence its centre at (30,
    // 5). If flags went by place, the square part 2 would be turned instead and part 1 would stay
    // 10 wide.
    SetGenes(chromosome, {2, 1}, {1, 0});
    chromosome.SetPlate(parts.data(), 50, 100, 50, 1);
    chromosome.Evaluate();
    EXPECT_EQ(chromosome.GetPosition(1), CPoint3D(5, 5, 0));
    EXPECT_EQ(chromosome.GetPosition(0), CPoint3D(30, 5, 0));
    EXPECT_EQ(chromosome.GetFitness(), 50);
}

TEST(LayoutChromosome, PartsTooWideForTheStrip)
{
    struct Case {
        const char* name;
        std::vector<CPoint3D> parts;
        std::vector<CPoint3D> positions;
        std::vector<int> flags;
        double dFitness;
    };
    // The strip is 50 wide. A part of 80 by 20 fits only when turned, so it stands 80 long with
    // its centre at (10, 40) and its flag becomes 1. A part of 80 by 70 fits neither way; packing
    // stops there, and the small part after it gets no position either, although it would fit.
    const Case cases[] = {
        {"turned when it fits turned", {{80, 20, 1}}, {{10, 40, 0}}, {1}, 80},
        {"packing ends when it fits neither way",
         {{80, 70, 1}, {10, 10, 1}},
         {{0, 0, 0}, {0, 0, 0}},
         {0, 0},
         80},
    };
    for (const Case& c : cases) {
        CLayoutChromosome chromosome;
        // The flags start at 0, so a 1 found afterwards was written by Evaluate itself.
        SetGenes(chromosome, c.parts.size() == 1 ? std::vector<int>{1} : std::vector<int>{1, 2},
                 std::vector<int>(c.parts.size(), 0));
        chromosome.SetPlate(c.parts.data(), 50, 100, 50, 1);
        EXPECT_EQ(chromosome.Evaluate(), c.dFitness) << c.name;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(chromosome.GetPosition(static_cast<int>(i)), c.positions[i]) << c.name;
            EXPECT_EQ(chromosome.GetFlag(static_cast<int>(i)), c.flags[i]) << c.name;
        }
    }
}

TEST(LayoutChromosome, OperatorsKeepEveryPartOnce)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // A fixed seed makes a failure repeatable, and the messages name it.
        std::srand(seed);
        // Runs through 1 to 13 parts, so the smallest sizes, where operators have little or
        // nothing to swap, are covered too.
        const int n = 1 + static_cast<int>(seed % 13);
        CLayoutChromosome first;
        CLayoutChromosome second;
        for (CLayoutChromosome* pChromosome : {&first, &second}) {
            pChromosome->SetGeneCount(n);
            pChromosome->RandomInit();
            ASSERT_TRUE(layoutchecks::IsPermutationWithFlags(*pChromosome, 2)) << "seed " << seed;
        }

        CLayoutChromosome child;
        child.SetGeneCount(n);
        CLayoutEvolutionary::CrossoverPairs(first, second, child);
        ASSERT_TRUE(layoutchecks::IsPermutationWithFlags(child, 2)) << "seed " << seed;
        // Pairs travel whole: each pair of the child is the pair of its part in one parent.
        for (int i = 0; i < n; ++i) {
            const int nPart = child.GetPart(i);
            // Reads the gene next to the part number on purpose. GetFlag(i) goes by part and would
            // return the flag of another pair.
            const int nFlag = child.Genes()[2 * i + 1];
            bool bFromParent = false;
            // A part occurs once in a parent, so at most one place per parent can match; the flag
            // must then match at that same place.
            for (const CLayoutChromosome* pParent : {&first, &second})
                for (int j = 0; j < n; ++j)
                    bFromParent |= pParent->GetPart(j) == nPart && pParent->Genes()[2 * j + 1] == nFlag;
            EXPECT_TRUE(bFromParent) << "seed " << seed << " part " << nPart;
        }

        // Comes after the comparison above, which needs both parents as they were at the
        // crossover.
        first.Mutate();
        EXPECT_TRUE(layoutchecks::IsPermutationWithFlags(first, 2)) << "seed " << seed;
        second.MutateOrientation();
        // This operator may set flags 0 to 5, while the other operators are held to 0 and 1.
        EXPECT_TRUE(layoutchecks::IsPermutationWithFlags(second, 6)) << "seed " << seed;
    }
}

TEST(BaseOperators, KeepAPermutationAndNeedTheirMinimumGeneCounts)
{
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::srand(seed);
        const int n = 1 + static_cast<int>(seed % 10);
        // Gives the numbers 1 to n rotated by nShift: for n = 5 and a shift of 2 they are 3, 4, 5,
        // 1, 2. A shift of 0 gives them in rising order, which also serves as the expected value
        // after sorting.
        auto permutation = [n](int nShift) {
            std::vector<int> values;
            for (int i = 0; i < n; ++i)
                values.push_back((i + nShift) % n + 1);
            return values;
        };
        CChromosome first;
        CChromosome second;
        CChromosome child;
        for (CChromosome* pChromosome : {&first, &second, &child})
            pChromosome->SetGeneCount(n);
        for (int i = 0; i < n; ++i) {
            first.Genes()[i] = permutation(0)[static_cast<std::size_t>(i)];
            second.Genes()[i] = permutation(n / 2)[static_cast<std::size_t>(i)];
        }

        CEvolutionary evolutionary;
        evolutionary.Crossover(first, second, child);
        std::vector<int> crossed = GeneValues(child);
        // Below four genes the crossover does nothing, so the child keeps the zeros it was created
        // with. From four on it must hold 1 to n once each, in whatever order.
        if (n < 4) {
            EXPECT_EQ(crossed, std::vector<int>(static_cast<std::size_t>(n), 0)) << "seed " << seed;
        } else {
            std::sort(crossed.begin(), crossed.end());
            EXPECT_EQ(crossed, permutation(0)) << "seed " << seed;
        }

        first.Mutate();
        std::vector<int> mutated = GeneValues(first);
        // Mutation needs three genes; with one or two the order must stay as it was, so it is
        // compared unsorted.
        if (n < 3) {
            EXPECT_EQ(mutated, permutation(0)) << "seed " << seed;
        } else {
            std::sort(mutated.begin(), mutated.end());
            EXPECT_EQ(mutated, permutation(0)) << "seed " << seed;
        }
    }
}

TEST(BaseOperators, PopulationOfPlainChromosomes)
{
    CEvolutionary evolutionary;
    evolutionary.SetGeneCount(5);
    evolutionary.SetPopulationSize(3);
    // Uses the size and gene count set just before. The plain members start with zeros, not with a
    // permutation.
    evolutionary.InitPopulation();
    ASSERT_EQ(evolutionary.GetBasePopulation().size(), 3u);
    for (const auto& pChromosome : evolutionary.GetBasePopulation())
        EXPECT_EQ(GeneValues(*pChromosome), std::vector<int>(5, 0));
    // Fewer than four members: nothing to mutate, nothing happens.
    evolutionary.MutateStep();
    // Three members are also too few for the later steps to add or remove any: the population
    // keeps its size through the crossover and a whole Evolve.
    evolutionary.CrossoverStep();
    evolutionary.Evolve();
    EXPECT_EQ(evolutionary.GetBasePopulation().size(), 3u);
}

} // namespace
