#pragma once

#include "geometry/CBoundBox2D.h"
#include "geometry/CBoundBox3D.h"
#include "geometry/CLayer.h"
#include "geometry/CLayerModel.h"
#include "geometry/CSTLModel.h"
#include "geometry/KS_CList.h"
#include "geometry/tagLoopTreeNode.h"
#include "slicer/CSTLPathBuilder.h"
#include "slicer/CSupportGenerator.h"
#include "slicer/SliceParam.h"
#include "slicer/SliceProgress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class CHatchOffseter;
class CPlanningQueue;
class CSTLSlicer;

// The slicing of one part: turns one mesh into the layers of a print, layer by layer from the
// top down, with the outline of every layer, its shells, fills, supports and raft.
//
// Slice runs the whole pipeline on m_pModel with the settings below (SetParam fills them from a
// SliceParam). The other members are per-layer steps; each works on what it is handed and keeps
// no state between calls, so one object may serve any number of layers, also from several
// threads at once.
class CPartSlice {
public:
    // Every region of the pipeline lies on scanlines this far apart.
    static constexpr double kGridStep = 0.1;
    // The grid reaches this far beyond the mesh's y extent on both sides.
    static constexpr double kGridMargin = 5.0;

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

    // The two halves of RobustSlice, so that only the cut needs the slicer's thread: CutChains
    // cuts at *z without the solid flag and joins the chains (result and return as SliceAt);
    // RobustOutline then replaces the joined chains of pLayer (at pLayer->m_dZ) by the robust
    // outline, on any thread, touching nothing but pLayer. dStep as RobustSlice checks it.
    static int CutChains(CSTLSlicer* pSlicer, double* z);
    void RobustOutline(CLayer* pLayer, int nDirections, double dStep) const;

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

    // Slices m_pModel into m_LayerModel (emptied first), bottom layer first: from the top height
    // down to the base height, one layer every m_dLayerThick, with shells, fills, supports and
    // raft, every hatch clipped to *m_pClipBox when it is set. The layers are worked on by
    // m_nThreads threads (1 or less: the caller's alone); the layers are the same for every
    // count, and no thread outlives the call. The slabs of the support and skin analyses are
    // built on m_nThreads - 1 further threads while the analyses go on and the first layers are
    // swept; those threads are joined when the first layer's slabs are cut. m_pProgress->bCancel, when set, is read before each
    // layer starts and stops the run; the layers finished stay. m_pProgress->nTotalLayer is set
    // and nCurLayer cleared before any layer is worked on; nCurLayer counts every layer as it is
    // finished, on whichever thread. Once the layers finished so far are in m_LayerModel (top
    // down), dCurHeight is set to the lowest one's height and m_OnLayerFinished is called on the
    // caller's thread.
    // The mesh is Z-compensated during the run and put back exactly afterwards, also when the
    // run is cancelled or fails; its feature edges and facet marks are rewritten by the
    // analyses. An exception of the work (out of memory) leaves m_LayerModel partly filled.
    void Slice();

    // Copies the settings of param, taken unchanged (intervals below 1 count as 1), and the base
    // and top heights from the mesh's box (m_pModel must be set).
    void SetParam(const SliceParam& param);

    // The density of the bottom-surface fill carried by a fill spacing: its digits three and four
    // after the point, read from the spacing times 10000 rounded to a whole number (so 0.52 held
    // as a float still reads 0.52), as hundredths; a density below 0.8 becomes 0.9.
    static double BottomFillDensity(double dFillSpace);

    // Splits the closed loops of pSource into the part that survives shrinking by dWidth,
    // brought back out to the outline (loops into pWide), and the rest (loops into pNarrow),
    // both traced on scanlines dStep apart at z 0. pSource is not changed.
    void SplitWideNarrow(CLayer* pSource, CLayer* pWide, CLayer* pNarrow, double dWidth, double dStep) const;

