#include "slicer/CSTLPathBuilder.h"

#include "SlabFacets.h"

#include "geometry/CFeatureEdge.h"

#include <cmath>
#include <deque>
#include <numbers>

namespace {

bool IsTopSkin(const CFacet* pFacet)
{
    return (pFacet->nFlag & CFacet::kOverhangUp) != 0;
}

// Binds the entry's slicer to its slab and moves it out of the way.
void BindSlicer(CSlabEntry& entry)
{
    CSTLSlicer* pSlicer = entry.GetSlicer();
    pSlicer->SetModel(entry.GetSlab());
    double z = CSTLSlicer::kResetHeight;
    pSlicer->SliceAt(&z);
}

} // namespace

CSTLPathBuilder::CSTLPathBuilder() = default;

CSTLPathBuilder::~CSTLPathBuilder() = default;

int CSTLPathBuilder::BuildSkinSlabs(int nExtra)
{
    if (m_pModel == nullptr)
        return 0;

    const double c = std::cos(m_dSkinAngle * std::numbers::pi / 180.0);
    const std::vector<CFacet*> facets = slab::AllFacets(*m_pModel);
    for (CFacet* pFacet : facets) {
        const double nz = pFacet->fNormal[2];
        if (nz < -c) {
            pFacet->nFlag &= ~CFacet::kOverhangUp;
            pFacet->nMark = 1;
        } else if (nz > c) {
            pFacet->nFlag |= CFacet::kOverhangUp;
            pFacet->nMark = 1;
        } else {
            pFacet->nMark = 0;
        }
    }

    const std::size_t nFirstNew = m_Entries.size();
    std::deque<CFacet*> queue;
    for (CFacet* pSeed : facets) {
        if (pSeed->nMark != 1)
            continue;
        const bool bTop = IsTopSkin(pSeed);
        auto pEntry =
            std::make_unique<CSlabEntry>(bTop ? CSlabEntry::TYPE_TOP_SKIN : CSlabEntry::TYPE_BOTTOM_SKIN);
        CFeatureSurface* pGroup = pEntry->GetGroup();
        pSeed->nMark = 0;
        queue.push_back(pSeed);
        while (!queue.empty()) {
            CFacet* pFacet = queue.front();
            queue.pop_front();
            pGroup->AppendFacet(pFacet);
            for (const tagVertexNode* pCorner : pFacet->pVertex) {
                for (int i = 0; i < pCorner->nFacetCount; ++i) {
                    CFacet* pNext = pCorner->ppFacets[i];
                    if (pNext->nMark == 1 && IsTopSkin(pNext) == bTop) {
                        pNext->nMark = 0;
                        queue.push_back(pNext);
                    }
                }
            }
        }
        m_Entries.push_back(std::move(pEntry));
    }

    for (std::size_t e = nFirstNew; e < m_Entries.size(); ++e) {
        CSlabEntry& entry = *m_Entries[e];
        CFeatureSurface* pGroup = entry.GetGroup();
        CSTLModel* pSlab = entry.GetSlab();
        const double dLayers = static_cast<double>(m_nSkinLayers);
        const double b = entry.GetType() == CSlabEntry::TYPE_BOTTOM_SKIN ? -(dLayers * m_dLayerThick)
                                                                         : (nExtra + dLayers) * m_dLayerThick;
        pGroup->FindSurfaceEdge();
        pGroup->ExtendEdge(b, pSlab);
        for (int f = 0; f < pGroup->GetSize(); ++f) {
            const CFacet& facet = *pGroup->GetAt(f);
            slab::AddFacetCopy(pSlab, facet, 0, 1, 2, 0.0, false);
            slab::AddFacetCopy(pSlab, facet, 1, 0, 2, b, true);
        }
        BindSlicer(entry);
    }
    return 1;
}

void CSTLPathBuilder::BuildEdgeWalls()
{
    if (m_pModel == nullptr)
        return;
    m_pModel->FindSuspendEdge(1, m_dSkinAngle, m_dSkinAngle, kMinEdgeLength);
    const double dReach = m_nSkinLayers * m_dLayerThick;
    for (int i = 0; i < m_pModel->m_FeatureEdges.GetSize(); ++i) {
        const CFeatureEdge* pEdge = m_pModel->m_FeatureEdges[i];
        if (pEdge->GetCount() < 2)
            continue;
        auto pEntry = std::make_unique<CSlabEntry>(CSlabEntry::TYPE_EDGE_WALL);
        pEdge->GenSTL(pEntry->GetSlab(), kEdgeWallHalfWidth, dReach, dReach);
        BindSlicer(*pEntry);
        m_Entries.push_back(std::move(pEntry));
    }
}

void CSTLPathBuilder::Release()
{
    m_Entries.clear();
}
