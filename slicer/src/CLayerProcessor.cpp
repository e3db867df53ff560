#include "slicer/CLayerProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Height below every point: the sweep starts here.
constexpr double kStartSweep = -1e10;
// Moves of the sweep line shorter than this are ignored.
constexpr double kHysteresis = 0.001;
// Larger than the point tree's tolerance in y, within which its order may be off.
constexpr double kPruneMargin = 1e-5;
// Up to this many edges created by one move are sorted in place.
constexpr std::size_t kFewCreated = 32;

// Marks of tagPointNode::nFlag: whether the sweep line has passed the point (its y is at or below
// the sweep height).
constexpr int kAbove = 0;
constexpr int kPassed = 1;

bool ByX(const tagActiveEdge& a, const tagActiveEdge& b)
{
    return a.dX < b.dX;
}

tagActiveEdge MakeEdge(tagPointNode* pFrom, tagPointNode* pTo, double y)
{
    const double dSlope = (pTo->x - pFrom->x) / (pTo->y - pFrom->y);
    return {pFrom, pTo, pFrom->x + (y - pFrom->y) * dSlope, dSlope};
}

} // namespace

CLayerProcessor::CLayerProcessor() : m_dSweep(kStartSweep) {}

CLayerProcessor::~CLayerProcessor() = default;

void CLayerProcessor::AddLayer(const CLayer* pLayer)
{
    if (pLayer == nullptr)
        return;
    for (KS__POSITION pos = pLayer->m_RootLoopList.GetHeadPosition(); pos != nullptr;)
        AddLoop(pLayer->m_RootLoopList.GetNext(pos));
}

void CLayerProcessor::AddLoop(const tagLoopTreeNode* pLoop)
{
    if (pLoop == nullptr)
        return;
    if (m_dSweep != kStartSweep)
        Restart();
    const KS_CList<CPoint2D, CPoint2D&>* pPoints = pLoop->pPointList;
    const bool bFinite = IsFiniteLoop(pLoop);
    if (!bFinite)
        ++m_nDroppedLoops;
    if (bFinite && pPoints != nullptr && pPoints->GetCount() > 0) {
        const bool bClosed = pPoints->GetCount() >= 2 && pPoints->GetHead() == pPoints->GetTail();
        const int nInsert = bClosed ? pPoints->GetCount() - 1 : pPoints->GetCount();
        KS__POSITION pos = pPoints->GetHeadPosition();
        InsertPoints(nInsert, bClosed, [&]() { return pPoints->GetNext(pos); });
    }
    for (KS__POSITION pos = pLoop->childList.GetHeadPosition(); pos != nullptr;)
        AddLoop(pLoop->childList.GetNext(pos));
}

void CLayerProcessor::AddPolygon(const std::vector<CPoint2D>& polygon)
{
    if (m_dSweep != kStartSweep)
        Restart();
    const bool bFinite = std::all_of(polygon.begin(), polygon.end(), [](const CPoint2D& pt) {
        return std::isfinite(pt.x) && std::isfinite(pt.y);
    });
    if (!bFinite) {
        ++m_nDroppedLoops;
        return;
    }
    if (polygon.empty())
        return;
    auto it = polygon.begin();
    InsertPoints(static_cast<int>(polygon.size()), true, [&]() { return *it++; });
}

void CLayerProcessor::Reset()
{
    m_PointTree.ReleaseAll();
    m_PointTree.nCount = 0;
    m_PointTree.box = CBoundBox2D();
    m_Nodes.clear();
    m_bOrderStale = true;
    m_dSweep = kStartSweep;
    m_nDroppedLoops = 0;
    m_ActiveEdges.clear();
}

template <class NextPoint> void CLayerProcessor::InsertPoints(int nCount, bool bClosed, NextPoint next)
{
    m_bOrderStale = true;
    tagPointNode* pFirst = nullptr;
    tagPointNode* pPrev = nullptr;
    for (int i = 0; i < nCount; ++i) {
        CPoint2D pt = next();
        tagPointNode* pNode = m_PointTree.AddNode(pt);
        pNode->nFlag = kAbove;
        m_Nodes.push_back(pNode);
        if (pPrev != nullptr) {
            pPrev->pNextPoint = pNode;
            pNode->pPrevPoint = pPrev;
        } else {
            pFirst = pNode;
        }
        pPrev = pNode;
    }
    if (bClosed) {
        pPrev->pNextPoint = pFirst;
        pFirst->pPrevPoint = pPrev;
    }
}

bool CLayerProcessor::IsFiniteLoop(const tagLoopTreeNode* pLoop)
{
    if (pLoop == nullptr || pLoop->pPointList == nullptr)
        return true;
    for (KS__POSITION pos = pLoop->pPointList->GetHeadPosition(); pos != nullptr;) {
        const CPoint2D& pt = pLoop->pPointList->GetNext(pos);
        if (!std::isfinite(pt.x) || !std::isfinite(pt.y))
            return false;
    }
    return true;
}

