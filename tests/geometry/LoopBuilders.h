/*
 * Builds loops and hatches from literal points and edges, and copies the kernel's linked lists
 * into vectors that tests can compare by index. What MakeLoop, MakeSquare and MakeHatch return is
 * allocated with new and belongs to the caller. PointsOf and EdgesOf return copies, while LoopsOf
 * and HatchesOf return the stored pointers, which are good only while those objects live.
 */
#pragma once

#include "geometry/CHatch.h"
#include "geometry/CLayer.h"
#include "geometry/CPoint2D.h"
#include "geometry/tagLoopTreeNode.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

// Small builders shared by the layer tests.

// A loop through the given points; a closed one must repeat its first point at the end.
inline tagLoopTreeNode* MakeLoop(std::initializer_list<CPoint2D> points, int bClosed = 1)
{
    auto* pLoop = new tagLoopTreeNode(0);
    pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(10);
    for (const CPoint2D& pt : points)
        pLoop->pPointList->AddTail(pt);
    pLoop->bClosed = bClosed;
    // Called for its side effect: it stores the box that IsPointInLoop relies on. A test that
    // changes points later must call it again.
    pLoop->GetBoundBox();
    return pLoop;
}

// The closed axis-parallel square x0..x1 by y0..y1, counter-clockwise unless bClockwise.
inline tagLoopTreeNode* MakeSquare(double x0, double y0, double x1, double y1, bool bClockwise = false)
{
    if (bClockwise)
        return MakeLoop({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
    return MakeLoop({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
}

// A loop without a point list gives an empty vector, the same as one whose list is empty.
inline std::vector<CPoint2D> PointsOf(const tagLoopTreeNode* pLoop)
{
    std::vector<CPoint2D> points;
    if (pLoop->pPointList) {
        for (KS__POSITION pos = pLoop->pPointList->GetHeadPosition(); pos;)
            points.push_back(pLoop->pPointList->GetNext(pos));
    }
    return points;
}

inline std::vector<tagLoopTreeNode*> LoopsOf(const KS_CList<tagLoopTreeNode*, tagLoopTreeNode*>& list)
{
    std::vector<tagLoopTreeNode*> loops;
    for (KS__POSITION pos = list.GetHeadPosition(); pos;)
        loops.push_back(list.GetNext(pos));
    return loops;
}

inline CHatch* MakeHatch(int nID, std::initializer_list<CEdge2D> edges)
{
    auto* pHatch = new CHatch(nID);
    for (const CEdge2D& edge : edges)
        pHatch->AddTail(edge);
    return pHatch;
}

inline std::vector<CEdge2D> EdgesOf(const CHatch* pHatch)
{
    std::vector<CEdge2D> edges;
    for (KS__POSITION pos = pHatch->GetHeadPosition(); pos;)
        edges.push_back(pHatch->GetNext(pos));
    return edges;
}

inline std::vector<CHatch*> HatchesOf(const CLayer& layer)
{
    std::vector<CHatch*> hatches;
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos;)
        hatches.push_back(layer.m_HatchList.GetNext(pos));
    return hatches;
}

// Point equality within the kernel's tolerance, with a readable failure.
inline ::testing::AssertionResult SamePoint(const CPoint2D& actual, double x, double y)
{
    // This == allows the kernel's tolerance, so the printed coordinates can differ slightly
    // between points that pass.
    if (actual == CPoint2D(x, y))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ") != (" << x << ", " << y << ")";
}

// A macro rather than a function, so that a failure names the calling line and the test can stream
// more text onto it.
#define EXPECT_PT(actual, ex, ey) EXPECT_TRUE(SamePoint((actual), (ex), (ey)))
