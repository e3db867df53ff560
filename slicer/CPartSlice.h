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

    // Fills the closed loops of pLayer with parallel lines linked into zigzag chains and leaves
    // the layer holding no loop: every chain (and every contour) is appended to its hatches as a
    // CHatch of id nID; hatches it held before are kept.
    //
    // The lines run at -dAngle degrees from the x axis: the layer is turned by +dAngle, scanned on
    // horizontal lines dSpacing apart and turned back. dOffset > 0 keeps the lines that far inside
    // the loops, dOffset <= 0 lets them reach |dOffset| beyond. Only scanlines whose absolute
    // index round(y / dSpacing) is a multiple of nEvery carry lines (nEvery below 1 counts as 1),
    // so equal angles and spacings give the same line positions on every layer; the pieces of the
    // other scanlines serve as connectors between the kept lines of a chain. A chain runs from
    // scanline to scanline, entering each piece at the end nearer to where it is, as long as
    // LinkNextSegment finds a piece within dLinkDistance sideways, and reverses its direction
    // once per dead end. A connector adds only the point where the chain enters it, as a segment
    // of zero length (the path passes through it); a chain never ends on one. With nContours
    // n > 0 a contour path is laid as well: the loops offset by n x dOffset inward (dOffset > 0),
    // or (n + 2) x |dOffset| outward, which lies two offset steps outside the line region; the
    // lines themselves then keep (n + 2) x dOffset inside (dOffset > 0) or reach n x |dOffset|
    // beyond. bReverse nonzero enters the first piece of every chain from its other end.
    //
    // A spacing below CHatchOffseter::MIN_STEP or not a number, or an angle, offset or link
    // distance that is not finite, lays nothing (the loops are still removed).
    void GenerateHatch(CLayer* pLayer, double dAngle, double dOffset, double dSpacing, int nEvery,
                       double dLinkDistance, int nID, int nContours, int bReverse) const;

    // Copies into pTarget, as roots, every loop of the tree below loops whose level is even or
    // that is not in rejected; the children of a loop are visited only when it was copied, so a
    // rejected hole goes with everything inside it.
    void AddValidLoops(CLayer* pTarget, const KS_CList<tagLoopTreeNode*, tagLoopTreeNode*>& loops,
                       const LoopSet& rejected) const;
};
