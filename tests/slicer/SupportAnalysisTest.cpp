/*
 * Runs the support and skin analyses on small hand-built meshes and checks which facets they
 * group, mark and turn into slabs. A test points a generator or path builder at a mesh, runs the
 * analysis, then walks the resulting entries: the group holds the facets, the slab is the mesh
 * built from them, and the slicer cuts that slab. Results are read as slab height ranges, as cuts
 * just inside and outside those ranges, and as flag bits that the analysis leaves on the mesh's
 * own facets. Support tests go through Analyse, which clears old entries first.
 */
#include "SliceFixtures.h"

#include "slicer/CSTLPathBuilder.h"
#include "slicer/CSTLSlicer.h"
#include "slicer/CSupportGenerator.h"

#include "geometry/CFacet.h"
#include "geometry/CSTLModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using fixtures::AddBox;
using fixtures::AddTriangle;
using fixtures::AllFacets;

// Starts inside out so that the first vertex sets both ends. A slab without facets leaves lo at
// 1e9 and hi at -1e9, which fails the height checks instead of looking like a flat slab.
struct ZRange {
    double lo = 1e9;
    double hi = -1e9;
};

ZRange SlabHeights(const CSTLModel& slab)
{
    ZRange r;
    for (const CFacet* pFacet : AllFacets(slab)) {
        for (const tagVertexNode* v : pFacet->pVertex) {
            r.lo = std::min(r.lo, v->z);
            r.hi = std::max(r.hi, v->z);
        }
    }
    return r;
}

// Whether the entry's slab has material at z (its slicer's section holds a loop).
bool SlabCuts(CSlabEntry& entry, double z)
{
    CSTLSlicer* pSlicer = entry.GetSlicer();
    pSlicer->SliceAt(&z);
    const bool bCut = pSlicer->GetLayer()->m_RootLoopList.GetCount() > 0;
    // The loop count is read before this second slice, which replaces the layer. Ending at
    // kResetHeight lets callers ask for heights in any order, such as 9.95 and then 9.15.
    double dReset = CSTLSlicer::kResetHeight;
    pSlicer->SliceAt(&dReset);
    return bCut;
}

// The L-shaped prism over the polygon (0,0) (2,0) (2,1) (3.5,1) (3.5,2) (0,2) in the x-z plane,
// y from 0 to 2: the step at x 2..3.5, z = 1 faces down with 3 mm^2 and rests on the wall x = 2.
void AddStep(CSTLModel& mesh, double dLift)
{
    // Point 5, (2,2), lies on the straight top edge. It splits that edge where the two cap pieces
    // meet, so caps and side walls share whole edges and neighbours can be found across them.
    const double xz[7][2] = {{0, 0}, {2, 0}, {2, 1}, {3.5, 1}, {3.5, 2}, {2, 2}, {0, 2}};
    auto at = [&](int i, double y) { return CPoint3D(xz[i][0], y, xz[i][1] + dLift); };
    // Caps: the pentagon 0 1 2 5 6 and the rectangle 2 3 4 5, fanned; y = 0 looks to -y.
    const int caps[5][3] = {{0, 1, 2}, {0, 2, 5}, {0, 5, 6}, {2, 3, 4}, {2, 4, 5}};
    for (const auto& t : caps) {
        AddTriangle(mesh, at(t[0], 0), at(t[1], 0), at(t[2], 0));
        // Swapping the last two corners reverses the winding, so this cap looks to +y, out of the
        // solid.
        AddTriangle(mesh, at(t[0], 2), at(t[2], 2), at(t[1], 2));
    }
    // One quad per polygon edge, wound to face outwards; j wraps from 6 to 0 to close the ring.
    // Edge 2-3 gives the two step facets facing down, 1.5 x 2 = 3 mm^2.
    for (int i = 0; i < 7; ++i) {
        const int j = (i + 1) % 7;
        AddTriangle(mesh, at(i, 0), at(i, 2), at(j, 2));
        AddTriangle(mesh, at(i, 0), at(j, 2), at(j, 0));
    }
}

