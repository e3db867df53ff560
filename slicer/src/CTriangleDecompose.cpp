/*
 * Fills closed outlines with triangles by an advancing front. AddLoop scales the outlines to a
 * whole-number grid and puts their edges into m_EdgeList, Triangulate cuts triangles off that
 * front until it is used up, and EmitTriangle scales them back into m_TriangleList. The scale
 * therefore has to stay the same from AddLoop to Triangulate. Edges and triangles pile up over
 * several calls until they are cleared.
 */
#include "CTriangleDecompose.h"

#include "geometry/GeometryFunctions.h"
#include "geometry/tagLoopTreeNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The point lies left of the directed line a to b: interior side of a front edge.
bool IsLeft(const CPoint2D& a, const CPoint2D& b, const CPoint2D& p)
{
    // Points on the line are refused too, as they would give a flat triangle. For a (0, 0), b (10,
    // 0) and p (5, 1) the cross product is 10, so p counts as left.
    return Cross(b - a, p - a) >= 1e-5;
}

bool SameEnds(const CEdge2D& e, const CPoint2D& p, const CPoint2D& q)
{
    // Direction is ignored, because a new side can meet an edge that runs the other way.
    return (e.pt1 == p && e.pt2 == q) || (e.pt1 == q && e.pt2 == p);
}

struct Candidate {
    double dRadius;
    CPoint2D pt;
};

} // namespace

CTriangleDecompose::CTriangleDecompose() : m_EdgeList(64), m_TriangleList(64) {}

CTriangleDecompose::~CTriangleDecompose() = default;

void CTriangleDecompose::ClearEdges()
{
    m_EdgeList.RemoveAll();
}

void CTriangleDecompose::ClearTriangles()
{
    m_TriangleList.RemoveAll();
}

// Adds a loop and, by recursion, all loops nested in it. The children are visited even when the
// loop itself is open or too small to add edges.
void CTriangleDecompose::AddLoop(tagLoopTreeNode* pLoop)
{
    if (pLoop == nullptr)
        return;
    if (pLoop->bClosed != 0 && pLoop->pPointList != nullptr && pLoop->pPointList->GetCount() >= 3) {
        // Even and odd levels have to run opposite ways, so that the area to fill lies left of the
        // edges of outlines and holes alike.
        if (static_cast<int>(pLoop->GetLoopDirection()) == pLoop->nLevel % 2)
            pLoop->ReverseLoop();

        // Rounded, not truncated: grid coordinates carry rounding noise (0.29 * 100 is
        // 28.999999999999996), which truncation turns into the unit below, and truncation pulls
        // every outline towards the origin, so caps would miss walls they should meet.
        std::vector<CPoint2D> taken;
        for (KS__POSITION pos = pLoop->pPointList->GetHeadPosition(); pos;) {
            const CPoint2D& src = pLoop->pPointList->GetNext(pos);
            const CPoint2D pt(std::round(src.x * m_dScale), std::round(src.y * m_dScale));
            if (taken.empty() ||
                std::fabs(pt.x - taken.back().x) + std::fabs(pt.y - taken.back().y) >= kMinStep)
                taken.push_back(pt);
        }
        // The walk ends on the closing point unless it was skipped as too close to the last one
        // taken; either way that last point goes, so the outline closes on its first point.
        if (taken.size() > 1) {
            const CPoint2D& last = taken.back();
            if (last == taken.front() ||
                std::fabs(last.x - taken.front().x) + std::fabs(last.y - taken.front().y) < kMinStep)
                taken.pop_back();
        }
        // Fewer than three points enclose no area. Otherwise the modulo closes the ring: four
        // points give four edges, the last one from point 3 to point 0.
        if (taken.size() >= 3) {
            for (std::size_t i = 0; i < taken.size(); ++i) {
                CEdge2D edge(taken[i], taken[(i + 1) % taken.size()]);
                m_EdgeList.AddTail(edge);
            }
        }
    }
    for (KS__POSITION pos = pLoop->childList.GetHeadPosition(); pos;)
        AddLoop(pLoop->childList.GetNext(pos));
}

void CTriangleDecompose::EmitTriangle(const CPoint2D& a, const CPoint2D& b, const CPoint2D& c)
{
    const float fUp[3] = {0.0f, 0.0f, 1.0f};
    tagFACET facet(CPoint3D(a.x / m_dScale, a.y / m_dScale, m_dZ),
                   CPoint3D(b.x / m_dScale, b.y / m_dScale, m_dZ),
                   CPoint3D(c.x / m_dScale, c.y / m_dScale, m_dZ), fUp);
    m_TriangleList.AddTail(facet);
}

