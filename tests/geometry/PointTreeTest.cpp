/*
 * Fills point trees through AddNode and compares the nodes, count and box with known values.
 * AddNode takes its point by reference and may move it, so coordinates are read back from the
 * caller's point as well as from the node. CheckTree follows the larger fillings and the rotation,
 * since each must leave a balanced tree in key order. The comparison functions are also called
 * directly, because they can adjust their second argument.
 */
#include "geometry/CPointTree.h"

#include "AvlChecks.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

namespace {

// The key puts y before x, as the tree sorts. The result is the node count, which callers compare
// with the number of points added.
int CheckTree(const CPointTree& tree)
{
    return CheckAvlTree(tree.pRoot, [](const tagPointNode* v) { return std::make_tuple(v->y, v->x); });
}

} // namespace

TEST(PointTree, NeverMergesAndKeepsEqualPointsInOrder)
{
    CPointTree tree;
    CPoint2D a(1, 2);
    CPoint2D b(1, 2);
    tagPointNode* pA = tree.AddNode(a);
    tagPointNode* pB = tree.AddNode(b);
    EXPECT_NE(pA, pB);
    EXPECT_DOUBLE_EQ(b.x, 1.00001);
    EXPECT_DOUBLE_EQ(pB->x, 1.00001);
    EXPECT_EQ(pB->nFlag, 1);
    EXPECT_EQ(pB->pPrevPoint, nullptr);
    EXPECT_EQ(tree.nCount, 2);
    // A third copy is moved past both.
    CPoint2D c(1, 2);
    tree.AddNode(c);
    EXPECT_GT(c.x, b.x);
    EXPECT_EQ(CheckTree(tree), 3);

    // y within 1e-6 of a node on the way snaps to it.
    CPoint2D d(5, 2.0000005);
    tree.AddNode(d);
    EXPECT_EQ(d.y, 2.0);
}

TEST(PointTree, RandomPointsStayBalancedAndSurviveTransform)
{
    CPointTree tree;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> coord(0, 1000);
    for (int i = 0; i < 2000; ++i) {
        CPoint2D p(coord(rng) * 0.01, coord(rng) * 0.01);
        tree.AddNode(p);
    }
    EXPECT_EQ(CheckTree(tree), 2000);

    // Points are row vectors: x' = 100 - y and y' = x. With y from 0 to 10 the box spans x from 90
    // to 100, and the nodes need a new order because the old x is now the first key.
    const double rotate[3][3] = {{0, 1, 0}, {-1, 0, 0}, {100, 0, 1}};
    tree.Transform(rotate);
    EXPECT_EQ(tree.nCount, 2000);
    EXPECT_EQ(CheckTree(tree), 2000);
    EXPECT_NEAR(tree.box.ptMin.x, 90, 1e-9);
    EXPECT_NEAR(tree.box.ptMax.x, 100, 1e-9);

    tree.ReleaseAll();
    EXPECT_EQ(tree.pRoot, nullptr);
}

// A released tree reuses its node memory: filled again, beyond what it held before, it gives
// fresh nodes in a valid tree, and the nodes of the new filling stay where they were made.
TEST(PointTree, ReleasedTreeIsFilledAgain)
{
    CPointTree tree;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 1000);
    for (int nPoints : {300, 40, 700}) {
        tree.ReleaseAll();
        tree.nCount = 0;
        std::vector<std::pair<tagPointNode*, CPoint2D>> made;
        for (int i = 0; i < nPoints; ++i) {
            CPoint2D p(coord(rng) * 0.01, coord(rng) * 0.01);
            tagPointNode* pNode = tree.AddNode(p);
            EXPECT_EQ(pNode->pPrevPoint, nullptr);
            EXPECT_EQ(pNode->nFlag, 1);
            // Stored after AddNode, so p holds the coordinates as moved.
            made.emplace_back(pNode, p);
        }
        EXPECT_EQ(CheckTree(tree), nPoints);
        for (const auto& [pNode, p] : made)
            EXPECT_EQ(*pNode, p);
    }
}

TEST(PointTree, TransferMovesPointsAndBox)
{
    CPointTree empty;
    const double d[2] = {1, 2};
    empty.Transfer(d);
    // The box shifts even when the tree has no points.
    EXPECT_EQ(empty.box.ptMin.x, kEmptyBoxCoord + 1);
    EXPECT_EQ(empty.pRoot, nullptr);

    CPointTree tree;
    CPoint2D p(3, 4);
    tagPointNode* pNode = tree.AddNode(p);
    tree.Transfer(d);
    EXPECT_EQ(pNode->x, 4);
    EXPECT_EQ(pNode->y, 6);
    EXPECT_EQ(tree.box.ptMax.y, 6);
}

TEST(PointTree, Comparisons)
{
    tagPointNode a(CPoint2D(0, 0));
    tagPointNode b(CPoint2D(1, 0.0000005));
    // The y values differ by 5e-7, under the 1e-6 limit, so b.y snaps to 0 and x decides.
    EXPECT_EQ(CPointTree::ComparePoint(&a, &b), COMPARE_LESS);
    EXPECT_EQ(b.y, 0.0);
    tagPointNode c(CPoint2D(0, 0));
    // For equal points ComparePoint answers greater and leaves c.x alone; CompareVertex below
    // answers less and pushes q.x up.
    EXPECT_EQ(CPointTree::ComparePoint(&a, &c), COMPARE_GREATER);
    EXPECT_EQ(c.x, 0.0);
    tagPointNode e(CPoint2D(9, -1));
    EXPECT_EQ(CPointTree::ComparePoint(&a, &e), COMPARE_GREATER);

    CPoint2D q(0, 0);
    EXPECT_EQ(CPointTree::CompareVertex(CPoint2D(0, 0), q), COMPARE_LESS);
    EXPECT_DOUBLE_EQ(q.x, 0.00001);
}
