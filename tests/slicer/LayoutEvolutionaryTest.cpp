/*
 * Runs the layout search on small sets of boxes and checks the values Configure derives, the
 * candidates of the strip and the layered variants, and one layered packing worked out by hand.
 * Each search follows the same order: Configure, then one of the two population initialisers, then
 * generations. A plate holds a plain pointer to the test's vector of parts, so that vector has to
 * outlive the search. The randomised tests reseed the C generator, so a reported seed replays the
 * same parts and plate sizes.
 */
#include "LayoutChecks.h"

#include "slicer/src/CLayoutChromosome.h"
#include "slicer/src/CLayoutEvolutionary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Stores parts.data(), so the vector must not grow or go out of scope while the result is in use.
// It is taken by non-const reference, which also keeps temporaries out.
LayoutParam Param(std::vector<CPoint3D>& parts, double dPlateX, double dPlateY, double dPlateZ = 100)
{
    return {static_cast<int>(parts.size()), parts.data(), nullptr, 0, dPlateX, dPlateY, dPlateZ};
}

TEST(LayoutEvolutionary, PopulationAndGenerationsFollowThePartCount)
{
    struct Case {
        int nParts;
        int nPopulation;
        int nGenerations;
    };
    // The populations are three per part. The generation counts fit 20 per part held between 30
    // and 200: one part would give 20 and is raised to 30, two give 40, ten give 200, and eleven
    // would give 220 but stay at 200.
    for (const Case& c : {Case{1, 3, 30}, Case{2, 6, 40}, Case{10, 30, 200}, Case{11, 33, 200}}) {
        std::vector<CPoint3D> parts(static_cast<std::size_t>(c.nParts), CPoint3D(10, 20, 5));
        CLayoutEvolutionary search;
        search.Configure(Param(parts, 100, 100));
        EXPECT_EQ(search.GetGeneCount(), c.nParts);
        EXPECT_EQ(search.GetPopulationSize(), c.nPopulation);
        EXPECT_EQ(CLayoutEvolutionary::GenerationCount(c.nParts), c.nGenerations);
        EXPECT_EQ(search.GetCrossoverProbability(), 0.9);
        EXPECT_EQ(search.GetMutationProbability(), 0.9);
    }
}

TEST(LayoutEvolutionary, StripWidthsSpreadFromTheMinimumWidth)
{
    struct Case {
        const char* name;
        std::vector<CPoint3D> parts;
        double dPlateX;
        int nMinWidth;
        int nStripWidth;
    };
    // In the second case the narrower sides are 10 and 12, so the minimum is int(12 + 1) = 13. The
    // plate is only 5 wide, and the strip width is raised to that minimum.
    const Case cases[] = {
        // The widest narrower side is 19.5: the minimum width is int(20.5).
        {"plate wider than the parts", {{10, 30, 1}, {19.5, 40, 1}, {8, 8, 1}}, 100.9, 20, 100},
        {"plate narrower than the smallest side", {{10, 20, 1}, {30, 12, 1}}, 5, 13, 13},
    };
    for (const Case& c : cases) {
        std::srand(7);
        std::vector<CPoint3D> parts = c.parts;
        CLayoutEvolutionary search;
        // The fractions of 150.7 and 60.2 show that length and height are cut down to whole
        // numbers, not rounded.
        search.Configure(Param(parts, c.dPlateX, 150.7, 60.2));
        EXPECT_EQ(search.GetMinWidth(), c.nMinWidth) << c.name;
        EXPECT_EQ(search.GetStripWidth(), c.nStripWidth) << c.name;
        EXPECT_EQ(search.GetStripLength(), 150) << c.name;
        EXPECT_EQ(search.GetPlateHeight(), 60) << c.name;
        search.InitPopulation();
        const int nPopulation = search.GetPopulationSize();
        ASSERT_EQ(static_cast<int>(search.GetPopulation().size()), nPopulation);
        for (int i = 0; i < nPopulation; ++i) {
            // Member i starts i/nPopulation of the way from the minimum to the full width. With
            // three parts there are nine members: in the first case member 1 gets int(8.89) + 20 =
            // 28 and member 8 gets int(71.1) + 20 = 91, so none starts at the full 100. When both
            // widths are 13, all members start at 13.
            const float fOffset = static_cast<float>(i) / static_cast<float>(nPopulation) *
                                  static_cast<float>(c.nStripWidth - c.nMinWidth);
            EXPECT_EQ(search.GetPopulation()[static_cast<std::size_t>(i)]->GetStripWidth(),
                      static_cast<int>(fOffset) + c.nMinWidth)
                << c.name << " member " << i;
        }
    }
}

