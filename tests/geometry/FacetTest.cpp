/*
 * Checks facet construction, normals, areas, direction tests and edge-neighbour queries against
 * values worked out by hand. Most tests build vertices on the stack and point a facet at them, so
 * the vertices must outlive the facet. Where a test starts from a zero normal, CalculateNormal has
 * to run before any check that reads it. Neighbour queries also need the facets registered with
 * their corner vertices: the cube fixture supplies a connected mesh, while the non-manifold case
 * registers its facets by hand.
 */
#include "geometry/CFacet.h"
#include "geometry/tagVertexNode.h"

#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Facet, ConstructionAndCopies)
{
    tagVertexNode a(CPoint3D(0, 0, 0)), b(CPoint3D(1, 0, 0)), c(CPoint3D(0, 1, 0));
    const CFacet empty;
    EXPECT_EQ(empty.pVertex[0], nullptr);
    EXPECT_EQ(empty.fNormal[2], 0.0f);

    const float normal[3] = {0, 0, 1};
    CFacet f(&a, &b, &c, normal);
    f.nMark = 7;
    f.nFlag = 0x12;
    // Copy construction takes corners and normal but starts with clear mark and flags, so 7 and
    // 0x12 do not carry over.
    const CFacet copy(f);
    EXPECT_EQ(copy.pVertex[1], &b);
    EXPECT_EQ(copy.fNormal[2], 1.0f);
    EXPECT_EQ(copy.nMark, 0);
    EXPECT_EQ(copy.nFlag, 0u);

    CFacet assigned;
    assigned.nMark = 3;
    assigned.nFlag = 2;
    // Assignment also leaves mark and flags behind, but here the target keeps its own 3 and 2
    // instead of being cleared.
    assigned = f;
    EXPECT_EQ(assigned.pVertex[2], &c);
    EXPECT_EQ(assigned.nMark, 3);
    EXPECT_EQ(assigned.nFlag, 2u);
}

TEST(Facet, ResetPutsTheLowestCornerFirstAndSetsFlags)
{
    struct Case {
        double z[3];
        int first;      // index of the input corner that ends up first
        unsigned flags; // flags after the reset
    };
    // Corners rotate cyclically, which preserves the winding. The flag then compares the second
    // and third corners: 1 if the second is higher, otherwise 2. Heights 3, 2, 1 become 1, 3, 2
    // and give 1; equal heights give 2.
    const Case cases[] = {
        {{5, 2, 9}, 1, 1}, // (0,0,5), (1,0,2), (0,1,9) -> (1,0,2), (0,1,9), (0,0,5)
        {{1, 2, 3}, 0, 2}, {{3, 1, 2}, 1, 2},
        {{3, 2, 1}, 2, 1}, {{1, 1, 1}, 0, 2}, // ties keep the earlier corner
        {{2, 1, 1}, 1, 2}, {{1, 2, 1}, 0, 1},
    };
    for (const Case& t : cases) {
        tagVertexNode v0(CPoint3D(0, 0, t.z[0])), v1(CPoint3D(1, 0, t.z[1])), v2(CPoint3D(0, 1, t.z[2]));
        tagVertexNode* input[3] = {&v0, &v1, &v2};
        const float zero[3] = {0, 0, 0};
        CFacet f(&v0, &v1, &v2, zero);
        // Stale values show that the reset replaces the whole flag word and clears the mark,
        // rather than adding bits to 0x30.
        f.nMark = 4;
        f.nFlag = 0x30;
        f.CalculateNormalAndResetFlag();
        EXPECT_EQ(f.pVertex[0], input[t.first]) << t.z[0] << t.z[1] << t.z[2];
        EXPECT_EQ(f.pVertex[1], input[(t.first + 1) % 3]);
        EXPECT_EQ(f.nFlag, t.flags) << t.z[0] << t.z[1] << t.z[2];
        EXPECT_EQ(f.nMark, 0);
    }
}