int CountFlagged(const CSTLModel& mesh, unsigned nBit)
{
    int n = 0;
    for (const CFacet* pFacet : AllFacets(mesh))
        n += (pFacet->nFlag & nBit) != 0 ? 1 : 0;
    return n;
}

// The expectations here don't stop the calling test, so callers assert the entry count before they
// index an entry.
void Analyse(CSupportGenerator& generator)
{
    generator.Release();
    EXPECT_EQ(generator.FindSupportEdges(), 1);
    EXPECT_EQ(generator.FindSupportSurfaces(), 1);
}

// The bottom is 0 degrees from straight down, so even 5 degrees takes it in, while the sides at 90
// degrees stay outside even 85.
TEST(SupportAnalysis, BoxBottomIsOneSupportSurfaceForEveryAngle)
{
    for (double dAngle : {5.0, 30.0, 50.0, 85.0}) {
        SCOPED_TRACE(dAngle);
        CSTLModel mesh;
        AddBox(mesh, CPoint3D(0, 0, 2), CPoint3D(10, 10, 12));
        CSupportGenerator generator;
        generator.m_pModel = &mesh;
        generator.SetSupportAngle(dAngle);
        Analyse(generator);
        ASSERT_EQ(generator.GetEntryCount(), 1);
        const CFeatureSurface* pGroup = generator.GetEntry(0)->GetGroup();
        ASSERT_EQ(pGroup->GetSize(), 2);
        for (int f = 0; f < pGroup->GetSize(); ++f)
            EXPECT_FLOAT_EQ(pGroup->GetAt(f)->fNormal[2], -1.0f);
        EXPECT_EQ(CountFlagged(mesh, CFacet::kOverhangDown), 2);

        generator.FindEdges();
        generator.BuildSupportSlabs();
        const ZRange r = SlabHeights(*generator.GetEntry(0)->GetSlab());
        EXPECT_NEAR(r.lo, 2 - generator.m_dSlabThickness, 1e-6);
        EXPECT_NEAR(r.hi, 2, 1e-6);
        // These cuts rely on the default slab thickness: 1.7 and 1.5 must fall inside the slab and
        // 1.3 below it, so it has to stay between 0.5 and 0.7. Another default needs other heights
        // here.
        EXPECT_TRUE(SlabCuts(*generator.GetEntry(0), 1.7));
        EXPECT_FALSE(SlabCuts(*generator.GetEntry(0), 1.3));
        // Building again replaces the slab while its slicer still cuts the old one: the slicer
        // lets go of the old facets first.
        double z = 1.5;
        // Sliced directly, not through SlabCuts, because the reset there would end the cut that
        // has to be in progress when the slab is rebuilt.
        generator.GetEntry(0)->GetSlicer()->SliceAt(&z);
        ASSERT_GT(generator.GetEntry(0)->GetSlicer()->GetChainCount(), 0);
        generator.BuildSupportSlabs();
        EXPECT_TRUE(SlabCuts(*generator.GetEntry(0), 1.5));
        // Release drops the entries but leaves the model alone: six box faces of two facets make
        // 12.
        generator.Release();
        EXPECT_EQ(generator.GetEntryCount(), 0);
        EXPECT_EQ(mesh.GetFacetsNum(), 12);
    }
}

TEST(SupportAnalysis, FacetTiltedFromStraightDownNeedsAWideEnoughAngle)
{
    // Normal (0, 0.707, -0.707): 45 degrees from straight down; projected area 50.
    struct Case {
        double dAngle;
        int nEntries;
    };
    // The limits lie on either side of the facet's 45 degrees: 30 leaves it out, 50 takes it in.
    // With a single facet, the entry count is also the number of marked facets.
    for (const Case& c : {Case{30.0, 0}, Case{50.0, 1}}) {
        CSTLModel mesh;
        AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(0, 10, 10), CPoint3D(10, 0, 0));
        CSupportGenerator generator;
        generator.m_pModel = &mesh;
        generator.SetSupportAngle(c.dAngle);
        Analyse(generator);
        EXPECT_EQ(generator.GetEntryCount(), c.nEntries) << c.dAngle;
        EXPECT_EQ(CountFlagged(mesh, CFacet::kOverhangDown), c.nEntries);
    }
}

