#pragma once

#include <memory>
#include <vector>

class CChromosome;
class CLayoutChromosome;

// A population of candidates and the operators of a genetic search. The base class holds the
// parameters and the three populations; its own operators work on plain chromosomes and are
// defaults that a search overrides.
//
// A probability test passes when p > (rand() mod 24657) / 24657.
class CEvolutionary {
public:
    CEvolutionary();
    CEvolutionary(const CEvolutionary&) = delete;
    CEvolutionary& operator=(const CEvolutionary&) = delete;
    virtual ~CEvolutionary();

    // One generation; does nothing here.
    virtual void Evolve();
    // Order crossover on single genes: a run of (rand() mod (n / 4)) + 1 genes of first, kept
    // at its place, the other places filled with second's remaining genes in second's order.
    // The parents are permutations of the same n genes; child gets n genes. Needs at least 4
    // genes; with fewer the child stays as it is. child is a third chromosome, neither parent.
    virtual void Crossover(const CChromosome& first, const CChromosome& second, CChromosome& child);
    // Does nothing here.
    virtual void CrossoverStep();
    // Mutates the fourth member of the base population (nothing while it has fewer members).
    virtual void MutateStep();
    // Fills the base population with population-size plain chromosomes of gene-count genes.
    virtual void InitPopulation();
    virtual void SetGeneCount(int nGeneCount);
    virtual void SetPopulationSize(int nPopulationSize);

    int GetGeneCount() const { return m_nGeneCount; }
    int GetPopulationSize() const { return m_nPopulationSize; }
    void SetProbabilities(double dCrossover, double dMutation);
    double GetCrossoverProbability() const { return m_dCrossoverProbability; }
    double GetMutationProbability() const { return m_dMutationProbability; }

    const std::vector<std::unique_ptr<CChromosome>>& GetBasePopulation() const { return m_aBasePopulation; }
    const std::vector<std::unique_ptr<CLayoutChromosome>>& GetPopulation() const { return m_aPopulation; }
    const std::vector<std::unique_ptr<CLayoutChromosome>>& GetOffspring() const { return m_aOffspring; }

    // The probability test: true when dProbability > (rand() mod 24657) / 24657.
    static bool PassesProbability(double dProbability);

protected:
    int m_nGeneCount;
    int m_nPopulationSize;
    double m_dCrossoverProbability;
    double m_dMutationProbability;
    // Used only by the base class's own operators.
    std::vector<std::unique_ptr<CChromosome>> m_aBasePopulation;
    // The placement search's population and the offspring of the current generation.
    std::vector<std::unique_ptr<CLayoutChromosome>> m_aPopulation;
    std::vector<std::unique_ptr<CLayoutChromosome>> m_aOffspring;
};
