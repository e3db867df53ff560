#pragma once

#include "geometry/CPoint2D.h"
#include "geometry/IntervalList.h"
#include "geometry/KS_CList.h"

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

// Traces the boundary of a region of scanline intervals into closed polygons.
//
// The polygon's corners are the interval ends. From a start (left) end the trace walks up the
// left ends of overlapping intervals and down their right ends: from a left end it goes to the
// left end of the leftmost interval above that overlaps, unless that interval also spans the gap
// to the interval on the left, in which case the trace crosses the gap to that interval's right
// end and turns down; with no interval above it crosses to its own right end and turns down.
// Right ends are the mirror image, walking down. On a well-formed region (sorted, disjoint
// intervals) every end has exactly one predecessor, so every trace comes back to its start.
// Traces on other regions may not: each trace stops after as many steps as there were unvisited
// ends when it began, and its polygon is dropped.
class RegionTracer {
public:
    using PointList = KS_CList<CPoint2D, CPoint2D&>;

    RegionTracer(double dFirstY, double dStep);

    // Adds the next scanline: its points taken in pairs (start, end) by position; an unpaired
    // last point is ignored.
    void AddScanline(std::span<const IntervalBound> bounds);

    // Traces every boundary, scanline by scanline from the first, each from the first left end
    // not yet visited. Each closed polygon, in a new list whose last point repeats its first,
    // goes to onLoop, which takes ownership. The region lies on the left of each polygon's
    // direction: outer boundaries run counter-clockwise, holes clockwise.
    void Trace(const std::function<void(PointList*)>& onLoop);

private:
    struct End {
        int nLine;
        int nInterval;
        bool bRight;
        bool operator==(const End&) const = default;
    };

    End Successor(const End& end) const;
    // Marks the end visited; true when it was not visited before.
    bool Visit(const End& end);
    CPoint2D PointOf(const End& end) const;
    // The left or right ends of a scanline's intervals, ascending.
    std::span<const double> Ends(int nLine, bool bRight) const;
    // The index of interval nInterval of scanline nLine in the arrays below.
    std::size_t Index(int nLine, int nInterval) const;

    double m_dFirstY;
    double m_dStep;
    // The intervals of all scanlines one after another, scanline k's from m_LineStarts[k] to
    // m_LineStarts[k + 1]: one array each rather than a few small ones per scanline.
    std::vector<double> m_Left;
    std::vector<double> m_Right;
    std::vector<char> m_LeftVisited;
    std::vector<char> m_RightVisited;
    std::vector<int> m_LineStarts{0};
    int m_nUnvisited = 0;
};