TEST(Facet, NormalAreasAndDirectionTests)
{
    tagVertexNode a(CPoint3D(0, 0, 0)), b(CPoint3D(2, 0, 0)), c(CPoint3D(0, 2, 1));
    const float zero[3] = {0, 0, 0};
    CFacet f(&a, &b, &c, zero);
    f.CalculateNormal();
    // The edge cross product is (0, -2, 4), of length 2 * sqrt(5). Half of that is the area, and
    // dividing by it gives the normal (0, -1, 2) / sqrt(5). The projected area is 4 / 2 = 2.
    const double len = std::sqrt(5.0);
    EXPECT_NEAR(f.fNormal[1], -1 / len, 1e-6);
    EXPECT_NEAR(f.fNormal[2], 2 / len, 1e-6);
    EXPECT_NEAR(f.Area(), len, 1e-12);
    EXPECT_NEAR(f.ProjectArea(), 2.0, 1e-12);
    EXPECT_EQ(f.IsUp(), 1);
    // The normal's z is about 0.894, so it misses a limit of 0.9 but passes 0.5; the sign of the
    // result tells up from down.
    EXPECT_EQ(f.IsLevel(0.9), 0);
    EXPECT_EQ(f.IsLevel(0.5), 1);

    f.Reverse();
    EXPECT_NEAR(f.fNormal[2], -2 / len, 1e-6);
    EXPECT_EQ(f.IsUp(), 0);
    EXPECT_EQ(f.IsLevel(0.5), -1);

    // Collinear corners give the degenerate marker.
    tagVertexNode d(CPoint3D(4, 0, 0));
    // The cross product is zero here and cannot be normalised. (1, 1, 1) has length sqrt(3), so it
    // can't be confused with a real unit normal.
    CFacet line(&a, &b, &d, zero);
    line.CalculateNormal();
    EXPECT_EQ(line.fNormal[0], 1.0f);
    EXPECT_EQ(line.fNormal[1], 1.0f);
    EXPECT_EQ(line.fNormal[2], 1.0f);
}

TEST(Facet, AreaOfASmallTriangleFarFromTheOrigin)
{
    tagVertexNode a(CPoint3D(1000, 1000, 1000)), b(CPoint3D(1000.01, 1000, 1000)),
        c(CPoint3D(1000, 1000.01, 1000));
    const float zero[3] = {0, 0, 0};
    CFacet f(&a, &b, &c, zero);
    f.CalculateNormal();
    // Legs of 0.01 give 0.01 * 0.01 / 2. Multiplying raw coordinates near 1000 would round at
    // about 1e-10, far above this tolerance, so the area has to come from coordinate differences.
    EXPECT_NEAR(f.Area(), 0.00005, 1e-12);
}

TEST(Facet, EightClassify)
{
    struct Case {
        float n[3];
        int nClass;
    };
    // With the limit 0.5, z picks the group: 0 between the limits, 1 to 4 above, 5 to 8 below. The
    // signs of x and y pick the quadrant, and zero counts as not positive: (0, 0.8, -0.6) gives 6
    // and (0, 0, 1) gives 4.
    const Case cases[] = {
        {{1, 0, 0}, 0},  {{0.6f, 0.6f, 0.52f}, 1},  {{-0.6f, 0.6f, 0.52f}, 2}, {{0.6f, -0.6f, 0.52f}, 3},
        {{0, 0, 1}, 4},  {{0.6f, 0.6f, -0.52f}, 5}, {{0, 0.8f, -0.6f}, 6},     {{0.8f, 0, -0.6f}, 7},
        {{0, 0, -1}, 8},
    };
    for (const Case& c : cases) {
        CFacet f(nullptr, nullptr, nullptr, c.n);
        EXPECT_EQ(f.EightClassify(0.5), c.nClass) << c.n[0] << " " << c.n[1] << " " << c.n[2];
    }
}

TEST(Facet, NeighbourQueriesOnACube)
{
    CSTLModel cube;
    fixtures::AddUnitCube(cube);
    for (CFacet* f : fixtures::AllFacets(cube)) {
        for (int e = 0; e < 3; ++e) {
            tagVertexNode* a = f->pVertex[e];
            tagVertexNode* b = f->pVertex[(e + 1) % 3];
            CFacet* pNeighbor = f->FindNeighborFacet(a, b);
            ASSERT_NE(pNeighbor, nullptr);
            EXPECT_NE(pNeighbor, f);
            EXPECT_TRUE(pNeighbor->HasVertex(a) && pNeighbor->HasVertex(b));
            EXPECT_EQ(f->FindNeighborFacetRightNormal(a, b), pNeighbor);
            // In a consistently oriented closed mesh, two facets sharing an edge run it in
            // opposite directions.
            EXPECT_TRUE(pNeighbor->RunsEdge(b, a));
            CFacet* out[4];
            EXPECT_EQ(f->FindNeighborFacets(a, b, out, 4), 1);
            EXPECT_EQ(out[0], pNeighbor);
            // A capacity of 0 must yield 0 even though a neighbour exists.
            EXPECT_EQ(f->FindNeighborFacets(a, b, out, 0), 0);
        }
    }
}

