#pragma once

#include "geometry/CLayer.h"
#include "geometry/CSTLModel.h"

#include <memory>
#include <vector>

class CFacet;
struct tagVertexNode;

// Cuts a mesh with a horizontal plane and returns the section as loops of a layer.
//
// The slicer is incremental: the plane moves from height to height and only the vertices it
// passes and the chains of facets it currently cuts are touched, so a whole model slices in
// about one pass over its vertices. Sweeping in equal steps in one direction is the cheap way to
// use it; any sequence of heights in either direction gives the same sections.
//
// The slicer keeps its state in the mesh's facets (CFacet::nMark counts the corners the plane
// has passed; bits kActive and kActivated of CFacet::nFlag). Therefore:
// - two slicers never walk one mesh at the same time, and a slicer is reset (SliceAt with
//   kResetHeight) before another one walks the mesh; binding a mesh (constructor, SetModel)
//   recomputes the facets' state for this slicer, overwriting what another slicer left there;
// - the mesh does not change (no transform, no Z compensation, no facets added) while a slicer
//   is bound to it; bind it again after such a change;
// - the slicer does not own the mesh and never touches it outside its calls: destroying a slicer
//   leaves the marks as they are, so reset it first when another slicer will walk the mesh.
//
// A section is built from chains: each chain is a run of cut facets, neighbour to neighbour
// across the edges the plane cuts. On a closed, consistently oriented mesh every chain closes
// into a loop, counter-clockwise around material (seen from above). Open, broken or non-manifold
// meshes give open chains, which stay open loops (direction LOOP_OPEN) unless JoinOpenChains
// bridges them.
class CSTLSlicer {
public:
    // Bits of CFacet::nFlag that the slicer owns; the kernel's corner-height bits 1 and 2 and
    // the overhang bits are left alone.
    static constexpr unsigned kActive = 4;    // the plane cuts the facet
    static constexpr unsigned kActivated = 8; // cut since the last move, no chain yet
    // Slicing at this height empties the slicer's state: no facet keeps kActive or kActivated.
    static constexpr double kResetHeight = -1e20;
    // JoinOpenChains without a gap limit.
    static constexpr double kNoGapLimit = 1e20;
    // A slicing height this close to a vertex is raised by kVertexNudge.
    static constexpr double kVertexSnap = 1e-6;
    static constexpr double kVertexNudge = 2e-6;
    // Moves shorter than this leave the plane where it was.
    static constexpr double kMinMove = 1e-5;

    explicit CSTLSlicer(CSTLModel* pModel = nullptr);
    CSTLSlicer(const CSTLSlicer&) = delete;
    CSTLSlicer& operator=(const CSTLSlicer&) = delete;
    virtual ~CSTLSlicer();

    // Binds the slicer to pModel (not owned; null unbinds) and drops the chains of the mesh bound
    // before, without touching that mesh. The new mesh's facet state is computed for the current
    // height, so the next slice is right whatever its marks held.
    void SetModel(CSTLModel* pModel);
    CSTLModel* GetModel() const { return m_pModel; }

    // Slices at *z and puts the section into the result layer (emptied first; its z is the
    // height actually sliced). *z may come back changed: raised by kVertexNudge when it lies
    // within kVertexSnap of a vertex, or set back to the previous height when the move is
    // shorter than kMinMove or *z is not a finite number (the section is then the one at that
    // height). With m_bSolid set,
    // open chains are joined (JoinOpenChains without limit) and the loop topology is built
    // (CLayer::MakeTopology(1)); otherwise the layer holds the raw chains as root loops.
    // Returns 0, with an empty layer and nothing changed, when there is no mesh or the mesh has
    // no vertices; else 1.
    int SliceAt(double* z);

