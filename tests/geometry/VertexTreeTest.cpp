/*
 * Exercises the vertex tree, which merges points closer than a tolerance into one node and keeps
 * its nodes in a balanced search tree, together with the facet lists and normal-based calculations
 * of those nodes. AddNode serves both as insert and as search: adding a known position again must
 * return the same node and leave nCounter alone, and many tests use this to prove that nodes can
 * still be found after the tree was transformed or moved. AddNode may also rewrite the z of the
 * point passed in, so the tests hand it copies where the original is needed later. Facets are
 * referred to by address, so their containers must not reallocate once nodes point into them.
 */
#include "geometry/CFacet.h"
#include "geometry/CVertexTree.h"

#include "AvlChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Nodes are ordered by z, then y, then x, so the key tuple has to list them in that order. The
// result is the number of nodes, which callers compare with nCounter.
int CheckTree(const CVertexTree& tree)
{
    return CheckAvlTree(tree.pRoot, [](const tagVertexNode* v) { return std::make_tuple(v->z, v->y, v->x); });
}

// Returns n different points on a grid with 0.01 spacing, far wider than the merge tolerance, so
// each one gets its own node. The grid has 41*41*41 = 68921 positions; a larger n would never
// finish.
std::vector<CPoint3D> RandomGridPoints(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(0, 40);
    std::set<std::tuple<int, int, int>> seen;
    std::vector<CPoint3D> points;
    while (static_cast<int>(points.size()) < n) {
        const auto k = std::make_tuple(coord(rng), coord(rng), coord(rng));
        // Duplicates are rejected on the integer triple, before scaling, so rounding cannot make
        // two equal points look different.
        if (seen.insert(k).second)
            points.emplace_back(std::get<0>(k) * 0.01, std::get<1>(k) * 0.01, std::get<2>(k) * 0.01);
    }
    return points;
}

} // namespace

TEST(VertexTree, MergesWithinToleranceAndSnapsZ)
{
    CVertexTree tree;
    CPoint3D a(0, 0, 0);
    CPoint3D b(0.00005, 0, 0.00005);
    tagVertexNode* pA = tree.AddNode(a);
    // All axes differ by at most 0.00005, so b merges into a's node and its z is overwritten with
    // the node's z.
    EXPECT_EQ(tree.AddNode(b), pA);
    EXPECT_EQ(b.z, 0.0);
    EXPECT_EQ(tree.nCounter, 1);

    // x is too far from a for a merge, but z is still within tolerance. The new node therefore
    // takes z = 0, which keeps nearly level vertices on exactly the same height.
    CPoint3D c(0.0002, 0, 0.00005);
    tagVertexNode* pC = tree.AddNode(c);
    EXPECT_NE(pC, pA);
    EXPECT_EQ(pC->z, 0.0);
    EXPECT_EQ(c.z, 0.0);
    // Serials count from 0 in order of insertion, so the second node has 1.
    EXPECT_EQ(pC->nSerial, 1);
    EXPECT_EQ(tree.nCounter, 2);
    EXPECT_DOUBLE_EQ(tree.box.ptMax.x, 0.0002);
}

TEST(VertexTree, StaysBalancedOrderedAndFindsEveryPoint)
{
    CVertexTree tree;
    const std::vector<CPoint3D> points = RandomGridPoints(3000, 7);
    std::vector<tagVertexNode*> nodes;
    // Iterates by copy because AddNode takes a modifiable point; points must stay as generated for
    // the search below.
    for (CPoint3D p : points)
        nodes.push_back(tree.AddNode(p));
    EXPECT_EQ(CheckTree(tree), 3000);
    EXPECT_EQ(tree.nCounter, 3000);
    for (size_t i = 0; i < points.size(); ++i) {
        CPoint3D p = points[i];
        // A shift of 0.00004 stays within the tolerance, while the nearest other grid point is
        // 0.01 away, so only the original node can match.
        p.x += 0.00004;
        ASSERT_EQ(tree.AddNode(p), nodes[i]);
    }
    EXPECT_EQ(tree.nCounter, 3000);
}

