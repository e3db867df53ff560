#include "geometry/IntervalList.h"

#include <cassert>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

constexpr double kEnter = 0.0;
constexpr double kLeave = 1.0;
constexpr double kSubEnter = 2.0;
constexpr double kSubLeave = 3.0;

// Visits the points in order and removes those for which remove(point) answers true. The
// predicate carries the running state of the walk.
template <class Predicate> void RemoveWhere(PointList* pList, Predicate remove)
{
    KS__POSITION pos = pList->GetHeadPosition();
    while (pos != nullptr) {
        const KS__POSITION current = pos;
        if (remove(pList->GetNext(pos)))
            pList->RemoveAt(current);
    }
}

} // namespace

void InsertToPL(PointList* pList, const PointList* pOther)
{
    assert(pList != pOther);
    KS__POSITION q = pList->GetHeadPosition();
    KS__POSITION p = pOther->GetHeadPosition();
    while (p != nullptr) {
        const CPoint2D& point = pOther->GetNext(p);
        while (q != nullptr && pList->GetAt(q).x <= point.x)
            pList->GetNext(q);
        if (q != nullptr)
            pList->InsertBefore(q, point);
        else
            pList->AddTail(point);
    }
}

void InsertToPLWithFlag(PointList* pList, PointList* pOther, int nEnterFlag, int nLeaveFlag)
{
    assert(pList != pOther);
    KS__POSITION q = pList->GetHeadPosition();
    KS__POSITION p = pOther->GetHeadPosition();
    while (p != nullptr) {
        CPoint2D& enter = pOther->GetNext(p);
        if (p == nullptr)
            break;
        CPoint2D& leave = pOther->GetNext(p);
        enter.y = nEnterFlag;
        leave.y = nLeaveFlag;
        const double key = enter.x + leave.x;
        while (q != nullptr) {
            KS__POSITION next = q;
            const double x = pList->GetNext(next).x;
            if (next == nullptr || x + pList->GetAt(next).x > key)
                break;
            pList->GetNext(next);
            q = next;
        }
        if (q != nullptr) {
            pList->InsertBefore(q, enter);
            pList->InsertBefore(q, leave);
        } else {
            pList->AddTail(enter);
            pList->AddTail(leave);
        }
    }
}

void UnionPL(PointList* pList)
{
    int depth = 0;
    RemoveWhere(pList, [&depth](const CPoint2D& pt) {
        if (pt.y == kEnter)
            return depth++ > 0;
        if (pt.y == kLeave)
            return --depth > 0;
        return false;
    });
}

void IntersectPL(PointList* pList)
{
    int depth = 0;
    RemoveWhere(pList, [&depth](const CPoint2D& pt) {
        if (pt.y == kEnter)
            return depth++ == 0;
        if (pt.y == kLeave)
            return depth-- == 1;
        return false;
    });
}

void JoinPL(PointList* pList, int n)
{
    int depth = 0;
    RemoveWhere(pList, [&depth, n](const CPoint2D& pt) {
        if (pt.y == kEnter)
            return ++depth < n;
        if (pt.y == kLeave)
            return --depth < n - 1;
        return false;
    });
}

void SubPL(PointList* pList)
{
    bool inKept = false;
    bool inSubtracted = false;
    RemoveWhere(pList, [&inKept, &inSubtracted](const CPoint2D& pt) {
        bool remove = false;
        if (pt.y == kEnter || pt.y == kLeave) {
            remove = inSubtracted;
            inKept = pt.y == kEnter;
        } else if (pt.y == kSubEnter || pt.y == kSubLeave) {
            remove = !inKept;
            inSubtracted = pt.y == kSubEnter;
        }
        return remove;
    });
}

void LinkPL(PointList* pList, double dGap)
{
    if (pList->GetCount() < 2)
        return;
    KS__POSITION pos = pList->FindIndex(1);
    while (pos != nullptr) {
        const KS__POSITION leave = pos;
        const double leaveX = pList->GetNext(pos).x;
        if (pos == nullptr)
            break;
        const KS__POSITION enter = pos;
        const double enterX = pList->GetNext(pos).x;
        if (enterX - leaveX < dGap) {
            pList->RemoveAt(leave);
            pList->RemoveAt(enter);
        }
    }
}

void RemoveShortPL(PointList* pList, double dLength)
{
    KS__POSITION pos = pList->GetHeadPosition();
    while (pos != nullptr) {
        const KS__POSITION enter = pos;
        const double enterX = pList->GetNext(pos).x;
        if (pos == nullptr)
            break;
        const KS__POSITION leave = pos;
        const double leaveX = pList->GetNext(pos).x;
        if (leaveX - enterX < dLength) {
            pList->RemoveAt(enter);
            pList->RemoveAt(leave);
        }
    }
}

void AssertPL(PointList*) {}
