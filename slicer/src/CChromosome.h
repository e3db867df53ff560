#pragma once

#include "geometry/KS_CArray.h"

// One candidate of a genetic search: an array of int genes and the fitness its last evaluation
// gave (smaller is better). The base class knows nothing of what the genes mean; its operators
// treat them as a permutation.
class CChromosome {
public:
    CChromosome();
    CChromosome(const CChromosome&) = delete;
    CChromosome& operator=(const CChromosome&) = delete;
    virtual ~CChromosome();

    virtual double GetFitness() const;
    // Sets the gene count and sizes the gene array to it (new genes are 0).
    virtual void SetGeneCount(int nGeneCount);
    // Does nothing here: the base has no rule for its genes.
    virtual void RandomInit();
    // Moves a random run of (rand() mod (n / 3)) + 1 genes to a random place. Needs at least
    // 3 genes; with fewer the genes stay as they are.
    virtual void Mutate();

    int GetGeneCount() const { return m_nGeneCount; }
    KS_CArray<int, int>& Genes() { return m_aGenes; }
    const KS_CArray<int, int>& Genes() const { return m_aGenes; }

protected:
    // Takes the run of nCount genes at nFrom out and puts it back so that it starts at nTo,
    // keeping the order of all other genes. nFrom + nCount and nTo + nCount lie within the array.
    void MoveRun(int nFrom, int nTo, int nCount);

    int m_nGeneCount;
    KS_CArray<int, int> m_aGenes;
    double m_dFitness;
};
