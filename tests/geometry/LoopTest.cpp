#include "LoopBuilders.h"

#include "geometry/tagLoopTreeNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using LoopPtr = std::unique_ptr<tagLoopTreeNode>;

void ExpectPoints(const tagLoopTreeNode* pLoop, const std::vector<CPoint2D>& expected)
{
    const std::vector<CPoint2D> actual = PointsOf(pLoop);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_PT(actual[i], expected[i].x, expected[i].y) << " at " << i;
}

TEST(LoopMeasures, AreaLengthAndDirectionOfTheUnitSquare)
{
    LoopPtr ccw(MakeSquare(0, 0, 1, 1));
    EXPECT_DOUBLE_EQ(ccw->GetArea(), 2.0);
    EXPECT_EQ(ccw->GetLoopDirection(), 1);
    EXPECT_DOUBLE_EQ(ccw->GetLength(), 4.0);

    LoopPtr cw(MakeSquare(0, 0, 1, 1, true));
    EXPECT_DOUBLE_EQ(cw->GetArea(), -2.0);
    EXPECT_EQ(cw->GetLoopDirection(), 0);

    // Too few points, or none at all, measure 0.
    LoopPtr two(MakeLoop({{0, 0}, {3, 4}}, 0));
    EXPECT_EQ(two->GetArea(), 0.0);
    EXPECT_DOUBLE_EQ(two->GetLength(), 5.0);
    tagLoopTreeNode empty;
    EXPECT_EQ(empty.GetArea(), 0.0);
    EXPECT_EQ(empty.GetLength(), 0.0);
    EXPECT_EQ(empty.nDirect, 2);
    EXPECT_EQ(empty.nID, 1);
    EXPECT_EQ(empty.dTolerance, 0.01);
}

TEST(LoopMeasures, BoxIsRecomputedAndStored)
{
    LoopPtr loop(MakeLoop({{3, -1}, {-2, 4}, {5, 2}}, 0));
    loop->pPointList->GetHead() = CPoint2D(9, 9);
    const CBoundBox2D box = loop->GetBoundBox();
    EXPECT_PT(box.ptMin, -2, 2);
    EXPECT_PT(box.ptMax, 9, 9);
    EXPECT_PT(loop->box.ptMax, 9, 9);
}

TEST(LoopEdit, ReverseFlipsPointsAndJudgedDirection)
{
    LoopPtr loop(MakeSquare(0, 0, 2, 1));
    loop->nDirect = LOOP_ANTICLOCKWISE;
    loop->ReverseLoop();
    ExpectPoints(loop.get(), {{0, 0}, {0, 1}, {2, 1}, {2, 0}, {0, 0}});
    EXPECT_EQ(loop->nDirect, 0);
    EXPECT_LT(loop->GetArea(), 0.0);

    LoopPtr open(MakeLoop({{0, 0}, {1, 0}, {2, 5}, {3, 3}}, 0));
    open->ReverseLoop();
    ExpectPoints(open.get(), {{3, 3}, {2, 5}, {1, 0}, {0, 0}});
    EXPECT_EQ(open->nDirect, 2);
}

TEST(LoopEdit, LevelAddRaisesTheWholeSubtree)
{
    LoopPtr root(MakeSquare(0, 0, 10, 10));
    tagLoopTreeNode* pChild = MakeSquare(1, 1, 9, 9);
    pChild->nLevel = 1;
    tagLoopTreeNode* pGrandChild = MakeSquare(2, 2, 8, 8);
    pGrandChild->nLevel = 2;
    pChild->childList.AddTail(pGrandChild);
    root->childList.AddTail(pChild);
    root->LevelAdd();
    EXPECT_EQ(root->nLevel, 1);
    EXPECT_EQ(pChild->nLevel, 2);
    EXPECT_EQ(pGrandChild->nLevel, 3);
}

