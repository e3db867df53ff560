// Feature extraction of CSTLModel: surfaces by region growing, horizontal planes, overhang edges
// and orientation repair.

#include "geometry/CSTLModel.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureEdge.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/FeatureEdgeChain.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

double Radians(double dDegrees)
{
    return dDegrees * kPi / 180.0;
}

// Grows surfaces from the facets of queue that still carry mark 1, in queue order: a seed starts
// a new surface (newSurface), which then grows breadth-first across edges 1, 2, 3 of each facet
// to every marked neighbour that join(k, facet, neighbour) accepts. Every facet taken is
// unmarked at once, so each joins one surface only.
template <class NewSurface, class Join>
void GrowSurfaces(const std::vector<CFacet*>& queue, NewSurface newSurface, Join join)
{
    std::vector<CFacet*> front;
    std::vector<CFacet*> next;
    for (CFacet* pSeed : queue) {
        if (pSeed->nMark == 0)
            continue;
        CFeatureSurface* pSurface = newSurface();
        pSurface->AppendFacet(pSeed);
        pSeed->nMark = 0;
        front.assign(1, pSeed);
        while (!front.empty()) {
            next.clear();
            for (CFacet* pFacet : front) {
                for (int e = 0; e < 3; ++e) {
                    CFacet* pNeighbor =
                        pFacet->FindNeighborFacet(pFacet->pVertex[e], pFacet->pVertex[(e + 1) % 3]);
                    if (pNeighbor != nullptr && pNeighbor->nMark != 0 &&
                        join(e + 1, pFacet, pNeighbor) != 0) {
                        pNeighbor->nMark = 0;
                        next.push_back(pNeighbor);
                    }
                }
            }
            for (CFacet* pFacet : next)
                pSurface->AppendFacet(pFacet);
            front.swap(next);
        }
    }
}

// Class of the edge p -> q of facet F for FindSuspendEdge: 1 where the upward-facing side of
// the edge dominates, -1 where the downward-facing side does, 0 for an edge that is steeper than
// the slope limit, rests on a facet below it, or was already judged from its other side.
int EdgeClass(const CFacet* pFacet, const tagVertexNode* p, const tagVertexNode* q, double dSlopeLimit)
{
    // Rise over run, compared without dividing: a vertical edge counts as infinitely steep.
    const double dRise = std::fabs(q->z - p->z);
    const double dRun = std::hypot(q->x - p->x, q->y - p->y);
    if (dRise >= dSlopeLimit * dRun)
        return 0;
    if (pFacet->IsSupportEdge(p, q) != 0)
        return 0;
    const CFacet* pNeighbor = pFacet->FindNeighborFacet(p, q);
    if (pNeighbor == nullptr || pNeighbor->nMark == 0 || pNeighbor->IsSupportEdge(p, q) != 0)
        return 0;
    const double e = pFacet->fNormal[2];
    const double g = pNeighbor->fNormal[2];
    if (e < 0.0)
        return g >= 0.0 && g > std::fabs(e) ? 1 : -1;
    return g <= 0.0 && std::fabs(g) > e ? -1 : 1;
}

} // namespace

void CSTLModel::ExtractFeatherSurf(FacetJudgeFun pJudge, double dParam)
{
    const std::vector<CFacet*> queue = CollectMarkedFacets();
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        m_SurfaceArray[s]->ClearUsedPoint();
        m_SurfaceArray[s]->RemoveAll();
    }
    m_SurfaceArray.RemoveAllSurface();
    GrowSurfaces(
        queue,
        [this] {
            auto* pSurface = new CFeatureSurface();
            m_SurfaceArray.Add(pSurface);
            return pSurface;
        },
        [pJudge, dParam](int nEdge, CFacet* pFacet, CFacet* pNeighbor) {
            return pJudge(nEdge, pFacet, pNeighbor, dParam);
        });
}

void CSTLModel::ExtractSurfaceAndEdge()
{
    // Unit normals 30 degrees apart are 2 sin(15 degrees) apart.
    const double dChord = 2.0 * std::sin(Radians(15.0));
    ExtractFeatherSurf(JionJudgeFun, dChord * dChord);
    UnionSmallSurface();
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s)
        m_SurfaceArray[s]->FindSurfaceVerge();
}

