#pragma once

#include "geometry/CBoundBox2D.h"
#include "geometry/CPoint2D.h"
#include "geometry/GeometryEnums.h"
#include "geometry/KS_CList.h"

#include <cstdio>

// One polyline of a layer and its place in the layer's containment tree: outer contours are
// roots at level 0, the holes directly inside them their children at level 1, islands inside the
// holes level 2, and so on.
//
// A closed loop's point list ends with a copy of its first point. The loop owns its point list
// and its children: destroying it deletes the whole subtree. Copying would share both, so the
// copy operations are deleted; CopyOtherLoop is the way to copy a polyline.
struct tagLoopTreeNode {
    explicit tagLoopTreeNode(int nLevel = 0);
    tagLoopTreeNode(const tagLoopTreeNode&) = delete;
    tagLoopTreeNode& operator=(const tagLoopTreeNode&) = delete;
    ~tagLoopTreeNode();

    // Takes id, closed flag, direction, z, tolerance and a copy of the points of pSrc; level,
    // box and children of this loop stay as they are.
    void CopyOtherLoop(const tagLoopTreeNode* pSrc);
    // Twice the signed area of the polygon through the points (positive counter-clockwise);
    // 0 below three points.
    double GetArea() const;
    // Length of the polyline through the points in order, without a closing segment.
    double GetLength() const;
    // 1 (counter-clockwise) when GetArea is positive, else 0.
    LOOPDIRECT GetLoopDirection() const;
    // Recomputes the box of the points, stores it in box and returns it.
    CBoundBox2D GetBoundBox();
    // Adds 1 to the level of this loop and of all its descendants.
    void LevelAdd();
    // Reverses the point order; a judged direction flips (0 <-> 1), an open one stays 2.
    void ReverseLoop();
    // Removes repeated points and points on straight runs: a point goes when the run it lies
    // on keeps its direction within 10 degrees and stays within dTolerance of the chord. A
    // closed loop left with three points or fewer becomes empty.
    void Optimize();
    // Removes the points where the direction changes by no more than dAngle degrees.
    void OptimizeLine(double dAngle);
    // Chord simplification of an open polyline: drops the points that lie within dDistance of
    // the chord that replaces them.
    void Optimize_UnClosed(double dDistance);

    // CLI layer files. Mode 1 (ASCII) writes this loop's polyline line, then its children in
    // order, recursively; a loop without points writes nothing, not even its children. The
    // binary modes write loops from the layer's loop list instead, so here they write nothing.
    // Always 1.
    int WriteCLILoop(std::FILE* pFile, int nMode);

    // The points in order; null until the loop gets points.
    KS_CList<CPoint2D, CPoint2D&>* pPointList = nullptr;
    int nID = 1;
    int nLevel = 0;
    // 0 clockwise, 1 counter-clockwise, 2 open or not yet judged.
    LOOPDIRECT nDirect = LOOP_OPEN;
    double dZ = 0.0;
    int bClosed = 0;
    // The box as last computed by GetBoundBox (the layer's topology and point tests read it).
    CBoundBox2D box;
    // The loops directly inside this one; owned.
    KS_CList<tagLoopTreeNode*, tagLoopTreeNode*> childList;
    // Chord tolerance of Optimize, in millimetres.
    double dTolerance = 0.01;
    // Kept and copied with the loop; nothing reads it.
    int nReserved = 0;
};

// 1 when pt lies inside the closed loop by the even-odd rule, else 0. The point must lie strictly
// inside the loop's stored box; open loops and loops without points contain nothing.
int IsPointInLoop(const tagLoopTreeNode* pLoop, const CPoint2D& pt);
