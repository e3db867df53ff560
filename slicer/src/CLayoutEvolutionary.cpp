/*
 * Searches for a good placement with a genetic algorithm. A population is built at random and then
 * renewed one generation at a time: crossover and mutation read the population and add scored
 * children to the offspring, and selection merges both groups and draws the next population from
 * them. The strip and layered searches run the same steps and differ in the decoder, the mutation
 * and the candidates' strip widths. Configuration comes first, then the initial population for the
 * chosen decoder, then the generations.
 */
#include "CLayoutEvolutionary.h"

#include "CLayoutChromosome.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

CLayoutEvolutionary::CLayoutEvolutionary()
    : m_pPartSize(nullptr), m_nMinWidth(0), m_nStripWidth(0), m_nStripLength(0), m_nPlateHeight(0),
      m_nRotationAllowed(1)
{
}

CLayoutEvolutionary::~CLayoutEvolutionary() = default;

void CLayoutEvolutionary::Configure(const LayoutParam& param)
{
    const int n = param.nPartCount;
    // nPartCount must be at least 1, as the first part's size seeds the maximum.
    double dWidestNarrowSide = std::min(param.pPartSize[0].x, param.pPartSize[0].y);
    for (int i = 1; i < n; ++i)
        dWidestNarrowSide = std::max(dWidestNarrowSide, std::min(param.pPartSize[i].x, param.pPartSize[i].y));
    // The strip must be strictly wider than each part's narrower side, because
    // CLayoutChromosome::Evaluate stops at a part whose turned width equals the strip width. Parts
    // of 30 by 80 and 50 by 40 have narrow sides of 30 and 40, so the minimum is 41, and a
    // narrower plate is raised to it.
    const int nMinWidth = CLayoutChromosome::Truncate(dWidestNarrowSide + 1);
    const int nStripWidth = std::max(CLayoutChromosome::Truncate(param.dPlateX), nMinWidth);
    SetPlate(param.pPartSize, nMinWidth, nStripWidth, CLayoutChromosome::Truncate(param.dPlateY),
             CLayoutChromosome::Truncate(param.dPlateZ));
    SetGeneCount(n);
    SetPopulationSize(3 * n);
    SetProbabilities(0.9, 0.9);
}

int CLayoutEvolutionary::GenerationCount(int nPartCount)
{
    if (nPartCount >= 10)
        return 200;
    if (nPartCount <= 1)
        return 30;
    return std::max(20 * nPartCount, 30);
}

void CLayoutEvolutionary::SetPlate(const CPoint3D* pPartSize, int nMinWidth, int nStripWidth,
                                   int nStripLength, int nPlateHeight)
{
    m_pPartSize = pPartSize;
    m_nMinWidth = nMinWidth;
    m_nStripWidth = nStripWidth;
    m_nStripLength = nStripLength;
    m_nPlateHeight = nPlateHeight;
}

std::unique_ptr<CLayoutChromosome> CLayoutEvolutionary::NewChromosome(int nStripWidth) const
{
    auto pChromosome = std::make_unique<CLayoutChromosome>();
    pChromosome->SetGeneCount(m_nGeneCount);
    pChromosome->SetPlate(m_pPartSize, nStripWidth, m_nStripLength, m_nPlateHeight, m_nRotationAllowed);
    return pChromosome;
}

// Only the genes are copied. Positions, extents and fitness come from evaluating the copy, so each
// caller does that before the fitness is read.
std::unique_ptr<CLayoutChromosome> CLayoutEvolutionary::CopyOf(const CLayoutChromosome& source,
                                                               int nStripWidth) const
{
    auto pCopy = NewChromosome(nStripWidth);
    pCopy->Genes().Copy(source.Genes());
    return pCopy;
}

void CLayoutEvolutionary::Evaluate(CLayoutChromosome& chromosome, Decode decode)
{
    if (decode == Decode::Strip)
        chromosome.Evaluate();
    else
        chromosome.EvaluateLayers();
}

void CLayoutEvolutionary::Evolve()
{
    m_aOffspring.clear();
    CrossoverStep();
    MutateStep();
    SelectStep();
}

