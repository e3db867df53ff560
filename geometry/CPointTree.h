#pragma once

#include "geometry/CBoundBox2D.h"
#include "geometry/GeometryEnums.h"
#include "geometry/tagPointNode.h"

#include <cstddef>
#include <memory>
#include <vector>

// A balanced search tree (AVL) of plane points ordered by y, then x (tolerance 1e-6), descending
// from left to right. Unlike the vertex tree it never merges: every AddNode makes a node, and a
// point equal to one already present is moved by 1e-5 in x. A search snaps: a y within the
// tolerance of a node met on the way takes that node's y exactly. The tree owns its nodes and
// never moves them, so the loop links between nodes stay valid across transforms. The nodes live
// in blocks that ReleaseAll empties but keeps: a tree filled and released again and again
// allocates only when it grows beyond its largest filling.
class CPointTree {
public:
    CPointTree();
    CPointTree(const CPointTree&) = delete;
    CPointTree& operator=(const CPointTree&) = delete;
    virtual ~CPointTree();

    // A new node for p; p may be snapped in y and moved in x (see the class comment). Counts the
    // node and extends the box.
    tagPointNode* AddNode(CPoint2D& p);
    // Ends every node (its memory stays for the next nodes); the root becomes null.
    void ReleaseAll();
    // Re-links all nodes after their coordinates changed; count and box are recomputed.
    void ReBuildTree();
    // Maps every point as the row vector (x, y, 1) times m, then rebuilds.
    void Transform(const double m[3][3]);
    // Moves every point and the box by (d[0], d[1]); an empty tree moves only its box.
    void Transfer(const double d[2]);

    // Orders a against b, y first (b.y takes a.y when they agree), then x; equal points compare
    // greater.
    static COMPARE ComparePoint(const tagPointNode* a, tagPointNode* b);
    // As ComparePoint on points, but an equal q is first moved 1e-5 up in x and then compares
    // greater than p: the result is COMPARE_LESS (p below q). The older rule answered 1 here,
    // which contradicts the moved coordinates; AddNode places the moved point by this answer,
    // on the side where a search for its new position looks.
    static COMPARE CompareVertex(const CPoint2D& p, CPoint2D& q);

    tagPointNode* pRoot;
    int nCount; // points inserted
    CBoundBox2D box;

protected:
    // Links pNode into the tree. With bMoveEqual a node equal to one on the way is moved up in x
    // and placed accordingly (AddNode); without, it goes right unchanged (ReBuildTree).
    void InsertToTree(tagPointNode* pNode, bool bMoveEqual);
    static void RotateLeft(tagPointNode* pNode, tagPointNode*& pSubRoot);
    static void RotateRight(tagPointNode* pNode, tagPointNode*& pSubRoot);
    static void BalanceLeft(tagPointNode*& pSubRoot);
    static void BalanceRight(tagPointNode*& pSubRoot);

private:
    static constexpr std::size_t kBlockNodes = 256;
    struct Block {
        alignas(tagPointNode) std::byte storage[kBlockNodes * sizeof(tagPointNode)];
    };
    tagPointNode* NewNode(const CPoint2D& p);
    void EndNodes();

    std::vector<std::unique_ptr<Block>> m_Blocks;
    // Nodes made since the last release, in the blocks in order.
    std::size_t m_nNodes = 0;
};
