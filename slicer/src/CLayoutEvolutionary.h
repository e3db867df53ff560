#pragma once

#include "CEvolutionary.h"

#include "slicer/LayoutParam.h"

class CPoint3D;

// The genetic search for a placement of parts on the plate. Each candidate packs the parts into
// a strip of its own width, between the minimum width (the widest part's narrower side plus 1)
// and the plate width; the strip search (InitPopulation, then Evolve per generation) minimises
// the larger of the packed width and the packed length, a length beyond the plate heavily
// penalised. The layered variant (InitPopulationLayers, then EvolveLayers) packs in levels
// within the plate instead.
//
// The part sizes belong to the caller and must outlive the search.
class CLayoutEvolutionary : public CEvolutionary {
public:
    CLayoutEvolutionary();
    ~CLayoutEvolutionary() override;

    // Sets up the search for param's parts: gene count n, population 3n, both probabilities
    // 0.9, the minimum width, and the strip width, length and plate height from the plate (the
    // strip width raised to the minimum width). param's part count is at least 1 and its size
    // array holds that many parts.
    void Configure(const LayoutParam& param);
    // Generations to run for n parts: 20n, and at least 30 and at most 200.
    static int GenerationCount(int nPartCount);

    void SetPlate(const CPoint3D* pPartSize, int nMinWidth, int nStripWidth, int nStripLength,
                  int nPlateHeight);
    int GetMinWidth() const { return m_nMinWidth; }
    int GetStripWidth() const { return m_nStripWidth; }
    int GetStripLength() const { return m_nStripLength; }
    int GetPlateHeight() const { return m_nPlateHeight; }

    // One generation of the strip search: the offspring are emptied, then CrossoverStep,
    // MutateStep and SelectStep.
    void Evolve() override;
    // Population-size probability tests; each passed test draws a member. The first, third, ...
    // drawn member becomes a parent; the second, fourth, ... makes a child with the last parent:
    // the pair crossover of the two, with the strip width of the parent when a further rand()
    // is odd and of the drawn member when it is even, evaluated and added to the offspring.
    void CrossoverStep() override;
    // For each member that passes the probability test, a mutated and evaluated copy joins the
    // offspring.
    void MutateStep() override;
    // A new population of population-size candidates: candidate i packs into a strip of width
    // int(i / population-size x (W - Wmin)) + Wmin, in single precision, with a random order and
    // random flags, and is evaluated.
    void InitPopulation() override;
    // The next population from the population and the offspring (k in all): sorted by fitness,
    // the j-th best gets the weight 1 - j x 0.97 / (k - 1), and population-size draws by
    // cumulative weight each add an evaluated copy. All of the merged candidates are freed.
    virtual void SelectStep();
    // The layered variant's generation: as Evolve with the layered steps.
    virtual void EvolveLayers();
    // As CrossoverStep, but the child packs into the full strip width and is evaluated in levels.
    virtual void CrossoverStepLayers();
    // As MutateStep with the orientation mutation and the layered evaluation.
    virtual void MutateStepLayers();
    // As InitPopulation with the full strip width for every candidate and the layered evaluation.
    virtual void InitPopulationLayers();
    // As SelectStep, keeping the full strip width and evaluating in levels.
    virtual void SelectStepLayers();

    // Order crossover on part pairs: a run of pairs of first, kept at its place, the other
    // places filled with second's pairs whose part numbers are not in the run, in second's order.
    // child must have the parents' gene count and be neither of them.
    static void CrossoverPairs(const CLayoutChromosome& first, const CLayoutChromosome& second,
                               CLayoutChromosome& child);

private:
    enum class Decode { Strip, Layers };

    // A candidate set up for this search's parts and plate, packing into nStripWidth.
    std::unique_ptr<CLayoutChromosome> NewChromosome(int nStripWidth) const;
    // A copy of source's genes packing into nStripWidth.
    std::unique_ptr<CLayoutChromosome> CopyOf(const CLayoutChromosome& source, int nStripWidth) const;
    static void Evaluate(CLayoutChromosome& chromosome, Decode decode);
    void InitPopulationFor(Decode decode);
    void CrossoverStepFor(Decode decode);
    void MutateStepFor(Decode decode);
    void SelectStepFor(Decode decode);

    const CPoint3D* m_pPartSize;
    int m_nMinWidth;
    int m_nStripWidth;
    int m_nStripLength;
    int m_nPlateHeight;
    int m_nRotationAllowed;
};
