/*
 * Pins the numeric results of the plane and space geometry functions, with inputs small enough to
 * work out by hand. Most tests hold a table of cases and a loop that calls the function and prints
 * part of a failing row. Besides ordinary values, the tables fix what degenerate input gives, such
 * as zero-length lines, coincident corners, collinear points and empty loops. The tests share only
 * a constant and a list filler, so they can run in any order.
 */
#include "geometry/GeometryFunctions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>

namespace {

constexpr double kPi = 3.141592653589793;

// Appends without clearing, so each loop under test needs a fresh list.
void Fill(KS_CList<CPoint2D, CPoint2D&>& list, std::initializer_list<CPoint2D> points)
{
    for (const CPoint2D& p : points)
        list.AddTail(p);
}

} // namespace

TEST(GeometryFunctions, CrossAndSquaredDistances)
{
    // 1*4 - 2*3 = -2, so swapping the arguments flips the sign. The D2 functions return squares
    // with no root taken: 9 + 16 = 25 and 1 + 4 + 9 = 14.
    EXPECT_DOUBLE_EQ(Cross(CPoint2D(1, 2), CPoint2D(3, 4)), -2);
    EXPECT_DOUBLE_EQ(D2ofPtoP(CPoint2D(1, 1), CPoint2D(4, 5)), 25);
    EXPECT_DOUBLE_EQ(D2ofPtoP(CPoint3D(1, 1, 1), CPoint3D(2, 3, 4)), 14);
}

TEST(GeometryFunctions, SideofLine)
{
    struct Case {
        CPoint2D p, a, b;
        double expected;
    };
    // The sign gives the side, but the size is a cross product that is not divided by the line's
    // length: a point 2 away from a line of length 2 gives 4. It equals the distance only for
    // lines of length 1.
    const Case cases[] = {
        {{0, -1}, {0, 0}, {1, 0}, 1},         // right of the line
        {{0, 1}, {0, 0}, {1, 0}, -1},         // left of the line
        {{0.5, 0.000001}, {0, 0}, {1, 0}, 0}, // within 1e-5 of the line
        {{0.5, -0.00002}, {0, 0}, {1, 0}, 0.00002},
        {{3, 7}, {2, 2}, {2, 2}, 0}, // a zero-length line
        {{0, -2}, {0, 0}, {2, 0}, 4},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SideofLine(c.p, c.a, c.b), c.expected, 1e-12) << c.p.x << "," << c.p.y;
}

TEST(GeometryFunctions, CalAngleRadAndDeg)
{
    struct Case {
        CPoint2D v;
        double expected;
    };
    // The range runs from -pi to pi, with the jump at the negative x axis: (-1, 0) gives pi and a
    // point just below it nearly -pi. Vectors with an x as small as 0.00001 count as vertical, so
    // (0.000001, 1) gives pi/2 itself and not pi/2 - 0.000001. The zero vector gives -pi/2.
    const Case cases[] = {
        {{0, 0}, -kPi / 2},     {{0.000001, 1}, kPi / 2},           {{0.00001, -1}, -kPi / 2},
        {{-1, 0}, kPi},         {{-1, -0.000001}, -kPi + 0.000001}, {{1, 1}, kPi / 4},
        {{-1, 1}, 3 * kPi / 4}, {{-1, -1}, -3 * kPi / 4},           {{1, -1}, -kPi / 4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CalAngleRad(c.v), c.expected, 1e-12) << c.v.x << "," << c.v.y;
        // The two-point form measures the direction from the first point to the second. Adding and
        // subtracting the offset rounds the vector, hence the wider tolerance.
        EXPECT_NEAR(CalAngleRad(CPoint2D(10, 20), CPoint2D(10, 20) + c.v), c.expected, 1e-9);
    }
    EXPECT_NEAR(CalAngleDeg(CPoint2D(0, 1)), 90, 1e-9);
    EXPECT_NEAR(CalAngleDeg(CPoint2D(1, 1), CPoint2D(0, 0)), -135, 1e-9);
}

