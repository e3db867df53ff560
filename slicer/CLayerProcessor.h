#pragma once

#include "geometry/CBoundBox2D.h"
#include "geometry/CLayer.h"
#include "geometry/CPointTree.h"
#include "geometry/tagLoopTreeNode.h"
#include "geometry/tagPointNode.h"

#include <vector>

// One edge of a loop that the sweep line crosses.
struct tagActiveEdge {
    // The edge's ends in loop order (the edge runs from pFrom to pTo).
    tagPointNode* pFrom;
    tagPointNode* pTo;
    // x where the edge meets the sweep line.
    double dX;
    // dx/dy along the edge; finite, since an active edge never lies flat.
    double dSlope;

    // True when the edge runs upwards (towards greater y) in loop order.
    bool IsUpward() const { return pTo->y > pFrom->y; }
};

// Sweep-line scan converter: where, at height y, do the loops of a layer cross the horizontal
// line? The loops' points are held once in a point tree, each linked to its neighbours along its
// loop, and the edges that cross the sweep line are kept in x order. Moving the line, in either
// direction, costs only the points it passes, so scanning a layer line by line is cheap.
//
// A point counts as passed when its y is at or below the sweep height; an edge crosses the line
// when exactly one of its ends is passed. A vertex lying exactly on the line therefore gives a
// crossing for each of its edges that runs upwards from it, and a peak touching the line gives
// none.
//
// The processor copies what it needs from the loops: the layer may change or go away afterwards.
// It keeps no shared state, so processors on different threads are independent.
class CLayerProcessor {
public:
    CLayerProcessor();
    CLayerProcessor(const CLayerProcessor&) = delete;
    CLayerProcessor& operator=(const CLayerProcessor&) = delete;
    virtual ~CLayerProcessor();

    // Inserts every root loop of the layer and, recursively, its children. A null layer adds
    // nothing.
    void AddLayer(const CLayer* pLayer);
    // Inserts one loop and its children. A loop whose first and last point are equal (point
    // equality, 1e-4) is closed: it is inserted without its last point and its last point links
    // back to the first. Any other polyline is open: its ends stay unlinked, so it contributes
    // only its own segments. Loops without points add nothing, and neither does a loop with a
    // point that is not finite (its children still count); those are counted in
    // GetDroppedLoopCount. Adding loops after a sweep starts the sweep again from below.
    void AddLoop(const tagLoopTreeNode* pLoop);
    // Inserts the closed polygon, as AddLoop does a closed loop of these points (the polygon
    // does not repeat its first point at its end).
    void AddPolygon(const std::vector<CPoint2D>& polygon);
    // Forgets every point and loop: as newly made, but the working memory stays for reuse.
    void Reset();
    // Loops left out by AddLoop for points that are not finite.
    int GetDroppedLoopCount() const { return m_nDroppedLoops; }
    // Whether every point of the loop itself (not its children) is finite; a loop without
    // points is.
    static bool IsFiniteLoop(const tagLoopTreeNode* pLoop);

    // Moves the sweep line to y. A move of less than 0.001 is ignored (the line stays where it
    // is). Afterwards GetActiveEdges holds the crossings at the sweep height in ascending x.
    void SetSweep(double y);

    // Maps every point as the row vector (x, y, 1) times m, to scan along another direction. The
    // sweep starts again from below (height -1e10, no active edges).
    void Transform(const double m[3][3]);

    // The crossings at the current sweep height, in ascending x.
    const std::vector<tagActiveEdge>& GetActiveEdges() const { return m_ActiveEdges; }
    // The current sweep height; -1e10 before the first move.
    double GetSweep() const { return m_dSweep; }
    // Box of all points inserted (the empty box when there are none).
    const CBoundBox2D& GetBoundBox() const { return m_PointTree.box; }
    // Number of points inserted.
    int GetPointCount() const { return m_PointTree.nCount; }

private:
    // Collects into m_Passed the nodes whose y lies in (dLow, dHigh], in the tree's order.
    void CollectPassed(double dLow, double dHigh);
    // Lists the nodes in the tree's order (ascending y, then x) into m_Order.
    void OrderPoints();
    // Puts the sweep back below every point: no point passed, no active edge.
    void Restart();
    // Inserts the points as nodes linked in their order, the last to the first when bClosed.
    template <class NextPoint> void InsertPoints(int nCount, bool bClosed, NextPoint next);

    CPointTree m_PointTree;
    // Every node, for resetting the marks after a transform.
    std::vector<tagPointNode*> m_Nodes;
    double m_dSweep;
    int m_nDroppedLoops = 0;
    std::vector<tagActiveEdge> m_ActiveEdges;
    // Every node in the tree's order with its y, listed again after the points change, so that
    // a move finds the points it passes without a descent from the root.
    struct OrderedPoint {
        double y;
        tagPointNode* pNode;
    };
    std::vector<OrderedPoint> m_Order;
    bool m_bOrderStale = true;
    // Where the last move's search for passed points started, and its lower bound.
    std::size_t m_nFirstCandidate = 0;
    double m_dCandidateLow = 0.0;
    // Scratch of SetSweep and OrderPoints, kept to avoid allocating on every move.
    std::vector<tagPointNode*> m_Pending;
    std::vector<tagPointNode*> m_Passed;
    std::vector<tagActiveEdge> m_Created;
    std::vector<tagActiveEdge> m_Merged;
};