// Every candidate the strip search makes, in every step, is a sound layout of all parts.
TEST(LayoutEvolutionary, EveryCandidateIsASoundLayout)
{
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::srand(seed);
        // Part counts run from 1 to 9; seed 9 gives a single part, the smallest input.
        const int n = 1 + static_cast<int>(seed % 9);
        std::vector<CPoint3D> parts = layoutchecks::RandomParts(n, 60);
        const int nLength = 40 + std::rand() % 100;
        CLayoutEvolutionary search;
        search.Configure(Param(parts, 30 + std::rand() % 100, nLength));
        search.InitPopulation();
        for (int nGeneration = 0; nGeneration < 8; ++nGeneration) {
            search.CrossoverStep();
            search.MutateStep();
            // Offspring must be examined here, between mutation and selection, because SelectStep
            // leaves that list empty.
            for (const auto& pChild : search.GetOffspring()) {
                EXPECT_GE(pChild->GetStripWidth(), search.GetMinWidth());
                EXPECT_LE(pChild->GetStripWidth(), search.GetStripWidth());
                layoutchecks::ExpectSoundStripLayout(*pChild, parts, nLength);
            }
            search.SelectStep();
            EXPECT_TRUE(search.GetOffspring().empty());
            ASSERT_EQ(static_cast<int>(search.GetPopulation().size()), search.GetPopulationSize());
            for (const auto& pMember : search.GetPopulation())
                layoutchecks::ExpectSoundStripLayout(*pMember, parts, nLength);
            // Stops at the first bad generation, since later ones are bred from it and would only
            // repeat the failure.
            if (HasFailure())
                FAIL() << "seed " << seed << " generation " << nGeneration;
        }
    }
}

TEST(LayoutEvolutionary, SelectionFavoursTheFitter)
{
    std::srand(3);
    std::vector<CPoint3D> parts = layoutchecks::RandomParts(8, 50);
    CLayoutEvolutionary search;
    search.Configure(Param(parts, 120, 200));
    search.InitPopulation();
    // Lower fitness is better, so the best member is the one with the smallest value. The search
    // is captured by reference, so each call looks at the population as it is then.
    auto best = [&search] {
        double dBest = search.GetPopulation().front()->GetFitness();
        for (const auto& pMember : search.GetPopulation())
            dBest = std::min(dBest, pMember->GetFitness());
        return dBest;
    };
    const double dStart = best();
    for (int i = 0; i < 60; ++i)
        search.Evolve();
    // Equality is allowed because the first population may already hold a layout that evolution
    // can't improve.
    EXPECT_LE(best(), dStart);
}

