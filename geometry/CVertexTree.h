#pragma once

#include "geometry/CBlockPool.h"
#include "geometry/CBoundBox3D.h"
#include "geometry/CIncidentArrays.h"
#include "geometry/GeometryEnums.h"
#include "geometry/KS_CList.h"
#include "geometry/tagVertexNode.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace avl {
template <class Node> struct Path;
}

// The shared corners of a mesh: a balanced search tree (AVL) of vertex nodes ordered by z, then
// y, then x, descending from left to right, in which positions that agree within dTolerance on
// every axis are one vertex.
//
// The tree owns its nodes (it makes them itself, in blocks) and never moves them in memory, so
// facets may keep pointers to them: the transformations change coordinates in place and then
// re-link the same nodes into a fresh tree. A search snaps: a z within the tolerance of a node
// met on the search path takes that node's z exactly, which is why AddNode may change the
// caller's point.
class CVertexTree {
public:
    CVertexTree();
    CVertexTree(const CVertexTree&) = delete;
    CVertexTree& operator=(const CVertexTree&) = delete;
    virtual ~CVertexTree();

    // The node of p: an existing one equal to p within the tolerance, else a new one. p.z may be
    // snapped to the z of a node on the search path. O(log n); no allocation when p exists.
    tagVertexNode* AddNode(CPoint3D& p);
    // Box of all positions, each first mapped by m (row vector times m) when m is given.
    CBoundBox3D GetBoundBox(const double m[4][4] = nullptr) const;
    void GetBoundBox(CBoundBox3D& boxOut, const double m[4][4] = nullptr) const;
    // Maps every position as the row vector (x, y, z, 1) times m, then rebuilds the tree.
    void Transform(const double m[4][4]);
    // Moves every position and the box by (d[0], d[1], d[2]); the order is kept, no re-linking.
    void Transfer(const double d[3]);
    // Swaps two coordinates of every position (1: x and z, 2: y and z, 3: x and y; other values
    // change nothing), then rebuilds the tree.
    void ExchangeXYZ(int nMode);
    // Re-links all nodes after their coordinates changed; the counter and the box are recomputed.
    // A node that now equals one placed before it is kept apart by moving its x up by three
    // tolerances. Nothing happens on an empty tree.
    void ReBuildTree();
    // Frees every node; the root becomes null. The counter and the box are left to the caller.
    void ReleaseAll();
    // Makes room, each in one block, for the vertices and incident facets that nFacets further
    // facets of a closed mesh bring (a reader that can tell how many follow).
    void ReserveForFacets(int nFacets);
    // Lists pFacet among the incident facets of pNode, a node of this tree, in an array the tree
    // keeps (the node's AddNeighborFacet is for nodes in no tree).
    void AddIncidentFacet(tagVertexNode* pNode, CFacet* pFacet);

    // Bracket of a reader that adds a file's facets one after another. Inside it AddNode keeps
    // the last corners it was given, with the nodes its search passed, and answers a corner
    // that repeats one of them bit for bit (as the corners a facet shares with the one before
    // do) without searching: while no rotation re-linked a node of that path the search would
    // take it again, so the node and the snapped z are the search's. Nothing but AddNode may
    // change the tree inside the bracket; the other changes end it.
    void BeginRepeatedCorners();
    void EndRepeatedCorners();
    // Holds the bracket open for its life.
    class RepeatedCornersScope {
    public:
        explicit RepeatedCornersScope(CVertexTree& tree) : m_Tree(tree) { m_Tree.BeginRepeatedCorners(); }
        RepeatedCornersScope(const RepeatedCornersScope&) = delete;
        RepeatedCornersScope& operator=(const RepeatedCornersScope&) = delete;
        ~RepeatedCornersScope() { m_Tree.EndRepeatedCorners(); }

    private:
        CVertexTree& m_Tree;
    };

    // Z compensation bracket. ZCompensate lifts every vertex of the subtree of pNode (the root for
    // the whole tree) by its CalZCompensate share of dAmount. The first call after the tree was
    // built also remembers the links of the whole tree as it stands; from then on the bracket
    // keeps the position of every vertex before a lift or a rebuild first moves it, so that
    // ResumeZCompensate can restore all of it exactly, however the rebuilds in between moved the
    // nodes (a position changed from outside the tree inside the bracket stays as it is).
    // ResumeZCompensate takes every lift off the subtree of pNode and closes the bracket; it
    // returns true when the whole tree (positions and links) was restored, and false when the
    // caller still has to rebuild it (no bracket was open, or nodes were added or the tree was
    // transformed in between).
    void ZCompensate(tagVertexNode* pNode, double dAmount);
    bool ResumeZCompensate(tagVertexNode* pNode);

    // Appends every node for which IsSuspendPoint(nMode) holds (node, right, then left subtree).
    void FindSuspendPoint(KS_CList<void*, void*>& list, int nMode) const;
    // Numbers all nodes from nStart upwards into nFileID (node, right, then left subtree).
    void SetPointID(int nStart);
    // In the same order: nFileID := nCounter, nCounter + 1, then x, y, z as three 4-byte floats.
    void SavePoint(std::FILE* pFile, unsigned& nCounter);