TEST(VertexTree, TransformKeepsCollidingNodesApartWhereSearchesFindThem)
{
    CVertexTree tree;
    CPoint3D a(0, 0, 0), b(1, 0, 0), c(5, 5, 5);
    tagVertexNode* pA = tree.AddNode(a);
    tagVertexNode* pB = tree.AddNode(b);
    tagVertexNode* pC = tree.AddNode(c);
    // Squash x: a and b land on the same position.
    const double squash[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    tree.Transform(squash);

    EXPECT_EQ(tree.nCounter, 3);
    EXPECT_EQ(CheckTree(tree), 3);
    // Either a or b may be the one that gets moved, so the test checks the larger and smaller x
    // instead of naming a node. One stays at 0, the other is pushed 0.0003 along x.
    const double dMoved = std::max(pA->x, pB->x);
    EXPECT_NEAR(dMoved, 0.0003, 1e-12);
    EXPECT_EQ(std::min(pA->x, pB->x), 0.0);
    // Both positions are found again: the moved node sits where its new key belongs.
    for (tagVertexNode* pNode : {pA, pB, pC}) {
        CPoint3D p = *pNode;
        EXPECT_EQ(tree.AddNode(p), pNode);
    }
    EXPECT_EQ(tree.nCounter, 3);
}

// Many vertices scaled onto one point: each moved node must end up apart from every other and
// where a search finds it, whatever nodes its first descent passed.
TEST(VertexTree, RebuildKeepsEveryCollapsedVertexApartAndFindable)
{
    for (int nCollapsed : {4, 16}) {
        SCOPED_TRACE(nCollapsed);
        CVertexTree tree;
        std::vector<tagVertexNode*> nodes;
        for (int i = 0; i < nCollapsed; ++i) {
            // A spacing of 0.001 keeps these apart on insertion; after the shrink it is only 1e-6,
            // well within the tolerance.
            CPoint3D p(0.001 * i, 0.0, 0.0);
            nodes.push_back(tree.AddNode(p));
        }
        // Other vertices far enough apart to stay apart after the shrink.
        for (const CPoint3D& q : RandomGridPoints(200, 3)) {
            // Scaling x and y up by 1000 cancels the later shrink, so these vertices end up back
            // on the 0.01 grid.
            CPoint3D p(q.x * 1000, q.y * 1000, q.z);
            nodes.push_back(tree.AddNode(p));
        }
        // x and y shrink a thousandfold: the first nCollapsed vertices land within 1.6e-5 of the
        // origin.
        const double shrink[4][4] = {{0.001, 0, 0, 0}, {0, 0.001, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        tree.Transform(shrink);

        EXPECT_EQ(tree.nCounter, nCollapsed + 200);
        EXPECT_EQ(CheckTree(tree), nCollapsed + 200);
        for (size_t i = 0; i < nodes.size(); ++i)
            for (size_t j = i + 1; j < nodes.size(); ++j) {
                // Being apart on one axis is enough, since a merge requires all three to be within
                // tolerance. All pairs are compared, not just neighbours in the tree, because
                // nodes pushed away from one vertex could land on another.
                const bool bApart = std::fabs(nodes[i]->x - nodes[j]->x) > tree.dTolerance ||
                                    std::fabs(nodes[i]->y - nodes[j]->y) > tree.dTolerance ||
                                    std::fabs(nodes[i]->z - nodes[j]->z) > tree.dTolerance;
                ASSERT_TRUE(bApart) << i << " " << j;
            }
        for (tagVertexNode* pNode : nodes) {
            CPoint3D p = *pNode;
            ASSERT_EQ(tree.AddNode(p), pNode);
        }
        EXPECT_EQ(tree.nCounter, nCollapsed + 200);
    }
}

TEST(VertexTree, RebuildOfEmptyTreeKeepsBox)
{
    CVertexTree tree;
    const double d[3] = {1, 2, 3};
    tree.Transfer(d);
    // Taken after Transfer, so the comparison below covers only what ReBuildTree does. With no
    // nodes to measure, it must leave the box as it was.
    const CBoundBox3D before = tree.box;
    tree.ReBuildTree();
    EXPECT_EQ(tree.box.ptMin.x, before.ptMin.x);
    EXPECT_EQ(tree.box.ptMax.z, before.ptMax.z);
    EXPECT_EQ(tree.pRoot, nullptr);
}

TEST(VertexTree, ExchangeXYZ)
{
    struct Case {
        int nMode;
        CPoint3D expected;
    };
    // Mode 1 swaps x and z, 2 swaps y and z, 3 swaps x and y. Other values, such as 0 and 7,
    // change nothing.
    const Case cases[] = {{1, {3, 2, 1}}, {2, {1, 3, 2}}, {3, {2, 1, 3}}, {0, {1, 2, 3}}, {7, {1, 2, 3}}};
    for (const Case& c : cases) {
        CVertexTree tree;
        CPoint3D p(1, 2, 3);
        tagVertexNode* pNode = tree.AddNode(p);
        tree.ExchangeXYZ(c.nMode);
        // The pointer obtained before the exchange still refers to the same node, now with its new
        // coordinates.
        EXPECT_EQ(pNode->x, c.expected.x) << c.nMode;
        EXPECT_EQ(pNode->y, c.expected.y) << c.nMode;
        EXPECT_EQ(pNode->z, c.expected.z) << c.nMode;
        EXPECT_EQ(tree.box.ptMin.x, c.expected.x);
        EXPECT_EQ(tree.box.ptMax.z, c.expected.z);
    }
}

TEST(VertexTree, TransferMovesPositionsAndBoxKeepingOrder)
{
    CVertexTree tree;
    const std::vector<CPoint3D> points = RandomGridPoints(200, 3);
    for (CPoint3D p : points)
        tree.AddNode(p);
    const double d[3] = {10, -20, 0.5};
    tree.Transfer(d);
    // The expected bounds rely on this sample reaching x = 0 and z = 40 * 0.01 = 0.4, giving 0 +
    // 10 and 0.4 + 0.5. Another seed or count may not reach them.
    EXPECT_DOUBLE_EQ(tree.box.ptMin.x, 10);
    EXPECT_DOUBLE_EQ(tree.box.ptMax.z, 0.9);
    for (CPoint3D p : points) {
        // Every shifted point must hit an existing node; the unchanged count below proves that
        // none was inserted.
        CPoint3D moved(p.x + 10, p.y - 20, p.z + 0.5);
        tree.AddNode(moved);
    }
    EXPECT_EQ(tree.nCounter, 200);
}

TEST(VertexTree, BoundBoxWithAndWithoutMatrix)
{
    CVertexTree tree;
    // Without a matrix the box is returned untransformed, which for an empty tree means the
    // inverted starting box.
    const CBoundBox3D empty = tree.GetBoundBox(nullptr);
    EXPECT_EQ(empty.ptMin.x, kEmptyBoxCoord);
    EXPECT_EQ(empty.ptMax.x, -kEmptyBoxCoord);

    CPoint3D a(1, 2, 3), b(-1, 0, 4);
    tree.AddNode(a);
    tree.AddNode(b);
    // The last row is the translation, so x maps to 2x + 1: -1 becomes -1 and 1 becomes 3. The
    // largest z is 2*4 + 1 = 9.
    const double scale[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 1, 1, 1}};
    CBoundBox3D mapped;
    tree.GetBoundBox(mapped, scale);
    EXPECT_DOUBLE_EQ(mapped.ptMin.x, -1);
    EXPECT_DOUBLE_EQ(mapped.ptMax.x, 3);
    EXPECT_DOUBLE_EQ(mapped.ptMax.z, 9);
    EXPECT_DOUBLE_EQ(tree.GetBoundBox().ptMax.z, 4);
    EXPECT_DOUBLE_EQ(a.x, 1); // the tree is not changed
}

TEST(VertexTree, NumbersAndSavesNodeRightLeft)
{
    CVertexTree tree;
    for (CPoint3D p : RandomGridPoints(50, 11))
        tree.AddNode(p);
    tree.SetPointID(5);
    // Numbering visits a node before its right subtree and that before its left one, so the right
    // child directly follows the root.
    EXPECT_EQ(tree.pRoot->nFileID, 5);
    ASSERT_NE(tree.pRoot->pRight, nullptr);
    EXPECT_EQ(tree.pRoot->pRight->nFileID, 6);

    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    // The counter is both input and output: it gives the number of the first point and comes back
    // as the next free one, 100 + 50 = 150.
    unsigned nCounter = 100;
    tree.SavePoint(pFile, nCounter);
    EXPECT_EQ(nCounter, 150u);
    std::rewind(pFile);
    std::vector<float> coords(150);
    // The file holds three floats per point and is read here from its very start: 50 * 3 = 150.
    ASSERT_EQ(std::fread(coords.data(), sizeof(float), 150, pFile), 150u);
    std::fclose(pFile);
    // The root is written first, as number 100.
    EXPECT_EQ(tree.pRoot->nFileID, 100);
    EXPECT_EQ(coords[0], static_cast<float>(tree.pRoot->x));
    EXPECT_EQ(coords[2], static_cast<float>(tree.pRoot->z));
}

TEST(VertexTree, CompareVertexOrdersAndKeepsEqualNodesApart)
{
    CVertexTree tree;
    // The point version may report equality, and then snaps the second point's z to the first
    // one's.
    CPoint3D q(0, 0, 0.00005);
    EXPECT_EQ(tree.CompareVertex(CPoint3D(0, 0, 0), q), COMPARE_EQUAL);
    EXPECT_EQ(q.z, 0.0);
    // The result describes the first argument relative to the second: y = 0 comes before y = 1,
    // hence COMPARE_LESS.
    CPoint3D r(0, 1, 0);
    EXPECT_EQ(tree.CompareVertex(CPoint3D(0, 0, 0), r), COMPARE_LESS);
    CPoint3D s(0, 0, -1);
    EXPECT_EQ(tree.CompareVertex(CPoint3D(0, 0, 0), s), COMPARE_GREATER);

    tagVertexNode n1(CPoint3D(1, 1, 1));
    tagVertexNode n2(CPoint3D(1, 1, 1));
    // The node version does not report these coinciding nodes as equal. It pushes the second one
    // 0.0003 along x and orders it after the first.
    EXPECT_EQ(tree.CompareVertex(&n1, &n2), COMPARE_LESS);
    EXPECT_NEAR(n2.x, 1.0003, 1e-12);
    // The nodes are now apart, so repeating the call gives the same order.
    EXPECT_EQ(tree.CompareVertex(&n1, &n2), COMPARE_LESS);
}

namespace {

// A vertex with incident facets whose normals are given; the facets are kept by the fixture.
struct VertexWithFacets {
    explicit VertexWithFacets(std::initializer_list<float> normalsZ) : vertex(CPoint3D(0, 0, 10))
    {
        for (float nz : normalsZ) {
            // y is chosen to give a unit normal, for example nz = -0.8 gives 0.6. The max keeps
            // rounding from putting a negative value under the root.
            const float normal[3] = {0, std::sqrt(std::max(0.0f, 1 - nz * nz)), nz};
            facets.emplace_back(&vertex, &other1, &other2, normal);
        }
        // A separate loop, because emplace_back may move the facets while the vector grows and
        // leave the vertex with stale addresses.
        for (CFacet& f : facets)
            vertex.AddNeighborFacet(&f);
    }
    tagVertexNode vertex;
    tagVertexNode other1{CPoint3D(1, 0, 10)};
    tagVertexNode other2{CPoint3D(0, 1, 10)};
    std::vector<CFacet> facets;
};

} // namespace

TEST(VertexNode, ZCompensationLiftsByTheSteepestDownwardFacet)
{
    struct Case {
        std::initializer_list<float> normalsZ;
        double dLift;
    };
    // A facet facing straight down gives the full 0.2, and one at 45 degrees or facing up gives
    // nothing. In between, the lift follows the slope: for -0.8 it is (0.8 / 0.6 - 1) * 0.2, about
    // 0.067. With several facets the steepest downward one decides, and with none the lift is 0.
    const Case cases[] = {
        {{-1.0f}, 0.2},        {{0.5f, -1.0f}, 0.2},
        {{-0.70710677f}, 0.0}, {{-0.8f}, (0.8 / 0.6 - 1) * 0.2},
        {{0.3f, 1.0f}, 0.0},   {{}, 0.0},
    };
    for (const Case& c : cases) {
        VertexWithFacets v(c.normalsZ);
        v.vertex.dZComp = 5; // a stale value is replaced
        v.vertex.CalZCompensate(0.2);
        EXPECT_NEAR(v.vertex.dZComp, c.dLift, 1e-6);
        EXPECT_NEAR(v.vertex.z, 10 + c.dLift, 1e-6);
    }
}

TEST(VertexNode, IncidentArrayGrowsPastTheExactRange)
{
    tagVertexNode v(CPoint3D(0, 0, 0));
    // Created at full size, so the addresses stored in the node remain valid. The check below also
    // requires the order of insertion to survive every growth step.
    std::vector<CFacet> facets(100);
    for (CFacet& f : facets)
        v.AddNeighborFacet(&f);
    ASSERT_EQ(v.nFacetCount, 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(v.ppFacets[i], &facets[i]);
}

TEST(VertexTree, IncidentArraysKeepEveryNodesFacetsInOrderAsTheyGrowAndMove)
{
    // Nodes that take their facets in turns, some far more than others, so that arrays grow past
    // each size, leave their places and have them taken by other nodes' arrays.
    CVertexTree tree;
    std::vector<tagVertexNode*> nodes;
    for (int i = 0; i < 40; ++i) {
        CPoint3D p(i, 0, 0);
        nodes.push_back(tree.AddNode(p));
    }
    std::vector<CFacet> facets(3000);
    std::vector<std::vector<CFacet*>> expected(nodes.size());
    std::size_t nNext = 0;
    for (int nRound = 0; nNext < facets.size(); ++nRound) {
        for (std::size_t i = 0; i < nodes.size() && nNext < facets.size(); ++i) {
            // Every fifth node takes a facet in each round, the others only every i % 7 + 1
            // rounds: node 1 every second, node 6 every seventh. Round 0 serves them all.
            if (i % 5 != 0 && nRound % static_cast<int>(i % 7 + 1) != 0)
                continue;
            tree.AddIncidentFacet(nodes[i], &facets[nNext]);
            expected[i].push_back(&facets[nNext++]);
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        ASSERT_EQ(nodes[i]->nFacetCount, static_cast<int>(expected[i].size()));
        for (std::size_t k = 0; k < expected[i].size(); ++k)
            ASSERT_EQ(nodes[i]->ppFacets[k], expected[i][k]);
    }
}

TEST(VertexNode, SuspendPointOfADownwardAndAnUpwardCone)
{
    // Apex at the bottom: every facet faces down and starts at the apex.
    tagVertexNode apex(CPoint3D(0, 0, 0));
    tagVertexNode ring[4] = {tagVertexNode(CPoint3D(1, 0, 1)), tagVertexNode(CPoint3D(0, 1, 1)),
                             tagVertexNode(CPoint3D(-1, 0, 1)), tagVertexNode(CPoint3D(0, -1, 1))};
    const float zero[3] = {0, 0, 0};
    std::vector<CFacet> facets;
    facets.reserve(4);
    for (int j = 0; j < 4; ++j) {
        // The ring vertices are passed in reverse to turn the normals down: for j = 0 the cross
        // product is (1, 1, -1).
        facets.emplace_back(&apex, &ring[(j + 1) % 4], &ring[j], zero);
        facets.back().CalculateNormalAndResetFlag();
    }
    for (CFacet& f : facets) {
        ASSERT_LT(f.fNormal[2], 0);
        for (tagVertexNode* pV : f.pVertex)
            pV->AddNeighborFacet(&f);
    }
    // Argument 1 asks about facets facing down, so the apex qualifies there and not for 0. A ring
    // vertex fails because its facets also reach below it.
    EXPECT_EQ(apex.IsSuspendPoint(1), 1);
    EXPECT_EQ(apex.IsSuspendPoint(0), 0);
    EXPECT_EQ(ring[0].IsSuspendPoint(1), 0);
    // One facet marked kOverhangDown is enough to disqualify the vertex.
    facets[2].nFlag |= CFacet::kOverhangDown;
    EXPECT_EQ(apex.IsSuspendPoint(1), 0);

    tagVertexNode lonely(CPoint3D(5, 5, 5));
    // With no facets there is nothing to contradict either direction, so both answers are 1.
    EXPECT_EQ(lonely.IsSuspendPoint(0), 1);
    EXPECT_EQ(lonely.IsSuspendPoint(1), 1);

    CVertexTree tree;
    KS_CList<void*, void*> found;
    tree.FindSuspendPoint(found, 1);
    EXPECT_EQ(found.GetCount(), 0);
}

TEST(VertexNode, ExtrudePointFollowsTheAngleWeightedNormal)
{
    tagVertexNode corner(CPoint3D(0, 0, 0));
    tagVertexNode x(CPoint3D(1, 0, 0)), y(CPoint3D(0, 1, 0)), z(CPoint3D(0, 0, 1));
    const float zero[3] = {0, 0, 0};
    // The three faces at a box corner, outward: normals -x, -y, -z.
    std::vector<CFacet> facets;
    facets.reserve(3);
    // The vertex order decides the outward side: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0).
    facets.emplace_back(&corner, &z, &y, zero);
    facets.emplace_back(&corner, &x, &z, zero);
    facets.emplace_back(&corner, &y, &x, zero);
    for (CFacet& f : facets) {
        f.CalculateNormal();
        corner.AddNeighborFacet(&f);
    }
    const CPoint3D moved = corner.GetExtrudePoint(1.0);
    // Each face has a right angle at the corner, so the weights are equal and the normals add up
    // to (-1, -1, -1). Scaled to length 1, each component is about -0.577.
    const double k = -1 / std::sqrt(3.0);
    EXPECT_NEAR(moved.x, k, 1e-6);
    EXPECT_NEAR(moved.y, k, 1e-6);
    EXPECT_NEAR(moved.z, k, 1e-6);

    // No facet was registered with z, so it has no normal to follow and stays put whatever the
    // distance.
    const CPoint3D same = z.GetExtrudePoint(3.0);
    EXPECT_EQ(same.z, 1.0);
}