    // Joins the open loops of the result layer across gaps whose squared length is below
    // dLimitSquared, smallest gap first. First an open loop whose ends are equal (within 1e-4)
    // is closed when it has more than two points and deleted otherwise; loops of one point are
    // deleted. Then, among the remaining open loops, the candidate pairings are the four end
    // pairings of two different loops and, for a loop of three points or more, the pairing of
    // its own end with its own start. The pairing with the smallest squared distance is taken,
    // the two loops are joined into one open loop (one of them reversed where the pairing needs
    // it) or the loop is closed onto itself, and the loops involved leave the candidate set;
    // this repeats until no pairing lies below the limit. Equal distances are decided by one
    // fixed order: for loops i <= j (their order in the layer), the pairing (i, j) comes before
    // (i', j') when i < i', or i == i' and j < j', then by kind: end of i to start of j, end to
    // end, start to start, start of i to end of j. With kNoGapLimit every loop then gets the
    // tolerance 0.005 and is simplified (tagLoopTreeNode::Optimize); loops left with fewer than
    // two points are deleted. A loop closed here gets the direction of its points.
    // Costs O(n log n) in the number of open loops for typical inputs.
    void JoinOpenChains(double dLimitSquared = kNoGapLimit);

    // The section of the last slice; owned by the slicer, emptied by every slice. Callers may
    // change its loops (the robust slice replaces them).
    CLayer* GetLayer() { return m_pLayer.get(); }
    const CLayer* GetLayer() const { return m_pLayer.get(); }
    double GetHeight() const { return m_dHeight; }
    // Height change of the last move (0 when the plane stayed).
    double GetChange() const { return m_dChange; }
    // Number of chains the plane currently cuts.
    int GetChainCount() const { return static_cast<int>(m_Chains.size()); }

    // Set (the default): every slice joins open chains and builds the loop topology.
    int m_bSolid = 1;

private:
    // One cut facet of a chain: the crossing of the plane with the facet's exit edge, the edge
    // from its corner below the plane to its corner above (in the facet's corner order), which
    // it shares with the next facet of the chain.
    struct ChainNode {
        CFacet* pFacet;
        tagVertexNode* pBelow;
        tagVertexNode* pAbove;
        double x;
        double y;
        double dxdz;
        double dydz;
    };
    using Chain = std::vector<ChainNode>;

    // Moves the plane to *z (vertex nudge, small moves set back) and updates the marks of the
    // facets around every vertex passed; fills the activated list.
    void MoveTo(double* z);
    // Walks the vertices whose z lies in [dLow, dHigh) of the subtree, ascending (nDir 1) or
    // descending (nDir -1), passing each.
    void WalkVertices(tagVertexNode* pNode, double dLow, double dHigh, int nDir);
    void PassVertex(tagVertexNode* pVertex, int nDir);
    // Moves every chain node to the current height, drops the nodes of facets no longer cut and
    // splits chains where two consecutive nodes no longer share an edge.
    void AdvanceChains();
    // Opens a chain at every activated facet not yet in a chain and grows it through the
    // neighbours that were activated too.
    void StartChains();
    // Joins chains whose ends meet and adds one loop per chain to the result layer.
    void EmitLoops();
    // Puts the facets' state in line with the current height: mark = corners passed, cut facets
    // activated.
    void InitFacetState();
    // The node of a cut facet at the current height; false when the plane does not cut it.
    bool MakeNode(CFacet* pFacet, ChainNode& node) const;
    // Whether two chains meet: the exit edge of pLast is the entry edge of pFirst's facet.
    bool Meets(const ChainNode& last, const ChainNode& first) const;
    // The next cut facet after (nDir 1) or before (nDir -1) the node across its exit or entry
    // edge that is still waiting for a chain; null when there is none.
    CFacet* PendingNeighbour(const ChainNode& node, int nDir) const;

    CSTLModel* m_pModel = nullptr;
    double m_dHeight = -100000.0;
    double m_dPrevHeight = -100000.0;
    double m_dChange = 0.0;
    std::vector<CFacet*> m_Activated;
    std::vector<Chain> m_Chains;
    std::unique_ptr<CLayer> m_pLayer;
};
