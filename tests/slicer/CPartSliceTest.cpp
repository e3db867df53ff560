/*
 * Cuts small meshes at a height and checks that the robust outline is closed, bridges short gaps,
 * keeps real holes and drops false ones. A slicer is bound to a mesh, RobustSlice cuts it and
 * leaves the loops in the slicer's layer, and the tests read that layer through loop counts,
 * material area and single points. The last two tests take the steps apart: AddValidLoops on a
 * hand-made tree, and CutChains followed by RobustOutline against RobustSlice.
 */
#include "slicer/CPartSlice.h"

#include "slicer/CSTLSlicer.h"

#include "SliceFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace fixtures;

namespace {

// The robust outline at z 5 of the walls in mesh, as the pipeline asks for it.
void RobustOutline(CSTLModel& mesh, CSTLSlicer& slicer)
{
    slicer.SetModel(&mesh);
    CPartSlice part;
    double z = 5.0;
    // The height goes in by pointer, so the call could change it; the checks after it make sure
    // that z and the slicer's solid flag come back as they were.
    ASSERT_EQ(part.RobustSlice(&slicer, &z, 4, 0.02), 1);
    EXPECT_EQ(z, 5.0);
    EXPECT_EQ(slicer.m_bSolid, 1) << "the solid flag is restored";
    // The result is a flat list: a hole is a root of level 0 beside its outline, not a child of
    // it, which is why a kept hole makes the root count 2.
    for (const tagLoopTreeNode* pLoop : Roots(*slicer.GetLayer())) {
        EXPECT_EQ(pLoop->bClosed, 1);
        EXPECT_EQ(pLoop->nLevel, 0);
    }
}

// A sphere of radius r about the origin with every nSkip-th facet of its bands left out, as a
// scan leaves holes.
void AddLeakySphere(CSTLModel& mesh, double r, int nLat, int nLon, int nSkip)
{
    auto at = [&](int i, int j) {
        const double theta = std::numbers::pi * i / nLat;
        // The modulo makes the last column use the very same points as the first. An angle of 2 pi
        // would give a sine slightly off zero and leave a thin seam.
        const double phi = 2 * std::numbers::pi * (j % nLon) / nLon;
        return CPoint3D(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                        r * std::cos(theta));
    };
    int nFacet = 0;
    for (int j = 0; j < nLon; ++j) {
        for (int i = 1; i < nLat - 1; ++i) {
            // The counter runs on for facets left out too and is shared by both triangles of a
            // cell, so with nSkip 29 the facets 29, 58, 87 and so on are missing. The loop over i
            // also leaves both pole caps open.
            if (++nFacet % nSkip != 0)
                AddTriangle(mesh, at(i, j), at(i + 1, j), at(i + 1, j + 1));
            if (++nFacet % nSkip != 0)
                AddTriangle(mesh, at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
}

} // namespace

TEST(CPartSliceTest, RobustSliceBridgesShortWallGapsAndLeavesLongerOnesToTheBands)
{
    struct Case {
        double dGap;
        bool bBridged;
    };
    // The two gaps lie on either side of the longest one that is bridged, with the same step and
    // directions, so a change of that limit shows up here.
    for (const Case& c : {Case{0.4, true}, Case{0.5, false}}) {
        SCOPED_TRACE(c.dGap);
        CSTLModel mesh;
        // The {2} leaves out the wall from the third point to the fourth. For a gap of 0.4 that is
        // the piece of the side at x 10 from y 4.8 to y 5.2.
        AddWalls(mesh, {{0, 0}, {10, 0}, {10, 5 - c.dGap / 2}, {10, 5 + c.dGap / 2}, {10, 10}, {0, 10}}, 0,
                 10, {2});
        CSTLSlicer slicer;
        RobustOutline(mesh, slicer);
        CLayer& layer = *slicer.GetLayer();
        ASSERT_EQ(layer.m_RootLoopList.GetCount(), 1);
        if (c.bBridged) {
            EXPECT_NEAR(MaterialArea(layer), 100.0, 0.5);
            EXPECT_TRUE(InMaterial(layer, CPoint2D(5, 5)));
            EXPECT_TRUE(InMaterial(layer, CPoint2D(9.9, 5)));
        } else {
            // The rows of the gap keep only the band along the far wall: a slot from the gap
            // to within 2 steps of the wall at x 0.
            EXPECT_NEAR(MaterialArea(layer), 100.0 - 0.5 * 10.0, 0.6);
            EXPECT_FALSE(InMaterial(layer, CPoint2D(5, 5)));
            EXPECT_FALSE(InMaterial(layer, CPoint2D(0.1, 5)));
            EXPECT_TRUE(InMaterial(layer, CPoint2D(0.02, 5)));
            // The slot spans y 4.75 to 5.25, so these points lie 0.25 outside it and show that the
            // loss stays within the rows of the gap.
            EXPECT_TRUE(InMaterial(layer, CPoint2D(5, 4.5)));
            EXPECT_TRUE(InMaterial(layer, CPoint2D(5, 5.5)));
        }
    }
}

TEST(CPartSliceTest, RobustSliceKeepsRealHolesAndDropsLowOrCoveredOnes)
{
    struct Case {
        const char* szName;
        void (*build)(CSTLModel&);
        CPoint2D ptInHole;
        bool bKept;
    };
    const Case cases[] = {
        {"5 x 5 hole",
         [](CSTLModel& m) {
             AddWalls(m, Rect(0, 0, 20, 20), 0, 10);
             AddWalls(m, Rect(5, 5, 10, 10, true), 0, 10);
         },
         {7.5, 7.5},
         true},
        {"hole 0.1 high",
         [](CSTLModel& m) {
             AddWalls(m, Rect(0, 0, 20, 20), 0, 10);
             AddWalls(m, Rect(5, 5, 15, 5.1, true), 0, 10);
         },
         {10, 5.05},
         false},
        {"hole of stray walls covered seen across",
         [](CSTLModel& m) {
             // The stray walls run up at x 3 and down at x 6, as the sides of a hole do, so a scan
             // along x sees a hole between them. Nothing closes it at y 2 and y 8, so a scan along
             // y finds material there and the hole is dropped.
             AddWalls(m, Rect(0, 0, 20, 20), 0, 10);
             AddStrip(m, CPoint2D(3, 2), CPoint2D(3, 8), 0, 10);
             AddStrip(m, CPoint2D(6, 8), CPoint2D(6, 2), 0, 10);
         },
         {4.5, 5},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CSTLModel mesh;
        c.build(mesh);
        CSTLSlicer slicer;
        RobustOutline(mesh, slicer);
        CLayer& layer = *slicer.GetLayer();
        EXPECT_EQ(layer.m_RootLoopList.GetCount(), c.bKept ? 2 : 1);
        EXPECT_EQ(InMaterial(layer, c.ptInHole), !c.bKept);
        EXPECT_TRUE(InMaterial(layer, CPoint2D(1, 1)));
        EXPECT_NEAR(MaterialArea(layer), c.bKept ? 400.0 - 25.0 : 400.0, 1.0);
    }
}

TEST(CPartSliceTest, RobustSliceOfNothingOrWithBadArgumentsDoesNothing)
{
    CPartSlice part;
    CSTLSlicer unbound;
    double z = 1.0;
    EXPECT_EQ(part.RobustSlice(&unbound, &z, 4, 0.02), 0);
    EXPECT_EQ(unbound.GetLayer()->m_RootLoopList.GetCount(), 0);
    EXPECT_EQ(part.RobustSlice(nullptr, &z, 4, 0.02), 0);

    CSTLModel mesh;
    AddBox(mesh, CPoint3D(0, 0, 0), CPoint3D(2, 2, 2));
    CSTLSlicer slicer(&mesh);
    // Each step is refused before anything reaches the layer, which stays empty. NaN needs its own
    // case because it compares false with every limit. The valid call comes last, so that its
    // outline cannot be mistaken for a leftover.
    for (const double dStep : {0.0, 0.0005, -0.02, std::nan("")}) {
        EXPECT_EQ(part.RobustSlice(&slicer, &z, 4, dStep), 0);
        EXPECT_EQ(slicer.GetLayer()->m_RootLoopList.GetCount(), 0);
    }
    // One direction only: no directional scans, the outline alone.
    EXPECT_EQ(part.RobustSlice(&slicer, &z, 1, 0.02), 1);
    ASSERT_EQ(slicer.GetLayer()->m_RootLoopList.GetCount(), 1);
    EXPECT_NEAR(MaterialArea(*slicer.GetLayer()), 4.0, 0.1);
}

TEST(CPartSliceTest, RobustSliceOfRandomTriangleSoupsGivesClosedLoops)
{
    std::mt19937 random(23);
    std::uniform_int_distribution<int> coord(0, 8);
    std::uniform_int_distribution<int> facets(1, 40);
    std::uniform_real_distribution<double> height(0.1, 3.9);
    // One CPartSlice serves all trials, and one slicer all four heights of a mesh, so state left
    // by an earlier slice would disturb a later one.
    CPartSlice part;
    for (int nTrial = 0; nTrial < 30; ++nTrial) {
        SCOPED_TRACE(nTrial);
        CSTLModel mesh;
        const int nFacets = facets(random);
        for (int f = 0; f < nFacets; ++f) {
            // Corners lie on a lattice from 0 to 4 in steps of 0.5, so facets often share corners,
            // overlap or shrink to a line. Such a soup has no known right area; only the closing
            // of the loops is checked, by flag and by points.
            CPoint3D corners[3];
            for (CPoint3D& corner : corners)
                corner = CPoint3D(coord(random) * 0.5, coord(random) * 0.5, coord(random) * 0.5);
            AddTriangle(mesh, corners[0], corners[1], corners[2]);
        }
        CSTLSlicer slicer(&mesh);
        for (int nSlice = 0; nSlice < 4; ++nSlice) {
            double z = height(random);
            ASSERT_EQ(part.RobustSlice(&slicer, &z, 4, 0.02), 1);
            for (const tagLoopTreeNode* pLoop : Roots(*slicer.GetLayer())) {
                EXPECT_EQ(pLoop->bClosed, 1);
                EXPECT_TRUE(PointsOf(pLoop).front() == PointsOf(pLoop).back());
            }
        }
    }
}

TEST(CPartSliceTest, AddValidLoopsDropsARejectedHoleWithEverythingInsideIt)
{
    CLayer tree;
    tree.AddRawLoop(MakeLoop(Rect(0, 0, 30, 30)));
    tree.AddRawLoop(MakeLoop(Rect(2, 2, 12, 12, true)));
    tree.AddRawLoop(MakeLoop(Rect(4, 4, 6, 6)));
    tree.AddRawLoop(MakeLoop(Rect(20, 20, 25, 25, true)));
    tree.MakeTopology(1);
    // Must follow MakeTopology, which nests the loops and sets their levels. The flat list then
    // also reaches the nested loops, where the two holes are found at level 1.
    tree.BuildLoopList();
    std::vector<const tagLoopTreeNode*> holes;
    for (KS__POSITION pos = tree.m_LoopList.GetHeadPosition(); pos;) {
        const tagLoopTreeNode* pLoop = tree.m_LoopList.GetNext(pos);
        if (pLoop->nLevel == 1)
            holes.push_back(pLoop);
    }
    ASSERT_EQ(holes.size(), 2u);
    // Holes have negative areas, so the smaller value, -100 against -25, belongs to the larger
    // hole.
    const tagLoopTreeNode* pBigHole = holes[0]->GetArea() < holes[1]->GetArea() ? holes[0] : holes[1];

    CPartSlice part;
    struct Case {
        CPartSlice::LoopSet rejected;
        int nCopied;
        double dArea;
    };
    // With nothing rejected all four loops are copied: 900 - 100 + 4 - 25 = 779. Rejecting the
    // large hole also takes the 2 x 2 island in it, leaving 900 - 25 = 875; an island kept alone
    // would count its 4 twice, as it lies in solid material by then.
    const Case cases[] = {
        {{}, 4, 900.0 - 100.0 + 4.0 - 25.0},
        {{pBigHole}, 2, 900.0 - 25.0},
    };
    for (const Case& c : cases) {
        CLayer target;
        part.AddValidLoops(&target, tree.m_RootLoopList, c.rejected);
        EXPECT_EQ(target.m_RootLoopList.GetCount(), c.nCopied);
        EXPECT_NEAR(MaterialArea(target), c.dArea, 1e-9);
        for (const tagLoopTreeNode* pLoop : Roots(target))
            EXPECT_EQ(pLoop->nLevel, 0);
    }
}

TEST(CPartSliceTest, TheSweepsCutTwoLayersDownServesAsTheLookAheadOfALayer)
{
    // The pipeline takes the cut of layer i + 2, reached by the sweep's repeated subtraction, as
    // layer i's look-ahead instead of cutting z - 2t after z. Both ways, on closed and open
    // meshes: the heights agree but for rounding, and so do the robust outlines.
    struct Case {
        const char* szMesh;
        double dTop;
        double dThick;
    };
    const Case cases[] = {{"sphere", 4.93, 0.2}, {"sphere", 4.9, 0.15}, {"open walls", 9.7, 0.3},
                          {"open sphere", 4.81, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.szMesh << " t " << c.dThick);
        auto build = [&](CSTLModel& mesh) {
            const std::string strMesh = c.szMesh;
            if (strMesh == "open walls")
                AddWalls(mesh, {{0, 0}, {10, 0}, {10, 4}, {10, 6}, {10, 10}, {0, 10}}, 0, 10, {2});
            else if (strMesh == "sphere")
                AddSphere(mesh, CPoint3D(0, 0, 0), 5.0, 24, 32);
            else
                AddLeakySphere(mesh, 5.0, 24, 32, 29);
        };
        // Each slicer gets its own copy of the mesh, so neither way of cutting can be influenced
        // by what the other leaves in the model.
        CSTLModel swept;
        CSTLModel stepped;
        build(swept);
        build(stepped);
        CPartSlice part;
        CSTLSlicer sweeping(&swept);
        CSTLSlicer stepping(&stepped);
        std::vector<std::unique_ptr<CLayer>> cuts;
        double z = c.dTop;
        for (int i = 0; i < 12; ++i, z -= c.dThick) {
            ASSERT_EQ(CPartSlice::CutChains(&sweeping, &z), 1);
            // The layer is copied because the next cut reuses the slicer's own one. RobustOutline
            // then works on the copy, and the sweep goes on undisturbed.
            cuts.push_back(std::make_unique<CLayer>(*sweeping.GetLayer()));
            part.RobustOutline(cuts.back().get(), 4, 0.02);
        }
        // The last two cuts have no cut two layers below them, so 12 cuts give 10 comparisons.
        // Adding to i instead of subtracting from the unsigned size avoids a wrap when there are
        // fewer than two.
        for (std::size_t i = 0; i + 2 < cuts.size(); ++i) {
            SCOPED_TRACE(i);
            double zLayer = cuts[i]->m_dZ;
            // This cut is replaced by the next one; it is made only to have the slicer go from the
            // layer to its look-ahead.
            ASSERT_EQ(CPartSlice::CutChains(&stepping, &zLayer), 1);
            double zBelow = zLayer - 2.0 * c.dThick;
            ASSERT_EQ(part.RobustSlice(&stepping, &zBelow, 4, 0.02), 1);
            const CLayer& reused = *cuts[i + 2];
            // Subtracting the thickness twice rounds differently from subtracting its double once,
            // so the heights may differ in the last digits, but the outlines must still agree.
            EXPECT_NEAR(reused.m_dZ, zBelow, 1e-12);
            EXPECT_EQ(reused.m_RootLoopList.GetCount(), stepping.GetLayer()->m_RootLoopList.GetCount());
            EXPECT_NEAR(MaterialArea(reused), MaterialArea(*stepping.GetLayer()), 1e-9);
        }
    }
}
