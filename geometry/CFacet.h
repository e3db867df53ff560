#pragma once

struct tagVertexNode;

// One triangle of a mesh. It points to its three corners in the mesh's vertex tree and does not
// own them; it belongs to exactly one surface of the mesh and is listed among the incident
// facets of each of its corners.
//
// After a reorder (CalculateNormalAndResetFlag, Reverse, CSTLModel::AddFacet) the corner with the
// lowest z comes first; the cyclic order, that is the orientation, is kept.
//
// A mesh holds one facet per triangle, so the facet carries no table pointer: nothing derives
// from it and a mesh destroys its facets as what they are, which keeps a facet at 48 bytes.
class CFacet final {
public:
    // Bits of nFlag.
    static constexpr unsigned kThirdNotLower = 2; // the third corner is not lower than the second
    static constexpr unsigned kThirdLower = 1;    // the third corner is lower than the second
    static constexpr unsigned kOverhangDown = 0x10;
    static constexpr unsigned kOverhangUp = 0x20;

    CFacet();
    CFacet(tagVertexNode* p1, tagVertexNode* p2, tagVertexNode* p3, const float* pNormal);
    // Copies corners and normal; the copy starts with mark and flags 0.
    CFacet(const CFacet& other);
    // Copies corners and normal; mark and flags stay as they were.
    CFacet& operator=(const CFacet& other);
    ~CFacet() = default;

    // Unit normal of (corner 2 - corner 1) x (corner 3 - corner 1); (1, 1, 1) when the triangle is
    // degenerate (cross product not longer than 1e-10).
    void CalculateNormal();
    // CalculateNormal, then the lowest corner first, mark 0 and the flags reset to 1 or 2.
    void CalculateNormalAndResetFlag();
    // Turns the facet over: swaps the second and third corner, then CalculateNormalAndResetFlag.
    void Reverse();

    // Triangle area from the corner positions.
    double Area() const;
    // Area of the triangle projected on the XY plane.
    double ProjectArea() const;
    // 1 when the normal's z is above 0.
    int IsUp() const;
    // -1 when the normal's z is below -t, 1 when above t, else 0.
    int IsLevel(double t) const;
    // Direction class: 0 for a near-vertical facet (|nz| < t); 1 to 4 for upward facets by the
    // signs of the normal's x and y against t, 5 to 8 likewise for downward ones.
    int EightClassify(double t) const;

    // The first facet other than this one among a's incident facets that has b as a corner.
    CFacet* FindNeighborFacet(const tagVertexNode* a, const tagVertexNode* b) const;
    // The first other facet among a's incident facets that runs the edge from b to a in its own
    // corner order: the consistently oriented neighbour across a-b.
    CFacet* FindNeighborFacetRightNormal(const tagVertexNode* a, const tagVertexNode* b) const;
    // Among the other facets of a's incident facets that have b as a corner: the first with a
    // mark other than 0, else the last one found.
    CFacet* FindNeighborFacetSameRegion(const tagVertexNode* a, const tagVertexNode* b) const;
    // Writes up to nMax other facets of a's incident facets that have b as a corner into ppOut;
    // returns how many.
    int FindNeighborFacets(const tagVertexNode* a, const tagVertexNode* b, CFacet** ppOut, int nMax) const;
    // 1 when the facet carries an overhang flag, or when a-b is one of its edges and the facet
    // lies on the supporting side of it; 0 otherwise.
    int IsSupportEdge(const tagVertexNode* a, const tagVertexNode* b) const;

    // Rotates three corners cyclically so that the lowest z comes first (the earlier of equal
    // ones); the orientation is kept.
    static void RotateLowestFirst(tagVertexNode* pCorners[3]);

    // True when v is one of the corners.
    bool HasVertex(const tagVertexNode* v) const;
    // True when the facet runs the edge from a to b in its own corner order (1-2, 2-3 or 3-1).
    bool RunsEdge(const tagVertexNode* a, const tagVertexNode* b) const;

    tagVertexNode* pVertex[3];
    float fNormal[3];
    int nMark;
    unsigned nFlag;
};

// Orientation propagation: starting from pFacet, walks depth-first across shared edges to every
// facet that still carries a mark (a mark other than 0), clears the mark and turns the facet over
// when it runs the shared edge in the same direction as the facet it was reached from. Across an
// edge shared by several facets (at most 10 are followed), those met before the first correctly
// oriented one are turned over and the rest are kept; the walk along an edge stops at the first
// unmarked neighbour. pFacet's own mark is the caller's. The walk keeps its own stack, so a
// connected region of any size is handled.
void FixNeighborNormal(CFacet* pFacet);
