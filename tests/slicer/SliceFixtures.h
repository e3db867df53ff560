#pragma once

// Meshes and layer helpers for the plane slicer tests.

#include "tests/geometry/MeshFixtures.h"

#include "geometry/CLayer.h"
#include "geometry/CSTLModel.h"
#include "geometry/tagLoopTreeNode.h"

#include <cmath>
#include <set>
#include <vector>

namespace fixtures {

using Polygon = std::vector<CPoint2D>;

// The vertical walls of a prism over polygon (no closing repeat), from z0 to z1: each edge p->q
// becomes a quad facing right of the direction of travel, so a counter-clockwise polygon faces
// out and a clockwise one (a hole) faces into its own opening. The edges whose index is in skip
// are left out, which opens the wall there.
inline void AddWalls(CSTLModel& mesh, const Polygon& polygon, double z0, double z1,
                     const std::set<int>& skip = {})
{
    const int n = static_cast<int>(polygon.size());
    for (int i = 0; i < n; ++i) {
        if (skip.contains(i))
            continue;
        const CPoint2D& p = polygon[static_cast<std::size_t>(i)];
        const CPoint2D& q = polygon[static_cast<std::size_t>((i + 1) % n)];
        const CPoint3D p0(p.x, p.y, z0), q0(q.x, q.y, z0), q1(q.x, q.y, z1), p1(p.x, p.y, z1);
        AddTriangle(mesh, p0, q0, q1);
        AddTriangle(mesh, p0, q1, p1);
    }
}

// One wall strip along the open polyline p -> q, facing right of its direction.
inline void AddStrip(CSTLModel& mesh, const CPoint2D& p, const CPoint2D& q, double z0, double z1)
{
    AddWalls(mesh, {p, q}, z0, z1, {1});
}

inline Polygon Rect(double x0, double y0, double x1, double y1, bool bClockwise = false)
{
    if (bClockwise)
        return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A closed loop through the polygon's points (the first repeated at the end), box computed.
inline tagLoopTreeNode* MakeLoop(const Polygon& polygon)
{
    auto* pLoop = new tagLoopTreeNode(0);
    pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(10);
    for (CPoint2D pt : polygon)
        pLoop->pPointList->AddTail(pt);
    CPoint2D first = polygon.front();
    pLoop->pPointList->AddTail(first);
    pLoop->bClosed = 1;
    pLoop->GetBoundBox();
    return pLoop;
}

inline std::vector<tagLoopTreeNode*> Roots(const CLayer& layer)
{
    std::vector<tagLoopTreeNode*> loops;
    for (KS__POSITION pos = layer.m_RootLoopList.GetHeadPosition(); pos;)
        loops.push_back(layer.m_RootLoopList.GetNext(pos));
    return loops;
}

inline std::vector<CPoint2D> PointsOf(const tagLoopTreeNode* pLoop)
{
    std::vector<CPoint2D> points;
    if (pLoop->pPointList == nullptr)
        return points;
    for (KS__POSITION pos = pLoop->pPointList->GetHeadPosition(); pos;)
        points.push_back(pLoop->pPointList->GetNext(pos));
    return points;
}

// Sum of the signed areas of all root loops (holes count negative): the material's area when
// the loops are outer contours counter-clockwise and holes clockwise.
inline double MaterialArea(const CLayer& layer)
{
    double dArea = 0.0;
    for (const tagLoopTreeNode* pLoop : Roots(layer))
        dArea += pLoop->GetArea() / 2.0;
    return dArea;
}

// Whether pt lies in material: inside an odd number of the layer's loops.
inline bool InMaterial(CLayer& layer, const CPoint2D& pt)
{
    layer.BuildLoopList();
    layer.GetBoundBox();
    return layer.IsInCounter(pt) != 0;
}

} // namespace fixtures
