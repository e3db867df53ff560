/*
 * Cuts a triangle mesh with a level plane and keeps its state between cuts, so that a move costs
 * only the vertices it passes. Each facet carries the number of its corners below the plane in
 * nMark and its cut state in nFlag, which means that two slicers can't work on one mesh at the
 * same time. SliceAt moves the plane, shifts or splits the chains of cut facets it already has,
 * starts chains from newly cut facets and joins them into the loops of m_pLayer. The chains
 * survive until the next cut, while the layer is emptied at the start of each call.
 */
#include "slicer/CSTLSlicer.h"

#include "OpenLoopJoiner.h"

#include "geometry/CFacet.h"
#include "geometry/GeometryFunctions.h"
#include "geometry/tagLoopTreeNode.h"
#include "geometry/tagVertexNode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

namespace {

// The vertex tree is ordered by z only up to its merge tolerance; subtrees are pruned with this
// margin and only the vertices themselves are compared exactly.
constexpr double kPruneMargin = 1e-3;

// A corner counts as passed when it lies below the plane. The vertex walk passes exactly the
// vertices for which this changes, so CFacet::nMark is the number of corners for which it holds.
bool IsPassed(const tagVertexNode* pVertex, double dHeight)
{
    // A corner level with the plane isn't passed: at height 5, corners at 3, 5 and 6 give one
    // passed corner.
    return pVertex->z < dHeight;
}

// The exit edge of a facet at a height: from a passed corner to the next corner in the facet's
// order, not passed. Along it the section leaves the facet (material on the left seen from above
// when the facet faces outward).
bool FindExitEdge(const CFacet* pFacet, double dHeight, tagVertexNode*& pBelow, tagVertexNode*& pAbove)
{
    // One or two passed corners give exactly one exit and one entry edge. With corners at z 1, 4
    // and 6 and the plane at 3, the exit edge runs from corner 0 to corner 1 and the entry edge
    // from corner 2 to corner 0.
    for (int i = 0; i < 3; ++i) {
        tagVertexNode* pA = pFacet->pVertex[i];
        tagVertexNode* pB = pFacet->pVertex[(i + 1) % 3];
        if (IsPassed(pA, dHeight) && !IsPassed(pB, dHeight)) {
            pBelow = pA;
            pAbove = pB;
            return true;
        }
    }
    return false;
}

// The entry edge: from a corner not passed to the next corner, passed.
bool FindEntryEdge(const CFacet* pFacet, double dHeight, tagVertexNode*& pBelow, tagVertexNode*& pAbove)
{
    for (int i = 0; i < 3; ++i) {
        tagVertexNode* pA = pFacet->pVertex[i];
        tagVertexNode* pB = pFacet->pVertex[(i + 1) % 3];
        if (!IsPassed(pA, dHeight) && IsPassed(pB, dHeight)) {
            pBelow = pB;
            pAbove = pA;
            return true;
        }
    }
    return false;
}

// Where the plane at dHeight crosses the edge from pBelow to pAbove (pBelow->z < dHeight <=
// pAbove->z, so the edge is not level).
CPoint2D Crossing(const tagVertexNode* pBelow, const tagVertexNode* pAbove, double dHeight)
{
    // The divisor is above zero and t lies above 0 and at most at 1. For z 1 and 5 and a plane at
    // 2, t is 0.25, so x going from 0 to 8 gives 2.
    const double t = (dHeight - pBelow->z) / (pAbove->z - pBelow->z);
    return CPoint2D(pBelow->x + t * (pAbove->x - pBelow->x), pBelow->y + t * (pAbove->y - pBelow->y));
}

// Looks for a vertex within dWithin of z. It recurses to the right and loops to the left, skipping
// a side as soon as the node's own z shows that the whole subtree is out of reach.
bool HasVertexNear(const tagVertexNode* pNode, double z, double dWithin)
{
    while (pNode != nullptr) {
        if (std::abs(pNode->z - z) <= dWithin)
            return true;
        // Greater keys lie to the left.
        if (pNode->z > z - dWithin - kPruneMargin && HasVertexNear(pNode->pRight, z, dWithin))
            return true;
        if (!(pNode->z < z + dWithin + kPruneMargin))
            return false;
        pNode = pNode->pLeft;
    }
    return false;
}

struct EdgeKeyHash {
    // The order of the pair matters: keys hold the lower corner first, both when stored and when
    // looked up.
    std::size_t operator()(const std::pair<const void*, const void*>& key) const
    {
        const std::size_t a = std::hash<const void*>()(key.first);
        const std::size_t b = std::hash<const void*>()(key.second);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

} // namespace

CSTLSlicer::CSTLSlicer(CSTLModel* pModel) : m_pLayer(std::make_unique<CLayer>())
{
    SetModel(pModel);
}

CSTLSlicer::~CSTLSlicer() = default;

void CSTLSlicer::SetModel(CSTLModel* pModel)
{
    // The height is kept, so the new mesh is counted against the plane where it stands. Chains and
    // waiting facets point into the old mesh and are dropped without touching its facets.
    m_pModel = pModel;
    m_Chains.clear();
    m_Activated.clear();
    m_pLayer->ReleaseAll();
    if (m_pModel != nullptr)
        InitFacetState();
}

void CSTLSlicer::InitFacetState()
{
    // Every facet starts unmarked and inactive; walked in memory rather than three times over
    // through its corners.
    m_pModel->ForEachFacet([](CFacet* pFacet) {
        pFacet->nMark = 0;
        pFacet->nFlag &= ~(kActive | kActivated);
    });
    // Every vertex has to be visited once, in no particular order, so an explicit stack replaces
    // recursion and a deep tree can't exhaust the call stack.
    std::vector<tagVertexNode*> stack;
    if (m_pModel->m_VertexTree.pRoot != nullptr)
        stack.push_back(m_pModel->m_VertexTree.pRoot);
    while (!stack.empty()) {
        tagVertexNode* pVertex = stack.back();
        stack.pop_back();
        if (pVertex->pLeft != nullptr)
            stack.push_back(pVertex->pLeft);
        if (pVertex->pRight != nullptr)
            stack.push_back(pVertex->pRight);
        if (!IsPassed(pVertex, m_dHeight))
            continue;
        for (int k = 0; k < pVertex->nFacetCount; ++k) {
            CFacet* pFacet = pVertex->ppFacets[k];
            ++pFacet->nMark;
            // The first passed corner queues the facet, the second leaves it queued, and the third
            // takes its flags away because the facet is then wholly below the plane. Its pointer
            // stays in m_Activated, where StartChains skips it.
            if (pFacet->nMark == 1 || pFacet->nMark == 2) {
                if ((pFacet->nFlag & kActive) == 0)
                    m_Activated.push_back(pFacet);
                pFacet->nFlag |= kActive | kActivated;
            } else {
                pFacet->nFlag &= ~(kActive | kActivated);
            }
        }
    }
}

// On return z holds the height really used, which may be nudged or, after a refused move, the
// previous one. The layer is emptied even when the result is 0.
int CSTLSlicer::SliceAt(double* z)
{
    m_pLayer->ReleaseAll();
    if (z == nullptr || m_pModel == nullptr || m_pModel->m_VertexTree.pRoot == nullptr)
        return 0;
    MoveTo(z);
    // Old chains have to be shifted before new ones start: StartChains computes points at the new
    // height, and AdvanceChains would add the move to them a second time.
    AdvanceChains();
    StartChains();
    EmitLoops();
    if (m_bSolid) {
        JoinOpenChains(kNoGapLimit);
        m_pLayer->MakeTopology(1);
    }
    return 1;
}

void CSTLSlicer::MoveTo(double* z)
{
    double dZ = *z;
    // With the plane level with a vertex, all cut edges ending there would give the same point, so
    // the height is raised a little.
    if (HasVertexNear(m_pModel->m_VertexTree.pRoot, dZ, kVertexSnap))
        dZ += kVertexNudge;
    m_dPrevHeight = m_dHeight;
    // The new height must be set before the walk, because PassVertex tests the far corners against
    // it.
    m_dHeight = dZ;
    m_dChange = dZ - m_dPrevHeight;
    const bool bFinite = std::isfinite(dZ);
    if (bFinite && m_dChange > kMinMove) {
        WalkVertices(m_pModel->m_VertexTree.pRoot, m_dPrevHeight, m_dHeight, 1);
    } else if (bFinite && m_dChange < -kMinMove) {
        WalkVertices(m_pModel->m_VertexTree.pRoot, m_dHeight, m_dPrevHeight, -1);
    } else {
        // Too short a move, or no height at all: the plane stays.
        m_dHeight = m_dPrevHeight;
        m_dChange = 0.0;
    }
    *z = m_dHeight;
}

// Passes the vertices with dLow <= z < dHigh, going up or down with nDir. The half-open range
// matches IsPassed: a move from 2 to 5 passes a vertex at 2 but not one at 5, and the move back
// passes the same ones, so the counts return to what they were.
void CSTLSlicer::WalkVertices(tagVertexNode* pNode, double dLow, double dHigh, int nDir)
{
    // The right subtree holds the smaller z, the left one the greater.
    while (pNode != nullptr) {
        tagVertexNode* pFirst = nDir > 0 ? pNode->pRight : pNode->pLeft;
        tagVertexNode* pSecond = nDir > 0 ? pNode->pLeft : pNode->pRight;
        const bool bFirstInRange =
            nDir > 0 ? pNode->z > dLow - kPruneMargin : pNode->z < dHigh + kPruneMargin;
        const bool bSecondInRange =
            nDir > 0 ? pNode->z < dHigh + kPruneMargin : pNode->z > dLow - kPruneMargin;
        if (bFirstInRange)
            WalkVertices(pFirst, dLow, dHigh, nDir);
        if (pNode->z >= dLow && pNode->z < dHigh)
            PassVertex(pNode, nDir);
        if (!bSecondInRange)
            return;
        pNode = pSecond;
    }
}

void CSTLSlicer::PassVertex(tagVertexNode* pVertex, int nDir)
{
    for (int k = 0; k < pVertex->nFacetCount; ++k) {
        CFacet* pFacet = pVertex->ppFacets[k];
        pFacet->nMark += nDir;
        // With no corner or all three passed, the plane no longer cuts the facet. Clearing the
        // flags is enough here, as AdvanceChains drops the node later.
        if (pFacet->nMark <= 0 || pFacet->nMark >= 3) {
            pFacet->nFlag &= ~(kActive | kActivated);
            continue;
        }
        if ((pFacet->nFlag & kActive) != 0)
            continue;
        // Newly cut: it waits for a chain, unless this move also passes its far corner.
        bool bPassesFar = true;
        // With corners at z 1, 2 and 3, a move from 0 to 5 brings the facet here at its first
        // corner, but all three are below 5, so it is never queued.
        for (const tagVertexNode* pCorner : pFacet->pVertex) {
            if (nDir > 0 ? !IsPassed(pCorner, m_dHeight) : IsPassed(pCorner, m_dHeight))
                bPassesFar = false;
        }
        if (bPassesFar)
            continue;
        pFacet->nFlag |= kActive | kActivated;
        m_Activated.push_back(pFacet);
    }
}

// Stores the exit point along with the change of x and y per unit of height, so that later moves
// can shift the point. An edge from (0, 0, 0) to (2, 4, 8) gives 0.25 and 0.5. On false the node
// is left as it was.
bool CSTLSlicer::MakeNode(CFacet* pFacet, ChainNode& node) const
{
    tagVertexNode* pBelow = nullptr;
    tagVertexNode* pAbove = nullptr;
    if (!FindExitEdge(pFacet, m_dHeight, pBelow, pAbove))
        return false;
    const CPoint2D pt = Crossing(pBelow, pAbove, m_dHeight);
    const double dz = pAbove->z - pBelow->z;
    node = {pFacet, pBelow, pAbove, pt.x, pt.y, (pAbove->x - pBelow->x) / dz, (pAbove->y - pBelow->y) / dz};
    return true;
}

// Compares corner pointers, not coordinates: two facets meet only if they share the vertices of
// the edge between them.
bool CSTLSlicer::Meets(const ChainNode& last, const ChainNode& first) const
{
    tagVertexNode* pBelow = nullptr;
    tagVertexNode* pAbove = nullptr;
    return FindEntryEdge(first.pFacet, m_dHeight, pBelow, pAbove) && pBelow == last.pBelow &&
           pAbove == last.pAbove;
}

void CSTLSlicer::AdvanceChains()
{
    // Without a move the stored points still hold, and EmitLoops builds the same section from them
    // again.
    if (m_dChange == 0.0)
        return;
    std::vector<Chain> pieces;
    pieces.reserve(m_Chains.size());
    for (Chain& chain : m_Chains) {
        Chain piece;
        for (ChainNode& node : chain) {
            tagVertexNode* pBelow = nullptr;
            tagVertexNode* pAbove = nullptr;
            // A facet no longer cut breaks the chain: if C drops out of A B C D, the pieces are A
            // B and D.
            if ((node.pFacet->nFlag & kActive) == 0 ||
                !FindExitEdge(node.pFacet, m_dHeight, pBelow, pAbove)) {
                if (!piece.empty())
                    pieces.push_back(std::move(piece));
                // A moved-from vector has no promised content, so it is cleared before it is
                // filled again.
                piece.clear();
                continue;
            }
            // On the same exit edge the point moves in a straight line: with dxdz 0.25, a move of
            // 0.2 adds 0.05 to x. Once the plane has passed the facet's middle corner the exit
            // edge may differ, and the node is computed anew.
            if (pBelow == node.pBelow && pAbove == node.pAbove) {
                node.x += node.dxdz * m_dChange;
                node.y += node.dydz * m_dChange;
            } else {
                MakeNode(node.pFacet, node);
            }
            // Both facets are still cut, but a newly cut one may now lie between them, so the
            // chain is split here and EmitLoops can put the new piece in between.
            if (!piece.empty() && !Meets(piece.back(), node)) {
                pieces.push_back(std::move(piece));
                piece.clear();
            }
            piece.push_back(node);
        }
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    }
    m_Chains.swap(pieces);
}

CFacet* CSTLSlicer::PendingNeighbour(const ChainNode& node, int nDir) const
{
    // Across the exit edge a->b the next facet runs b->a; across the entry edge c->d the
    // previous one runs d->c. Either way it is an incident facet of the edge's lower corner.
    tagVertexNode* pFrom = nullptr;
    tagVertexNode* pTo = nullptr;
    if (nDir > 0) {
        pFrom = node.pAbove;
        pTo = node.pBelow;
    } else {
        tagVertexNode* pBelow = nullptr;
        tagVertexNode* pAbove = nullptr;
        if (!FindEntryEdge(node.pFacet, m_dHeight, pBelow, pAbove))
            return nullptr;
        pFrom = pBelow;
        pTo = pAbove;
    }
    const tagVertexNode* pLower = nDir > 0 ? pTo : pFrom;
    for (int k = 0; k < pLower->nFacetCount; ++k) {
        CFacet* pOther = pLower->ppFacets[k];
        // Only waiting facets qualify. A neighbour already in a chain ends the walk, and EmitLoops
        // joins the two chains.
        if (pOther != node.pFacet && (pOther->nFlag & kActivated) != 0 && pOther->RunsEdge(pFrom, pTo))
            return pOther;
    }
    return nullptr;
}

void CSTLSlicer::StartChains()
{
    for (CFacet* pFacet : m_Activated) {
        // The list may hold facets that an earlier chain has taken or that the plane has left
        // since; the flag, not the list, decides.
        if ((pFacet->nFlag & kActivated) == 0)
            continue;
        pFacet->nFlag &= ~kActivated;
        ChainNode node{};
        if ((pFacet->nFlag & kActive) == 0 || !MakeNode(pFacet, node))
            continue;
        Chain chain{node};
        while (CFacet* pNext = PendingNeighbour(chain.back(), 1)) {
            // Clearing the flag on taking a facet is what ends the walk around a ring: back at the
            // start, no waiting neighbour is left.
            pNext->nFlag &= ~kActivated;
            if (!MakeNode(pNext, node))
                break;
            chain.push_back(node);
        }
        Chain before;
        while (CFacet* pPrev = PendingNeighbour(before.empty() ? chain.front() : before.back(), -1)) {
            pPrev->nFlag &= ~kActivated;
            if (!MakeNode(pPrev, node))
                break;
            before.push_back(node);
        }
        if (!before.empty()) {
            // The backward walk collects from the seed outwards: with B1 and B2 found before S,
            // and F1 after it, the chain becomes B2 B1 S F1.
            std::reverse(before.begin(), before.end());
            before.insert(before.end(), chain.begin(), chain.end());
            chain.swap(before);
        }
        m_Chains.push_back(std::move(chain));
    }
    m_Activated.clear();
}

void CSTLSlicer::EmitLoops()
{
    m_pLayer->m_dZ = m_dHeight;

    // Join chains whose ends meet, through an index of the chains' entry edges.
    using EdgeKey = std::pair<const void*, const void*>;
    std::unordered_map<EdgeKey, std::size_t, EdgeKeyHash> starts;
    starts.reserve(m_Chains.size() * 2);
    for (std::size_t i = 0; i < m_Chains.size(); ++i) {
        tagVertexNode* pBelow = nullptr;
        tagVertexNode* pAbove = nullptr;
        if (FindEntryEdge(m_Chains[i].front().pFacet, m_dHeight, pBelow, pAbove))
            starts.emplace(EdgeKey(pBelow, pAbove), i);
    }
    std::vector<bool> consumed(m_Chains.size(), false);
    for (std::size_t i = 0; i < m_Chains.size(); ++i) {
        if (consumed[i])
            continue;
        for (;;) {
            // Read again in each round, since the insert below may move the nodes in memory.
            const ChainNode& last = m_Chains[i].back();
            const auto it = starts.find(EdgeKey(last.pBelow, last.pAbove));
            // A hit on the chain itself means that it is a ring, which needs no joining.
            if (it == starts.end() || it->second == i || consumed[it->second])
                break;
            const std::size_t j = it->second;
            starts.erase(it);
            m_Chains[i].insert(m_Chains[i].end(), m_Chains[j].begin(), m_Chains[j].end());
            m_Chains[j].clear();
            consumed[j] = true;
        }
    }
    // The emptied chains must go before front() and back() are called below. The joined ones stay
    // for the next cut.
    std::erase_if(m_Chains, [](const Chain& chain) { return chain.empty(); });

    for (const Chain& chain : m_Chains) {
        auto* pLoop = new tagLoopTreeNode(0);
        pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(64);
        pLoop->dZ = m_dHeight;
        // Nodes hold only exit points, so the first point is added separately: the last node's for
        // a ring, the first facet's entry crossing otherwise. A ring of four facets gives P4 P1 P2
        // P3 P4, with the first point repeated at the end.
        const bool bClosed = Meets(chain.back(), chain.front());
        if (bClosed) {
            pLoop->pPointList->AddTail(CPoint2D(chain.back().x, chain.back().y));
        } else {
            tagVertexNode* pBelow = nullptr;
            tagVertexNode* pAbove = nullptr;
            if (FindEntryEdge(chain.front().pFacet, m_dHeight, pBelow, pAbove)) {
                CPoint2D pt = Crossing(pBelow, pAbove, m_dHeight);
                pLoop->pPointList->AddTail(pt);
            }
        }
        for (const ChainNode& node : chain) {
            CPoint2D pt(node.x, node.y);
            pLoop->pPointList->AddTail(pt);
        }
        pLoop->bClosed = bClosed ? 1 : 0;
        pLoop->nDirect = bClosed ? JudgeLoopDirection(pLoop->pPointList) : LOOP_OPEN;
        pLoop->GetBoundBox();
        m_pLayer->AddRawLoop(pLoop);
    }
}

void CSTLSlicer::JoinOpenChains(double dLimitSquared)
{
    // This changes the layer's loops only; m_Chains stays open for the next cut.
    JoinOpenLoops(m_pLayer.get(), dLimitSquared);
}
