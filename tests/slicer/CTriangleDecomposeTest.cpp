/*
 * Fills outlines with triangles through CTriangleDecompose and checks the result by area, winding
 * and count. Each test either feeds a loop tree to AddLoop or appends edges to m_EdgeList
 * directly, then calls Triangulate. The edge list is the open front and is empty after a
 * successful fill, while m_TriangleList collects the facets. Triangulate answers 1 when the front
 * has closed, also for an empty one, and 0 when it got stuck. The local helpers work out the
 * expected areas independently of the class.
 */
#include "SliceFixtures.h"

#include "slicer/src/CTriangleDecompose.h"

#include "geometry/tagLoopTreeNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace fixtures;

namespace {

// Half the cross product of two sides in XY, positive for a counter-clockwise triangle. Corners
// (0,0), (10,0), (10,10) give 0.5 * (10 * 10 - 0 * 10) = 50, the reverse order gives -50.
double SignedArea(const tagFACET& t)
{
    const CPoint3D u = t.pt[1] - t.pt[0];
    const CPoint3D v = t.pt[2] - t.pt[0];
    return 0.5 * (u.x * v.y - u.y * v.x);
}

std::vector<tagFACET> Triangles(const CTriangleDecompose& decompose)
{
    std::vector<tagFACET> out;
    for (KS__POSITION pos = decompose.m_TriangleList.GetHeadPosition(); pos;)
        out.push_back(decompose.m_TriangleList.GetNext(pos));
    return out;
}

// Shoelace sum over the corners, the modulo joining the last one to the first. The sign follows
// the winding: the clockwise square yields -100, so the caller compares the absolute value.
double PolygonArea(const Polygon& polygon)
{
    double sum = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const CPoint2D& p = polygon[i];
        const CPoint2D& q = polygon[(i + 1) % polygon.size()];
        sum += p.x * q.y - q.x * p.y;
    }
    return 0.5 * sum;
}

Polygon Reversed(Polygon polygon)
{
    return Polygon(polygon.rbegin(), polygon.rend());
}

Polygon Circle(double cx, double cy, double r, int n)
{
    Polygon polygon;
    for (int i = 0; i < n; ++i)
        polygon.push_back({cx + r * std::cos(2 * 3.141592653589793 * i / n),
                           cy + r * std::sin(2 * 3.141592653589793 * i / n)});
    return polygon;
}

} // namespace

