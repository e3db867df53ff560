/*
 * Turns round the surfaces of a model that face the wrong way: it regroups the facets, lets a
 * CSTLInspector vote on each surface, reverses those with a negative vote and extracts surfaces
 * and edges again.
 */
#include "slicer/FixSTL.h"

#include "CSTLInspector.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"

#include <atomic>
#include <vector>

namespace {

// Grouping parameter of the orientation-consistent regrouping.
constexpr double kRegroupParam = 50.0;

} // namespace

void FixSTL(CSTLModel* pModel, int* pProgress)
{
    if (pModel == nullptr || pModel->GetFacetsNum() <= 0 || pModel->m_SurfaceArray.GetSize() == 0)
        return;
    pModel->ExtractFeatherSurf(CSTLModel::NormalJudgeFun, kRegroupParam);

    const int nSurfaces = pModel->m_SurfaceArray.GetSize();
    // Reversal waits until the voting is over, so no vote sees a partly reversed mesh.
    std::vector<CFeatureSurface*> inverted;
    {
        CSTLInspector inspector(pModel);
        for (int i = 0; i < nSurfaces; ++i) {
            // Four surfaces report 0, 25, 50 and 75; 100 is not reported here.
            if (pProgress != nullptr)
                std::atomic_ref<int>(*pProgress).store(static_cast<int>(100LL * i / nSurfaces));
            CFeatureSurface* pSurface = pModel->m_SurfaceArray.GetAt(i);
            if (pSurface != nullptr && inspector.Vote(*pSurface) < 0)
                inverted.push_back(pSurface);
        }
        inspector.Reset();
    }

    for (CFeatureSurface* pSurface : inverted) {
        for (int j = 0; j < pSurface->GetSize(); ++j)
            pSurface->GetAt(j)->Reverse();
    }
    pModel->ExtractSurfaceAndEdge();
}