    // Orders p against q (z, then y, then x, each within the tolerance); q.z takes p.z when the
    // z values agree.
    COMPARE CompareVertex(const CPoint3D& p, CPoint3D& q) const;
    // As above, but never equal: a q equal to p has its x moved three tolerances above p's and
    // then compares greater, that is the result is COMPARE_LESS (p below q). The older rule
    // answered 1 here, which contradicts the moved coordinates and the place where a rebuild
    // puts such a node so that searches find it; the answer follows the coordinates.
    COMPARE CompareVertex(const tagVertexNode* p, tagVertexNode* q) const;

    tagVertexNode* pRoot;
    int nCounter; // nodes inserted since the tree was emptied or rebuilt
    CBoundBox3D box;
    double dTolerance;  // merge tolerance of every comparison
    double dTolerance2; // kept at the same value; takes part in no comparison

protected:
    // The node equal to p within the tolerance, or null; snaps p.z as the search goes.
    tagVertexNode* FindNode(CPoint3D& p);
    // Places a point: with pMoving null, finds the node equal to p or creates one; with pMoving
    // (rebuild), links that node, moving it apart from an equal node. Rebalances on the way back.
    tagVertexNode* InsertToTree(CPoint3D& p, tagVertexNode* pMoving);
    // Links at the empty link ppLink, which path reached, pMoving or (when null) a new node at p,
    // and rebalances along path.
    tagVertexNode* LinkNode(const CPoint3D& p, tagVertexNode* pMoving, tagVertexNode** ppLink,
                            avl::Path<tagVertexNode>& path);
    // pSubRoot is the link that points to pNode. RotateLeft lifts pNode's left child into its
    // place (pNode becomes its right child); RotateRight lifts the right child.
    static void RotateLeft(tagVertexNode* pNode, tagVertexNode*& pSubRoot);
    static void RotateRight(tagVertexNode* pNode, tagVertexNode*& pSubRoot);
    // Restore the balance of a subtree whose right (BalanceLeft) or left (BalanceRight) side
    // became two levels higher after an insertion.
    static void BalanceLeft(tagVertexNode*& pSubRoot);
    static void BalanceRight(tagVertexNode*& pSubRoot);
    static void GetBoundBox(const tagVertexNode* pNode, CBoundBox3D& boxOut, const double m[4][4]);
    static void Transform(tagVertexNode* pNode, const double m[4][4]);
    static void Transfer(tagVertexNode* pNode, const double d[3]);
    static void ExchangeXYZ(tagVertexNode* pNode, int nMode);
    static void SavePoint(tagVertexNode* pNode, std::FILE* pFile, unsigned& nCounter);
    static void SetPointID(tagVertexNode* pNode, int& nNext);
    static void FindSuspendPoint(tagVertexNode* pNode, KS_CList<void*, void*>& list, int nMode);
    // Destroys every node the tree made and frees their blocks.
    void ReleaseVertexNode();

private:
    // The links of a node as they stood when a Z compensation bracket opened.
    struct SavedLinks {
        tagVertexNode* pLeft;
        tagVertexNode* pRight;
    };
    // A vertex's x and z before the bracket first changed them (y never changes there).
    struct SavedPosition {
        tagVertexNode* pNode;
        double x, z;
    };

    // Records the position pNode had before a change inside the bracket, unless pNode came into
    // the tree after the bracket opened.
    void RememberPosition(tagVertexNode* pNode, double x, double z);
    void ForgetZCompensate();

    // A corner AddNode was given lately: the point as given, the node its search ended at and
    // the nodes the search passed, the root first and that node last (a node's place in the
    // list is its depth), and the number of rotations the tree had made when the path was last
    // known to hold. pNode is null for a free or outdated entry.
    static constexpr int kRecentCorners = 512; // entries, placed by a hash of the point
    static constexpr int kRecentPathDepth = 32;
    static constexpr unsigned kRotationLog = 1024; // the rotations an entry can be checked against
    struct RecentCorner {
        double x, y, z;
        tagVertexNode* pNode;
        unsigned nRotationsSeen;
        int nDepth;
        tagVertexNode* pPath[kRecentPathDepth];
    };
    // A rotation at pNode, which lay at depth nDepth.
    struct Rotation {
        const tagVertexNode* pNode;
        int nDepth;
    };
    struct RecentCorners {
        RecentCorner corners[kRecentCorners];
        Rotation rotations[kRotationLog]; // the last ones, by their number modulo the size
        unsigned nRotations;
    };
    // The node of a remembered corner equal to p, with p.z snapped to it; null when none.
    tagVertexNode* FindRecentCorner(CPoint3D& p);
    // Remembers p with the search path that led to pNode (unless it is too deep).
    void RememberCorner(const CPoint3D& p, const avl::Path<tagVertexNode>& path, tagVertexNode* pNode);

    CBlockPool<tagVertexNode> m_Nodes;
    CIncidentArrays m_Incident;
    // Open while a reader adds facets (BeginRepeatedCorners); null otherwise.
    std::unique_ptr<RecentCorners> m_pRecent;

    // Links and balance of every node, in the order the pool made them: the nodes of the tree
    // when the bracket opened are the first ones. Positions are kept only for the vertices the
    // bracket moves (the lifts and the rebuilds' snaps and moves apart), oldest first.
    std::vector<SavedLinks> m_ZCompLinks;
    std::vector<signed char> m_ZCompBalance;
    std::vector<SavedPosition> m_ZCompMoved;
    tagVertexNode* m_pZCompRoot;
    int m_nZCompCounter;
    CBoundBox3D m_ZCompBox;
    bool m_bZCompOpen;
    bool m_bZCompGrown;
};
