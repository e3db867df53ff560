/*
 * Checks a slicer that moves a cutting plane through a triangle mesh and leaves the section as
 * loops in its layer. SliceAt takes the height by pointer, may change it, and updates the section
 * from where the plane stood before; the marks it needs for that live in the facets of the mesh.
 * The tests therefore compare sweeps with known areas or with a fresh slicer, and move the plane
 * to kResetHeight to see the marks vanish. JoinOpenChains works on the layer alone, so it is
 * tested without a mesh against a plain pair-by-pair search.
 */
#include "slicer/CSTLSlicer.h"

#include "SliceFixtures.h"

#include "geometry/CFacet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

using namespace fixtures;

namespace {

// No facet keeps the slicer's state: the mesh is free for another slicer.
void ExpectMeshReset(const CSTLModel& mesh)
{
    for (const CFacet* pFacet : AllFacets(mesh)) {
        EXPECT_EQ(pFacet->nFlag & (CSTLSlicer::kActive | CSTLSlicer::kActivated), 0u);
        EXPECT_EQ(pFacet->nMark, 0);
    }
}

// SliceAt writes the height it used back through the pointer, so the constant has to be copied
// into a variable first.
void Reset(CSTLSlicer& slicer)
{
    double z = CSTLSlicer::kResetHeight;
    slicer.SliceAt(&z);
}

} // namespace

TEST(CSTLSlicerTest, CubeCutThroughItsMiddleGivesOneCounterClockwiseSquare)
{
    CSTLModel mesh;
    AddBox(mesh, CPoint3D(0, 0, 0), CPoint3D(10, 10, 10));
    CSTLSlicer slicer(&mesh);
    double z = 5.0;
    ASSERT_EQ(slicer.SliceAt(&z), 1);
    EXPECT_EQ(z, 5.0);

    const CLayer& layer = *slicer.GetLayer();
    EXPECT_EQ(layer.m_dZ, 5.0);
    const std::vector<tagLoopTreeNode*> loops = Roots(layer);
    ASSERT_EQ(loops.size(), 1u);
    const tagLoopTreeNode* pLoop = loops[0];
    EXPECT_EQ(pLoop->bClosed, 1);
    EXPECT_EQ(pLoop->nDirect, LOOP_ANTICLOCKWISE);
    EXPECT_EQ(pLoop->nLevel, 0);
    EXPECT_NEAR(pLoop->GetArea(), 200.0, 1e-9);
    // Each side wall consists of at least two triangles, so the raw section also has points where
    // their shared edges cross the plane; simplification has to remove those. A closed loop
    // repeats its first point, which makes five points for four corners.
    const std::vector<CPoint2D> points = PointsOf(pLoop);
    ASSERT_EQ(points.size(), 5u) << "the simplified square keeps its corners only";
    EXPECT_TRUE(points.front() == points.back());
    for (const CPoint2D& pt : points) {
        EXPECT_TRUE((pt.x == 0.0 || pt.x == 10.0) && (pt.y == 0.0 || pt.y == 10.0)) << pt.x << ", " << pt.y;
    }
}

