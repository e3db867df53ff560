/*
 * Pins down the arithmetic and comparison rules of the point, box and edge value types that other
 * geometry code builds on. Points compare with a tolerance, so the box and edge tests that use ==
 * on points accept tiny differences, while checks on single coordinates are exact or nearly so.
 * Boxes start inverted and grow through +=, and the 2D and 3D versions differ in how they report
 * the size of an empty box. The tests share no state and can run in any order.
 */
#include "geometry/CBoundBox2D.h"
#include "geometry/CBoundBox3D.h"
#include "geometry/CEdge2D.h"
#include "geometry/CPoint2D.h"
#include "geometry/CPoint3D.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PointEquality, IsStrictWithinOneTenThousandth)
{
    struct Case {
        CPoint2D a, b;
        bool equal;
    };
    // Each axis is compared by itself and the difference must be below 0.0001: 0.00009 on both
    // axes is equal, exactly 0.0001 on one axis is not.
    const Case cases[] = {
        {{0, 0}, {0.00009, -0.00009}, true},
        {{0, 0}, {0.0001, 0}, false},
        {{0, 0}, {0, -0.0001}, false},
        {{5, 5}, {5, 5}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.b.x << "," << c.b.y;

    EXPECT_TRUE(CPoint3D(1, 2, 3) == CPoint3D(1.00009, 2, 2.99991));
    EXPECT_FALSE(CPoint3D(1, 2, 3) == CPoint3D(1, 2, 3.0001));
}

TEST(PointArithmetic, OperatorsAndTransforms)
{
    CPoint2D p(1, 0);
    // Points are row vectors, with the translation in the last row: x = 1*0 + 0*(-1) + 5 = 5 and y
    // = 1*1 + 0*0 + 0 = 1. Reading the matrix the other way round would give different results.
    const double rotateAndShift[3][3] = {{0, 1, 0}, {-1, 0, 0}, {5, 0, 1}};
    p.Transform(rotateAndShift);
    EXPECT_DOUBLE_EQ(p.x, 5);
    EXPECT_DOUBLE_EQ(p.y, 1);

    CPoint3D q(1, 2, 3);
    // The nines in the last column must have no effect: there is no division by a homogeneous
    // coordinate, so x is just 1 + 10 = 11.
    const double shift[4][4] = {{1, 0, 0, 9}, {0, 1, 0, 9}, {0, 0, 1, 9}, {10, 20, 30, 9}};
    q.Transform(shift);
    EXPECT_DOUBLE_EQ(q.x, 11);
    EXPECT_DOUBLE_EQ(q.y, 22);
    EXPECT_DOUBLE_EQ(q.z, 33);

    // (4, 6) doubled is (8, 12), less (1, 1) gives (7, 11).
    const CPoint2D s = (CPoint2D(1, 2) + CPoint2D(3, 4)) * 2.0 - CPoint2D(1, 1);
    EXPECT_DOUBLE_EQ(s.x, 7);
    EXPECT_DOUBLE_EQ(s.y, 11);
    CPoint3D t(1, 1, 1);
    t += CPoint3D(1, 2, 3);
    t -= CPoint3D(0, 0, 1);
    EXPECT_TRUE(t == CPoint3D(2, 3, 3));
}

TEST(PointFloatHalves, SplitTheBytesOfYAndSurviveCopies)
{
    // Y1 and Y2 are two floats laid over the eight bytes of y, so writing them replaces y as a
    // coordinate. Copying a point must keep those bytes unchanged.
    CPoint2D p(7, 0);
    p.Y1() = 1.5f;
    p.Y2() = -2.25f;
    const CPoint2D copy = p;
    EXPECT_EQ(copy.Y1(), 1.5f);
    EXPECT_EQ(copy.Y2(), -2.25f);

    unsigned char bytes[8];
    // memcpy reads the bytes without breaking the aliasing rules, and shows that Y1 is the half at
    // the lower address.
    std::memcpy(bytes, &copy.y, sizeof bytes);
    float low, high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + 4, 4);
    EXPECT_EQ(low, 1.5f);
    EXPECT_EQ(high, -2.25f);
}

TEST(BoundBox2D, EmptyBoxGrowsToThePointsAdded)
{
    // An empty box has its minimum far above its maximum, so the first point added becomes both
    // corners without a special case.
    CBoundBox2D box;
    EXPECT_EQ(box.ptMin.x, 100000002004087734272.0);
    EXPECT_EQ(box.ptMax.y, -100000002004087734272.0);
    // Size is clamped to zero here instead of going negative, and the opposite corners cancel out
    // to a centre of zero.
    EXPECT_TRUE(box.Size() == CPoint2D(0, 0));
    EXPECT_TRUE(box.Center() == CPoint2D(0, 0));

    box += CPoint2D(3, 4);
    EXPECT_TRUE(box.ptMin == CPoint2D(3, 4));
    EXPECT_TRUE(box.ptMax == CPoint2D(3, 4));
    EXPECT_TRUE(box.Size() == CPoint2D(0, 0));

    // The union works per axis: x spans min(3, -1) to max(3, 2), y spans min(4, 5) to max(4, 10),
    // so the centre is (1, 7).
    box += CBoundBox2D(CPoint2D(-1, 5), CPoint2D(2, 10));
    EXPECT_TRUE(box.ptMin == CPoint2D(-1, 4));
    EXPECT_TRUE(box.ptMax == CPoint2D(3, 10));
    EXPECT_TRUE(box.Center() == CPoint2D(1, 7));
}

TEST(BoundBox2D, CornersAreStoredAsGiven)
{
    // The constructor does not sort its corners. The inverted box stays inverted, and Size reports
    // 0 rather than -4.
    const CBoundBox2D box(CPoint2D(5, 5), CPoint2D(1, 1));
    EXPECT_TRUE(box.ptMin == CPoint2D(5, 5));
    EXPECT_TRUE(box.Size() == CPoint2D(0, 0));
}

TEST(BoundBox2D, InsideTestsAndClamping)
{
    const CBoundBox2D box(CPoint2D(0, 0), CPoint2D(10, 10));
    // IsInBox excludes the border and IsInBox2 includes it, so the corner (0, 0) separates the
    // two.
    EXPECT_EQ(box.IsInBox(CPoint2D(0, 0)), 0);
    EXPECT_EQ(box.IsInBox2(CPoint2D(0, 0)), 1);
    EXPECT_EQ(box.IsInBox(CPoint2D(5, 5)), 1);
    EXPECT_EQ(box.IsInBox2(CPoint2D(10.001, 5)), 0);

    CPoint2D onBorder(10, 3);
    // The result is 1 when the point was already inside or on the border, and 0 when it had to be
    // moved. Each axis is clamped separately: (-5, 50) becomes (0, 10).
    EXPECT_EQ(box.LimitPointInBox(onBorder), 1);
    EXPECT_TRUE(onBorder == CPoint2D(10, 3));
    CPoint2D outside(-5, 50);
    EXPECT_EQ(box.LimitPointInBox(outside), 0);
    EXPECT_TRUE(outside == CPoint2D(0, 10));
}

TEST(BoundBox2D, JudgeBoxRelationTable)
{
    struct Case {
        CBoundBox2D a, b;
        int relation;
    };
    auto B = [](double x0, double y0, double x1, double y1) {
        return CBoundBox2D(CPoint2D(x0, y0), CPoint2D(x1, y1));
    };
    // Codes 0 and 1 need one box strictly inside the other, and 2 needs a real gap. Any contact
    // between borders gives 3, even when one box otherwise contains the other.
    const Case cases[] = {
        {B(0, 0, 10, 10), B(0, 0, 10, 10), 3}, // equal
        {B(0, 0, 10, 10), B(2, 2, 3, 3), 0},   // b inside a
        {B(2, 2, 3, 3), B(0, 0, 10, 10), 1},   // a inside b
        {B(0, 0, 1, 1), B(2, 2, 3, 3), 2},     // apart
        {B(0, 0, 1, 1), B(1, 0, 2, 1), 3},     // touching
        {B(0, 0, 10, 10), B(5, 5, 20, 20), 3}, // overlapping corner
        {B(0, 0, 10, 10), B(-5, 2, 20, 3), 3}, // crossing, no corner inside
        {B(0, 0, 10, 10), B(0, 2, 5, 5), 3},   // inner box touches the border
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeBoxRelation(c.a, c.b), c.relation)
            << c.b.ptMin.x << "," << c.b.ptMin.y << " " << c.b.ptMax.x << "," << c.b.ptMax.y;
}

TEST(BoundBox3D, EmptySizeIsUnclampedAndPointsGrowIt)
{
    CBoundBox3D box;
    // Unlike in 2D, the empty size is not clamped: -1e20 - 1e20 = -2e20. The wide margin absorbs
    // the stored limit not being exactly 1e20.
    EXPECT_NEAR(box.Size().x, -2e20, 1e13);
    box += CPoint3D(1, 2, 3);
    box += CPoint3D(-1, 4, 0);
    EXPECT_TRUE(box.Size() == CPoint3D(2, 2, 3));
    EXPECT_TRUE(box.Center() == CPoint3D(0, 3, 1.5));
    EXPECT_EQ(box.IsInBox(CPoint3D(0, 3, 1)), 1);
    EXPECT_EQ(box.IsInBox(CPoint3D(1, 3, 1)), 0);
    EXPECT_EQ(box.IsInBox2(CPoint3D(1, 3, 1)), 1);

    CBoundBox3D other(CPoint3D(0, 0, 0), CPoint3D(10, 1, 1));
    other += box;
    EXPECT_TRUE(other.ptMin == CPoint3D(-1, 0, 0));
    EXPECT_TRUE(other.ptMax == CPoint3D(10, 4, 3));
}

TEST(Edges, HoldTheirEndsByValue)
{
    CPoint2D a(1, 2);
    const CEdge2D e(a, CPoint2D(3, 4));
    // Changing the source point afterwards must not reach the edge, which would happen if it held
    // a reference.
    a.x = 100;
    EXPECT_TRUE(e.pt1 == CPoint2D(1, 2));
    CEdge2D f;
    f = e;
    EXPECT_TRUE(f.pt2 == CPoint2D(3, 4));
}