// The layered variant packs every part within the plate's width and length, in levels, with no
// two parts sharing volume.
TEST(LayoutEvolutionary, LayeredCandidatesFitThePlateWithoutOverlaps)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::srand(seed);
        const int n = 2 + static_cast<int>(seed % 8);
        std::vector<CPoint3D> parts = layoutchecks::RandomParts(n, 36);
        const int nWidth = 40 + std::rand() % 40;
        const int nLength = 40 + std::rand() % 40;
        // The height can be less than the packing needs; that costs fitness but does not make a
        // candidate invalid.
        const int nHeight = 20 + std::rand() % 60;
        CLayoutEvolutionary search;
        search.Configure(Param(parts, nWidth, nLength, nHeight));
        search.InitPopulationLayers();
        for (int nGeneration = 0; nGeneration < 5; ++nGeneration)
            search.EvolveLayers();
        ASSERT_EQ(static_cast<int>(search.GetPopulation().size()), search.GetPopulationSize());
        for (const auto& pMember : search.GetPopulation()) {
            // An ASSERT, because the part numbers and flags checked here are used below to look up
            // positions and orientations.
            ASSERT_TRUE(layoutchecks::IsPermutationWithFlags(*pMember, 6)) << "seed " << seed;
            // Layered members all use the whole plate width, unlike strip members, whose widths
            // are spread out.
            EXPECT_EQ(pMember->GetStripWidth(), nWidth);
            std::vector<layoutchecks::Box> boxes;
            for (int nPart = 0; nPart < n; ++nPart) {
                const CPoint3D size = CLayoutChromosome::OrientedSize(parts[static_cast<std::size_t>(nPart)],
                                                                      pMember->GetFlag(nPart));
                // GetPosition gives the centre of the part, so the box needs the size as turned by
                // the part's flag.
                const layoutchecks::Box box = layoutchecks::BoxAt(pMember->GetPosition(nPart), size);
                EXPECT_GE(box.lo[0], 0.0);
                EXPECT_GE(box.lo[1], 0.0);
                EXPECT_GE(box.lo[2], 0.0);
                // Only width and length have an upper limit here. Height has none, as it enters
                // through the penalty in the fitness.
                EXPECT_LE(box.hi[0], nWidth);
                EXPECT_LE(box.hi[1], nLength);
                boxes.push_back(box);
            }
            EXPECT_TRUE(layoutchecks::NoOverlaps(boxes, 3));
            // Recomputes the fitness from the boxes: the length used plus four times the penalised
            // height.
            EXPECT_EQ(pMember->GetFitness(),
                      layoutchecks::Extent(boxes, 1) +
                          4 * layoutchecks::Penalised(layoutchecks::Extent(boxes, 2), nHeight));
            if (HasFailure())
                FAIL() << "seed " << seed;
        }
    }
}

TEST(LayoutEvolutionary, LayeredPackingRisesToTheNextPartTop)
{
    // Two 30 x 30 parts fill a 30 x 60 plate; the third rests on the lower of them.
    std::vector<CPoint3D> parts{{30, 30, 10}, {30, 30, 4}, {30, 30, 6}};
    CLayoutChromosome chromosome;
    chromosome.SetGeneCount(3);
    // Genes come in pairs: a part number counted from 1, then its orientation flag, where 0 leaves
    // the part unturned.
    for (int i = 0; i < 3; ++i) {
        chromosome.Genes()[2 * i] = i + 1;
        chromosome.Genes()[2 * i + 1] = 0;
    }
    chromosome.SetPlate(parts.data(), 30, 60, 100, 1);
    // The first two parts use the full length of 60. The tallest stack is 10, from part 0 alone or
    // from 4 + 6 in the other half, and stays under the plate height of 100, so the result is 60 +
    // 40 = 100.
    EXPECT_EQ(chromosome.EvaluateLayers(), 60 + 4 * 10);
    EXPECT_EQ(chromosome.GetPosition(0), CPoint3D(15, 15, 5));
    EXPECT_EQ(chromosome.GetPosition(1), CPoint3D(15, 45, 2));
    // The third part starts at the top of the 4 high part, so its centre is at 4 + 6 / 2 = 7.
    EXPECT_EQ(chromosome.GetPosition(2), CPoint3D(15, 45, 7));

    // A part that fits the plate in no level ends the packing with the worst fitness.
    parts[2] = CPoint3D(31, 20, 1);
    // The width of 31 exceeds the plate's 30. SetPlate is not called again, so the evaluation has
    // to read the changed size through the pointer it was given.
    EXPECT_EQ(chromosome.EvaluateLayers(), 1e10);
}

} // namespace
