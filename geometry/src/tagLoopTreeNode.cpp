#include "geometry/tagLoopTreeNode.h"

#include "geometry/GeometryFunctions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

// The difference of two directions given in degrees (-180 to 180), 0 to 180.
double DirectionDiff(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

// 1 when every point from posFirst up to (not including) posEnd lies within the squared
// distance d2 of the line through a and c.
bool RunNearChord(PointList& pts, KS__POSITION posFirst, KS__POSITION posEnd, const CPoint2D& a,
                  const CPoint2D& c, double d2)
{
    for (KS__POSITION pos = posFirst; pos != posEnd;) {
        if (D2ofPtoLine(pts.GetNext(pos), a, c) > d2)
            return false;
    }
    return true;
}

// Removes every point strictly between posFrom and posTo (posTo follows posFrom).
void RemoveBetween(PointList& pts, KS__POSITION posFrom, KS__POSITION posTo)
{
    KS__POSITION pos = posFrom;
    pts.GetNext(pos);
    while (pos != posTo) {
        const KS__POSITION posDel = pos;
        pts.GetNext(pos);
        pts.RemoveAt(posDel);
    }
}

} // namespace

tagLoopTreeNode::tagLoopTreeNode(int nLevel) : nLevel(nLevel) {}

tagLoopTreeNode::~tagLoopTreeNode()
{
    for (KS__POSITION pos = childList.GetHeadPosition(); pos;)
        delete childList.GetNext(pos);
    delete pPointList;
}

void tagLoopTreeNode::CopyOtherLoop(const tagLoopTreeNode* pSrc)
{
    if (pSrc == this)
        return;
    nID = pSrc->nID;
    bClosed = pSrc->bClosed;
    nDirect = pSrc->nDirect;
    dZ = pSrc->dZ;
    dTolerance = pSrc->dTolerance;
    PointList* pCopy = nullptr;
    if (pSrc->pPointList) {
        pCopy = new PointList(10);
        for (KS__POSITION pos = pSrc->pPointList->GetHeadPosition(); pos;) {
            CPoint2D pt = pSrc->pPointList->GetNext(pos);
            pCopy->AddTail(pt);
        }
    }
    delete pPointList;
    pPointList = pCopy;
}

double tagLoopTreeNode::GetArea() const
{
    if (!pPointList || pPointList->GetCount() < 3)
        return 0.0;
    KS__POSITION pos = pPointList->GetHeadPosition();
    const CPoint2D p0 = pPointList->GetNext(pos);
    CPoint2D prev = pPointList->GetNext(pos) - p0;
    double dArea = 0.0;
    while (pos) {
        const CPoint2D cur = pPointList->GetNext(pos) - p0;
        dArea += Cross(prev, cur);
        prev = cur;
    }
    return dArea;
}

double tagLoopTreeNode::GetLength() const
{
    if (!pPointList || pPointList->GetCount() < 2)
        return 0.0;
    KS__POSITION pos = pPointList->GetHeadPosition();
    CPoint2D prev = pPointList->GetNext(pos);
    double dLength = 0.0;
    while (pos) {
        const CPoint2D& cur = pPointList->GetNext(pos);
        dLength += std::sqrt(D2ofPtoP(prev, cur));
        prev = cur;
    }
    return dLength;
}

LOOPDIRECT tagLoopTreeNode::GetLoopDirection() const
{
    return GetArea() > 0.0 ? LOOP_ANTICLOCKWISE : LOOP_CLOCKWISE;
}

CBoundBox2D tagLoopTreeNode::GetBoundBox()
{
    box = CBoundBox2D();
    if (pPointList) {
        for (KS__POSITION pos = pPointList->GetHeadPosition(); pos;)
            box += pPointList->GetNext(pos);
    }
    return box;
}

void tagLoopTreeNode::LevelAdd()
{
    ++nLevel;
    for (KS__POSITION pos = childList.GetHeadPosition(); pos;)
        childList.GetNext(pos)->LevelAdd();
}

void tagLoopTreeNode::ReverseLoop()
{
    if (pPointList) {
        KS__POSITION posFront = pPointList->GetHeadPosition();
        KS__POSITION posBack = pPointList->GetTailPosition();
        for (int i = pPointList->GetCount() / 2; i > 0; --i) {
            std::swap(pPointList->GetAt(posFront), pPointList->GetAt(posBack));
            pPointList->GetNext(posFront);
            pPointList->GetPrev(posBack);
        }
    }
    if (nDirect == LOOP_CLOCKWISE)
        nDirect = LOOP_ANTICLOCKWISE;
    else if (nDirect == LOOP_ANTICLOCKWISE)
        nDirect = LOOP_CLOCKWISE;
}