TEST(LoopCopy, CopyOtherLoopTakesItsOwnPointsAndKeepsTreePlace)
{
    LoopPtr source(MakeSquare(0, 0, 1, 1));
    source->nID = 7;
    source->nDirect = LOOP_ANTICLOCKWISE;
    source->dZ = 0.4;
    source->dTolerance = 0.5;
    LoopPtr target(MakeLoop({{5, 5}, {6, 6}}, 0));
    target->nLevel = 3;
    target->childList.AddTail(MakeSquare(5, 5, 6, 6));

    target->CopyOtherLoop(source.get());
    EXPECT_EQ(target->nID, 7);
    EXPECT_EQ(target->bClosed, 1);
    EXPECT_EQ(target->nDirect, 1);
    EXPECT_EQ(target->dZ, 0.4);
    EXPECT_EQ(target->dTolerance, 0.5);
    EXPECT_EQ(target->nLevel, 3);
    EXPECT_EQ(target->childList.GetCount(), 1);
    EXPECT_NE(target->pPointList, source->pPointList);
    source->pPointList->GetHead() = CPoint2D(-1, -1);
    ExpectPoints(target.get(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});

    // Copying onto itself changes nothing and frees nothing.
    target->CopyOtherLoop(target.get());
    EXPECT_EQ(target->pPointList->GetCount(), 5);
}

// The even-odd test on a diamond whose edges run through the inside of its box: on the boundary
// the rule is half-open (points on the right-hand edges count as inside, on the left-hand edges
// as outside), and anything on or beyond the stored box is outside.
TEST(PointInLoop, EdgesCornersAndTheBox)
{
    LoopPtr diamond(MakeLoop({{5, 0}, {10, 5}, {5, 10}, {0, 5}, {5, 0}}));
    struct Case {
        CPoint2D pt;
        int inside;
    };
    const Case cases[] = {
        {{5, 5}, 1},     {{9, 5}, 1},     {{5, 9.5}, 1},              // inside
        {{1, 1}, 0},     {{9, 9}, 0},                                 // in the box, outside the diamond
        {{7.5, 2.5}, 1}, {{7.5, 7.5}, 1},                             // right-hand edges
        {{2.5, 2.5}, 0}, {{2.5, 7.5}, 0},                             // left-hand edges
        {{5, 0}, 0},     {{10, 5}, 0},    {{5, 10}, 0},  {{0, 5}, 0}, // corners on the box
        {{11, 5}, 0},    {{-1, 5}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPointInLoop(diamond.get(), c.pt), c.inside) << c.pt.x << ", " << c.pt.y;

    // A square's edges all lie on its box, so every boundary point is outside.
    LoopPtr square(MakeSquare(0, 0, 10, 10));
    for (const CPoint2D& pt :
         {CPoint2D(0, 5), CPoint2D(10, 5), CPoint2D(5, 0), CPoint2D(5, 10), CPoint2D(0, 0), CPoint2D(10, 10)})
        EXPECT_EQ(IsPointInLoop(square.get(), pt), 0) << pt.x << ", " << pt.y;
    EXPECT_EQ(IsPointInLoop(square.get(), CPoint2D(0.001, 9.999)), 1);

    // The reflex corner of an L-shaped loop and the edges meeting there lie inside its box; they
    // bound the material from above and from the right, so they count as inside.
    LoopPtr ell(MakeLoop({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}, {0, 0}}));
    EXPECT_EQ(IsPointInLoop(ell.get(), CPoint2D(5, 5)), 1);
    EXPECT_EQ(IsPointInLoop(ell.get(), CPoint2D(7, 5)), 1);
    EXPECT_EQ(IsPointInLoop(ell.get(), CPoint2D(5, 7)), 1);
    EXPECT_EQ(IsPointInLoop(ell.get(), CPoint2D(7, 7)), 0);
}

TEST(PointInLoop, OpenOrEmptyLoopsAndStaleBoxesContainNothing)
{
    LoopPtr open(MakeSquare(0, 0, 10, 10));
    open->bClosed = 0;
    EXPECT_EQ(IsPointInLoop(open.get(), CPoint2D(5, 5)), 0);

    tagLoopTreeNode empty;
    empty.bClosed = 1;
    empty.box = CBoundBox2D(CPoint2D(0, 0), CPoint2D(10, 10));
    EXPECT_EQ(IsPointInLoop(&empty, CPoint2D(5, 5)), 0);

    // The test trusts the stored box: a loop whose box was never computed contains nothing.
    LoopPtr stale(MakeSquare(0, 0, 10, 10));
    stale->box = CBoundBox2D();
    EXPECT_EQ(IsPointInLoop(stale.get(), CPoint2D(5, 5)), 0);
}