    // Copies into pTarget, as roots, every loop of the tree below loops whose level is even or
    // that is not in rejected; the children of a loop are visited only when it was copied, so a
    // rejected hole goes with everything inside it.
    void AddValidLoops(CLayer* pTarget, const KS_CList<tagLoopTreeNode*, tagLoopTreeNode*>& loops,
                       const LoopSet& rejected) const;

    // The mesh to slice; not owned.
    CSTLModel* m_pModel = nullptr;
    // The result, bottom layer first.
    CLayerModel m_LayerModel;
    // Support surfaces and their contact slabs; skin slabs and edge walls.
    CSupportGenerator m_SupportGenerator;
    CSTLPathBuilder m_SkinBuilder;
    // Hatches are clipped to this box when set; not owned.
    const CBoundBox2D* m_pClipBox = nullptr;
    // The caller's cancel flag and progress words; may be null.
    SliceProgress* m_pProgress = nullptr;
    // Called after each finished layer with the number of layers finished; may be empty.
    std::function<void(int)> m_OnLayerFinished;
    // Threads working on the layers.
    int m_nThreads = 1;

    // Settings.
    int m_bFillMode1 = 0;
    int m_bFillMode2 = 0;
    int m_bThinWall = 0;
    int m_bNoZCompensate = 0;
    double m_dBaseHeight = 0.0;
    double m_dTopHeight = 0.0;
    double m_dLayerThick = 0.2;
    double m_dLineWidth = 0.4;
    double m_dFillSpace = 0.4;
    double m_dSupportSpace = 0.5;
    int m_nShellCount = 2;
    double m_dSurfAngle = CSTLPathBuilder::kDefaultSkinAngle;
    int m_nSurfLayer = CSTLPathBuilder::kDefaultSkinLayers;
    int m_nFillInterval = 1;
    int m_nSupportInterval = CSupportGenerator::kDefaultSupportInterval;
    double m_dSupportAngle = CSupportGenerator::kDefaultSupportAngle;
    int m_nSupportLayer = 3;
    double m_dSupportArea = CSupportGenerator::kDefaultAreaThreshold;
    double m_dFillOverlap = 0.2;
    double m_dKeepOutBase = 0.35;
    int m_bSolidModel = 1;
    int m_bNoDownSurface = 0;
    int m_bStableSupport = 0;
    double m_dFirstShellStep = 0.02;

private:
    struct LayerWork;
    struct Run;

    // The support generator's surfaces for the mesh (box: the mesh's box before any Z
    // compensation), filtered by height when the support area asks for it.
    void FindSupportSurfaces(const CBoundBox3D& box, double dSlabThickness);
    // The analyses after the Z compensation, on the caller's thread: the support entries' edges,
    // the skin surfaces and edge walls (with m_nFillInterval above 1) and, unless
    // m_bNoDownSurface, the bottom-facing surfaces into bottomBuilder. Each slab the pipeline
    // cuts is handed to slabBuilds as soon as its entry is found, or built at once when the
    // queue has no helpers: a build reads nothing that a later analysis writes. Each built
    // slab's slicer makes raw chains.
    void FindSlabs(CSTLPathBuilder& bottomBuilder, CPlanningQueue& slabBuilds);
    // Shells, fills and keep-out of a layer, and its own support contact: all that needs no
    // other layer.
    void BuildLayer(const Run& run, LayerWork& work) const;
    // Raft or support hatches of a layer from the regions the carry handed it, then clipping.
    void FinishLayer(const Run& run, LayerWork& work) const;
    // The transition region below the contact region of the layer above.
    std::unique_ptr<CHatchOffseter> TransitionRegion(const Run& run, const LayerWork& work) const;
    // The region on the pipeline's grid made by growing every layer of slices by dGrow.
    std::unique_ptr<CHatchOffseter> GrownUnion(const Run& run,
                                               const std::vector<std::unique_ptr<CLayer>>& slices,
                                               double dGrow, double dCornerLimit) const;
};