TEST(CSTLSlicerTest, HeightsNearAVertexAreRaisedAndTinyMovesSetBack)
{
    // An octahedron: four vertices at z 0, its section there a square of diagonal 2.
    CSTLModel mesh;
    const CPoint3D top(0, 0, 1), bottom(0, 0, -1);
    const CPoint3D ring[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (int i = 0; i < 4; ++i) {
        AddTriangle(mesh, ring[i], ring[(i + 1) % 4], top);
        AddTriangle(mesh, ring[(i + 1) % 4], ring[i], bottom);
    }
    struct Case {
        double dAsked;
        double dSliced;
    };
    // A height within 1e-6 of a vertex, the limit included, is raised by 2e-6: 1e-6 becomes 3e-6
    // and -9e-7 becomes 1.1e-6, which lies clear on the other side. -2e-6 is far enough from the
    // vertices at 0 to stay.
    const Case cases[] = {
        {0.0, 2e-6}, {5e-7, 2.5e-6}, {-9e-7, 1.1e-6}, {1e-6, 3e-6}, {0.5, 0.5}, {-2e-6, -2e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dAsked);
        // The cases share one mesh without a reset between them, so each new slicer has to cope
        // with marks the one before may have left.
        CSTLSlicer slicer(&mesh);
        double z = c.dAsked;
        ASSERT_EQ(slicer.SliceAt(&z), 1);
        EXPECT_DOUBLE_EQ(z, c.dSliced);
        EXPECT_DOUBLE_EQ(slicer.GetLayer()->m_dZ, c.dSliced);
        EXPECT_EQ(slicer.GetHeight(), z);
        const double dArea = std::abs(slicer.GetLayer()->m_RootLoopList.GetHead()->GetArea());

        // A second move shorter than 1e-5 either way leaves the plane where it is.
        for (const double dNudge : {9e-6, -9e-6}) {
            // The nudge is measured from the height really sliced, not from the one asked for.
            // SliceAt still returns 1 but sets the variable back to the old height.
            double zNext = c.dSliced + dNudge;
            ASSERT_EQ(slicer.SliceAt(&zNext), 1);
            EXPECT_EQ(zNext, z);
            EXPECT_EQ(slicer.GetChange(), 0.0);
            ASSERT_EQ(slicer.GetLayer()->m_RootLoopList.GetCount(), 1);
            EXPECT_EQ(std::abs(slicer.GetLayer()->m_RootLoopList.GetHead()->GetArea()), dArea);
        }
        // GetArea returns twice the area. The section is a square of diagonal 2 (1 - |z|), so its
        // area is 2 (1 - |z|)^2 and the expected value has the factor 4.
        EXPECT_NEAR(dArea, 4.0 * (1.0 - std::abs(z)) * (1.0 - std::abs(z)), 1e-9);

        // Heights that are no number at all leave the plane where it is, too.
        for (const double dBad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            double zBad = dBad;
            ASSERT_EQ(slicer.SliceAt(&zBad), 1);
            EXPECT_EQ(zBad, z);
            EXPECT_EQ(slicer.GetLayer()->m_RootLoopList.GetCount(), 1);
        }
    }
}

TEST(CSTLSlicerTest, TetrahedronSweptDownAndUpFollowsItsSectionArea)
{
    CSTLModel mesh;
    AddTetrahedron(mesh); // apex at z 1 over the right triangle of legs 1
    CSTLSlicer slicer(&mesh);
    // The heights go from 0.99 down to 0.03 and back up, the lowest one used once. They stay clear
    // of the vertices at 0 and 1, so SliceAt must return each height unchanged.
    const int nSteps = 49;
    std::vector<double> heights;
    for (int i = 0; i < nSteps; ++i)
        heights.push_back(0.99 - 0.02 * i);
    for (int i = nSteps - 2; i >= 0; --i)
        heights.push_back(0.99 - 0.02 * i);
    for (double dHeight : heights) {
        SCOPED_TRACE(dHeight);
        double z = dHeight;
        ASSERT_EQ(slicer.SliceAt(&z), 1);
        ASSERT_EQ(z, dHeight);
        const std::vector<tagLoopTreeNode*> loops = Roots(*slicer.GetLayer());
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0]->nDirect, LOOP_ANTICLOCKWISE);
        // Three corners and the repeated first point. The section has legs of 1 - z, and the
        // doubled area of that right triangle is (1 - z)^2.
        EXPECT_EQ(loops[0]->pPointList->GetCount(), 4);
        EXPECT_NEAR(loops[0]->GetArea(), (1.0 - z) * (1.0 - z), 1e-9);
        EXPECT_EQ(slicer.GetChainCount(), 1);
    }
    Reset(slicer);
    EXPECT_EQ(slicer.GetChainCount(), 0);
    EXPECT_EQ(slicer.GetLayer()->m_RootLoopList.GetCount(), 0);
    ExpectMeshReset(mesh);
}