TEST(Facet, NeighbourQueriesAcrossANonManifoldEdge)
{
    // Three facets share the edge a-b; one of them runs it the same way as the first.
    tagVertexNode a(CPoint3D(0, 0, 0)), b(CPoint3D(1, 0, 0));
    tagVertexNode c(CPoint3D(0, 1, 0)), d(CPoint3D(0, -1, 0)), e(CPoint3D(0, 0, 1));
    const float zero[3] = {0, 0, 0};
    CFacet f(&a, &b, &c, zero);
    CFacet sameWay(&a, &b, &e, zero);
    CFacet rightWay(&b, &a, &d, zero);
    // Registration order matters: the plain query below returns the first match other than f, and
    // the unmarked region query returns the last.
    for (CFacet* p : {&f, &sameWay, &rightWay})
        for (tagVertexNode* v : p->pVertex)
            v->AddNeighborFacet(p);

    EXPECT_EQ(f.FindNeighborFacet(&a, &b), &sameWay);
    EXPECT_EQ(f.FindNeighborFacetRightNormal(&a, &b), &rightWay);
    EXPECT_EQ(f.FindNeighborFacetRightNormal(&a, &c), nullptr);
    EXPECT_EQ(f.FindNeighborFacetSameRegion(&a, &b), &rightWay); // none marked: the last one
    sameWay.nMark = 1;
    EXPECT_EQ(f.FindNeighborFacetSameRegion(&a, &b), &sameWay);
    EXPECT_EQ(f.FindNeighborFacetSameRegion(&a, &c), nullptr);
    CFacet* out[1];
    // Two neighbours share this edge, but the count stops at the buffer's capacity.
    EXPECT_EQ(f.FindNeighborFacets(&a, &b, out, 1), 1);
    EXPECT_EQ(out[0], &sameWay);
}

TEST(Facet, SupportEdge)
{
    // A facet in the plane z = 0 facing up, corners counter-clockwise seen from above.
    tagVertexNode a(CPoint3D(0, 0, 0)), b(CPoint3D(1, 0, 0)), c(CPoint3D(0, 1, 0)), far(CPoint3D(9, 9, 9));
    const float zero[3] = {0, 0, 0};
    CFacet f(&a, &b, &c, zero);
    f.CalculateNormal();
    // Edge a -> b in corner order, vector (1, 0, 0); (edge x normal).z = 1 * ny - 0 * nx = 0.
    EXPECT_EQ(f.IsSupportEdge(&a, &b), 1);
    // Swapping the arguments changes nothing, because the edge direction is taken from the facet's
    // corner order. A vertex that is not a corner gives 0.
    EXPECT_EQ(f.IsSupportEdge(&b, &a), 1);
    EXPECT_EQ(f.IsSupportEdge(&a, &far), 0);

    // A wall facing -y: normal (0, -1, 0). Its bottom edge runs +x: (edge x n).z = -1 < 0.
    tagVertexNode w1(CPoint3D(0, 0, 0)), w2(CPoint3D(1, 0, 0)), w3(CPoint3D(0, 0, 1));
    CFacet wall(&w1, &w2, &w3, zero);
    wall.CalculateNormal();
    ASSERT_NEAR(wall.fNormal[1], -1.0f, 1e-6);
    EXPECT_EQ(wall.IsSupportEdge(&w1, &w2), 0);
    EXPECT_EQ(wall.IsSupportEdge(&w2, &w1), 0);
    // Its slanted edge w2 -> w3 runs (-1, 0, 1): (edge x n).z = (-1)(-1) - 0 = 1.
    EXPECT_EQ(wall.IsSupportEdge(&w3, &w2), 1);
    // The overhang flag overrides the sign test: this same bottom edge gave 0 above.
    wall.nFlag = CFacet::kOverhangDown;
    EXPECT_EQ(wall.IsSupportEdge(&w1, &w2), 1);
}