void CLayoutEvolutionary::EvolveLayers()
{
    m_aOffspring.clear();
    CrossoverStepLayers();
    MutateStepLayers();
    SelectStepLayers();
}

void CLayoutEvolutionary::InitPopulation()
{
    InitPopulationFor(Decode::Strip);
}

void CLayoutEvolutionary::InitPopulationLayers()
{
    InitPopulationFor(Decode::Layers);
}

void CLayoutEvolutionary::InitPopulationFor(Decode decode)
{
    m_aPopulation.clear();
    // The spread is taken in single precision: which widths a seed yields is part of the
    // search's defined behaviour. The clamp only matters for float rounding of huge plates.
    const float fWidthRange = static_cast<float>(static_cast<double>(m_nStripWidth) - m_nMinWidth);
    for (int i = 0; i < m_nPopulationSize; ++i) {
        int nWidth = m_nStripWidth;
        if (decode == Decode::Strip) {
            // With a minimum of 41, a strip of 200 and 30 candidates, candidate 15 gets 0.5 * 159
            // = 79.5, cut to 79, and so a width of 120.
            const float fOffset = static_cast<float>(i) / static_cast<float>(m_nPopulationSize) * fWidthRange;
            nWidth = CLayoutChromosome::Truncate(CLayoutChromosome::Truncate(fOffset) +
                                                 static_cast<double>(m_nMinWidth));
            nWidth = std::max(m_nMinWidth, std::min(nWidth, m_nStripWidth));
        }
        auto pChromosome = NewChromosome(nWidth);
        pChromosome->RandomInit();
        Evaluate(*pChromosome, decode);
        m_aPopulation.push_back(std::move(pChromosome));
    }
}

void CLayoutEvolutionary::CrossoverStep()
{
    CrossoverStepFor(Decode::Strip);
}

void CLayoutEvolutionary::CrossoverStepLayers()
{
    CrossoverStepFor(Decode::Layers);
}

void CLayoutEvolutionary::CrossoverStepFor(Decode decode)
{
    const int nMembers = static_cast<int>(m_aPopulation.size());
    if (nMembers == 0)
        return;
    // Counts only draws that pass: odd ones name a first parent, even ones its mate. Seven passes
    // give three children and leave the last parent unused. One member may be drawn as both
    // parents.
    int nDrawn = 1;
    const CLayoutChromosome* pFirstParent = nullptr;
    for (int i = 0; i < m_nPopulationSize; ++i) {
        if (!PassesProbability(m_dCrossoverProbability))
            continue;
        const CLayoutChromosome& member = *m_aPopulation[static_cast<std::size_t>(std::rand() % nMembers)];
        if (nDrawn % 2 == 1) {
            pFirstParent = &member;
        } else {
            int nWidth = m_nStripWidth;
            if (decode == Decode::Strip)
                nWidth = std::rand() % 2 == 1 ? pFirstParent->GetStripWidth() : member.GetStripWidth();
            auto pChild = NewChromosome(nWidth);
            CrossoverPairs(*pFirstParent, member, *pChild);
            Evaluate(*pChild, decode);
            m_aOffspring.push_back(std::move(pChild));
        }
        ++nDrawn;
    }
}

void CLayoutEvolutionary::CrossoverPairs(const CLayoutChromosome& first, const CLayoutChromosome& second,
                                         CLayoutChromosome& child)
{
    const int n = first.GetGeneCount();
    if (n <= 0)
        return;
    const int nStart = std::rand() % n * 2;
    int nLength = std::rand() % (n / 3 + 1) * 2 + 2;
    // With n = 6 the length is 2, 4 or 6 genes before this cut, which ends the run within the
    // genes. It also leaves rest with at least nStart genes for the first copy loop.
    nLength = std::min(nLength, 2 * n - nStart);

    // Both parents must hold each part number once. Leaving the run's parts out of the second
    // parent keeps the child a permutation: orders 1 2 3 4 and 4 3 2 1, with a run of just the
    // second pair, give 4 2 3 1.
    std::vector<char> inSegment(static_cast<std::size_t>(n) + 1, 0);
    for (int j = nStart; j < nStart + nLength; j += 2)
        inSegment[static_cast<std::size_t>(first.Genes()[j])] = 1;
    std::vector<int> rest;
    for (int j = 0; j < 2 * n; j += 2) {
        if (inSegment[static_cast<std::size_t>(second.Genes()[j])] == 0) {
            rest.push_back(second.Genes()[j]);
            rest.push_back(second.Genes()[j + 1]);
        }
    }

    KS_CArray<int, int>& genes = child.Genes();
    int nOut = 0;
    for (int j = 0; j < nStart; ++j)
        genes[nOut++] = rest[static_cast<std::size_t>(j)];
    for (int j = nStart; j < nStart + nLength; ++j)
        genes[nOut++] = first.Genes()[j];
    for (std::size_t j = static_cast<std::size_t>(nStart); j < rest.size(); ++j)
        genes[nOut++] = rest[j];
}