TEST(CTriangleDecompose, FillsSimplePolygonsCounterClockwiseAtTheSectionHeight)
{
    struct Case {
        const char* name;
        Polygon polygon;
    };
    // The L covers 51 and the comb 96 - 2 * 12 = 72, so a fill that spans a notch shows up as too
    // much area.
    const Case cases[] = {
        {"square", Rect(0, 0, 10, 10)},
        {"clockwise square", Rect(-5, -5, 5, 5, true)},
        {"L", {{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 10}, {0, 10}}},
        {"comb",
         {{0, 0},
          {12, 0},
          {12, 8},
          {10, 8},
          {10, 2},
          {8, 2},
          {8, 8},
          {6, 8},
          {6, 2},
          {4, 2},
          {4, 8},
          {0, 8}}},
        {"round", Circle(-70, 70, 20, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTriangleDecompose decompose;
        decompose.m_dZ = 4.5;
        std::unique_ptr<tagLoopTreeNode> loop(MakeLoop(c.polygon));
        decompose.AddLoop(loop.get());
        // No corner may be lost as too close to its neighbour, because the count below relies on n
        // corners giving n - 2 triangles, 88 for the round outline.
        ASSERT_EQ(decompose.m_EdgeList.GetCount(), static_cast<int>(c.polygon.size()));
        EXPECT_EQ(decompose.Triangulate(), 1);
        EXPECT_EQ(decompose.m_EdgeList.GetCount(), 0);
        const std::vector<tagFACET> triangles = Triangles(decompose);
        EXPECT_EQ(triangles.size(), c.polygon.size() - 2);
        double dArea = 0;
        for (const tagFACET& t : triangles) {
            EXPECT_GT(SignedArea(t), 0.0);
            EXPECT_EQ(t.fNormal[2], 1.0f);
            for (const CPoint3D& p : t.pt)
                EXPECT_EQ(p.z, 4.5);
            dArea += SignedArea(t);
        }
        // Corners on the 0.01 mm grid.
        EXPECT_NEAR(dArea, std::fabs(PolygonArea(c.polygon)), c.polygon.size() * 0.01 * 20);
    }
}

TEST(CTriangleDecompose, HolesStayOpen)
{
    std::unique_ptr<tagLoopTreeNode> outer(MakeLoop(Rect(0, 0, 20, 20)));
    // The hole given counter-clockwise: AddLoop turns it by its level.
    tagLoopTreeNode* pHole = MakeLoop(Rect(5, 5, 15, 15));
    pHole->nLevel = 1;
    outer->childList.AddTail(pHole);
    tagLoopTreeNode* pIsland = MakeLoop(Rect(8, 8, 12, 12, true));
    pIsland->nLevel = 2;
    pHole->childList.AddTail(pIsland);

    CTriangleDecompose decompose;
    decompose.AddLoop(outer.get());
    ASSERT_EQ(decompose.m_EdgeList.GetCount(), 12);
    EXPECT_EQ(decompose.Triangulate(), 1);
    double dArea = 0;
    for (const tagFACET& t : Triangles(decompose)) {
        ASSERT_GT(SignedArea(t), 0.0);
        dArea += SignedArea(t);
        const double cx = (t.pt[0].x + t.pt[1].x + t.pt[2].x) / 3,
                     cy = (t.pt[0].y + t.pt[1].y + t.pt[2].y) / 3;
        // A triangle's centroid lies inside it, so a single centroid between island and hole
        // outline proves that the hole was covered.
        const bool bInHole =
            cx > 5 && cx < 15 && cy > 5 && cy < 15 && !(cx > 8 && cx < 12 && cy > 8 && cy < 12);
        EXPECT_FALSE(bInHole) << cx << " " << cy;
    }
    EXPECT_NEAR(dArea, 400.0 - 100.0 + 16.0, 1e-9);
}

TEST(CTriangleDecompose, CloseAndRepeatedPointsAreSkipped)
{
    // Two units (Manhattan) from the last point taken: skipped, also just before the closing point.
    CTriangleDecompose decompose;
    std::unique_ptr<tagLoopTreeNode> loop(
        MakeLoop({{0, 0}, {0.01, 0.01}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0.01, 0.01}}));
    decompose.AddLoop(loop.get());
    EXPECT_EQ(decompose.m_EdgeList.GetCount(), 4);
    EXPECT_EQ(decompose.Triangulate(), 1);
    EXPECT_EQ(decompose.m_TriangleList.GetCount(), 2);

    // A loop that quantises to fewer than three points adds nothing.
    CTriangleDecompose tiny;
    // From the first corner the next is two units away and skipped, the opposite one is four away
    // and taken, and the last is two from that and skipped. Two points remain, too few for a loop.
    std::unique_ptr<tagLoopTreeNode> speck(MakeLoop(Rect(0, 0, 0.02, 0.02)));
    tiny.AddLoop(speck.get());
    EXPECT_EQ(tiny.m_EdgeList.GetCount(), 0);
    EXPECT_EQ(tiny.Triangulate(), 1);
    EXPECT_EQ(tiny.m_TriangleList.GetCount(), 0);
}

TEST(CTriangleDecompose, FrontWithoutCandidateEndsAndStaysOpen)
{
    // A clockwise front (material outside) has no point left of its first edge.
    CTriangleDecompose decompose;
    // The edges go straight into the front, because AddLoop would turn the loop by its level and
    // the clockwise order would be lost.
    const Polygon square = Reversed(Rect(0, 0, 1000, 1000));
    for (std::size_t i = 0; i < square.size(); ++i) {
        CEdge2D edge(square[i], square[(i + 1) % square.size()]);
        decompose.m_EdgeList.AddTail(edge);
    }
    EXPECT_EQ(decompose.Triangulate(), 0);
    EXPECT_EQ(decompose.m_TriangleList.GetCount(), 0);
    EXPECT_EQ(decompose.m_EdgeList.GetCount(), 4);
}

TEST(CTriangleDecompose, AnyEdgeSoupEndsWithinItsBudget)
{
    std::srand(31);
    for (int round = 0; round < 20; ++round) {
        CTriangleDecompose decompose;
        const int nEdges = 4 + round * 5;
        for (int i = 0; i < nEdges; ++i) {
            CEdge2D edge(CPoint2D(std::rand() % 200, std::rand() % 200),
                         CPoint2D(std::rand() % 200, std::rand() % 200));
            decompose.m_EdgeList.AddTail(edge);
        }
        // The result is ignored: random edges may cross and need not close, so what counts is that
        // the call ends and keeps to the limit, 10 triangles for 4 edges up to 200 for 99.
        decompose.Triangulate();
        EXPECT_LE(decompose.m_TriangleList.GetCount(), 2 * nEdges + 2);
    }
}