void tagLoopTreeNode::Optimize()
{
    if (!pPointList || pPointList->GetCount() < 3)
        return;
    PointList& pts = *pPointList;
    const double t2 = dTolerance * dTolerance;

    KS__POSITION posA = pts.GetHeadPosition();
    while (posA) {
        KS__POSITION posS = posA;
        pts.GetNext(posS);
        if (!posS)
            break;
        const CPoint2D a = pts.GetAt(posA);
        if (pts.GetAt(posS) == a) {
            pts.RemoveAt(posS);
            continue;
        }
        // Extend the run A -> S as far as it keeps its direction and stays near the chord;
        // posKeep ends on the last point the run reached.
        const double d0 = CalAngleDeg(a, pts.GetAt(posS));
        KS__POSITION posKeep = posS;
        KS__POSITION posC = posS;
        pts.GetNext(posC);
        while (posC) {
            const CPoint2D c = pts.GetAt(posC);
            const CPoint2D& last = pts.GetAt(posKeep);
            const double dir = D2ofPtoP(c, last) < 1e-6 ? d0 : CalAngleDeg(last, c);
            if (DirectionDiff(dir, d0) > 10.0 || !RunNearChord(pts, posS, posC, a, c, t2))
                break;
            posKeep = posC;
            pts.GetNext(posC);
        }
        RemoveBetween(pts, posA, posKeep);
        posA = posKeep;
    }

    if (!bClosed)
        return;
    if (pts.GetCount() <= 3) {
        pts.RemoveAll();
        return;
    }
    // The first point of a closed loop may itself lie on a straight run through the seam.
    KS__POSITION pos = pts.GetHeadPosition();
    const CPoint2D q = pts.GetNext(pos);
    const CPoint2D r = pts.GetAt(pos);
    pos = pts.GetTailPosition();
    pts.GetPrev(pos);
    const CPoint2D p = pts.GetAt(pos);
    if (DirectionDiff(CalAngleDeg(q, r), CalAngleDeg(p, q)) < 10.0 && D2ofPtoLine(q, r, p) < t2) {
        pts.RemoveHead();
        pts.RemoveTail();
        CPoint2D first = pts.GetHead();
        pts.AddTail(first);
    }
}

void tagLoopTreeNode::OptimizeLine(double dAngle)
{
    if (!pPointList)
        return;
    PointList& pts = *pPointList;
    for (KS__POSITION posN = pts.GetHeadPosition(); posN; pts.GetNext(posN)) {
        KS__POSITION posM = posN;
        pts.GetNext(posM);
        if (!posM)
            break;
        const double d = CalAngleDeg(pts.GetAt(posN), pts.GetAt(posM));
        CPoint2D last = pts.GetAt(posM);
        KS__POSITION posC = posM;
        pts.GetNext(posC);
        while (posC) {
            const CPoint2D c = pts.GetAt(posC);
            const double dir = D2ofPtoP(c, last) < 1e-8 ? d : CalAngleDeg(last, c);
            if (DirectionDiff(dir, d) > dAngle)
                break;
            pts.RemoveAt(posM);
            posM = posC;
            last = c;
            pts.GetNext(posC);
        }
    }
}

void tagLoopTreeNode::Optimize_UnClosed(double dDistance)
{
    if (!pPointList || pPointList->GetCount() < 3)
        return;
    PointList& pts = *pPointList;
    const double e2 = dDistance * dDistance;
    KS__POSITION posA = pts.GetHeadPosition();
    while (posA) {
        KS__POSITION posFirst = posA;
        pts.GetNext(posFirst);
        if (!posFirst)
            break;
        const CPoint2D a = pts.GetAt(posA);
        KS__POSITION posKeep = posFirst;
        KS__POSITION posC = posFirst;
        pts.GetNext(posC);
        while (posC && RunNearChord(pts, posFirst, posC, a, pts.GetAt(posC), e2)) {
            posKeep = posC;
            pts.GetNext(posC);
        }
        RemoveBetween(pts, posA, posKeep);
        posA = posKeep;
    }
}

int IsPointInLoop(const tagLoopTreeNode* pLoop, const CPoint2D& pt)
{
    if (!pLoop->bClosed || !pLoop->pPointList || !pLoop->box.IsInBox(pt))
        return 0;
    const PointList& pts = *pLoop->pPointList;
    KS__POSITION pos = pts.GetHeadPosition();
    if (!pos)
        return 0;
    CPoint2D prev = pts.GetNext(pos);
    int nCrossings = 0;
    while (pos) {
        const CPoint2D cur = pts.GetNext(pos);
        if ((pt.y <= prev.y) != (pt.y <= cur.y)) {
            const double dy = prev.y - cur.y;
            const double x = std::fabs(dy) <= 1e-6 ? cur.x : cur.x + (prev.x - cur.x) * (pt.y - cur.y) / dy;
            if (pt.x > x)
                ++nCrossings;
        }
        prev = cur;
    }
    return nCrossings % 2;
}
