#include "slicer/AutoLayout2D.h"

#include "CLayoutChromosome.h"
#include "CLayoutEvolutionary.h"

int AutoLayout2D(LayoutParam* pParam)
{
    // Without parts there is no population to take a layout from, and the arrays may be empty.
    if (pParam == nullptr || pParam->nPartCount <= 0 || pParam->pPartSize == nullptr ||
        pParam->pPlacement == nullptr)
        return 1;

    const int nGenerations = CLayoutEvolutionary::GenerationCount(pParam->nPartCount);
    if (pParam->pnTotal != nullptr)
        pParam->pnTotal->store(nGenerations);
    if (pParam->pnDone != nullptr)
        pParam->pnDone->store(0);
    CLayoutEvolutionary search;
    search.Configure(*pParam);
    search.InitPopulation();
    for (int i = 0; i < nGenerations; ++i) {
        if (pParam->pbCancel != nullptr && pParam->pbCancel->load() != 0)
            return -1;
        search.Evolve();
        if (pParam->pnDone != nullptr)
            pParam->pnDone->store(i + 1);
    }

    // The first member as the last selection drew it, which is not always the fittest.
    const CLayoutChromosome& chosen = *search.GetPopulation().front();
    for (int nPart = 0; nPart < pParam->nPartCount; ++nPart) {
        const CPoint3D& position = chosen.GetPosition(nPart);
        pParam->pPlacement[nPart] = CPoint3D(CLayoutChromosome::Truncate(position.x),
                                             CLayoutChromosome::Truncate(position.y), chosen.GetFlag(nPart));
    }
    return 1;
}