TEST(SupportAnalysis, SmallOverhangIsSupportedOnlyWhenItHangsFree)
{
    struct Case {
        const char* what;
        bool bFloating;
        double dThreshold;
        bool bSupported;
    };
    // The face measures 3 mm^2 in each case. Resting on a wall it needs a threshold below that, so
    // 5 leaves it out and 2 takes it in; hanging free it is supported although 3 is less than 5.
    const Case cases[] = {
        {"step resting on its wall", false, 5.0, false},
        {"same step, smaller threshold", false, 2.0, true},
        {"plate hanging free", true, 5.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSTLModel mesh;
        // Both shapes put the face at z = 6 over x 2..3.5: the plate starts there, and the step at
        // z = 1 is lifted by 5. One filter below therefore finds it in either mesh.
        if (c.bFloating)
            AddBox(mesh, CPoint3D(2, 0, 6), CPoint3D(3.5, 2, 7));
        else
            AddStep(mesh, 5.0);
        CSupportGenerator generator;
        generator.m_pModel = &mesh;
        generator.m_dAreaThreshold = c.dThreshold;
        Analyse(generator);
        // The facets of the 3 mm^2 face below x 2..3.5.
        int nMarked = 0;
        int nFacets = 0;
        for (const CFacet* pFacet : AllFacets(mesh)) {
            // The height limit keeps out the foot of the step shape, which also faces down but
            // lies at z = 5, so marks on it don't count.
            const bool bFace =
                pFacet->fNormal[2] < -0.99f && pFacet->pVertex[0]->z > 5.5 &&
                std::min({pFacet->pVertex[0]->x, pFacet->pVertex[1]->x, pFacet->pVertex[2]->x}) > 1.99;
            if (!bFace)
                continue;
            ++nFacets;
            nMarked += (pFacet->nFlag & CFacet::kOverhangDown) != 0 ? 1 : 0;
        }
        // Guards the next check: a filter that matched nothing would also give zero marks and pass
        // the unsupported case.
        EXPECT_EQ(nFacets, 2);
        EXPECT_EQ(nMarked, c.bSupported ? 2 : 0);
    }
}

TEST(SupportAnalysis, RemovedSurfaceLosesItsOverhangMarks)
{
    CSTLModel mesh;
    AddBox(mesh, CPoint3D(0, 0, 0), CPoint3D(10, 10, 10));
    AddBox(mesh, CPoint3D(20, 0, 5), CPoint3D(30, 10, 10));
    CSupportGenerator generator;
    generator.m_pModel = &mesh;
    Analyse(generator);
    ASSERT_EQ(generator.GetEntryCount(), 2);
    EXPECT_EQ(CountFlagged(mesh, CFacet::kOverhangDown), 4);
    EXPECT_FALSE(generator.RemoveEntry(2));
    EXPECT_FALSE(generator.RemoveEntry(-1));
    // Remembered by pointer because removing entry 0 moves this entry from index 1 to 0.
    const CFacet* pKept = generator.GetEntry(1)->GetGroup()->GetAt(0);
    EXPECT_TRUE(generator.RemoveEntry(0));
    ASSERT_EQ(generator.GetEntryCount(), 1);
    EXPECT_EQ(generator.GetEntry(0)->GetGroup()->GetAt(0), pKept);
    EXPECT_EQ(CountFlagged(mesh, CFacet::kOverhangDown), 2);
    // The count of 2 alone would not tell whose marks were cleared; this shows the kept surface
    // still has its own.
    EXPECT_NE(pKept->nFlag & CFacet::kOverhangDown, 0u);
}

// A missing model and an empty one are told apart by the return value, 0 against 1, though neither
// yields entries. FindSupportEdges returns 1 even without a model.
TEST(SupportAnalysis, NoMeshOrNoFacetsGivesNoEntries)
{
    CSupportGenerator generator;
    EXPECT_EQ(generator.FindSupportEdges(), 1);
    EXPECT_EQ(generator.FindSupportSurfaces(), 0);
    generator.FindEdges();
    generator.BuildSupportSlabs();
    CSTLPathBuilder builder;
    EXPECT_EQ(builder.BuildSkinSlabs(1), 0);
    builder.BuildEdgeWalls();

    CSTLModel empty;
    generator.m_pModel = &empty;
    builder.m_pModel = &empty;
    EXPECT_EQ(generator.FindSupportSurfaces(), 1);
    EXPECT_EQ(builder.BuildSkinSlabs(1), 1);
    builder.BuildEdgeWalls();
    EXPECT_EQ(generator.GetEntryCount(), 0);
    EXPECT_EQ(builder.GetEntryCount(), 0);
}

TEST(SkinAnalysis, SkinSlabsReachTheirLayersIntoTheModel)
{
    CSTLModel mesh;
    AddBox(mesh, CPoint3D(0, 0, 0), CPoint3D(10, 10, 10));
    CSTLPathBuilder builder;
    builder.m_pModel = &mesh;
    builder.m_dLayerThick = 0.2;
    builder.m_nSkinLayers = 3;
    ASSERT_EQ(builder.BuildSkinSlabs(1), 1);
    ASSERT_EQ(builder.GetEntryCount(), 2);
    for (int e = 0; e < builder.GetEntryCount(); ++e) {
        CSlabEntry& entry = *builder.GetEntry(e);
        EXPECT_EQ(entry.GetGroup()->GetSize(), 2);
        const ZRange r = SlabHeights(*entry.GetSlab());
        entry.GetSlicer()->m_bSolid = 0;
        // The top slab is 0.8 deep, four layers of 0.2 down from 10, while the bottom one is 0.6,
        // three layers up from 0. Entries are told apart by type, so their order is free.
        if (entry.GetType() == CSlabEntry::TYPE_TOP_SKIN) {
            EXPECT_NEAR(r.lo, 9.2, 1e-6);
            EXPECT_NEAR(r.hi, 10.0, 1e-6);
            EXPECT_TRUE(SlabCuts(entry, 9.25));
            EXPECT_TRUE(SlabCuts(entry, 9.95));
            EXPECT_FALSE(SlabCuts(entry, 9.15));
        } else {
            ASSERT_EQ(entry.GetType(), CSlabEntry::TYPE_BOTTOM_SKIN);
            EXPECT_NEAR(r.lo, 0.0, 1e-6);
            EXPECT_NEAR(r.hi, 0.6, 1e-6);
            EXPECT_TRUE(SlabCuts(entry, 0.05));
            EXPECT_TRUE(SlabCuts(entry, 0.55));
            EXPECT_FALSE(SlabCuts(entry, 0.65));
        }
    }
    EXPECT_EQ(CountFlagged(mesh, CFacet::kOverhangUp), 2);

    // A slab let go of while its slicer cuts it: the slicer has nothing left to cut, the group
    // keeps its facets.
    CSlabEntry& released = *builder.GetEntry(0);
    // A height inside whichever slab entry 0 turns out to be: 9.2..10 for the top, 0..0.6 for the
    // bottom.
    double z = released.GetType() == CSlabEntry::TYPE_TOP_SKIN ? 9.5 : 0.3;
    ASSERT_EQ(released.GetSlicer()->SliceAt(&z), 1);
    ASSERT_GT(released.GetSlicer()->GetChainCount(), 0);
    released.ReleaseSlab();
    EXPECT_EQ(released.GetSlab()->GetFacetsNum(), 0);
    EXPECT_EQ(released.GetSlicer()->SliceAt(&z), 0);
    EXPECT_EQ(released.GetSlicer()->GetLayer()->m_RootLoopList.GetCount(), 0);
    EXPECT_EQ(released.GetGroup()->GetSize(), 2);

    builder.Release();
    EXPECT_EQ(builder.GetEntryCount(), 0);
    EXPECT_EQ(mesh.GetFacetsNum(), 12);
}

// The two triangles share only the point (0,0,1). The path builder joins facets through a common
// corner, so one group holds both.
TEST(SkinAnalysis, FacetsTouchingAtACornerFormOneGroup)
{
    CSTLModel mesh;
    AddTriangle(mesh, CPoint3D(0, 0, 1), CPoint3D(1, 0, 1), CPoint3D(0, 1, 1));
    AddTriangle(mesh, CPoint3D(0, 0, 1), CPoint3D(-1, 0, 1), CPoint3D(0, -1, 1));
    CSTLPathBuilder builder;
    builder.m_pModel = &mesh;
    ASSERT_EQ(builder.BuildSkinSlabs(0), 1);
    ASSERT_EQ(builder.GetEntryCount(), 1);
    EXPECT_EQ(builder.GetEntry(0)->GetType(), CSlabEntry::TYPE_TOP_SKIN);
    EXPECT_EQ(builder.GetEntry(0)->GetGroup()->GetSize(), 2);

    // Across edges only, as the support analysis groups, they stay apart.
    for (CFacet* pFacet : AllFacets(mesh))
        pFacet->fNormal[2] = -1.0f;
    CSupportGenerator generator;
    generator.m_pModel = &mesh;
    // Each triangle is only 0.5 mm^2; a zero threshold keeps area from deciding, so the count of 2
    // shows the grouping alone.
    generator.m_dAreaThreshold = 0.0;
    ASSERT_EQ(generator.FindSupportSurfaces(), 1);
    EXPECT_EQ(generator.GetEntryCount(), 2);
}

TEST(SkinAnalysis, OverhangEdgeGetsAWallAboveAndBelow)
{
    // A V-groove whose flanks rise at 45 degrees from its bottom edge, (0,0,0) to (10,0,0).
    CSTLModel mesh;
    AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(10, 0, 0), CPoint3D(10, 5, 5));
    AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(10, 5, 5), CPoint3D(0, 5, 5));
    AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(0, -5, 5), CPoint3D(10, -5, 5));
    AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(10, -5, 5), CPoint3D(10, 0, 0));
    CSTLPathBuilder builder;
    builder.m_pModel = &mesh;
    builder.m_dLayerThick = 0.2;
    builder.m_nSkinLayers = 3;
    builder.BuildEdgeWalls();
    int nBottomWalls = 0;
    for (int e = 0; e < builder.GetEntryCount(); ++e) {
        CSlabEntry& entry = *builder.GetEntry(e);
        EXPECT_EQ(entry.GetType(), CSlabEntry::TYPE_EDGE_WALL);
        const ZRange r = SlabHeights(*entry.GetSlab());
        // Other edges may get walls too, and for those only the type is checked. The groove's
        // bottom edge lies at z = 0, so its wall spans three layers of 0.2 each way, -0.6 to 0.6;
        // a wall along the rim at z = 5 can't match.
        if (std::fabs(r.lo + 0.6) > 1e-6 || std::fabs(r.hi - 0.6) > 1e-6)
            continue;
        ++nBottomWalls;
        EXPECT_TRUE(SlabCuts(entry, 0.55));
        EXPECT_TRUE(SlabCuts(entry, -0.55));
        EXPECT_FALSE(SlabCuts(entry, 0.65));
    }
    EXPECT_EQ(nBottomWalls, 1);
    builder.Release();
    EXPECT_EQ(builder.GetEntryCount(), 0);
}

} // namespace