int CTriangleDecompose::Triangulate()
{
    // A plain outline of n edges needs n - 2 triangles and each hole adds two more, so the budget
    // leaves room: 10 edges allow 22 steps and need 8. It ends the loop if the front doesn't
    // shrink.
    const long long nBudget = 2LL * m_EdgeList.GetCount() + 2;
    std::vector<Candidate> candidates;
    for (long long nStep = 0; nStep < nBudget && m_EdgeList.GetCount() > 3; ++nStep) {
        const KS__POSITION headPos = m_EdgeList.GetHeadPosition();
        // Copies, since the head edge is removed before its ends are last used.
        const CPoint2D a = m_EdgeList.GetAt(headPos).pt1;
        const CPoint2D b = m_EdgeList.GetAt(headPos).pt2;

        candidates.clear();
        KS__POSITION pos = headPos;
        m_EdgeList.GetNext(pos);
        while (pos) {
            const CEdge2D& edge = m_EdgeList.GetNext(pos);
            for (const CPoint2D* p : {&edge.pt1, &edge.pt2}) {
                if (*p == a || *p == b || !IsLeft(a, b, *p))
                    continue;
                candidates.push_back({CalCircumRadius(a, b, *p), *p});
            }
        }
        // Smallest circumradius first; the first candidate no edge blocks is the one.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& l, const Candidate& r) {
            // Ties are broken by position. Equal points thus end up next to each other, and the
            // search below can skip the repeats.
            if (l.dRadius != r.dRadius)
                return l.dRadius < r.dRadius;
            if (l.pt.x != r.pt.x)
                return l.pt.x < r.pt.x;
            return l.pt.y < r.pt.y;
        });

        const Candidate* pChosen = nullptr;
        for (std::size_t k = 0; k < candidates.size() && pChosen == nullptr; ++k) {
            if (k > 0 && candidates[k].pt == candidates[k - 1].pt)
                continue;
            const CPoint2D& p = candidates[k].pt;
            // The padded box lets edges far from the triangle be passed over before the costlier
            // tests.
            const double dMinX = std::min({a.x, b.x, p.x}) - 0.001;
            const double dMaxX = std::max({a.x, b.x, p.x}) + 0.001;
            const double dMinY = std::min({a.y, b.y, p.y}) - 0.001;
            const double dMaxY = std::max({a.y, b.y, p.y}) + 0.001;
            bool bBlocked = false;
            pos = headPos;
            m_EdgeList.GetNext(pos);
            while (pos && !bBlocked) {
                const CEdge2D& edge = m_EdgeList.GetNext(pos);
                if (std::max(edge.pt1.x, edge.pt2.x) < dMinX || std::min(edge.pt1.x, edge.pt2.x) > dMaxX ||
                    std::max(edge.pt1.y, edge.pt2.y) < dMinY || std::min(edge.pt1.y, edge.pt2.y) > dMaxY)
                    continue;
                bBlocked = IsInTriangle(a, b, p, edge.pt1) != 0 || IsInTriangle(a, b, p, edge.pt2) != 0 ||
                           IsInterSect(edge.pt1, edge.pt2, a, b) != 0 ||
                           IsInterSect(edge.pt1, edge.pt2, b, p) != 0 ||
                           IsInterSect(edge.pt1, edge.pt2, p, a) != 0;
            }
            if (!bBlocked)
                pChosen = &candidates[k];
        }
        // Every candidate is blocked. The triangles made so far and the rest of the front stay in
        // their lists.
        if (pChosen == nullptr)
            return 0;

        const CPoint2D p = pChosen->pt;
        EmitTriangle(a, b, p);
        m_EdgeList.RemoveAt(headPos);
        // A side already in the front is now filled on both sides and leaves it; a new one joins
        // at the head. For the square 0 1 2 3 with head 0-1 and p = 3, side 0-3 cancels edge 3-0
        // and 3-1 is added, leaving 3-1, 1-2 and 2-3.
        for (const auto& [s1, s2] : {std::pair{a, p}, std::pair{p, b}}) {
            KS__POSITION found = nullptr;
            for (pos = m_EdgeList.GetHeadPosition(); pos && found == nullptr;) {
                const KS__POSITION here = pos;
                if (SameEnds(m_EdgeList.GetNext(pos), s1, s2))
                    found = here;
            }
            if (found != nullptr) {
                m_EdgeList.RemoveAt(found);
            } else {
                CEdge2D side(s1, s2);
                m_EdgeList.AddHead(side);
            }
        }
    }

    if (m_EdgeList.GetCount() == 3) {
        KS__POSITION pos = m_EdgeList.GetHeadPosition();
        const CEdge2D e0 = m_EdgeList.GetNext(pos);
        const CEdge2D e1 = m_EdgeList.GetNext(pos);
        const CEdge2D e2 = m_EdgeList.GetNext(pos);
        // Adding at the head can leave the last three edges listed in either order around the
        // triangle, so both are tried. The third corner is the end of whichever edge follows e0.
        const bool bForward = e0.pt2 == e1.pt1 && e1.pt2 == e2.pt1 && e2.pt2 == e0.pt1;
        const bool bBackward = e0.pt2 == e2.pt1 && e2.pt2 == e1.pt1 && e1.pt2 == e0.pt1;
        if ((bForward || bBackward) && IsLeft(e0.pt1, e0.pt2, bForward ? e1.pt2 : e2.pt2)) {
            EmitTriangle(e0.pt1, e0.pt2, bForward ? e1.pt2 : e2.pt2);
            m_EdgeList.RemoveAll();
        }
    }
    // A front that was empty from the start also gives 1. Edges that don't form a proper last
    // triangle remain and give 0.
    return m_EdgeList.IsEmpty() != 0 ? 1 : 0;
}
