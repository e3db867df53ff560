/*
 * Checks CLayer on small hand-computed shapes: loop nesting, measures, sorting, copying,
 * transforming, clipping to a box and ordering for short travel. Loops enter through AddRawLoop as
 * roots, MakeTopology nests them, and m_LoopList is a flat view of that tree; hatches sit in a
 * separate list. Layers own the loops and hatches put into them, so the tests keep plain pointers
 * and compare them to prove that a node was moved rather than copied. The copy tests share
 * MakeSourceLayer, and ExpectPoints and ExpectEdges compare coordinates in order.
 */
#include "LoopBuilders.h"

#include "geometry/CLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace {

void ExpectPoints(const tagLoopTreeNode* pLoop, const std::vector<CPoint2D>& expected)
{
    const std::vector<CPoint2D> actual = PointsOf(pLoop);
    // ASSERT leaves just this helper, not the calling test; it is here to stop the loop from
    // indexing past a shorter result.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_PT(actual[i], expected[i].x, expected[i].y) << " at " << i;
}

void ExpectEdges(const CHatch* pHatch, const std::vector<CEdge2D>& expected)
{
    const std::vector<CEdge2D> actual = EdgesOf(pHatch);
    // Edges are compared with their direction and order, so a reversed hatch doesn't match its
    // original.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_PT(actual[i].pt1, expected[i].pt1.x, expected[i].pt1.y) << " edge " << i;
        EXPECT_PT(actual[i].pt2, expected[i].pt2.x, expected[i].pt2.y) << " edge " << i;
    }
}

CEdge2D Edge(double x1, double y1, double x2, double y2)
{
    return CEdge2D(CPoint2D(x1, y1), CPoint2D(x2, y2));
}

TEST(LayerBasics, DefaultsAndBorder)
{
    CLayer layer;
    EXPECT_EQ(layer.m_dZ, -1000.0);
    EXPECT_EQ(layer.m_dUnits, 1.0);
    EXPECT_TRUE(layer.m_RootLoopList.IsEmpty());

    // The height is set before AddBorder because the border loop takes its dZ from the layer at
    // that moment.
    layer.m_dZ = 0.3;
    layer.AddBorder(CPoint2D(0, 0), CPoint2D(10, 5));
    ASSERT_EQ(layer.m_RootLoopList.GetCount(), 1);
    const tagLoopTreeNode* pBorder = layer.m_RootLoopList.GetHead();
    // A closed loop repeats its first point at the end, so a rectangle has five points. They run
    // counter-clockwise, which is direction 1.
    ExpectPoints(pBorder, {{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}});
    EXPECT_EQ(pBorder->nLevel, 0);
    EXPECT_EQ(pBorder->nDirect, 1);
    EXPECT_EQ(pBorder->bClosed, 1);
    EXPECT_EQ(pBorder->dZ, 0.3);
    EXPECT_PT(pBorder->box.ptMin, 0, 0);
    EXPECT_PT(pBorder->box.ptMax, 10, 5);
    // The border shows up in the flat list as well, without a separate BuildLoopList call.
    EXPECT_EQ(layer.m_LoopList.GetCount(), 1);
}

