#pragma once

#include "geometry/CPoint2D.h"
#include "geometry/KS_CList.h"

#include <span>
#include <vector>

// Operations on interval lists: the boundaries of intervals on one scan line, held as points
// sorted by ascending x whose y is a flag (compared as a double):
//   0 enters an interval, 1 leaves it,
//   2 enters an interval that is to be subtracted, 3 leaves it.
// A well-formed list of plain intervals alternates 0 and 1; overlapping intervals nest, and the
// combining operations resolve them with a running depth count, passing over points with other
// flags. Every operation changes the list in place; removed points return their nodes to the
// list's free list.
//
// The pairwise operations (InsertToPLWithFlag, LinkPL, RemoveShortPL) stop at an unpaired last
// point and leave it as it is.

// Merges copies of the points of pOther into pList by x; points of equal x go after the ones
// already there. Both lists must be sorted and must be different lists; pOther is unchanged.
void InsertToPL(KS_CList<CPoint2D, CPoint2D&>* pList, const KS_CList<CPoint2D, CPoint2D&>* pOther);

// Takes pOther as consecutive (enter, leave) pairs, sets their flags to nEnterFlag and nLeaveFlag
// (in pOther itself) and inserts copies of each pair into pList ordered by the pair's midpoint,
// keeping pList's own pairs together. Both lists must be sorted and must be different lists.
void InsertToPLWithFlag(KS_CList<CPoint2D, CPoint2D&>* pList, KS_CList<CPoint2D, CPoint2D&>* pOther,
                        int nEnterFlag, int nLeaveFlag);

// Keeps only the enter that starts and the leave that ends each stretch covered by at least one
// interval.
void UnionPL(KS_CList<CPoint2D, CPoint2D&>* pList);

// Keeps the boundaries of the parts covered by at least two intervals (deeper nesting keeps its
// inner boundaries too: three overlapping intervals leave two enters and two leaves).
void IntersectPL(KS_CList<CPoint2D, CPoint2D&>* pList);

// Keeps the boundaries of the parts covered by at least n intervals (n = 2 is IntersectPL).
void JoinPL(KS_CList<CPoint2D, CPoint2D&>* pList, int n);

// Removes the boundaries that the subtracted intervals (flags 2 and 3) make irrelevant. Flags are
// kept, so a remaining piece starts at a 0 or 3 point and ends at a 1 or 2 point.
void SubPL(KS_CList<CPoint2D, CPoint2D&>* pList);

// Closes gaps strictly shorter than dGap between consecutive intervals of an alternating list.
void LinkPL(KS_CList<CPoint2D, CPoint2D&>* pList, double dGap);

// Removes the intervals strictly shorter than dLength from an alternating list.
void RemoveShortPL(KS_CList<CPoint2D, CPoint2D&>* pList, double dLength);

// Kept for callers of the library's interface; it checks nothing.
void AssertPL(KS_CList<CPoint2D, CPoint2D&>* pList);

// The same operations on a flat list: the boundaries one after another in an array, as a
// region's scanline holds them. A boundary takes under half of a list node's memory, and an
// operation moves elements within the array instead of allocating nodes, so a caller that keeps
// its working arrays merges without the allocator. The results are those of the list forms.
struct IntervalBound {
    double x;
    // The flag, as a list's point holds it in y.
    double y;
};
using IntervalBounds = std::vector<IntervalBound>;

// other must not lie in bounds' own storage.
void InsertToPL(IntervalBounds& bounds, std::span<const IntervalBound> other);
void UnionPL(IntervalBounds& bounds);
void JoinPL(IntervalBounds& bounds, int n);
void SubPL(IntervalBounds& bounds);
void LinkPL(IntervalBounds& bounds, double dGap);
void RemoveShortPL(IntervalBounds& bounds, double dLength);
