#include "geometry/IntervalList.h"

#include <cassert>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

constexpr double kEnter = 0.0;
constexpr double kLeave = 1.0;
constexpr double kSubEnter = 2.0;
constexpr double kSubLeave = 3.0;

// Visits the points in order and removes those for which remove(flag) answers true. The
// predicate carries the running state of the walk.
template <class Predicate> void RemoveWhere(PointList* pList, Predicate remove)
{
    KS__POSITION pos = pList->GetHeadPosition();
    while (pos != nullptr) {
        const KS__POSITION current = pos;
        if (remove(pList->GetNext(pos).y))
            pList->RemoveAt(current);
    }
}

template <class Predicate> void RemoveWhere(IntervalBounds& bounds, Predicate remove)
{
    std::size_t nKept = 0;
    for (const IntervalBound& bound : bounds) {
        if (!remove(bound.y))
            bounds[nKept++] = bound;
    }
    bounds.resize(nKept);
}

// Walks the points in pairs from index nFirst and removes both points of each pair for which
// remove(first x, second x) answers true; an unpaired last point stays.
template <class Predicate> void RemovePairsWhere(PointList* pList, int nFirst, Predicate remove)
{
    KS__POSITION pos = pList->FindIndex(nFirst);
    while (pos != nullptr) {
        const KS__POSITION first = pos;
        const double dFirst = pList->GetNext(pos).x;
        if (pos == nullptr)
            break;
        const KS__POSITION second = pos;
        const double dSecond = pList->GetNext(pos).x;
        if (remove(dFirst, dSecond)) {
            pList->RemoveAt(first);
            pList->RemoveAt(second);
        }
    }
}

template <class Predicate> void RemovePairsWhere(IntervalBounds& bounds, std::size_t nFirst, Predicate remove)
{
    if (nFirst >= bounds.size())
        return;
    std::size_t nKept = nFirst;
    std::size_t i = nFirst;
    for (; i + 1 < bounds.size(); i += 2) {
        if (!remove(bounds[i].x, bounds[i + 1].x)) {
            bounds[nKept++] = bounds[i];
            bounds[nKept++] = bounds[i + 1];
        }
    }
    if (i < bounds.size())
        bounds[nKept++] = bounds[i];
    bounds.resize(nKept);
}

// The running depth rules of the combining operations, one flag after the other: whether the
// boundary goes.
struct UnionRule {
    int depth = 0;
    bool operator()(double dFlag)
    {
        if (dFlag == kEnter)
            return depth++ > 0;
        if (dFlag == kLeave)
            return --depth > 0;
        return false;
    }
};

struct IntersectRule {
    int depth = 0;
    bool operator()(double dFlag)
    {
        if (dFlag == kEnter)
            return depth++ == 0;
        if (dFlag == kLeave)
            return depth-- == 1;
        return false;
    }
};

struct JoinRule {
    int n;
    int depth = 0;
    bool operator()(double dFlag)
    {
        if (dFlag == kEnter)
            return ++depth < n;
        if (dFlag == kLeave)
            return --depth < n - 1;
        return false;
    }
};

struct SubRule {
    bool inKept = false;
    bool inSubtracted = false;
    bool operator()(double dFlag)
    {
        bool remove = false;
        if (dFlag == kEnter || dFlag == kLeave) {
            remove = inSubtracted;
            inKept = dFlag == kEnter;
        } else if (dFlag == kSubEnter || dFlag == kSubLeave) {
            remove = !inKept;
            inSubtracted = dFlag == kSubEnter;
        }
        return remove;
    }
};

// A gap closes when narrower than dGap (pairs of a leave and the next enter).
struct NarrowGap {
    double dGap;
    bool operator()(double dLeave, double dEnter) const { return dEnter - dLeave < dGap; }
};

// An interval goes when shorter than dLength (pairs of an enter and its leave).
struct ShortInterval {
    double dLength;
    bool operator()(double dEnter, double dLeave) const { return dLeave - dEnter < dLength; }
};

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
    RemoveWhere(pList, UnionRule{});
}

void IntersectPL(PointList* pList)
{
    RemoveWhere(pList, IntersectRule{});
}

void JoinPL(PointList* pList, int n)
{
    RemoveWhere(pList, JoinRule{n});
}

void SubPL(PointList* pList)
{
    RemoveWhere(pList, SubRule{});
}

void LinkPL(PointList* pList, double dGap)
{
    if (pList->GetCount() >= 2)
        RemovePairsWhere(pList, 1, NarrowGap{dGap});
}

void RemoveShortPL(PointList* pList, double dLength)
{
    RemovePairsWhere(pList, 0, ShortInterval{dLength});
}

void AssertPL(PointList*) {}

void InsertToPL(IntervalBounds& bounds, std::span<const IntervalBound> other)
{
    // From the back, so that the merge needs no second array: a point of the other list goes
    // after the points of equal x already there, as in the list form.
    std::size_t i = bounds.size();
    std::size_t j = other.size();
    bounds.resize(i + j);
    std::size_t nOut = i + j;
    while (j > 0) {
        if (i > 0 && bounds[i - 1].x > other[j - 1].x)
            bounds[--nOut] = bounds[--i];
        else
            bounds[--nOut] = other[--j];
    }
}

void UnionPL(IntervalBounds& bounds)
{
    RemoveWhere(bounds, UnionRule{});
}

void JoinPL(IntervalBounds& bounds, int n)
{
    RemoveWhere(bounds, JoinRule{n});
}

void SubPL(IntervalBounds& bounds)
{
    RemoveWhere(bounds, SubRule{});
}

void LinkPL(IntervalBounds& bounds, double dGap)
{
    RemovePairsWhere(bounds, 1, NarrowGap{dGap});
}

void RemoveShortPL(IntervalBounds& bounds, double dLength)
{
    RemovePairsWhere(bounds, 0, ShortInterval{dLength});
}
