/*
 * Holds the genes of one candidate and mutates them by moving a run; a mutation only reorders
 * genes, so a permutation stays one.
 */
#include "CChromosome.h"

#include <cstdlib>

CChromosome::CChromosome() : m_nGeneCount(0), m_dFitness(0.0) {}

CChromosome::~CChromosome() = default;

double CChromosome::GetFitness() const
{
    return m_dFitness;
}

void CChromosome::SetGeneCount(int nGeneCount)
{
    m_nGeneCount = nGeneCount;
    m_aGenes.SetSize(nGeneCount);
}

void CChromosome::RandomInit() {}

void CChromosome::Mutate()
{
    const int n = m_aGenes.GetSize();
    if (n < 3)
        return;
    const int nFrom = std::rand() % n;
    const int nTo = std::rand() % n;
    // With n = 9 the run is 1 to 3 genes long; the two cuts below shorten it until it fits at both
    // places.
    int nCount = std::rand() % (n / 3) + 1;
    if (nCount > n - nFrom)
        nCount = n - nFrom;
    if (nCount > n - nTo)
        nCount = n - nTo;
    MoveRun(nFrom, nTo, nCount);
}

void CChromosome::MoveRun(int nFrom, int nTo, int nCount)
{
    if (nCount <= 0 || nFrom == nTo)
        return;
    KS_CArray<int, int> run;
    run.SetSize(nCount);
    for (int i = 0; i < nCount; ++i)
        run[i] = m_aGenes[nFrom + i];
    m_aGenes.RemoveAt(nFrom, nCount);
    // nTo counts in the shortened array, whose size it cannot exceed because nTo + nCount lies
    // within the old one.
    m_aGenes.InsertAt(nTo, &run);
}
