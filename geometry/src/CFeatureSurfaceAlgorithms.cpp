// Feature algorithms of CFeatureSurface: boundary edges, overhang test, offset copies and skirts.

#include "geometry/CFeatureSurface.h"

#include "geometry/CSTLModel.h"
#include "geometry/tagFACET.h"

#include <cstdint>
#include <cstdio>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using VertexPair = std::pair<tagVertexNode*, tagVertexNode*>;

// Every facet edge of the surface, in the facet's corner order, whose neighbour across it is
// missing or not a facet of the surface. Membership is tested against the surface itself, not
// against the facet marks, so stale marks left by other code cannot hide an edge. With bUnmark
// the search leaves the surface's facets unmarked, as every boundary search does; without, it
// writes nothing to the mesh.
std::vector<VertexPair> BoundaryEdges(const CFeatureSurface& surface, bool bUnmark)
{
    // An open-addressed table of the addresses rather than a node-based set: one block instead of
    // a node per facet, which on a large surface cost more than the search itself.
    std::size_t nSlots = 16;
    while (nSlots < 2 * static_cast<std::size_t>(surface.GetSize()))
        nSlots *= 2;
    std::vector<const CFacet*> slots(nSlots, nullptr);
    auto slotOf = [&slots, nSlots](const CFacet* pFacet) {
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pFacet));
        std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & (nSlots - 1);
        while (slots[i] != nullptr && slots[i] != pFacet)
            i = (i + 1) & (nSlots - 1);
        return i;
    };
    for (int i = 0; i < surface.GetSize(); ++i)
        slots[slotOf(surface[i])] = surface[i];
    auto isMember = [&](const CFacet* pFacet) { return slots[slotOf(pFacet)] == pFacet; };
    std::vector<VertexPair> edges;
    for (int i = 0; i < surface.GetSize(); ++i) {
        CFacet* pFacet = surface[i];
        for (int e = 0; e < 3; ++e) {
            tagVertexNode* a = pFacet->pVertex[e];
            tagVertexNode* b = pFacet->pVertex[(e + 1) % 3];
            const CFacet* pNeighbor = pFacet->FindNeighborFacet(a, b);
            if (pNeighbor == nullptr || !isMember(pNeighbor))
                edges.emplace_back(a, b);
        }
        if (bUnmark)
            pFacet->nMark = 0;
    }
    return edges;
}

void AddTriangle(CSTLModel* pMesh, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c)
{
    tagFACET facet(a, b, c);
    pMesh->AddFacet(facet);
}

CSTLModel* NewSkirtMesh()
{
    auto* pMesh = new CSTLModel();
    std::snprintf(pMesh->m_Status.szHeader, sizeof(pMesh->m_Status.szHeader), "%s", "EXTEND SUPPORT STRUCT");
    pMesh->m_Status.szFileName = "extend.stl";
    return pMesh;
}

CPoint3D AtHeight(const CPoint3D& p, double z)
{
    return CPoint3D(p.x, p.y, z);
}

} // namespace

double CFeatureSurface::CalProjectArea()
{
    double dSum = 0.0;
    for (int i = 0; i < GetSize(); ++i)
        dSum += GetAt(i)->ProjectArea();
    m_dProjectArea = dSum;
    return dSum;
}

CBoundBox3D CFeatureSurface::GetBoundBox()
{
    CBoundBox3D box;
    for (int i = 0; i < GetSize(); ++i) {
        for (const tagVertexNode* pVertex : GetAt(i)->pVertex)
            box += *pVertex;
    }
    m_Box = box;
    return box;
}

int CFeatureSurface::FindSurfaceEdge(bool bUnmark)
{
    m_EdgeList.RemoveAll();
    for (const VertexPair& edge : BoundaryEdges(*this, bUnmark)) {
        CEdge3D segment(*edge.first, *edge.second);
        m_EdgeList.AddTail(segment);
    }
    return 1;
}

void CFeatureSurface::FindSurfaceVerge()
{
    m_VergeList.RemoveAll();
    for (const VertexPair& edge : BoundaryEdges(*this, true)) {
        m_VergeList.AddTail(edge.first);
        m_VergeList.AddTail(edge.second);
    }
}

void CFeatureSurface::ClearVergeArray()
{
    m_EdgeList.RemoveAll();
}

void CFeatureSurface::ClearSmallVerge(double) {}

int CFeatureSurface::IsSuspendSurface() const
{
    for (int i = 0; i < GetSize(); ++i) {
        const CFacet* pFacet = GetAt(i);
        for (int e = 0; e < 3; ++e) {
            const tagVertexNode* a = pFacet->pVertex[e];
            const tagVertexNode* b = pFacet->pVertex[(e + 1) % 3];
            const CFacet* pNeighbor = pFacet->FindNeighborFacet(a, b);
            if (pNeighbor != nullptr && (pNeighbor->nFlag & CFacet::kOverhangDown) == 0 &&
                pNeighbor->IsSupportEdge(a, b) != 0)
                return 0;
        }
    }
    return 1;
}