TEST(CSTLSlicerTest, LongMovesAcrossManyVerticesGiveTheSectionOfADirectSlice)
{
    // A sphere swept in coarse, uneven steps both ways, compared with a fresh slicer of a copy
    // of the mesh at each height: the incremental state must not drift from one built from
    // scratch. The raw chains are compared (simplification depends on where a loop starts).
    CSTLModel mesh;
    CSTLModel copy;
    AddSphere(mesh, CPoint3D(0, 0, 0), 5.0, 24, 32);
    AddSphere(copy, CPoint3D(0, 0, 0), 5.0, 24, 32);
    CSTLSlicer sweeping(&mesh);
    sweeping.m_bSolid = 0;
    const double heights[] = {4.9, 4.7, 1.3, -0.2, -4.95, 3.3, 3.32, 0.0, -2.5, 4.99, -4.0};
    for (double dHeight : heights) {
        SCOPED_TRACE(dHeight);
        double z = dHeight;
        ASSERT_EQ(sweeping.SliceAt(&z), 1);
        ASSERT_EQ(sweeping.GetLayer()->m_RootLoopList.GetCount(), 1);
        EXPECT_EQ(sweeping.GetLayer()->m_RootLoopList.GetHead()->nDirect, LOOP_ANTICLOCKWISE);
        const double dArea = MaterialArea(*sweeping.GetLayer());

        // The slicer's marks sit in the facets, so two slicers in use at the same time need a mesh
        // each.
        CSTLSlicer fresh(&copy);
        fresh.m_bSolid = 0;
        // Passes on the height after any raising. It is then clear of the vertices, and the fresh
        // slicer must not move it again.
        double zFresh = z;
        ASSERT_EQ(fresh.SliceAt(&zFresh), 1);
        EXPECT_EQ(zFresh, z);
        ASSERT_EQ(fresh.GetLayer()->m_RootLoopList.GetCount(), 1);
        EXPECT_NEAR(MaterialArea(*fresh.GetLayer()), dArea, 1e-9);
        EXPECT_EQ(fresh.GetLayer()->m_RootLoopList.GetHead()->pPointList->GetCount(),
                  sweeping.GetLayer()->m_RootLoopList.GetHead()->pPointList->GetCount());
        // Toward the poles the coarse facets stray too far from the true circle for a 5 percent
        // bound, so only the middle of the sphere is compared with it.
        if (std::abs(z) <= 4.0) {
            const double dCircle = 3.141592653589793 * (25.0 - z * z);
            EXPECT_NEAR(dArea, dCircle, 0.05 * dCircle);
        }
        // Frees the copy for the fresh slicer of the next height.
        Reset(fresh);
    }
}

TEST(CSTLSlicerTest, WallGapsAreBridgedByTheSolidSliceAndByTheLimitOnlyWhenShort)
{
    struct Case {
        double dGap;
        bool bJoinedWithinLimit;
    };
    // The limit given to JoinOpenChains is a squared distance: a gap of 0.4 gives 0.16, under the
    // 0.2 used below, while 0.5 gives 0.25 and stays open.
    for (const Case& c : {Case{0.4, true}, Case{0.5, false}}) {
        SCOPED_TRACE(c.dGap);
        CSTLModel mesh;
        // The gap lies between the third and fourth points, on the side x = 10. The wall with
        // index 2 is the one left out, and a straight bridge across it restores the full square of
        // doubled area 200.
        const Polygon square = {{0, 0},   {10, 0}, {10, 5 - c.dGap / 2}, {10, 5 + c.dGap / 2},
                                {10, 10}, {0, 10}};
        AddWalls(mesh, square, 0, 10, {2});
        CSTLSlicer slicer(&mesh);

        double z = 5.0;
        ASSERT_EQ(slicer.SliceAt(&z), 1);
        std::vector<tagLoopTreeNode*> loops = Roots(*slicer.GetLayer());
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0]->bClosed, 1);
        EXPECT_NEAR(loops[0]->GetArea(), 200.0, 1e-9);

        // Without the solid mode the chain stays open, which leaves the gap for JoinOpenChains to
        // deal with.
        slicer.m_bSolid = 0;
        double zRaw = 6.0;
        ASSERT_EQ(slicer.SliceAt(&zRaw), 1);
        loops = Roots(*slicer.GetLayer());
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0]->bClosed, 0);
        EXPECT_EQ(loops[0]->nDirect, LOOP_OPEN);
        // The open chain starts on the edge of the wall beside the gap.
        EXPECT_NEAR(loops[0]->pPointList->GetHead().y, 5 + c.dGap / 2, 1e-9);
        EXPECT_NEAR(loops[0]->pPointList->GetTail().y, 5 - c.dGap / 2, 1e-9);

        slicer.JoinOpenChains(0.2);
        // The loops are fetched again after each step, because the pointers from before may belong
        // to loops that were replaced.
        loops = Roots(*slicer.GetLayer());
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0]->bClosed, c.bJoinedWithinLimit ? 1 : 0);
        EXPECT_EQ(loops[0]->nDirect, c.bJoinedWithinLimit ? LOOP_ANTICLOCKWISE : LOOP_OPEN);
    }
}

