#pragma once

#include "slicer/CHatchOffseter.h"

#include "geometry/CLayer.h"
#include "geometry/tagLoopTreeNode.h"

#include <initializer_list>
#include <utility>
#include <vector>

// Small builders shared by the scan converter and region tests.

// A loop through the given points; a closed one repeats its first point at the end.
inline tagLoopTreeNode* MakeRegionLoop(const std::vector<CPoint2D>& points, int bClosed = 1)
{
    auto* pLoop = new tagLoopTreeNode(0);
    pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(10);
    for (const CPoint2D& pt : points)
        pLoop->pPointList->AddTail(pt);
    pLoop->bClosed = bClosed;
    pLoop->GetBoundBox();
    return pLoop;
}

// The closed axis-parallel rectangle x0..x1 by y0..y1, counter-clockwise unless bClockwise.
inline tagLoopTreeNode* MakeRect(double x0, double y0, double x1, double y1, bool bClockwise = false)
{
    if (bClockwise)
        return MakeRegionLoop({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
    return MakeRegionLoop({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
}

inline std::vector<tagLoopTreeNode*> RootLoops(const CLayer& layer)
{
    std::vector<tagLoopTreeNode*> loops;
    for (KS__POSITION pos = layer.m_RootLoopList.GetHeadPosition(); pos;)
        loops.push_back(layer.m_RootLoopList.GetNext(pos));
    return loops;
}

using Intervals = std::vector<std::pair<double, double>>;

// Replaces scanline k of the region by the given intervals.
inline void SetIntervals(CHatchOffseter& region, int k, const Intervals& intervals)
{
    CHatchOffseter::IntervalList bounds;
    for (const auto& [x0, x1] : intervals) {
        bounds.push_back({x0, 0.0});
        bounds.push_back({x1, 1.0});
    }
    region.SetScanline(k, bounds);
}

// The intervals of scanline k, in order.
inline Intervals IntervalsOf(const CHatchOffseter& region, int k)
{
    Intervals intervals;
    const std::span<const IntervalBound> bounds = region.GetScanline(k);
    for (std::size_t n = 0; n + 1 < bounds.size(); n += 2)
        intervals.emplace_back(bounds[n].x, bounds[n + 1].x);
    return intervals;
}
