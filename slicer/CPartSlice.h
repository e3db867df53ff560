#pragma once

#include "geometry/CLayer.h"
#include "geometry/KS_CList.h"
#include "geometry/tagLoopTreeNode.h"

#include <unordered_set>

class CSTLSlicer;

// The slicing of one part: turns one mesh into the layers of a print, layer by layer from the
// top down, with the outline of every layer, its shells, fills, supports and raft.
//
// The members below are the per-layer steps; each works on what it is handed and keeps no state
// between calls, so one object may serve any number of layers.
class CPartSlice {
public:
    // Holes of a robust outline that are lower (y extent) than this, or whose |GetArea| (twice
    // the area) is below kMinHoleArea2, are taken for slicing noise and filled.
    static constexpr double kMinHoleHeight = 0.2;
    static constexpr double kMinHoleArea2 = 0.5;
    // Open chains whose ends lie closer than this (squared distance) are joined first.
    static constexpr double kJoinLimitSquared = 0.2;
    // Chord tolerance of the traced outline.
    static constexpr double kOutlineTolerance = 0.01;

    using LoopSet = std::unordered_set<const tagLoopTreeNode*>;

    CPartSlice();
    CPartSlice(const CPartSlice&) = delete;
    CPartSlice& operator=(const CPartSlice&) = delete;
    virtual ~CPartSlice();

    // The outline at *z of a mesh that need not be closed: replaces the slicer's result layer by
    // closed loops (outer contours counter-clockwise, holes clockwise, all as roots). The slicer
    // cuts its mesh without its solid flag (restored afterwards) and joins chain ends closer than
    // the square root of kJoinLimitSquared; the material is then what a scan of the chains on
    // lines dStep apart finds inside (open, crossing and doubly covered chains accepted), plus a
    // band 2 dStep wide on the left of every chain. A hole is kept only when it is at least
    // kMinHoleHeight high and kMinHoleArea2 large and, scanned along each of nDirections - 1
    // further directions (m x 180 / nDirections degrees) on lines 10 dStep apart, no material
    // covers it. *z may come back changed as by CSTLSlicer::SliceAt. Returns 1; 0 with nothing
    // done for a null slicer or z, or a step below CHatchOffseter::MIN_STEP (or not a number),
    // and 0 with an empty layer when the slicer has no mesh to cut.
    int RobustSlice(CSTLSlicer* pSlicer, double* z, int nDirections, double dStep) const;

    // Copies into pTarget, as roots, every loop of the tree below loops whose level is even or
    // that is not in rejected; the children of a loop are visited only when it was copied, so a
    // rejected hole goes with everything inside it.
    void AddValidLoops(CLayer* pTarget, const KS_CList<tagLoopTreeNode*, tagLoopTreeNode*>& loops,
                       const LoopSet& rejected) const;
};