TEST(GeometryFunctions, CalAngle)
{
    struct Case {
        CPoint3D a1, a2, b1, b2;
        double expected;
    };
    // The angle between a1-a2 and b1-b2 has no sign and lies between 0 and 180 degrees. The last
    // row needs differences taken in double: floats near 1e5 are about 0.008 apart, so vectors of
    // length 0.001 would vanish.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {5, 5, 5}, {6, 5, 5}, 0},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {-2, 0, 0}, 180},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 3}, 90},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 1, 0}, 45},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {-1, 0, 1}, 135},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0}, // a zero vector
        // Short vectors far from the origin.
        {{1e5, 1e5, 1e5}, {1e5 + 0.001, 1e5, 1e5}, {1e5, 1e5, 1e5}, {1e5, 1e5 + 0.001, 1e5}, 90},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CalAngle(c.a1, c.a2, c.b1, c.b2), c.expected, 1e-5) << c.expected;
}

TEST(GeometryFunctions, CalAreaIsPreciseFarFromTheOrigin)
{
    struct Case {
        CPoint3D p1, p2, p3;
        double expected;
        double tolerance;
    };
    // Far from the origin the corners must be subtracted before multiplying. Products of
    // coordinates near 1e5 reach 1e10, where doubles are about 2e-6 apart, far coarser than the
    // 1e-12 allowed here. A tolerance of 0 demands an exact zero: the row with sides of 1e-5 has
    // twice the area 1e-10, below the cutoff.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.5, 1e-12},
        {{0, 0, 0}, {2, 0, 0}, {0, 0, 3}, 3, 1e-12},
        {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 0, 0},       // collinear
        {{0, 0, 0}, {1e-5, 0, 0}, {0, 1e-5, 0}, 0, 0}, // twice the area below 1e-8
        {{1e5, 1e5, 1e5}, {1e5 + 0.01, 1e5, 1e5}, {1e5, 1e5 + 0.01, 1e5}, 5e-5, 1e-12},
        {{-3e4, 2e4, 5e3}, {-3e4, 2e4 + 0.02, 5e3}, {-3e4, 2e4, 5e3 + 0.03}, 3e-4, 1e-12},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CalArea(c.p1, c.p2, c.p3), c.expected, c.tolerance) << c.expected;
}

// The two overloads differ by a factor of two: for the same right triangle with legs of 1, the 2D
// form gives the radius sqrt(0.5) and the 3D form the diameter sqrt(2). Their answers for
// degenerate corners differ too, infinity or FLT_MAX in 2D and 1e10 in 3D.
TEST(GeometryFunctions, CalCircumRadius)
{
    EXPECT_NEAR(CalCircumRadius(CPoint2D(0, 0), CPoint2D(1, 0), CPoint2D(1, 1)), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(CalCircumRadius(CPoint2D(0, 0), CPoint2D(2, 0), CPoint2D(1, std::sqrt(3.0))),
                2 / std::sqrt(3.0), 1e-6);
    EXPECT_TRUE(std::isinf(CalCircumRadius(CPoint2D(0, 0), CPoint2D(1, 0), CPoint2D(2, 0))));
    // Coincident corners give a finite value above every real radius.
    for (const double r : {CalCircumRadius(CPoint2D(1, 1), CPoint2D(1, 1), CPoint2D(2, 0)),
                           CalCircumRadius(CPoint2D(1, 1), CPoint2D(1, 1), CPoint2D(1, 1))})
        EXPECT_EQ(r, FLT_MAX);

    struct Case {
        CPoint3D p1, p2, p3;
        double expected;
    };
    // The diameter is the side p1-p3 divided by the sine of the angle at p2. In the nearly
    // straight row that would be about 3 / 0.00005 = 60000, yet 1e10 is expected, so a small sine
    // counts as zero.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, std::sqrt(2.0)},
        {{0, 0, 0}, {2, 0, 0}, {1, std::sqrt(3.0), 0}, 4 / std::sqrt(3.0)},
        {{0, 0, 5}, {0, 3, 5}, {4, 0, 5}, 5},         // right angle at p1: the hypotenuse
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1e10},      // 180 degrees at p2
        {{0, 0, 0}, {1, 0, 0}, {3, 0.0001, 0}, 1e10}, // nearly 180 degrees
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 1e10},      // 0 degrees at p2
        {{1, 1, 1}, {1, 1, 1}, {2, 0, 0}, 1e10},      // p2 on p1
        {{1, 1, 1}, {2, 0, 0}, {2, 0, 0}, 1e10},      // p2 on p3
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 1e10},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CalCircumRadius(c.p1, c.p2, c.p3), c.expected, 1e-9) << c.expected;
}