TEST(LoopOptimize, RemovesDuplicateAndCollinearPointsOfAClosedLoop)
{
    LoopPtr loop(MakeLoop({{0, 0}, {5, 0}, {5, 0}, {10, 0}, {10, 0.001}, {10, 10}, {0, 10}, {0, 0}}));
    loop->Optimize();
    ExpectPoints(loop.get(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
}

TEST(LoopOptimize, ClosesOverTheSeamWhenTheFirstPointIsOnAStraightRun)
{
    LoopPtr loop(MakeLoop({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 0}}));
    loop->Optimize();
    ExpectPoints(loop.get(), {{10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}});
}

TEST(LoopOptimize, KeepsBendsBeyondTheTolerance)
{
    // 5.7 degrees off the run's direction, but 0.5 mm off the chord.
    LoopPtr bent(MakeLoop({{0, 0}, {10, 0}, {20, 1}, {20, 10}, {0, 10}, {0, 0}}));
    bent->Optimize();
    EXPECT_EQ(PointsOf(bent.get()).size(), 6u);

    LoopPtr coarse(MakeLoop({{0, 0}, {10, 0}, {20, 1}, {20, 10}, {0, 10}, {0, 0}}));
    coarse->dTolerance = 1.0;
    coarse->Optimize();
    ExpectPoints(coarse.get(), {{0, 0}, {20, 1}, {20, 10}, {0, 10}, {0, 0}});
}

TEST(LoopOptimize, DegenerateClosedLoopsBecomeEmptyAndOpenPathsKeepTheirEnds)
{
    LoopPtr sliver(MakeLoop({{0, 0}, {5, 5}, {0, 0}}));
    sliver->Optimize();
    ASSERT_NE(sliver->pPointList, nullptr);
    EXPECT_EQ(sliver->pPointList->GetCount(), 0);

    LoopPtr collapsed(MakeLoop({{1, 1}, {1, 1}, {1.00001, 1}, {1, 1}}));
    collapsed->Optimize();
    EXPECT_EQ(collapsed->pPointList->GetCount(), 0);

    LoopPtr open(MakeLoop({{0, 0}, {0, 0}, {1, 0}, {2, 0}, {2, 1}}, 0));
    open->Optimize();
    ExpectPoints(open.get(), {{0, 0}, {2, 0}, {2, 1}});
}

// A path with a repeated point and a nearly straight run, through every simplifier.
TEST(LoopOptimize, PathSimplifiers)
{
    const std::initializer_list<CPoint2D> path = {{0, 0}, {1, 0}, {1, 0}, {2, 0.001}, {3, 0}, {3, 1}, {3, 2}};

    LoopPtr byAngle(MakeLoop(path, 0));
    byAngle->OptimizeLine(5.0);
    ExpectPoints(byAngle.get(), {{0, 0}, {3, 0}, {3, 2}});

    LoopPtr byDistance(MakeLoop(path, 0));
    byDistance->Optimize_UnClosed(0.01);
    ExpectPoints(byDistance.get(), {{0, 0}, {3, 0}, {3, 2}});

    // Below the wobble of the run, only the repeated point goes.
    LoopPtr fine(MakeLoop(path, 0));
    fine->Optimize_UnClosed(0.0001);
    ExpectPoints(fine.get(), {{0, 0}, {1, 0}, {2, 0.001}, {3, 0}, {3, 2}});

    // An angle limit smaller than the wobble keeps the run's points.
    LoopPtr strict(MakeLoop(path, 0));
    strict->OptimizeLine(0.01);
    ExpectPoints(strict.get(), {{0, 0}, {1, 0}, {2, 0.001}, {3, 0}, {3, 2}});

    tagLoopTreeNode none;
    none.Optimize();
    none.OptimizeLine(5);
    none.Optimize_UnClosed(1);
    EXPECT_EQ(none.pPointList, nullptr);
}

} // namespace