void CLayoutEvolutionary::MutateStep()
{
    MutateStepFor(Decode::Strip);
}

void CLayoutEvolutionary::MutateStepLayers()
{
    MutateStepFor(Decode::Layers);
}

void CLayoutEvolutionary::MutateStepFor(Decode decode)
{
    for (const auto& pMember : m_aPopulation) {
        if (!PassesProbability(m_dMutationProbability))
            continue;
        // A copy is mutated, so the original still competes in selection. Children from crossover
        // are not mutated in this generation, as the loop covers only the population.
        auto pCopy = CopyOf(*pMember, pMember->GetStripWidth());
        if (decode == Decode::Strip)
            pCopy->Mutate();
        else
            pCopy->MutateOrientation();
        Evaluate(*pCopy, decode);
        m_aOffspring.push_back(std::move(pCopy));
    }
}

void CLayoutEvolutionary::SelectStep()
{
    SelectStepFor(Decode::Strip);
}

void CLayoutEvolutionary::SelectStepLayers()
{
    SelectStepFor(Decode::Layers);
}

void CLayoutEvolutionary::SelectStepFor(Decode decode)
{
    std::vector<std::unique_ptr<CLayoutChromosome>> merged = std::move(m_aPopulation);
    for (auto& pChild : m_aOffspring)
        merged.push_back(std::move(pChild));
    m_aPopulation.clear();
    m_aOffspring.clear();
    const std::size_t k = merged.size();
    if (k == 0)
        return;

    // Every later candidate with a smaller fitness is swapped into each place in turn; this
    // order of equal fitnesses is part of which candidates are drawn.
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i + 1; j < k; ++j)
            if (merged[j]->GetFitness() < merged[i]->GetFitness())
                std::swap(merged[i], merged[j]);

    std::vector<double> cumulative(k);
    double dSum = 0.0;
    for (std::size_t j = 0; j < k; ++j) {
        // Weights fall linearly by rank from 1 for the best to 0.03 for the worst; three
        // candidates give running sums of 1, 1.515 and 1.545. A single candidate gets 1, as k - 1
        // would be a zero divisor.
        dSum += k > 1 ? 1.0 - static_cast<double>(j) * 0.97 / static_cast<double>(k - 1) : 1.0;
        cumulative[j] = dSum;
    }
    const int nRange = std::max(1, CLayoutChromosome::Truncate(cumulative[k - 1] * 1000));
    for (int i = 0; i < m_nPopulationSize; ++i) {
        // With those three sums, a draw of 1200 becomes u = 1.2 and picks the second candidate.
        // The bound on j keeps the last candidate as the fallback.
        const double u = static_cast<double>(std::rand() % nRange) / 1000.0;
        std::size_t j = 0;
        while (j + 1 < k && !(u < cumulative[j]))
            ++j;
        const CLayoutChromosome& chosen = *merged[j];
        // One candidate can be drawn several times, each as its own copy, and even the best has no
        // guaranteed place in the next population.
        auto pCopy = CopyOf(chosen, decode == Decode::Strip ? chosen.GetStripWidth() : m_nStripWidth);
        Evaluate(*pCopy, decode);
        m_aPopulation.push_back(std::move(pCopy));
    }
}