TEST(GeometryFunctions, DistancesToLines)
{
    // Both 2D results are squared distances, while DisofPtoLine below returns a plain one. For (5,
    // -3) the nearest segment point is b, giving 9 + 9 = 18, and the endless line gives 3 * 3 = 9.
    struct Case {
        CPoint2D p, a, b;
        double toSegment;
        double toLine;
    };
    const Case cases[] = {
        {{-1, 1}, {0, 0}, {2, 0}, 2, 1},  // beyond a
        {{1, 1}, {0, 0}, {2, 0}, 1, 1},   // beside the segment
        {{5, -3}, {0, 0}, {2, 0}, 18, 9}, // beyond b
        {{1, 0}, {0, 0}, {2, 0}, 0, 0},   // on the segment
        {{3, 4}, {0, 0}, {0, 0}, 25, 25}, // a equals b
        {{0, 2}, {-1, -1}, {1, 1}, 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CalMinD2ofPtoLine(c.p, c.a, c.b), c.toSegment, 1e-12) << c.p.x << "," << c.p.y;
        EXPECT_NEAR(D2ofPtoLine(c.p, c.a, c.b), c.toLine, 1e-12) << c.p.x << "," << c.p.y;
    }

    struct Case3D {
        CPoint3D p, a, b;
        double expected;
        double tolerance;
    };
    const Case3D cases3D[] = {
        {{0, 3, 0}, {-1, 0, 0}, {1, 0, 0}, 3, 1e-12},
        {{7, 0, 4}, {-1, 0, 0}, {1, 0, 0}, 4, 1e-12},
        {{1, 1, 1}, {0, 0, 0}, {2, 2, 2}, 0, 0},
        {{3, 4, 0}, {0, 0, 0}, {0, 0, 0}, 5, 1e-12}, // a equals b: the distance to a
        {{1e5, 1e5 + 0.002, 1e5}, {1e5, 1e5, 1e5}, {1e5 + 0.001, 1e5, 1e5}, 0.002, 1e-9},
    };
    for (const Case3D& c : cases3D)
        EXPECT_NEAR(DisofPtoLine(c.p, c.a, c.b), c.expected, c.tolerance) << c.expected;
}

TEST(GeometryFunctions, DistancesToPlanes)
{
    const CPoint3D a(0, 0, 0), b(1, 0, 0), c(0, 1, 0); // normal (0, 0, 1)
    struct Case {
        CPoint3D p;
        double withSign;
    };
    // The sign runs against the normal (b - a) x (c - a): a point 2 above the plane, on the side
    // the normal points to, gives -2.
    const Case cases[] = {{{5, 5, 2}, -2}, {{-3, 1, -3}, 3}, {{7, 7, 0}, 0}};
    for (const Case& k : cases) {
        EXPECT_NEAR(DisofPtoPlaneWithSign(k.p, a, b, c), k.withSign, 1e-6) << k.p.z;
        EXPECT_NEAR(DisofPtoPlane(k.p, a, b, c), std::fabs(k.withSign), 1e-6) << k.p.z;
    }
    // A degenerate plane.
    EXPECT_EQ(DisofPtoPlane(CPoint3D(0, 0, 5), a, b, CPoint3D(2, 0, 0)), 0.0);
    // Zero also comes back when the three points span no plane, although this point is 5 away from
    // them. A caller cannot tell that from a point lying on the plane.
    EXPECT_EQ(DisofPtoPlaneWithSign(CPoint3D(0, 0, 5), a, a, a), 0.0);
}