TEST(CSTLSlicerTest, MissingFacetGivesAnOpenLoopAndTheResetClearsEveryFacet)
{
    CSTLModel mesh;
    AddWalls(mesh, Rect(0, 0, 4, 3), 0, 2);
    // Half of the wall along y = 3 is missing.
    CSTLModel broken;
    std::vector<CFacet*> facets = AllFacets(mesh);
    for (std::size_t i = 0; i < facets.size(); ++i) {
        // Each wall has two facets, so index 4 is the first one of the third wall.
        if (i == 4)
            continue;
        // Takes the corners by value, so that the second mesh builds vertices and neighbours of
        // its own.
        tagFACET record(*facets[i]->pVertex[0], *facets[i]->pVertex[1], *facets[i]->pVertex[2]);
        broken.AddFacet(record);
    }
    CSTLSlicer slicer(&broken);
    slicer.m_bSolid = 0;
    for (double dHeight : {1.5, 1.0, 0.5, 1.8}) {
        SCOPED_TRACE(dHeight);
        double z = dHeight;
        ASSERT_EQ(slicer.SliceAt(&z), 1);
        const std::vector<tagLoopTreeNode*> loops = Roots(*slicer.GetLayer());
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0]->bClosed, 0);
        EXPECT_EQ(loops[0]->nDirect, LOOP_OPEN);
        // The three whole walls alone give four corners, and the remaining half of the fourth adds
        // at least one point more.
        EXPECT_GE(loops[0]->pPointList->GetCount(), 5);
    }
    Reset(slicer);
    ExpectMeshReset(broken);
}