void CLayerProcessor::SetSweep(double y)
{
    if (std::fabs(y - m_dSweep) < kHysteresis)
        return;
    const double dOld = m_dSweep;
    m_dSweep = y;

    // Only the points between the old and the new height change sides.
    const bool bUp = y > dOld;
    CollectPassed(bUp ? dOld : y, bUp ? y : dOld);
    const int nMark = bUp ? kPassed : kAbove;
    for (tagPointNode* pNode : m_Passed)
        pNode->nFlag = nMark;

    // Edges whose ends are now on one side leave; the others move along their slope.
    std::erase_if(m_ActiveEdges,
                  [](const tagActiveEdge& edge) { return edge.pFrom->nFlag == edge.pTo->nFlag; });
    for (tagActiveEdge& edge : m_ActiveEdges)
        edge.dX = edge.pFrom->x + (y - edge.pFrom->y) * edge.dSlope;
    // Crossing edges swap places only where they intersect between the two heights, so the
    // list is nearly sorted and an insertion sort is linear in practice.
    for (std::size_t i = 1; i < m_ActiveEdges.size(); ++i) {
        const tagActiveEdge edge = m_ActiveEdges[i];
        std::size_t j = i;
        for (; j > 0 && edge.dX < m_ActiveEdges[j - 1].dX; --j)
            m_ActiveEdges[j] = m_ActiveEdges[j - 1];
        m_ActiveEdges[j] = edge;
    }

    // An edge of a passed point becomes active when its other end lies on the other side now.
    // It was not active before: both its ends were on the passed point's old side.
    m_Created.clear();
    for (tagPointNode* pNode : m_Passed) {
        tagPointNode* pNext = pNode->pNextPoint;
        if (pNext != nullptr && pNext->nFlag != pNode->nFlag)
            m_Created.push_back(MakeEdge(pNode, pNext, y));
        tagPointNode* pPrev = pNode->pPrevPoint;
        if (pPrev != nullptr && pPrev->nFlag != pNode->nFlag)
            m_Created.push_back(MakeEdge(pPrev, pNode, y));
    }
    // Both steps are stable and work in the kept scratch, so a move allocates nothing: a move
    // mostly creates a handful of edges.
    if (m_Created.size() > kFewCreated) {
        std::stable_sort(m_Created.begin(), m_Created.end(), ByX);
    } else {
        for (std::size_t i = 1; i < m_Created.size(); ++i) {
            const tagActiveEdge edge = m_Created[i];
            std::size_t j = i;
            for (; j > 0 && ByX(edge, m_Created[j - 1]); --j)
                m_Created[j] = m_Created[j - 1];
            m_Created[j] = edge;
        }
    }
    if (!m_Created.empty()) {
        m_Merged.clear();
        std::merge(m_ActiveEdges.begin(), m_ActiveEdges.end(), m_Created.begin(), m_Created.end(),
                   std::back_inserter(m_Merged), ByX);
        m_ActiveEdges.swap(m_Merged);
    }
}

void CLayerProcessor::Transform(const double m[3][3])
{
    m_PointTree.Transform(m);
    m_bOrderStale = true;
    Restart();
}

void CLayerProcessor::Restart()
{
    m_dSweep = kStartSweep;
    m_ActiveEdges.clear();
    for (tagPointNode* pNode : m_Nodes)
        pNode->nFlag = kAbove;
}

void CLayerProcessor::CollectPassed(double dLow, double dHigh)
{
    if (m_bOrderStale) {
        OrderPoints();
        m_bOrderStale = false;
        m_nFirstCandidate = 0;
        m_dCandidateLow = kStartSweep;
    }
    // The tree's order in y is exact only up to its snapping tolerance, so the bounds of the
    // candidates carry a margin and only the collection itself compares exactly. Nodes below
    // m_nFirstCandidate lie at or below m_dCandidateLow - kPruneMargin: a sweep moving up only
    // ever steps past them once; one moving down starts again from the lowest.
    if (dLow < m_dCandidateLow)
        m_nFirstCandidate = 0;
    m_dCandidateLow = dLow;
    const std::size_t nCount = m_Order.size();
    while (m_nFirstCandidate < nCount && m_Order[m_nFirstCandidate].y <= dLow - kPruneMargin)
        ++m_nFirstCandidate;
    m_Passed.clear();
    for (std::size_t i = m_nFirstCandidate; i < nCount; ++i) {
        const OrderedPoint& point = m_Order[i];
        if (point.y > dHigh + kPruneMargin)
            break;
        if (point.y > dLow && point.y <= dHigh)
            m_Passed.push_back(point.pNode);
    }
}

void CLayerProcessor::OrderPoints()
{
    // In order: the right subtree holds the smaller keys.
    m_Order.clear();
    m_Pending.clear();
    tagPointNode* pNode = m_PointTree.pRoot;
    while (pNode != nullptr || !m_Pending.empty()) {
        for (; pNode != nullptr; pNode = pNode->pRight)
            m_Pending.push_back(pNode);
        pNode = m_Pending.back();
        m_Pending.pop_back();
        m_Order.push_back({pNode->y, pNode});
        pNode = pNode->pLeft;
    }
}