void CSTLModel::ExtractHorizonPlane(double dTolerance,
                                    KS_CArray<CFeatureSurface*, CFeatureSurface*>& surfaces)
{
    std::vector<CFacet*> queue;
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f) {
            CFacet* pFacet = (*pSurface)[f];
            pFacet->nMark = 1.0 - std::fabs(pFacet->fNormal[2]) < dTolerance ? 1 : 0;
            if (pFacet->nMark != 0)
                queue.push_back(pFacet);
        }
    }
    GrowSurfaces(
        queue,
        [&surfaces] {
            auto* pSurface = new CFeatureSurface();
            surfaces.Add(pSurface);
            return pSurface;
        },
        [](int, CFacet*, CFacet*) { return 1; });
}

void CSTLModel::FindSuspendEdge(int nMode, double dAngle1, double dAngle2, double dMinLength)
{
    DeleteFeatureEdges();

    const double dUpLimit = std::cos(Radians(dAngle1));
    const double dDownLimit = -std::cos(Radians(dAngle2));
    // The surfaces are walked twice rather than listed once: faulting in a list of every facet of
    // a large mesh cost more than a walk.
    auto forEachFacet = [this](auto&& visit) {
        for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
            const CFeatureSurface* pSurface = m_SurfaceArray[s];
            for (int f = 0; f < pSurface->GetSize(); ++f)
                visit((*pSurface)[f]);
        }
    };
    forEachFacet([dUpLimit, dDownLimit](CFacet* pFacet) {
        pFacet->nMark = 1;
        const double nz = pFacet->fNormal[2];
        pFacet->nFlag &= ~(CFacet::kOverhangUp | CFacet::kOverhangDown);
        if (nz > dUpLimit)
            pFacet->nFlag |= CFacet::kOverhangUp;
        if (nz < dDownLimit)
            pFacet->nFlag |= CFacet::kOverhangDown;
    });

    // Edges must stay a degree flatter than the facets the flags already cover.
    const double dSlopeLimit = std::tan(Radians((nMode == 1 ? dAngle1 : dAngle2) - 1.0));
    // Collected apart and stored at once: the array's capped growth step would copy it over and
    // over for the tens of thousands of edges of a detailed model.
    std::vector<CFeatureEdge*> found;
    forEachFacet([&](CFacet* pFacet) {
        if (pFacet->nMark == 0)
            return;
        pFacet->nMark = 0;
        for (int e = 0; e < 3; ++e) {
            tagVertexNode* p = pFacet->pVertex[e];
            tagVertexNode* q = pFacet->pVertex[(e + 1) % 3];
            if (EdgeClass(pFacet, p, q, dSlopeLimit) != nMode)
                continue;
            auto* pEdge = new CFeatureEdge();
            pEdge->AddTail(p);
            pEdge->AddTail(q);
            found.push_back(pEdge);
        }
    });
    m_FeatureEdges.SetSize(static_cast<int>(found.size()));
    for (size_t i = 0; i < found.size(); ++i)
        m_FeatureEdges[static_cast<int>(i)] = found[i];

    ChainFeatureEdges(m_FeatureEdges);
    for (int i = 0; i < m_FeatureEdges.GetSize(); ++i) {
        if (m_FeatureEdges[i]->GetLength() < dMinLength)
            m_FeatureEdges[i]->RemoveAll();
    }
}

void CSTLModel::FixNormal()
{
    const std::vector<CFacet*> facets = CollectMarkedFacets();
    for (CFacet* pFacet : facets) {
        if (pFacet->nMark != 0) {
            FixNeighborNormal(pFacet);
            // The walk normally comes back to its start through a neighbour; a facet without
            // neighbours (or one met only past other facets on a shared edge) would stay marked
            // and be walked from forever.
            pFacet->nMark = 0;
        }
        pFacet->CalculateNormalAndResetFlag();
    }
}

int CSTLModel::JionJudgeFun(int, CFacet* pFacet, CFacet* pNeighbor, double dParam)
{
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(pFacet->fNormal[i]) - pNeighbor->fNormal[i];
        d2 += d * d;
    }
    return d2 < dParam ? 1 : 0;
}

int CSTLModel::NormalJudgeFun(int nEdge, CFacet* pFacet, CFacet* pNeighbor, double)
{
    const int k = nEdge - 1;
    if (k >= 0 && k < 3 && pNeighbor->RunsEdge(pFacet->pVertex[k], pFacet->pVertex[(k + 1) % 3]))
        pNeighbor->Reverse();
    return 1;
}