TEST(GeometryFunctions, ExtendLine)
{
    const CPoint2D p1(1, 1), p2(4, 5);
    struct Case {
        double d;
        int fromStart;
        CPoint2D expected;
    };
    // The direction p1 to p2 is (3, 4) with length 5, so d = 5 moves by exactly that vector. Only
    // fromStart equal to 1 measures from p1: the row with 2 gives (4, 5) + (6, 8) = (10, 13), as
    // measured from p2, where p1 would give (7, 9).
    const Case cases[] = {
        {5, 1, {4, 5}}, {5, 0, {7, 9}}, {-5, 1, {-2, -3}}, {10, 2, {10, 13}}, {0, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        const CPoint2D r = ExtendLine(&p1, &p2, c.d, c.fromStart);
        EXPECT_NEAR(r.x, c.expected.x, 1e-9) << c.d << " " << c.fromStart;
        EXPECT_NEAR(r.y, c.expected.y, 1e-9) << c.d << " " << c.fromStart;
    }
}

TEST(GeometryFunctions, ExtendArc)
{
    struct Case {
        CPoint2D p1, p2;
        double r, s;
        CPoint2D expected;
    };
    // A chord of 6 on radius 5 has its centre 4 away, so the angle at the centre is pi - 2 *
    // atan(4/3), and the radius times that angle is the arc length to p2.
    const double toP2 = 5 * (kPi - 2 * std::atan(4.0 / 3.0));
    // The sign of r picks the side of the chord for the centre, and the turn stays clockwise. With
    // r = -5 the centre is (3, 4), and a quarter turn carries (0, 0) to (-1, 7). Where no circle
    // fits, the start point comes back.
    const Case cases[] = {
        {{0, 0}, {2, 0}, 1, kPi / 2, {1, 1}},  // half circle over the chord, a quarter of the way
        {{0, 0}, {2, 0}, -1, kPi / 2, {1, 1}}, // the same circle, still turning clockwise
        {{0, 0}, {6, 0}, 5, toP2, {6, 0}},     // the arc from p1 to p2
        {{0, 0}, {6, 0}, -5, 5 * kPi / 2, {-1, 7}},
        {{0, 0}, {6, 0}, 5, 0, {0, 0}},
        {{0, 0}, {10, 0}, 1, 1, {0, 0}}, // chord longer than the diameter
        {{2, 3}, {2, 3}, 0, 1, {2, 3}},  // coincident points with radius 0
        {{2, 3}, {2, 3}, 0, 0, {2, 3}},
        {{2, 3}, {2, 3}, 1, 0, {2, 3}},
    };
    for (const Case& c : cases) {
        const CPoint2D r = ExtendArc(&c.p1, &c.p2, c.r, c.s);
        EXPECT_NEAR(r.x, c.expected.x, 1e-9) << c.r << " " << c.s;
        EXPECT_NEAR(r.y, c.expected.y, 1e-9) << c.r << " " << c.s;
    }
}

TEST(GeometryFunctions, IsInTriangle)
{
    const CPoint2D a(0, 0), b(1, 0), c(0, 1);
    struct Case {
        CPoint2D p;
        int counterClockwise;
        int clockwise;
    };
    // Corners must be given counter-clockwise: the same triangle with b and c swapped reports 0
    // even for inside points. Edges count as inside but corners do not, each within a small
    // tolerance.
    const Case cases[] = {
        {{0, 0}, 0, 0},            // a corner
        {{0.00005, 0}, 0, 0},      // equal to a corner
        {{0.2, 0.2}, 1, 0},        // inside
        {{0.5, 0}, 1, 0},          // on an edge
        {{0.5, 0.5}, 1, 0},        // on the slanted edge
        {{1, 1}, 0, 0},            // outside
        {{0.3, -0.001}, 0, 0},     // just outside an edge
        {{0.3, -0.0000005}, 1, 0}, // outside by less than the tolerance
    };
    for (const Case& k : cases) {
        EXPECT_EQ(IsInTriangle(a, b, c, k.p), k.counterClockwise) << k.p.x << "," << k.p.y;
        EXPECT_EQ(IsInTriangle(a, c, b, k.p), k.clockwise) << k.p.x << "," << k.p.y;
    }
}

TEST(GeometryFunctions, SegmentIntersections)
{
    struct Case {
        CPoint2D a, b, c, d;
        int crosses;  // IsInterSect
        int onBoth;   // LineIntersect
        CPoint2D out; // LineIntersect's point; (9, 9) when it stays unchanged
    };
    // IsInterSect wants a true crossing, whereas LineIntersect also accepts touching ends.
    // LineIntersect writes the point where the endless lines meet even when it returns 0, as in
    // the last row, so its result must be checked before the point is used.
    const Case cases[] = {
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, 1, 1, {1, 0}},
        {{0, 0}, {2, 0}, {1, -1}, {1, -0.5}, 0, 0, {1, 0}},
        {{0, 0}, {2, 0}, {2, 0}, {3, 1}, 0, 1, {2, 0}}, // touching at an end
        {{0, 0}, {2, 0}, {1, 0}, {1, 1}, 0, 1, {1, 0}}, // T-touch
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, 0, 0, {9, 9}}, // parallel
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, 0, 0, {9, 9}}, // collinear overlap
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, 1, 1, {1, 1}},
        {{0, 0}, {1, 1}, {3, 0}, {2, 1}, 0, 0, {1.5, 1.5}}, // lines meet beyond both segments
    };
    for (const Case& k : cases) {
        EXPECT_EQ(IsInterSect(k.a, k.b, k.c, k.d), k.crosses) << k.c.x << "," << k.c.y;
        // None of the lines in the table meet at (9, 9), so finding it afterwards proves that
        // nothing was written.
        CPoint2D out(9, 9);
        EXPECT_EQ(LineIntersect(k.a, k.b, k.c, k.d, &out), k.onBoth) << k.c.x << "," << k.c.y;
        EXPECT_NEAR(out.x, k.out.x, 1e-12);
        EXPECT_NEAR(out.y, k.out.y, 1e-12);
    }
}