TEST(CSTLSlicerTest, BrokenMeshesNeitherHangNorCrashAndResetClean)
{
    struct Case {
        const char* szName;
        // Lambdas without captures convert to this plain function pointer, so a builder can use
        // nothing but the mesh it is given.
        void (*build)(CSTLModel&);
    };
    const Case cases[] = {
        {"flipped facet",
         [](CSTLModel& m) {
             AddBox(m, CPoint3D(0, 0, 0), CPoint3D(2, 2, 2));
             AllFacets(m)[3]->Reverse();
         }},
        {"fin on an edge",
         [](CSTLModel& m) {
             AddBox(m, CPoint3D(0, 0, 0), CPoint3D(2, 2, 2));
             AddTriangle(m, CPoint3D(2, 2, 0), CPoint3D(2, 2, 2), CPoint3D(3, 3, 1));
         }},
        {"cubes sharing an edge",
         [](CSTLModel& m) {
             AddBox(m, CPoint3D(0, 0, 0), CPoint3D(1, 1, 1));
             AddBox(m, CPoint3D(1, 1, 0), CPoint3D(2, 2, 1));
         }},
        {"doubled wall",
         [](CSTLModel& m) {
             AddWalls(m, Rect(0, 0, 2, 2), 0, 1);
             AddWalls(m, Rect(0, 0, 2, 2, true), 0, 1);
         }},
        {"lone facets",
         [](CSTLModel& m) {
             AddTriangle(m, CPoint3D(0, 0, 0), CPoint3D(1, 0, 0.5), CPoint3D(0, 1, 1));
             AddTriangle(m, CPoint3D(5, 0, 0), CPoint3D(5, 1, 1), CPoint3D(6, 0, 0.2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CSTLModel mesh;
        c.build(mesh);
        // Both modes run on the same mesh, the second relying on the reset that ended the first.
        for (const int bSolid : {1, 0}) {
            CSTLSlicer slicer(&mesh);
            slicer.m_bSolid = bSolid;
            // Goes from 2.05, above the solids, down to -0.11, below them. SliceAt has to return 1
            // also where the plane meets nothing.
            for (int i = 0; i <= 24; ++i) {
                double z = 2.05 - 0.09 * i;
                ASSERT_EQ(slicer.SliceAt(&z), 1);
                for (const tagLoopTreeNode* pLoop : Roots(*slicer.GetLayer())) {
                    ASSERT_GE(pLoop->pPointList->GetCount(), 2);
                    for (const CPoint2D& pt : PointsOf(pLoop))
                        ASSERT_TRUE(std::isfinite(pt.x) && std::isfinite(pt.y));
                }
            }
            Reset(slicer);
            ExpectMeshReset(mesh);
        }
    }
}

TEST(CSTLSlicerTest, RandomTriangleSoupsNeitherHangNorCrash)
{
    // Facets on a coarse grid of corners: shared edges, non-manifold fans, flipped and doubled
    // facets, level facets and corners on the slicing heights all occur.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> coord(0, 4);
    std::uniform_int_distribution<int> facets(1, 60);
    std::uniform_real_distribution<double> height(-0.5, 4.5);
    for (int nTrial = 0; nTrial < 60; ++nTrial) {
        SCOPED_TRACE(nTrial);
        CSTLModel mesh;
        const int nFacets = facets(random);
        for (int f = 0; f < nFacets; ++f) {
            CPoint3D corners[3];
            for (CPoint3D& corner : corners)
                corner = CPoint3D(coord(random), coord(random), coord(random));
            AddTriangle(mesh, corners[0], corners[1], corners[2]);
        }
        CSTLSlicer slicer(&mesh);
        for (int nSlice = 0; nSlice < 30; ++nSlice) {
            // Both modes take turns on one slicer. Every fifth height is a whole number, so it
            // falls on the corners' grid and tries the raising of heights near vertices.
            slicer.m_bSolid = nSlice % 2;
            double z = nSlice % 5 == 0 ? static_cast<double>(coord(random)) : height(random);
            // Corners are drawn independently and may coincide, so a mesh can end up with no
            // vertex at all; the slice must then return 0.
            ASSERT_EQ(slicer.SliceAt(&z), mesh.m_VertexTree.pRoot != nullptr ? 1 : 0);
            for (const tagLoopTreeNode* pLoop : Roots(*slicer.GetLayer())) {
                for (const CPoint2D& pt : PointsOf(pLoop))
                    ASSERT_TRUE(std::isfinite(pt.x) && std::isfinite(pt.y));
            }
        }
        Reset(slicer);
        ExpectMeshReset(mesh);
    }
}

TEST(CSTLSlicerTest, NoMeshOrNoVerticesSlicesNothing)
{
    CSTLModel empty;
    CSTLSlicer unbound;
    CSTLSlicer bound(&empty);
    for (CSTLSlicer* pSlicer : {&unbound, &bound}) {
        // Puts a loop into the layer first, so the empty list below shows that a slice without a
        // mesh clears the old section.
        pSlicer->GetLayer()->AddBorder(CPoint2D(0, 0), CPoint2D(1, 1));
        double z = 1.0;
        EXPECT_EQ(pSlicer->SliceAt(&z), 0);
        EXPECT_EQ(z, 1.0);
        EXPECT_EQ(pSlicer->GetLayer()->m_RootLoopList.GetCount(), 0);
        EXPECT_EQ(pSlicer->SliceAt(nullptr), 0);
    }
}

TEST(CSTLSlicerTest, BindingRecomputesStateLeftByAnotherSlicer)
{
    CSTLModel mesh;
    AddBox(mesh, CPoint3D(0, 0, 0), CPoint3D(4, 4, 4));
    CSTLSlicer first(&mesh);
    double z = 2.5;
    // Leaves the facets marked for a plane at 2.5. The heights that follow lie above and below it,
    // so old marks taken over as they are would show in either section.
    first.SliceAt(&z);
    // The first slicer is abandoned without a reset; a second one binds the same mesh.
    CSTLSlicer second(&mesh);
    for (double dHeight : {3.0, 1.0}) {
        double zSecond = dHeight;
        ASSERT_EQ(second.SliceAt(&zSecond), 1);
        ASSERT_EQ(second.GetLayer()->m_RootLoopList.GetCount(), 1);
        EXPECT_NEAR(MaterialArea(*second.GetLayer()), 16.0, 1e-9);
    }
}

// The rule of JoinOpenChains written out pair by pair, on lists of points.
namespace {

struct Polyline {
    std::vector<CPoint2D> points;
    bool bClosed = false;
};

// Repeatedly joins the closest pair of ends whose squared distance is below dLimit. A chain takes
// part in one join at most, so a joined chain is not extended further, and the loop ends because
// every round retires one or two chains. The result keeps the order of the input, with a joined
// pair in the place of its lower index.
std::vector<Polyline> BruteForceJoin(std::vector<Polyline> lines, double dLimit)
{
    const int n = static_cast<int>(lines.size());
    std::vector<bool> alive(static_cast<std::size_t>(n), true);
    std::vector<bool> removed(static_cast<std::size_t>(n), false);
    auto endPoint = [&](int i, int nSide) -> const CPoint2D& {
        const auto& pts = lines[static_cast<std::size_t>(i)].points;
        return nSide == 0 ? pts.front() : pts.back();
    };
    // Where the ends coincide the shared point is kept once; otherwise both points stay and the
    // segment between them bridges the gap.
    auto append = [](std::vector<CPoint2D>& to, const std::vector<CPoint2D>& from) {
        std::size_t first = 0;
        if (!to.empty() && !from.empty() && to.back() == from.front())
            first = 1;
        to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(first), from.end());
    };
    for (;;) {
        bool bFound = false;
        std::tuple<double, int, int, int> best;
        for (int i = 0; i < n; ++i) {
            for (int j = i; j < n; ++j) {
                if (!alive[static_cast<std::size_t>(i)] || !alive[static_cast<std::size_t>(j)])
                    continue;
                // Kinds: end-start, end-end, start-start, start-end (i's side first).
                const int sides[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
                // A chain paired with itself has only one way to join, its end to its own start.
                // That needs three points, since closing two would give a line there and back.
                for (int k = 0; k < (i == j ? 1 : 4); ++k) {
                    if (i == j && lines[static_cast<std::size_t>(i)].points.size() < 3)
                        continue;
                    const CPoint2D& a = endPoint(i, sides[k][0]);
                    const CPoint2D& b = endPoint(j, sides[k][1]);
                    const double d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
                    if (d2 >= dLimit)
                        continue;
                    // Tuples compare from left to right, so equal distances are settled by the
                    // lower i, then j, then kind. A chain that can close itself thus wins over an
                    // equally near join with a later one.
                    const auto key = std::make_tuple(d2, i, j, k);
                    if (!bFound || key < best) {
                        best = key;
                        bFound = true;
                    }
                }
            }
        }
        if (!bFound)
            break;
        const auto [d2, i, j, k] = best;
        auto& lo = lines[static_cast<std::size_t>(i)];
        alive[static_cast<std::size_t>(i)] = false;
        alive[static_cast<std::size_t>(j)] = false;
        // Closing repeats the first point at the end, even if the gap was zero or wide.
        if (i == j) {
            lo.points.push_back(lo.points.front());
            lo.bClosed = true;
            continue;
        }
        // A copy, since it may be reversed or extended before the result goes back into the slot
        // of i.
        auto hi = lines[static_cast<std::size_t>(j)].points;
        removed[static_cast<std::size_t>(j)] = true;
        if (k == 1)
            std::reverse(hi.begin(), hi.end());
        if (k == 2)
            std::reverse(lo.points.begin(), lo.points.end());
        // The start of i meets the end of j, so j has to come first. In the other kinds i comes
        // first, after whichever side needs it has been reversed.
        if (k == 3) {
            append(hi, lo.points);
            lo.points = hi;
        } else {
            append(lo.points, hi);
        }
    }
    std::vector<Polyline> result;
    for (int i = 0; i < n; ++i) {
        // Only the higher index of a joined pair is left out; closed, joined and untouched chains
        // all remain.
        if (!removed[static_cast<std::size_t>(i)])
            result.push_back(lines[static_cast<std::size_t>(i)]);
    }
    return result;
}

} // namespace

TEST(CSTLSlicerTest, JoinOpenChainsFollowsThePairByPairRuleOnRandomChains)
{
    std::mt19937 random(20261217);
    // Coordinates on a coarse grid make equal distances common, so the fixed order is tested.
    std::uniform_int_distribution<int> coord(0, 6);
    // Together with the steps of 0.5, which doubles hold exactly, this makes the distances exact,
    // so ties are true ties and the points can be compared with ==.
    std::uniform_int_distribution<int> length(2, 5);
    std::uniform_int_distribution<int> count(1, 14);
    for (int nTrial = 0; nTrial < 300; ++nTrial) {
        std::vector<Polyline> lines(static_cast<std::size_t>(count(random)));
        for (Polyline& line : lines) {
            // Chains whose ends already meet follow a rule of their own, checked in the next test,
            // so they are drawn again here.
            do {
                line.points.clear();
                const int nPoints = length(random);
                for (int p = 0; p < nPoints; ++p)
                    line.points.emplace_back(coord(random) * 0.5, coord(random) * 0.5);
            } while (line.points.front() == line.points.back());
        }
        // Squared limits: the first is beyond any distance on the grid, so it never holds a join
        // back. The others stand for gaps under 1 and under 2; a gap of exactly that size stays
        // open.
        const double dLimit = nTrial % 3 == 0 ? 1e19 : (nTrial % 3 == 1 ? 1.0 : 4.0);
        SCOPED_TRACE(testing::Message() << "trial " << nTrial << " limit " << dLimit);

        CSTLSlicer slicer;
        for (const Polyline& line : lines) {
            auto* pLoop = new tagLoopTreeNode(0);
            pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(10);
            for (CPoint2D pt : line.points)
                pLoop->pPointList->AddTail(pt);
            // Nothing here deletes the loop once the layer has it.
            slicer.GetLayer()->AddRawLoop(pLoop);
        }
        slicer.JoinOpenChains(dLimit);

        const std::vector<Polyline> expected = BruteForceJoin(lines, dLimit);
        const std::vector<tagLoopTreeNode*> loops = Roots(*slicer.GetLayer());
        ASSERT_EQ(loops.size(), expected.size());
        // Loops are compared by position, so the order left in the layer counts as well as the
        // points.
        for (std::size_t i = 0; i < loops.size(); ++i) {
            EXPECT_EQ(loops[i]->bClosed != 0, expected[i].bClosed);
            const std::vector<CPoint2D> points = PointsOf(loops[i]);
            ASSERT_EQ(points.size(), expected[i].points.size()) << "loop " << i;
            for (std::size_t p = 0; p < points.size(); ++p) {
                EXPECT_EQ(points[p].x, expected[i].points[p].x);
                EXPECT_EQ(points[p].y, expected[i].points[p].y);
            }
        }
    }
}

TEST(CSTLSlicerTest, JoinOpenChainsClosesOrDropsLoopsWhoseEndsMeet)
{
    struct Case {
        std::vector<CPoint2D> points;
        int nLoopsLeft;
        int nPointsLeft;
    };
    // A single point and a pair 0.00005 apart enclose nothing and are dropped. The third chain
    // comes back to within 0.00005 of its start and is closed by moving its last point onto the
    // first, so it keeps four points instead of gaining a fifth.
    const Case cases[] = {
        {{{0, 0}}, 0, 0},
        {{{0, 0}, {0.00005, 0}}, 0, 0},
        {{{0, 0}, {1, 0}, {1, 1}, {0.00005, 0}}, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points.size());
        CSTLSlicer slicer;
        auto* pLoop = new tagLoopTreeNode(0);
        pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(10);
        for (CPoint2D pt : c.points)
            pLoop->pPointList->AddTail(pt);
        slicer.GetLayer()->AddRawLoop(pLoop);
        slicer.JoinOpenChains(0.2);
        const std::vector<tagLoopTreeNode*> loops = Roots(*slicer.GetLayer());
        ASSERT_EQ(static_cast<int>(loops.size()), c.nLoopsLeft);
        if (c.nLoopsLeft == 1) {
            EXPECT_EQ(loops[0]->bClosed, 1);
            EXPECT_EQ(loops[0]->nDirect, LOOP_ANTICLOCKWISE);
            EXPECT_EQ(loops[0]->pPointList->GetCount(), c.nPointsLeft);
            // Exactly 0, not 0.00005: the end has taken over the start's coordinate.
            EXPECT_EQ(loops[0]->pPointList->GetTail().x, 0.0);
        }
    }
}