// Outer square, a hole in it and an island in the hole, plus a separate square and an open
// path, handed to the layer in every order of the nested three and all clockwise.
TEST(LayerTopology, NestedSquaresGetLevelsAndOrientationInEveryOrder)
{
    // next_permutation stops after the last ordering, so the array must start sorted for all six
    // orders to be tried.
    std::array<int, 3> order = {0, 1, 2};
    do {
        CLayer layer;
        // Loops are built anew on each pass, because the layer deletes them at the end of the pass
        // and MakeTopology changes their direction.
        tagLoopTreeNode* nested[3] = {MakeSquare(0, 0, 30, 30, true), MakeSquare(5, 5, 25, 25, true),
                                      MakeSquare(10, 10, 20, 20, true)};
        tagLoopTreeNode* pSeparate = MakeSquare(40, 0, 50, 10, true);
        // The path lies inside the innermost square, yet it is expected among the roots below: an
        // open loop is not nested.
        tagLoopTreeNode* pOpen = MakeLoop({{12, 12}, {14, 12}, {14, 14}}, 0);
        layer.AddRawLoop(pOpen);
        for (int i : order)
            layer.AddRawLoop(nested[i]);
        layer.AddRawLoop(pSeparate);

        layer.MakeTopology(1);

        const std::vector<tagLoopTreeNode*> roots = LoopsOf(layer.m_RootLoopList);
        ASSERT_EQ(roots.size(), 3u);
        // Membership is tested instead of position, as the order of the roots may depend on the
        // order of insertion.
        EXPECT_NE(std::find(roots.begin(), roots.end(), nested[0]), roots.end());
        EXPECT_NE(std::find(roots.begin(), roots.end(), pSeparate), roots.end());
        EXPECT_NE(std::find(roots.begin(), roots.end(), pOpen), roots.end());
        ASSERT_EQ(nested[0]->childList.GetCount(), 1);
        EXPECT_EQ(nested[0]->childList.GetHead(), nested[1]);
        ASSERT_EQ(nested[1]->childList.GetCount(), 1);
        EXPECT_EQ(nested[1]->childList.GetHead(), nested[2]);
        for (int level = 0; level < 3; ++level) {
            EXPECT_EQ(nested[level]->nLevel, level);
            // Even levels are outlines of material and run counter-clockwise (1), odd levels are
            // holes and run clockwise (0). All three started clockwise, so levels 0 and 2 have to
            // be turned. The stored flag and the direction computed from the points are checked
            // separately, since they could drift apart.
            EXPECT_EQ(nested[level]->nDirect, level % 2 == 0 ? 1 : 0);
            EXPECT_EQ(nested[level]->GetLoopDirection(), level % 2 == 0 ? 1 : 0);
        }
        EXPECT_EQ(pSeparate->nLevel, 0);
        EXPECT_EQ(pSeparate->GetLoopDirection(), 1);

        // The loop list is the pre-order walk of the tree.
        const std::vector<tagLoopTreeNode*> all = LoopsOf(layer.m_LoopList);
        ASSERT_EQ(all.size(), 5u);
        const auto outer = std::find(all.begin(), all.end(), nested[0]);
        // Makes sure two more entries follow the outer square before outer[1] and outer[2] are
        // read.
        ASSERT_LE(outer + 2, all.end() - 1);
        EXPECT_EQ(outer[1], nested[1]);
        EXPECT_EQ(outer[2], nested[2]);

        // Material is where an odd number of loops surround the point.
        layer.GetBoundBox();
        // Loops around each point: (2, 2) has one, (7, 7) two, (15, 15) three, and (45, 5) just
        // the separate square. (35, 5) falls in the gap between x = 30 and x = 40, and (-1, 5) is
        // left of everything.
        EXPECT_EQ(layer.IsInCounter(CPoint2D(2, 2)), 1) << order[0] << order[1] << order[2];
        EXPECT_EQ(layer.IsInCounter(CPoint2D(7, 7)), 0);
        EXPECT_EQ(layer.IsInCounter(CPoint2D(15, 15)), 1);
        EXPECT_EQ(layer.IsInCounter(CPoint2D(45, 5)), 1);
        EXPECT_EQ(layer.IsInCounter(CPoint2D(35, 5)), 0);
        EXPECT_EQ(layer.IsInCounter(CPoint2D(-1, 5)), 0);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(LayerTopology, TwoIslandsInOneHoleAreSiblings)
{
    CLayer layer;
    tagLoopTreeNode* pA = MakeSquare(2, 2, 4, 4);
    tagLoopTreeNode* pB = MakeSquare(6, 6, 8, 8);
    tagLoopTreeNode* pHole = MakeSquare(1, 1, 9, 9);
    tagLoopTreeNode* pOuter = MakeSquare(0, 0, 10, 10);
    // The innermost squares go in first, so the hole and then the outer square arrive after loops
    // they have to enclose. The two islands must end up under the hole in the order they were
    // added.
    for (tagLoopTreeNode* p : {pA, pB, pHole, pOuter})
        layer.AddRawLoop(p);
    layer.MakeTopology(1);
    EXPECT_EQ(LoopsOf(layer.m_RootLoopList), std::vector<tagLoopTreeNode*>{pOuter});
    EXPECT_EQ(LoopsOf(pOuter->childList), std::vector<tagLoopTreeNode*>{pHole});
    EXPECT_EQ(LoopsOf(pHole->childList), (std::vector<tagLoopTreeNode*>{pA, pB}));
    EXPECT_EQ(pA->nLevel, 2);
    EXPECT_EQ(pB->nLevel, 2);
}

// Closed loops without points have no first point to place; they stay roots.
TEST(LayerTopology, LoopsWithoutPointsStayRoots)
{
    CLayer layer;
    auto* pNoList = new tagLoopTreeNode(0);
    pNoList->bClosed = 1;
    // The box is set by hand and lies inside pOuter's. Nesting by boxes alone would make this loop
    // a child, so the test shows that a point is needed too.
    pNoList->box = CBoundBox2D(CPoint2D(1, 1), CPoint2D(2, 2));
    tagLoopTreeNode* pEmpty = MakeLoop({});
    pEmpty->box = CBoundBox2D(CPoint2D(3, 3), CPoint2D(4, 4));
    tagLoopTreeNode* pOuter = MakeSquare(0, 0, 10, 10);
    layer.AddRawLoop(pNoList);
    layer.AddRawLoop(pEmpty);
    layer.AddRawLoop(pOuter);
    layer.MakeTopology(0);
    EXPECT_EQ(layer.m_RootLoopList.GetCount(), 3);
    EXPECT_TRUE(pOuter->childList.IsEmpty());

    // Inserting one below a parent directly leaves it a plain child, and the child list intact.
    tagLoopTreeNode* pInner = MakeSquare(2, 2, 3, 3);
    pOuter->childList.AddTail(pInner);
    auto* pBare = new tagLoopTreeNode(0);
    pBare->bClosed = 1;
    // This box encloses pInner's box (2, 2)-(3, 3), but without points the new node must not adopt
    // pInner; both stay side by side under pOuter.
    pBare->box = CBoundBox2D(CPoint2D(1, 1), CPoint2D(5, 5));
    layer.AddInTree(pOuter, pBare);
    EXPECT_EQ(LoopsOf(pOuter->childList), (std::vector<tagLoopTreeNode*>{pInner, pBare}));
}

TEST(LayerMeasures, AreaLengthAndBox)
{
    CLayer layer;
    layer.AddRawLoop(MakeSquare(0, 0, 30, 30));
    // Added clockwise and without MakeTopology, so its direction alone makes it count as a hole in
    // the area.
    layer.AddRawLoop(MakeSquare(5, 5, 25, 25, true));
    layer.m_HatchList.AddTail(MakeHatch(1, {Edge(-3, 2, 4, 40)}));
    // Starts at a value no length can have, which shows that the call overwrites it and doesn't
    // add to it.
    double dLength = -1;
    // The result is twice the signed area: the clockwise square subtracts, giving 2 * (900 - 400)
    // = 1000. The length is the sum of both perimeters, and the hatch adds nothing to it.
    EXPECT_DOUBLE_EQ(layer.GetAreaLength(dLength), 2 * (900.0 - 400.0));
    EXPECT_DOUBLE_EQ(dLength, 120.0 + 80.0);

    const CBoundBox2D box = layer.GetBoundBox();
    // The hatch does count for the box: it supplies x = -3 and y = 40, while the loops supply y =
    // 0 and x = 30. The result is also stored in m_Box.
    EXPECT_PT(box.ptMin, -3, 0);
    EXPECT_PT(box.ptMax, 30, 40);
    EXPECT_PT(layer.m_Box.ptMax, 30, 40);
}

TEST(LayerSort, LoopListByBoxCentres)
{
    CLayer layer;
    // The box centres are (21, 1) for pRight, (1, 11) for pLeft and (11, 6) for pMiddle, so
    // sorting by x and by y gives opposite orders.
    tagLoopTreeNode* pRight = MakeSquare(20, 0, 22, 2);
    tagLoopTreeNode* pLeft = MakeSquare(0, 10, 2, 12);
    tagLoopTreeNode* pMiddle = MakeSquare(10, 5, 12, 7);
    for (tagLoopTreeNode* p : {pRight, pLeft, pMiddle})
        layer.AddRawLoop(p);
    // The sorts work on the flat list, so it is filled from the roots first.
    layer.BuildLoopList();
    // The comparison answers 1 when the first centre lies farther right, and 0 for a smaller or
    // equal one.
    EXPECT_EQ(CLayer::CompareBoxCenterX(pRight, pLeft), 1);
    EXPECT_EQ(CLayer::CompareBoxCenterX(pLeft, pRight), 0);
    EXPECT_EQ(CLayer::CompareBoxCenterX(pLeft, pLeft), 0);

    layer.SortLoopListByBoxCenterX();
    EXPECT_EQ(LoopsOf(layer.m_LoopList), (std::vector<tagLoopTreeNode*>{pLeft, pMiddle, pRight}));
    layer.SortLoopListByBoxCenterY();
    EXPECT_EQ(LoopsOf(layer.m_LoopList), (std::vector<tagLoopTreeNode*>{pRight, pMiddle, pLeft}));
    // The roots keep their order.
    EXPECT_EQ(LoopsOf(layer.m_RootLoopList), (std::vector<tagLoopTreeNode*>{pRight, pLeft, pMiddle}));
}

// A layer with a nested pair of loops, a part hatch and a support hatch.
std::unique_ptr<CLayer> MakeSourceLayer()
{
    auto layer = std::make_unique<CLayer>();
    layer->m_dZ = 0.6;
    layer->m_dUnits = 0.5;
    tagLoopTreeNode* pOuter = MakeSquare(0, 0, 10, 10);
    // The id and height differ from their neighbours' defaults so that a copy which loses them is
    // noticed.
    pOuter->nID = 4;
    pOuter->dZ = 0.6;
    layer->AddRawLoop(pOuter);
    layer->AddRawLoop(MakeSquare(2, 2, 8, 8, true));
    // The clockwise square becomes a child here, leaving one root. Copies that show two roots have
    // therefore walked the tree and flattened it.
    layer->MakeTopology(1);
    layer->m_HatchList.AddTail(MakeHatch(100, {Edge(1, 1, 9, 1), Edge(9, 2, 1, 2)}));
    layer->m_HatchList.AddTail(MakeHatch(1001, {Edge(20, 0, 30, 0)}));
    // A hatch without edges; the copy tests expect it to be left out, so two of the three hatches
    // arrive.
    layer->m_HatchList.AddTail(new CHatch(399));
    layer->GetBoundBox();
    return layer;
}

TEST(LayerCopy, AddOtherLayerFlags)
{
    const std::unique_ptr<CLayer> source = MakeSourceLayer();
    struct Case {
        int nFlags;
        int nLoops;
        std::vector<int> hatchIds;
    };
    // The flags are bits: 1 takes loops, 2 part hatches such as 100, and 4 support hatches such as
    // 1001. So 5 = 1 + 4 gives both loops and the support hatch, 255 gives everything and 0
    // nothing. Hatch 399 is absent even with 255.
    const Case cases[] = {
        {1, 2, {}}, {2, 0, {100}}, {4, 0, {1001}}, {5, 2, {1001}}, {255, 2, {100, 1001}}, {0, 0, {}},
    };
    for (const Case& c : cases) {
        CLayer target;
        target.AddOtherLayer(source.get(), 1.0, -2.0, 0.2, c.nFlags);
        EXPECT_EQ(target.m_RootLoopList.GetCount(), c.nLoops) << c.nFlags;
        EXPECT_EQ(target.m_LoopList.GetCount(), c.nLoops) << c.nFlags;
        std::vector<int> ids;
        for (const CHatch* pHatch : HatchesOf(target))
            ids.push_back(pHatch->m_nID);
        EXPECT_EQ(ids, c.hatchIds) << c.nFlags;
    }

    // Copies are shifted, flat (every loop a root at level 0) and keep id, closure and direction.
    CLayer target;
    target.AddOtherLayer(source.get(), 1.0, -2.0, 0.2, 255);
    const std::vector<tagLoopTreeNode*> roots = LoopsOf(target.m_RootLoopList);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->nID, 4);
    EXPECT_EQ(roots[0]->nDirect, 1);
    EXPECT_EQ(roots[1]->nDirect, 0);
    EXPECT_EQ(roots[1]->nLevel, 0);
    EXPECT_TRUE(roots[0]->childList.IsEmpty());
    // The third shift value applies to height: 0.6 + 0.2 = 0.8. In the plane (1, -2) is added, so
    // the corner (10, 10) becomes (11, 8) and the hatch edge from (1, 1) starts at (2, -1).
    EXPECT_DOUBLE_EQ(roots[0]->dZ, 0.8);
    ExpectPoints(roots[0], {{1, -2}, {11, -2}, {11, 8}, {1, 8}, {1, -2}});
    ExpectEdges(target.m_HatchList.GetHead(), {Edge(2, -1, 10, -1), Edge(10, 0, 2, 0)});
}

TEST(LayerCopy, CopiesAreDeepAndSelfAssignmentIsSafe)
{
    const std::unique_ptr<CLayer> source = MakeSourceLayer();
    CLayer copy(*source);
    EXPECT_EQ(copy.m_dZ, 0.6);
    EXPECT_EQ(copy.m_dUnits, 0.5);
    // The box reaches x = 30 because of the support hatch and y = 10 because of the outer square.
    EXPECT_PT(copy.m_Box.ptMax, 30, 10);
    EXPECT_EQ(copy.m_RootLoopList.GetCount(), 2);
    EXPECT_EQ(copy.m_HatchList.GetCount(), 2);
    EXPECT_NE(copy.m_RootLoopList.GetHead(), source->m_RootLoopList.GetHead());
    // Writing through the copy must leave the source's first point alone; a shared point list
    // would show the change there.
    copy.m_RootLoopList.GetHead()->pPointList->GetHead() = CPoint2D(-5, -5);
    EXPECT_PT(source->m_RootLoopList.GetHead()->pPointList->GetHead(), 0, 0);

    CLayer assigned;
    // The target starts with a loop of its own, so a count of two after the assignment proves that
    // the old content was dropped.
    assigned.AddBorder(CPoint2D(0, 0), CPoint2D(1, 1));
    assigned = *source;
    EXPECT_EQ(assigned.m_RootLoopList.GetCount(), 2);

    // Self-assignment goes through a reference. An assignment that cleared its own lists before
    // reading the source would leave nothing to copy.
    CLayer& alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned.m_RootLoopList.GetCount(), 2);
    EXPECT_EQ(assigned.m_HatchList.GetCount(), 2);
    ExpectPoints(assigned.m_RootLoopList.GetHead(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    assigned.CopyLayer(&assigned);
    EXPECT_EQ(assigned.m_LoopList.GetCount(), 2);

    // A layer added to itself gains one copy of each loop and hatch.
    assigned.AddOtherLayer(&assigned, 0, 0, 0, 255);
    EXPECT_EQ(assigned.m_RootLoopList.GetCount(), 4);
    EXPECT_EQ(assigned.m_HatchList.GetCount(), 4);
}

TEST(LayerCopy, ConvertLoopToHatchAndCopyLoopHandOverNewLayers)
{
    const std::unique_ptr<CLayer> source = MakeSourceLayer();
    // A single point has no segment, so this loop yields no hatch but is still copied by CopyLoop.
    source->AddRawLoop(MakeLoop({{50, 50}}, 0));

    // The caller owns the returned layer, hence the unique_ptr. Height and units come along from
    // the source.
    const std::unique_ptr<CLayer> hatches(source->ConvertLoopToHatch(100));
    EXPECT_EQ(hatches->m_dZ, 0.6);
    EXPECT_EQ(hatches->m_dUnits, 0.5);
    EXPECT_TRUE(hatches->m_RootLoopList.IsEmpty());
    const std::vector<CHatch*> converted = HatchesOf(*hatches);
    // Both squares are converted, including the one stored as a child of the other. Five points
    // give four edges, the last one leading back to the start.
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[0]->m_nID, 100);
    ExpectEdges(converted[0],
                {Edge(0, 0, 10, 0), Edge(10, 0, 10, 10), Edge(10, 10, 0, 10), Edge(0, 10, 0, 0)});

    const std::unique_ptr<CLayer> loops(source->CopyLoop());
    // Unlike ConvertLoopToHatch, CopyLoop leaves the new layer at its default height and takes no
    // hatches.
    EXPECT_EQ(loops->m_dZ, -1000.0);
    EXPECT_EQ(loops->m_RootLoopList.GetCount(), 3);
    EXPECT_EQ(loops->m_LoopList.GetCount(), 3);
    EXPECT_TRUE(loops->m_HatchList.IsEmpty());
    EXPECT_NE(loops->m_RootLoopList.GetHead()->pPointList, source->m_RootLoopList.GetHead()->pPointList);
}

TEST(LayerTransform, LoopsAndOptionallyHatches)
{
    // Quarter turn counter-clockwise, then a shift by (5, 0).
    const double m[3][3] = {{0, 1, 0}, {-1, 0, 0}, {5, 0, 1}};
    CLayer layer;
    layer.AddRawLoop(MakeLoop({{1, 0}, {2, 0}}, 0));
    layer.m_HatchList.AddTail(MakeHatch(1, {Edge(1, 0, 1, 1)}));

    // With 1 as the second argument the hatches stay put; with 0 below they are moved too.
    layer.Transform(m, 1);
    ExpectPoints(layer.m_RootLoopList.GetHead(), {{5, 1}, {5, 2}});
    ExpectEdges(layer.m_HatchList.GetHead(), {Edge(1, 0, 1, 1)});
    // Transform refreshes the box: it spans the untouched hatch at (1, 0) and the moved loop up to
    // (5, 2).
    EXPECT_PT(layer.m_Box.ptMin, 1, 0);
    EXPECT_PT(layer.m_Box.ptMax, 5, 2);

    layer.Transform(m, 0);
    // The edge end (1, 1) goes to x = -1 + 5 = 4 and y = 1.
    ExpectEdges(layer.m_HatchList.GetHead(), {Edge(5, 1, 4, 1)});
}

// Clipping to the box (0, 0)-(10, 10).
TEST(LayerClip, ClipEdgeInBoxTable)
{
    const CBoundBox2D box(CPoint2D(0, 0), CPoint2D(10, 10));
    struct Case {
        const char* name;
        CEdge2D in;
        int result;
        CEdge2D out;
    };
    // An edge is kept when a piece of some length remains, and the piece keeps the edge's
    // direction: from (-5, 5) to (15, 5) only x = 0 to 10 survives. Meeting the box in one point
    // gives 0, as with (-1, 1) to (1, -1), which touches just (0, 0). Running along a side does
    // count as inside.
    const Case cases[] = {
        {"inside", Edge(1, 1, 2, 2), 1, Edge(1, 1, 2, 2)},
        {"across", Edge(-5, 5, 15, 5), 1, Edge(0, 5, 10, 5)},
        {"across backwards", Edge(15, 5, -5, 5), 1, Edge(10, 5, 0, 5)},
        {"leaving", Edge(5, 5, 15, 5), 1, Edge(5, 5, 10, 5)},
        {"entering", Edge(-5, 5, 5, 5), 1, Edge(0, 5, 5, 5)},
        {"outside", Edge(-5, -5, -1, -1), 0, CEdge2D()},
        {"outside beyond a side", Edge(-5, -1, 15, -1), 0, CEdge2D()},
        {"diagonal through two corners", Edge(-5, -5, 15, 15), 1, Edge(0, 0, 10, 10)},
        {"diagonal through two corners backwards", Edge(15, 15, -5, -5), 1, Edge(10, 10, 0, 0)},
        {"touching a corner", Edge(-1, 1, 1, -1), 0, CEdge2D()},
        {"ending on a corner", Edge(-5, -5, 0, 0), 0, CEdge2D()},
        {"starting on a corner, outwards", Edge(0, 0, -5, -5), 0, CEdge2D()},
        {"starting on a corner, inwards", Edge(0, 0, 5, 5), 1, Edge(0, 0, 5, 5)},
        {"entering through a corner", Edge(-5, 15, 5, 5), 1, Edge(0, 10, 5, 5)},
        {"leaving through a corner", Edge(5, 5, 15, -5), 1, Edge(5, 5, 10, 0)},
        {"ending on a side from inside", Edge(5, 5, 10, 5), 1, Edge(5, 5, 10, 5)},
        {"along a side", Edge(-5, 0, 15, 0), 1, Edge(0, 0, 10, 0)},
        {"from side to side", Edge(0, 3, 10, 7), 1, Edge(0, 3, 10, 7)},
    };
    for (const Case& c : cases) {
        // Preset to coordinates outside the box, so a clip that reports success without writing
        // its output fails the checks.
        CEdge2D out(CPoint2D(-99, -99), CPoint2D(-99, -99));
        EXPECT_EQ(ClipEdgeInBox(c.in, box, out), c.result) << c.name;
        if (c.result) {
            EXPECT_PT(out.pt1, c.out.pt1.x, c.out.pt1.y) << c.name;
            EXPECT_PT(out.pt2, c.out.pt2.x, c.out.pt2.y) << c.name;
            // An accepted piece must never shrink to a point, or hatches would gain edges without
            // length.
            EXPECT_FALSE(out.pt1 == out.pt2) << c.name;
        }
    }
}

TEST(LayerClip, LimitInBoxSplitsAndJoinsHatchesAndClampsLoops)
{
    const CBoundBox2D box(CPoint2D(0, 0), CPoint2D(10, 10));
    CLayer layer;
    layer.AddRawLoop(MakeLoop({{-5, 5}, {5, 5}, {5, 15}}, 0));
    // Two scan lines across the box: both pieces stay in one hatch.
    layer.m_HatchList.AddTail(MakeHatch(100, {Edge(-5, 2, 15, 2), Edge(15, 3, -5, 3)}));
    // Up, out over the top, and back down next to where it left: joined again.
    layer.m_HatchList.AddTail(MakeHatch(200, {Edge(2, 2, 2, 15), Edge(2, 15, 4, 15), Edge(4, 15, 4, 2)}));
    // Up and out over the top, back in over the right side: split into two hatches.
    layer.m_HatchList.AddTail(
        MakeHatch(1001, {Edge(2, 2, 2, 15), Edge(2, 15, 15, 15), Edge(15, 15, 15, 5), Edge(15, 5, 5, 5)}));
    // Entirely outside: gone.
    layer.m_HatchList.AddTail(MakeHatch(3099, {Edge(20, 20, 30, 20)}));

    // The second argument switches the loops and the third the hatches, so the loop must come out
    // unchanged here.
    layer.LimitInBox(box, 0, 1);
    ExpectPoints(layer.m_RootLoopList.GetHead(), {{-5, 5}, {5, 5}, {5, 15}});
    const std::vector<CHatch*> hatches = HatchesOf(layer);
    // The four input hatches give 1 + 1 + 2 + 0 pieces.
    ASSERT_EQ(hatches.size(), 4u);
    EXPECT_EQ(hatches[0]->m_nID, 100);
    ExpectEdges(hatches[0], {Edge(0, 2, 10, 2), Edge(10, 3, 0, 3)});
    EXPECT_EQ(hatches[1]->m_nID, 200);
    // The hatch leaves at (2, 10) and returns at (4, 10), two units along the same side. The gap
    // stays between the edges; no connecting edge is added.
    ExpectEdges(hatches[1], {Edge(2, 2, 2, 10), Edge(4, 10, 4, 2)});
    EXPECT_EQ(hatches[2]->m_nID, 1001);
    ExpectEdges(hatches[2], {Edge(2, 2, 2, 10)});
    // The exit (2, 10) and the return (10, 5) are about 9.4 apart and on different sides, so a new
    // hatch begins. It takes over the id of the hatch it was split from.
    EXPECT_EQ(hatches[3]->m_nID, 1001);
    ExpectEdges(hatches[3], {Edge(10, 5, 5, 5)});
    // The loop still reaches x = -5, and the lowest hatch line gives y = 2.
    EXPECT_PT(layer.m_Box.ptMin, -5, 2);

    layer.LimitInBox(box, 1, 0);
    // Loop points are moved one by one to the nearest place in the box: (-5, 5) to (0, 5) and (5,
    // 15) to (5, 10). Loops are not cut or split, so the number of points stays the same.
    ExpectPoints(layer.m_RootLoopList.GetHead(), {{0, 5}, {5, 5}, {5, 10}});
    EXPECT_PT(layer.m_Box.ptMin, 0, 2);
    EXPECT_PT(layer.m_Box.ptMax, 10, 10);
}

// A piece that starts where the join point starts out (far below and left of any real
// drawing) has no hatch to continue yet.
TEST(LayerClip, LimitInBoxStartsAHatchForAPieceAtTheInitialJoinPoint)
{
    // The box reaches past the edge's start at x = -1e10, so clipping passes the edge whole and
    // that start is what the join test sees.
    const CBoundBox2D box(CPoint2D(-2e10, -2e10), CPoint2D(10, 10));
    CLayer layer;
    layer.m_HatchList.AddTail(MakeHatch(100, {Edge(-1e10, 0, 0, 0)}));
    layer.LimitInBox(box, 0, 1);
    const std::vector<CHatch*> hatches = HatchesOf(layer);
    ASSERT_EQ(hatches.size(), 1u);
    ExpectEdges(hatches[0], {Edge(-1e10, 0, 0, 0)});
}

TEST(LayerTravel, OptimizeHatchsReversesAHatchEnteredAtItsEnd)
{
    CLayer layer;
    layer.m_HatchList.AddTail(MakeHatch(100, {Edge(0, 0, 10, 0), Edge(10, 1, 0, 1)}));
    // Has no end to travel to; it is gone from the list after the first call, which leaves two
    // hatches.
    layer.m_HatchList.AddTail(new CHatch(200));
    layer.m_HatchList.AddTail(MakeHatch(1001, {Edge(20, 0, 25, 0), Edge(25, 1, 30, 0)}));

    // From (31, 0) the support hatch's end (30, 0) is 1 away and its start (20, 0) is 11 away, so
    // it is entered at the end.
    CPoint2D ptStart(31, 0);
    layer.OptimizeHatchs(ptStart, 0);
    const std::vector<CHatch*> hatches = HatchesOf(layer);
    ASSERT_EQ(hatches.size(), 2u);
    EXPECT_EQ(hatches[0]->m_nID, 1001);
    // Reversing turns round the order of the edges and swaps the ends of each. The travel
    // continues from (20, 0), where (0, 0) is nearer than (0, 1), so the other hatch keeps its
    // direction.
    ExpectEdges(hatches[0], {Edge(30, 0, 25, 1), Edge(25, 0, 20, 0)});
    ExpectEdges(hatches[1], {Edge(0, 0, 10, 0), Edge(10, 1, 0, 1)});
    // The start point is updated to where the last hatch ends, so a following call, perhaps for
    // the next layer, can go on from there.
    EXPECT_PT(ptStart, 0, 1);

    // Farthest first: from (0, 1) the far end of the support hatch is (30, 0), its start now.
    layer.OptimizeHatchs(ptStart, 1);
    const std::vector<CHatch*> farthest = HatchesOf(layer);
    ASSERT_EQ(farthest.size(), 2u);
    EXPECT_EQ(farthest[0]->m_nID, 1001);
    EXPECT_PT(farthest[0]->GetHead().pt1, 30, 0);

    // Any other mode keeps every hatch and every segment.
    layer.OptimizeHatchs(ptStart, 2);
    int nEdges = 0;
    for (const CHatch* pHatch : HatchesOf(layer))
        nEdges += pHatch->GetCount();
    EXPECT_EQ(layer.m_HatchList.GetCount(), 2);
    EXPECT_EQ(nEdges, 4);
}

// Hatches whose ends cannot be ranked (too far for any starting distance, or not numbers) are
// kept after the others, not deleted.
TEST(LayerTravel, OptimizeHatchsKeepsHatchesItCannotRank)
{
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    for (int nMode : {0, 1}) {
        CLayer layer;
        // In mode 0 this lies beyond the starting distance and can't win a comparison. In mode 1
        // the same distance makes it the farthest, so it comes first.
        layer.m_HatchList.AddTail(MakeHatch(100, {Edge(2e15, 0, 2e15 + 1, 0)}));
        // Comparisons with NaN are false, so this hatch can't be chosen in either mode and ends up
        // last.
        layer.m_HatchList.AddTail(MakeHatch(200, {Edge(dNaN, 0, dNaN, 1)}));
        layer.m_HatchList.AddTail(MakeHatch(300, {Edge(1, 0, 2, 0)}));
        CPoint2D ptStart(0, 0);
        layer.OptimizeHatchs(ptStart, nMode);
        std::vector<int> ids;
        for (const CHatch* pHatch : HatchesOf(layer))
            ids.push_back(pHatch->m_nID);
        // In mode 0 hatches 100 and 200 both remain unranked and keep their list order after 300;
        // in mode 1 just 200 is left over.
        if (nMode == 0)
            EXPECT_EQ(ids, (std::vector<int>{300, 100, 200}));
        else
            EXPECT_EQ(ids, (std::vector<int>{100, 300, 200}));
    }
}

TEST(LayerTravel, OptimizeLoopsEntersAtTheNearestPointAndFlattensTheTree)
{
    CLayer layer;
    tagLoopTreeNode* pOuter = MakeSquare(0, 0, 10, 10);
    tagLoopTreeNode* pHole = MakeSquare(2, 2, 8, 8, true);
    tagLoopTreeNode* pPath = MakeLoop({{30, 0}, {20, 0}}, 0);
    // Added first but expected last, which shows that loops without points are set aside while the
    // others are ordered.
    auto* pBare = new tagLoopTreeNode(0);
    layer.AddRawLoop(pBare);
    layer.AddRawLoop(pOuter);
    layer.AddRawLoop(pHole);
    layer.MakeTopology(1);
    // Confirms that the hole really is nested; otherwise the check that the tree gets flattened
    // would prove nothing.
    ASSERT_EQ(pOuter->childList.GetCount(), 1);
    layer.AddRawLoop(pPath);

    // From (21, 1) the path's end (20, 0) is about 1.4 away and the square's corner (10, 0) about
    // 11. After the path the position is (30, 0), from where (10, 0) is 20 away and the hole's
    // corner (8, 2) about 22.
    CPoint2D ptStart(21, 1);
    layer.OptimizeLoops(ptStart, 0);
    // The path is entered at its nearer end (its last point), so it is reversed; then the
    // outer square at (10, 0), rotated to start there; then the hole; the loop without points
    // keeps its place at the end.
    EXPECT_EQ(LoopsOf(layer.m_RootLoopList), (std::vector<tagLoopTreeNode*>{pPath, pOuter, pHole, pBare}));
    EXPECT_EQ(LoopsOf(layer.m_LoopList), LoopsOf(layer.m_RootLoopList));
    ExpectPoints(pPath, {{20, 0}, {30, 0}});
    // Rotation keeps the running direction, drops the old closing point and repeats the new first
    // point at the end, so there are still five points.
    ExpectPoints(pOuter, {{10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}});
    EXPECT_TRUE(pOuter->childList.IsEmpty());
    ExpectPoints(pHole, {{8, 2}, {2, 2}, {2, 8}, {8, 8}, {8, 2}});
    // A closed loop ends where it was entered, so the final position is the hole's entry corner.
    EXPECT_PT(ptStart, 8, 2);
}

// A loop farther away than any starting distance still gets its place.
TEST(LayerTravel, OptimizeLoopsKeepsFarLoops)
{
    for (int nMode : {0, 1, 2}) {
        CLayer layer;
        // About 283000 from the origin along the diagonal, out of reach of the starting distance
        // in mode 0.
        tagLoopTreeNode* pFar = MakeSquare(2e5, 2e5, 2e5 + 1, 2e5 + 1);
        tagLoopTreeNode* pNear = MakeSquare(0, 0, 1, 1);
        tagLoopTreeNode* pAtStart = MakeLoop({{0, 0}}, 0);
        layer.AddRawLoop(pFar);
        layer.AddRawLoop(pNear);
        layer.AddRawLoop(pAtStart);
        CPoint2D ptStart(0, 0);
        layer.OptimizeLoops(ptStart, nMode);
        std::vector<tagLoopTreeNode*> loops = LoopsOf(layer.m_RootLoopList);
        ASSERT_EQ(loops.size(), 3u) << nMode;
        // The near square's corner and the single point are both at distance 0, and the square,
        // added earlier, is expected first.
        if (nMode == 0) {
            EXPECT_EQ(loops[0], pNear);
            EXPECT_EQ(loops[2], pFar);
        }
        if (nMode == 1) {
            EXPECT_EQ(loops[0], pFar);
            EXPECT_EQ(loops[2], pAtStart);
        }
        // Both lists are sorted by address, so this compares content without order: in each mode,
        // including 2, no loop may be lost or listed twice.
        std::sort(loops.begin(), loops.end());
        std::vector<tagLoopTreeNode*> expected = {pFar, pNear, pAtStart};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(loops, expected) << nMode;
    }
}

} // namespace