TEST(GeometryFunctions, JudgeLoopDirection)
{
    struct Case {
        std::initializer_list<CPoint2D> points;
        LOOPDIRECT expected;
    };
    // Each loop repeats its first point at the end. The rows move the leftmost point to different
    // places in the list, since its neighbours may have to be found across that repeated point.
    // Too few points give LOOP_CLOCKWISE, so that answer does not prove a real loop.
    const Case cases[] = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, LOOP_ANTICLOCKWISE},
        {{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, LOOP_CLOCKWISE},
        {{{1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}}, LOOP_ANTICLOCKWISE}, // leftmost point inside
        {{{1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}}, LOOP_CLOCKWISE},
        {{{2, 0}, {3, 2}, {0, 1}, {2, 0}}, LOOP_ANTICLOCKWISE}, // leftmost point second to last
        {{{2, 0}, {0, 1}, {3, 2}, {2, 0}}, LOOP_CLOCKWISE},
        {{{0, 0}, {1, 0}, {0, 0}}, LOOP_CLOCKWISE}, // fewer than four points
    };
    for (const Case& c : cases) {
        KS_CList<CPoint2D, CPoint2D&> loop;
        Fill(loop, c.points);
        EXPECT_EQ(JudgeLoopDirection(&loop), c.expected) << loop.GetCount() << " points";
    }
    KS_CList<CPoint2D, CPoint2D&> empty;
    EXPECT_EQ(JudgeLoopDirection(&empty), LOOP_CLOCKWISE);
    EXPECT_EQ(static_cast<int>(LOOP_OPEN), 2);
}

TEST(GeometryFunctions, MultiMatrix)
{
    double a[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    const double b[3][3] = {{0, 1, 0}, {-1, 0, 0}, {5, 0, 1}};
    // The product replaces a, with a as the left factor: its first entry is 1*0 + 2*(-1) + 3*5 =
    // 13.
    MultiMatrix(a, b);
    const double ab[3][3] = {{13, 1, 3}, {25, 4, 6}, {42, 7, 10}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_DOUBLE_EQ(a[i][j], ab[i][j]) << i << "," << j;

    // Squaring in place: the result is built from the original matrix only.
    double m[3][3] = {{1, 2, 0}, {3, 4, 0}, {5, 6, 1}};
    // If entries were overwritten as they are computed, the second one would become 7*2 + 2*4 = 22
    // instead of 10.
    MultiMatrix(m, m);
    const double squared[3][3] = {{7, 10, 0}, {15, 22, 0}, {28, 40, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_DOUBLE_EQ(m[i][j], squared[i][j]) << i << "," << j;

    // A product of transforms maps a point like the transforms one after the other.
    const double shift[3][3] = {{1, 0, 0}, {0, 1, 0}, {2, 3, 1}};
    double rotateThenShift[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    // Points are row vectors with the shift in the bottom row, so the left factor acts first: (1,
    // 0) turns to (0, 1) and then moves to (2, 4). The reverse order would give (-3, 3).
    MultiMatrix(rotateThenShift, shift);
    CPoint2D p(1, 0);
    p.Transform(rotateThenShift);
    EXPECT_DOUBLE_EQ(p.x, 2);
    EXPECT_DOUBLE_EQ(p.y, 4);
}
