/*
 * Finds the facets of a mesh that overhang beyond an angle, gathers them into edge-connected
 * groups and builds a slab with a slicer for each group. The order is FindSupportSurfaces,
 * FindEdges, then BuildSupportSlabs, since the slabs are raised from the groups' boundaries.
 * kOverhangDown on a facet records that it belongs to an overhang, while nMark serves only the
 * search.
 */
#include "slicer/CSupportGenerator.h"

#include "SlabFacets.h"

#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

namespace {

void ClearOverhangMarks(const CFeatureSurface& group)
{
    for (int f = 0; f < group.GetSize(); ++f)
        group.GetAt(f)->nFlag &= ~CFacet::kOverhangDown;
}

} // namespace

CSupportGenerator::CSupportGenerator()
{
    SetSupportAngle(kDefaultSupportAngle);
}

CSupportGenerator::~CSupportGenerator() = default;

void CSupportGenerator::SetSupportAngle(double dDegrees)
{
    m_dSupportAngle = dDegrees;
    // An angle of 45 degrees gives a limit of -0.707: a unit normal with z -0.8 overhangs, one
    // with -0.6 doesn't.
    m_dNormalLimit = -std::cos(dDegrees * std::numbers::pi / 180.0);
}

int CSupportGenerator::FindSupportEdges()
{
    if (m_pModel != nullptr)
        m_pModel->FindSuspendEdge(-1, m_dSupportAngle, m_dSupportAngle, kMinEdgeLength);
    return 1;
}

int CSupportGenerator::FindSupportSurfaces()
{
    if (m_pModel == nullptr)
        return 0;

    // The overhang facets, in mesh order: the seeds of the groups.
    std::vector<CFacet*> candidates;
    slab::ForEachFacet(*m_pModel, [this, &candidates](CFacet* pFacet) {
        if (pFacet->fNormal[2] < m_dNormalLimit) {
            pFacet->nFlag |= CFacet::kOverhangDown;
            pFacet->nMark = 1;
            candidates.push_back(pFacet);
        } else {
            pFacet->nFlag &= ~CFacet::kOverhangDown;
            pFacet->nMark = 0;
        }
    });

    std::deque<CFacet*> queue;
    for (CFacet* pSeed : candidates) {
        if (pSeed->nMark != 1)
            continue;
        auto pEntry = std::make_unique<CSlabEntry>(CSlabEntry::TYPE_SUPPORT);
        CFeatureSurface* pGroup = pEntry->GetGroup();
        pSeed->nMark = 0;
        queue.push_back(pSeed);
        while (!queue.empty()) {
            CFacet* pFacet = queue.front();
            queue.pop_front();
            pGroup->AppendFacet(pFacet);
            for (int k = 0; k < 3; ++k) {
                // Neighbours are taken across edges only, so patches that touch at a single corner
                // become separate groups.
                CFacet* pNext = pFacet->FindNeighborFacet(pFacet->pVertex[k], pFacet->pVertex[(k + 1) % 3]);
                if (pNext != nullptr && pNext->nMark == 1 && (pNext->nFlag & CFacet::kOverhangDown) != 0) {
                    // Cleared on queueing, not on leaving the queue, or a facet reached from two
                    // sides would be added twice.
                    pNext->nMark = 0;
                    queue.push_back(pNext);
                }
            }
        }
        // A negative area means that none is stored yet, so it is calculated.
        const double dArea =
            pGroup->m_dProjectArea >= 0.0 ? pGroup->m_dProjectArea : pGroup->CalProjectArea();
        // A group at or below the area threshold is still kept if IsSuspendSurface reports it;
        // otherwise its facets lose their overhang flag.
        if (dArea > m_dAreaThreshold || pGroup->IsSuspendSurface() != 0)
            m_Entries.push_back(std::move(pEntry));
        else
            ClearOverhangMarks(*pGroup);
    }
    return 1;
}

bool CSupportGenerator::RemoveEntry(int i)
{
    if (i < 0 || i >= GetEntryCount())
        return false;
    const auto it = m_Entries.begin() + i;
    // The flags go first, because erasing the entry also destroys the list of its facets. Later
    // entries move down by one index.
    ClearOverhangMarks(*(*it)->GetGroup());
    m_Entries.erase(it);
    return true;
}

void CSupportGenerator::FindEdges()
{
    for (const auto& pEntry : m_Entries)
        pEntry->GetGroup()->FindSurfaceEdge();
}

void CSupportGenerator::BuildSupportSlabs()
{
    for (int i = 0; i < GetEntryCount(); ++i)
        BuildSupportSlab(i);
}

void CSupportGenerator::BuildSupportSlab(int i)
{
    const double d = m_dSlabThickness;
    CSlabEntry& entry = *GetEntry(i);
    CSTLSlicer* pSlicer = entry.GetSlicer();
    CSTLModel* pSlab = entry.GetSlab();
    // The slicer's chains point into the slab's facets: it lets go of them before they go.
    if (pSlicer->GetModel() != nullptr) {
        // Moved while the old facets still exist. The slicer keeps this height when unbound, so
        // the new slab is counted from there.
        double z = CSTLSlicer::kResetHeight;
        pSlicer->SliceAt(&z);
        pSlicer->SetModel(nullptr);
    }
    pSlab->ReleaseAllFacet();
    // A thickness of zero or less leaves the slab empty but still bound.
    if (d > 0.0) {
        CFeatureSurface* pGroup = entry.GetGroup();
        slab::ReserveSlab(pSlab, *pGroup);
        pGroup->ExtendEdge(d, pSlab);
        for (int f = 0; f < pGroup->GetSize(); ++f) {
            const CFacet& facet = *pGroup->GetAt(f);
            // The unshifted copy is the reversed one here, and the shifted copy keeps the facet's
            // own winding.
            slab::AddFacetCopy(pSlab, facet, 0, 2, 1, 0.0, false);
            slab::AddFacetCopy(pSlab, facet, 0, 1, 2, d, true);
        }
    }
    pSlicer->SetModel(pSlab);
}

void CSupportGenerator::Release()
{
    m_Entries.clear();
}
