#pragma once

#include "geometry/CBoundBox2D.h"
#include "geometry/CEdge2D.h"
#include "geometry/CHatch.h"
#include "geometry/CPoint2D.h"
#include "geometry/KS_CList.h"
#include "geometry/tagLoopTreeNode.h"

#include <cstdio>

// One slice of a model: closed and open polylines arranged in a containment tree, and typed fill
// paths, at one height.
//
// The layer owns its root loops (each with its subtree) and its hatches. m_LoopList is an index
// of every loop, roots and descendants in depth-first pre-order; it owns nothing and is valid only
// after BuildLoopList, which every operation here that walks all loops runs first.
class CLayer {
public:
    CLayer();
    // Deep copies: z, box and units, a flat copy of every loop (each becomes a root) and a copy
    // of every hatch.
    CLayer(const CLayer& src);
    CLayer& operator=(const CLayer& src);
    virtual ~CLayer();

    // Replaces everything in this layer by a deep copy of src (see the copy constructor).
    void CopyLayer(const CLayer* pSrc);
    // Deletes all loops (with their subtrees) and hatches and empties the three lists.
    void ReleaseAll();

    // Appends pLoop to the root loops; the layer takes ownership of it and its subtree.
    void AddRawLoop(tagLoopTreeNode* pLoop);
    // Appends pLoop and its descendants, in pre-order, to the loop list.
    void AddLoopNodeInList(tagLoopTreeNode* pLoop);
    // Rebuilds the loop list: every root followed by its descendants, in pre-order.
    void BuildLoopList();
    // Inserts pLoop below pParent in the containment tree: into the child of pParent that
    // contains it, and adopting the children of pParent that it contains. pLoop's level is
    // raised by one per level it descends.
    void AddInTree(tagLoopTreeNode* pParent, tagLoopTreeNode* pLoop);
    // Builds the containment tree of the closed root loops from their stored boxes. With bOrient
    // set it recomputes the boxes first, and afterwards orients every loop by its level: even
    // levels counter-clockwise (direction 1), odd levels clockwise (0). Open loops stay roots.
    void MakeTopology(int bOrient);
    // Adds the closed counter-clockwise rectangle with ptMin and ptMax as corners at the layer
    // height, then rebuilds the topology (MakeTopology(1)).
    void AddBorder(const CPoint2D& ptMin, const CPoint2D& ptMax);
    // Adds copies of the loops and hatches of pSrc, shifted by (dx, dy, dz). Bit 0 of nFlags
    // copies the loops (flat: every copy becomes a root), bit 1 the hatches with ids below 1000,
    // bit 2 those with ids of 1000 and above; 255 copies everything.
    void AddOtherLayer(const CLayer* pSrc, double dx, double dy, double dz, int nFlags);

    // A new layer with this layer's z and units holding, for every loop of two points or more,
    // one hatch of id nID made of the segments between its consecutive points. The caller owns
    // the returned layer.
    CLayer* ConvertLoopToHatch(unsigned int nID);
    // A new default layer whose roots are copies of every loop of this layer (z and units are
    // not taken). The caller owns the returned layer.
    CLayer* CopyLoop();

    // Sum of GetArea over all loops; dLength receives the sum of their lengths.
    double GetAreaLength(double& dLength);
    // Recomputes the box from every loop (recomputing each loop's box) and every hatch segment,
    // stores it in m_Box and returns it.
    CBoundBox2D GetBoundBox();
    // 1 when pt lies strictly inside the stored layer box and inside an odd number of loops:
    // in material when the layer holds outer contours with their holes.
    int IsInCounter(const CPoint2D& pt);

    // 1 when the stored box centre x (y) of pA is greater than that of pB.
    static int CompareBoxCenterX(const tagLoopTreeNode* pA, const tagLoopTreeNode* pB);
    static int CompareBoxCenterY(const tagLoopTreeNode* pA, const tagLoopTreeNode* pB);
    // Sort the loop list as it stands (it is not rebuilt) by ascending stored box centre x (y).
    // The sort is not stable.
    void SortLoopListByBoxCenterX();
    void SortLoopListByBoxCenterY();

    // With bClampLoops, moves every loop point into box; with bClipHatches, clips every hatch
    // segment to box, splitting a hatch where it leaves the box unless it comes back in along
    // the same side. Then recomputes the layer box.
    void LimitInBox(CBoundBox2D box, int bClampLoops, int bClipHatches);
    // Maps every loop point, and when bLoopsOnly is 0 also both ends of every hatch segment, as
    // the row vector (x, y, 1) times m; then recomputes the layer box.
    void Transform(const double m[3][3], int bLoopsOnly);

    // Reorders the hatches for short travel starting from ptStart: nMode 0 always takes the
    // nearest hatch end next, 1 the farthest, any other value a random one. A hatch entered at
    // its end is replaced by a reversed copy. Hatches without segments are deleted; those whose
    // ends are not numbers follow unchanged. ptStart is left at the end of the last hatch placed.
    void OptimizeHatchs(CPoint2D& ptStart, int nMode);
    // Reorders the loops for short travel starting from ptStart, with the modes of
    // OptimizeHatchs: a closed loop is entered at its chosen point (its points rotated so that
    // it starts there), an open one at its nearer end (reversed when needed). The tree is
    // flattened: every loop becomes a root, in the chosen order; loops without points follow
    // at the end. ptStart is left at the end of the last loop with points.
    void OptimizeLoops(CPoint2D& ptStart, int nMode);

    // CLI layer files; nMode 1 ASCII, 2 BINARY, 3 COC (the scrambled binary form).
    // WriteCLIFile writes this layer at the file's position (nothing for another mode) and
    // returns 1; write errors show when the file is closed. The binary modes rebuild the loop
    // list first. A layer with a coordinate that is not finite (ASCII) or does not fit a float
    // (BINARY, COC) is refused with 0 and nothing of it is written.
    int WriteCLIFile(std::FILE* pFile, int nMode);
    // Reads one layer from the file's position: its height, its polylines as root loops and its
    // hatches, coordinates times m_dUnits, every point widening m_Box. Reading stops before the
    // next layer start (the file is left at its start), at the end of the geometry or of the
    // file. 1 when a layer start was read; 0 when none was, for a damaged record (what was read
    // before it stays in the layer) and for another mode. A coordinate whose product with the
    // units is not finite, or in the binary forms does not fit a float, is damage.
    int ReadCLIFile(std::FILE* pFile, int nMode);

    // Roots of the containment tree; owned, each with its subtree.
    KS_CList<tagLoopTreeNode*, tagLoopTreeNode*> m_RootLoopList;
    // Every loop in pre-order, as of the last BuildLoopList; owns nothing.
    KS_CList<tagLoopTreeNode*, tagLoopTreeNode*> m_LoopList;
    // Fill paths in drawing order; owned.
    KS_CList<CHatch*, CHatch*> m_HatchList;
    // Slice height; -1000 when not set.
    double m_dZ = -1000.0;
    // Box of loops and hatches as last computed by GetBoundBox.
    CBoundBox2D m_Box;
    // Unit factor of CLI layers.
    double m_dUnits = 1.0;
};

// Clips segment s to box: 1 with the part of s inside the box (ends clamped onto the box) in
// out, 0 when no piece of s of any length lies inside. A segment that only touches the box (at
// a corner, for instance) gives 0.
int ClipEdgeInBox(const CEdge2D& s, const CBoundBox2D& box, CEdge2D& out);