void CFeatureSurface::CalExtrudePoint(double dDistance)
{
    ClearUsedPoint();
    // A vertex on the border to another surface may still link to that surface's offset point,
    // made for another distance: every vertex gets its own point here.
    std::unordered_set<const tagVertexNode*> done;
    for (int i = 0; i < GetSize(); ++i) {
        for (tagVertexNode* pVertex : GetAt(i)->pVertex) {
            if (!done.insert(pVertex).second)
                continue;
            CPoint3D offset = pVertex->GetExtrudePoint(dDistance);
            pVertex->pExtrude = &m_ExtrudePoints.GetAt(m_ExtrudePoints.AddTail(offset));
        }
    }
}

void CFeatureSurface::ExtrudeSurface(CSTLModel* pMesh, double dDistance)
{
    CalExtrudePoint(dDistance);
    if (pMesh == nullptr)
        return;
    // Only the facets that are here now: facets added to a mesh may land in this surface.
    const int nFacets = GetSize();
    for (int i = 0; i < nFacets; ++i) {
        const CFacet* pFacet = GetAt(i);
        AddTriangle(pMesh, *pFacet->pVertex[0]->pExtrude, *pFacet->pVertex[2]->pExtrude,
                    *pFacet->pVertex[1]->pExtrude);
    }
}

void CFeatureSurface::ExtrudeSurfaceVerge(CSTLModel* pMesh, double dDistance)
{
    if (pMesh == nullptr)
        return;
    // The edges are found before any facet is added, so that new facets cannot change them.
    for (const VertexPair& edge : BoundaryEdges(*this, true))
        AddExtrudeEdge(pMesh, dDistance, edge.first, edge.second);
}

void CFeatureSurface::AddExtrudeEdge(CSTLModel* pMesh, double dDistance, tagVertexNode* a, tagVertexNode* b)
{
    if (pMesh == nullptr)
        return;
    const CPoint3D aOffset = a->pExtrude != nullptr ? *a->pExtrude : a->GetExtrudePoint(dDistance);
    const CPoint3D bOffset = b->pExtrude != nullptr ? *b->pExtrude : b->GetExtrudePoint(dDistance);
    if (dDistance > 0.0) {
        AddTriangle(pMesh, *a, *b, aOffset);
        AddTriangle(pMesh, aOffset, *b, bOffset);
    } else {
        AddTriangle(pMesh, *a, aOffset, *b);
        AddTriangle(pMesh, *b, aOffset, bOffset);
    }
}

CSTLModel* CFeatureSurface::ExtendEdge(double dDepth, CSTLModel* pMesh)
{
    if (pMesh == nullptr)
        pMesh = NewSkirtMesh();
    for (KS__POSITION pos = m_EdgeList.GetHeadPosition(); pos != nullptr;) {
        const CEdge3D& edge = m_EdgeList.GetNext(pos);
        const CPoint3D& p = edge.pt1;
        const CPoint3D& q = edge.pt2;
        const CPoint3D pLow = AtHeight(p, p.z - dDepth);
        const CPoint3D qLow = AtHeight(q, q.z - dDepth);
        if (dDepth > 0.0) {
            AddTriangle(pMesh, p, q, pLow);
            AddTriangle(pMesh, qLow, pLow, q);
        } else {
            AddTriangle(pMesh, q, p, pLow);
            AddTriangle(pMesh, pLow, qLow, q);
        }
    }
    return pMesh;
}

CSTLModel* CFeatureSurface::ExtendEdgeTo(double dHeight, CSTLModel* pMesh)
{
    if (pMesh == nullptr)
        pMesh = NewSkirtMesh();
    for (KS__POSITION pos = m_EdgeList.GetHeadPosition(); pos != nullptr;) {
        const CEdge3D& edge = m_EdgeList.GetNext(pos);
        const CPoint3D pLow = AtHeight(edge.pt1, dHeight);
        const CPoint3D qLow = AtHeight(edge.pt2, dHeight);
        AddTriangle(pMesh, edge.pt1, edge.pt2, pLow);
        AddTriangle(pMesh, pLow, edge.pt2, qLow);
    }
    return pMesh;
}

int CFeatureSurface::IsBelow(const tagVertexNode*) const
{
    return 0;
}

int CFeatureSurface::IsPlane(double) const
{
    return 0;
}

int CFeatureSurface::IsPrism(double) const
{
    return 0;
}

int CFeatureSurface::IsSphere(double) const
{
    return 0;
}

int CFeatureSurface::JudgeSurfaceType() const
{
    return 0;
}

CLayer* CFeatureSurface::GetProjectCounter() const
{
    return nullptr;
}
