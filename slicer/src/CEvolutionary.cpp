/*
 * Supplies the parameters and default operators of a genetic search. Gene count and population
 * size are only stored when set; the next InitPopulation discards the base population and rebuilds
 * it from them, and MutateStep then works on that population. The random draws come from
 * std::rand, so they follow its shared sequence.
 */
#include "CEvolutionary.h"

#include "CChromosome.h"
#include "CLayoutChromosome.h"

#include <cstdlib>
#include <utility>
#include <vector>

CEvolutionary::CEvolutionary()
    : m_nGeneCount(0), m_nPopulationSize(0), m_dCrossoverProbability(0.0), m_dMutationProbability(0.0)
{
}

CEvolutionary::~CEvolutionary() = default;

void CEvolutionary::Evolve() {}

void CEvolutionary::Crossover(const CChromosome& first, const CChromosome& second, CChromosome& child)
{
    const int n = first.Genes().GetSize();
    // Below 4 genes n / 4 is 0, and the modulo that draws the length would divide by zero.
    if (n < 4 || second.Genes().GetSize() != n)
        return;
    const int nStart = std::rand() % n;
    int nLength = std::rand() % (n / 4) + 1;
    if (nLength > n - nStart)
        nLength = n - nStart;

    // With first 1 2 3 4 5 6 7 8, second 8 7 6 5 4 3 2 1, nStart 2 and nLength 2, the run is 3 4,
    // rest is 8 7 6 5 2 1 and the child becomes 8 7 3 4 6 5 2 1.
    std::vector<int> rest;
    for (int i = 0; i < n; ++i) {
        const int nGene = second.Genes()[i];
        bool bInSegment = false;
        for (int j = nStart; j < nStart + nLength && !bInSegment; ++j)
            bInSegment = first.Genes()[j] == nGene;
        if (!bInSegment)
            rest.push_back(nGene);
    }

    child.SetGeneCount(n);
    KS_CArray<int, int>& genes = child.Genes();
    int nOut = 0;
    std::size_t nRest = 0;
    for (; nOut < nStart && nRest < rest.size(); ++nOut)
        genes[nOut] = rest[nRest++];
    for (int j = nStart; j < nStart + nLength; ++j)
        genes[nOut++] = first.Genes()[j];
    while (nRest < rest.size() && nOut < n)
        genes[nOut++] = rest[nRest++];
}

void CEvolutionary::CrossoverStep() {}

void CEvolutionary::MutateStep()
{
    if (m_aBasePopulation.size() >= 4)
        m_aBasePopulation[3]->Mutate();
}

void CEvolutionary::InitPopulation()
{
    m_aBasePopulation.clear();
    for (int i = 0; i < m_nPopulationSize; ++i) {
        auto pChromosome = std::make_unique<CChromosome>();
        pChromosome->SetGeneCount(m_nGeneCount);
        pChromosome->RandomInit();
        m_aBasePopulation.push_back(std::move(pChromosome));
    }
}

void CEvolutionary::SetGeneCount(int nGeneCount)
{
    m_nGeneCount = nGeneCount;
}

void CEvolutionary::SetPopulationSize(int nPopulationSize)
{
    m_nPopulationSize = nPopulationSize;
}

void CEvolutionary::SetProbabilities(double dCrossover, double dMutation)
{
    m_dCrossoverProbability = dCrossover;
    m_dMutationProbability = dMutation;
}

bool CEvolutionary::PassesProbability(double dProbability)
{
    // The quotient lies between 0 and 24656 / 24657, so a probability of 0 never passes and 1
    // always does.
    return dProbability > static_cast<double>(std::rand() % 24657) / 24657.0;
}
