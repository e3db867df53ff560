/*
 * Turns the nearly level facets and the feature edges of a mesh into thin slabs, each with its own
 * slicer. The Find methods only collect: they add an entry and, at the same index, a plan with
 * what the build needs. SlabBuild makes a job from both, which fills the entry's slab and then
 * binds its slicer; BuildSlab runs such a job at once. m_Entries and m_Plans must therefore grow
 * and shrink together. The jobs hold entries and feature edges by pointer, so both have to outlive
 * them.
 */
#include "slicer/CSTLPathBuilder.h"

#include "SlabFacets.h"

#include "geometry/CFeatureEdge.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

bool IsTopSkin(const CFacet* pFacet)
{
    return (pFacet->nFlag & CFacet::kOverhangUp) != 0;
}

// Binds the entry's slicer to its slab and moves it out of the way.
void BindSlicer(CSlabEntry& entry)
{
    CSTLSlicer* pSlicer = entry.GetSlicer();
    // The slab has to be filled before this point: SetModel counts the passed corners of the
    // facets present at that moment.
    pSlicer->SetModel(entry.GetSlab());
    double z = CSTLSlicer::kResetHeight;
    pSlicer->SliceAt(&z);
}

} // namespace

CSTLPathBuilder::CSTLPathBuilder() = default;

CSTLPathBuilder::~CSTLPathBuilder() = default;

int CSTLPathBuilder::BuildSkinSlabs(int nExtra)
{
    const std::size_t nFirstNew = m_Entries.size();
    if (FindSkinSurfaces(nExtra) == 0)
        return 0;
    for (std::size_t e = nFirstNew; e < m_Entries.size(); ++e)
        BuildSlab(static_cast<int>(e));
    return 1;
}

int CSTLPathBuilder::FindSkinSurfaces(int nExtra, const std::function<void(int)>& onFound)
{
    if (m_pModel == nullptr)
        return 0;

    // For unit normals, a skin angle of 30 degrees gives c = 0.866: a normal z above 0.866 makes a
    // top skin facet, one below -0.866 a bottom one, and the rest get mark 0.
    const double c = std::cos(m_dSkinAngle * std::numbers::pi / 180.0);
    // The skin facets, in mesh order: the seeds of the groups.
    std::vector<CFacet*> candidates;
    candidates.reserve(static_cast<std::size_t>(std::max(0, m_pModel->GetFacetsNum())));
    slab::ForEachFacet(*m_pModel, [c, &candidates](CFacet* pFacet) {
        const double nz = pFacet->fNormal[2];
        if (nz < -c) {
            pFacet->nFlag &= ~CFacet::kOverhangUp;
            pFacet->nMark = 1;
            candidates.push_back(pFacet);
        } else if (nz > c) {
            pFacet->nFlag |= CFacet::kOverhangUp;
            pFacet->nMark = 1;
            candidates.push_back(pFacet);
        } else {
            pFacet->nMark = 0;
        }
    });

    const double dLayers = static_cast<double>(m_nSkinLayers);
    for (CFacet* pSeed : candidates) {
        if (pSeed->nMark != 1)
            continue;
        const bool bTop = IsTopSkin(pSeed);
        auto pEntry =
            std::make_unique<CSlabEntry>(bTop ? CSlabEntry::TYPE_TOP_SKIN : CSlabEntry::TYPE_BOTTOM_SKIN);
        CFeatureSurface* pGroup = pEntry->GetGroup();
        pSeed->nMark = 0;
        pGroup->AppendFacet(pSeed);
        // The group is its own queue: a facet joins it when reached, so it is walked breadth first.
        for (int k = 0; k < pGroup->GetSize(); ++k) {
            // Sharing one corner is enough to join, so two patches that touch at a single vertex
            // form one group if both face the same way.
            for (const tagVertexNode* pCorner : (*pGroup)[k]->pVertex) {
                for (int i = 0; i < pCorner->nFacetCount; ++i) {
                    CFacet* pNext = pCorner->ppFacets[i];
                    if (pNext->nMark == 1 && IsTopSkin(pNext) == bTop) {
                        pNext->nMark = 0;
                        pGroup->AppendFacet(pNext);
                    }
                }
            }
        }
        // Only top skins get nExtra: with nExtra 1, three layers and a thickness of 0.1, a top
        // slab has depth 0.4 and a bottom slab -0.3.
        const double dDepth = bTop ? (nExtra + dLayers) * m_dLayerThick : -(dLayers * m_dLayerThick);
        AddEntry(std::move(pEntry), {dDepth, nullptr});
        // The plan is already stored, so the callback may call SlabBuild with this index.
        if (onFound)
            onFound(GetEntryCount() - 1);
    }
    return 1;
}

void CSTLPathBuilder::BuildEdgeWalls()
{
    const std::size_t nFirstNew = m_Entries.size();
    FindEdgeWalls();
    for (std::size_t e = nFirstNew; e < m_Entries.size(); ++e)
        BuildSlab(static_cast<int>(e));
}

void CSTLPathBuilder::FindEdgeWalls()
{
    if (m_pModel == nullptr)
        return;
    m_pModel->FindSuspendEdge(1, m_dSkinAngle, m_dSkinAngle, kMinEdgeLength);
    for (int i = 0; i < m_pModel->m_FeatureEdges.GetSize(); ++i) {
        const CFeatureEdge* pEdge = m_pModel->m_FeatureEdges[i];
        // The plan's depth is 0.0 because SlabBuild ignores it once an edge is set.
        if (pEdge->GetCount() >= 2)
            AddEntry(std::make_unique<CSlabEntry>(CSlabEntry::TYPE_EDGE_WALL), {0.0, pEdge});
    }
}

std::function<void()> CSTLPathBuilder::SlabBuild(int i) const
{
    CSlabEntry* pEntry = GetEntry(i);
    // Plan and reach are copied here, so later changes to the layer settings don't alter a job
    // already made.
    const SlabPlan plan = m_Plans[static_cast<std::size_t>(i)];
    const double dReach = m_nSkinLayers * m_dLayerThick;
    return [pEntry, plan, dReach] {
        CSTLModel* pSlab = pEntry->GetSlab();
        if (plan.pEdge != nullptr) {
            plan.pEdge->GenSTL(pSlab, kEdgeWallHalfWidth, dReach, dReach);
        } else {
            CFeatureSurface* pGroup = pEntry->GetGroup();
            // The group's boundary is found here, on the build's thread, leaving the marks alone:
            // the caller's thread goes on marking the mesh's facets meanwhile. The slab's room
            // is counted from it.
            pGroup->FindSurfaceEdge(false);
            slab::ReserveSlab(pSlab, *pGroup);
            pGroup->ExtendEdge(plan.dDepth, pSlab);
            for (int f = 0; f < pGroup->GetSize(); ++f) {
                const CFacet& facet = *pGroup->GetAt(f);
                slab::AddFacetCopy(pSlab, facet, 0, 1, 2, 0.0, false);
                // Swapping two corners reverses the winding, so the shifted copy faces away from
                // the unshifted one.
                slab::AddFacetCopy(pSlab, facet, 1, 0, 2, plan.dDepth, true);
            }
        }
        BindSlicer(*pEntry);
    };
}

void CSTLPathBuilder::BuildSlab(int i)
{
    SlabBuild(i)();
}

void CSTLPathBuilder::AddEntry(std::unique_ptr<CSlabEntry> pEntry, const SlabPlan& plan)
{
    m_Entries.push_back(std::move(pEntry));
    m_Plans.push_back(plan);
}

void CSTLPathBuilder::Release()
{
    m_Entries.clear();
    m_Plans.clear();
}
