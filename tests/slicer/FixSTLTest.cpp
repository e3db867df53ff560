/*
 * Runs FixSTL on small hand-built meshes whose flipped facets are known, and compares facets,
 * signed volume and reported progress with values worked out by hand. The later cases go one level
 * down, to CSTLInspector: TestFacet judges a single facet, and Vote sums such judgements over a
 * surface until the lead is clear. Boxes are closed and so have an outside to face, while a flat
 * fan has none, which separates a repair from an abstention. Each inspector is built on a mesh
 * declared before it, so the mesh outlives it.
 */
#include "RepairFixtures.h"

#include "slicer/FixSTL.h"
#include "slicer/src/CSTLInspector.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"
#include "geometry/tagVertexNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

using namespace fixtures;

namespace {

// Every facet faces away from the centre of the box it belongs to (boxes told apart by x).
bool AllFaceOutwards(const CSTLModel& mesh, const std::vector<CPoint3D>& centres)
{
    // Takes the direction from the box's centre to the facet's centroid; on a convex box a
    // positive dot product with the normal means the facet faces outwards. A zero normal gives 0
    // and counts as a failure.
    for (const CFacet* f : AllFacets(mesh)) {
        const CPoint3D c((f->pVertex[0]->x + f->pVertex[1]->x + f->pVertex[2]->x) / 3.0,
                         (f->pVertex[0]->y + f->pVertex[1]->y + f->pVertex[2]->y) / 3.0,
                         (f->pVertex[0]->z + f->pVertex[1]->z + f->pVertex[2]->z) / 3.0);
        // Needs at least one centre. With centres at x = 0.5 and 3.5, a centroid at x = 3 is 2.5
        // from the first and 0.5 from the second, so it is measured against the second.
        const CPoint3D* pNearest = &centres.front();
        for (const CPoint3D& centre : centres)
            if (std::fabs(centre.x - c.x) < std::fabs(pNearest->x - c.x))
                pNearest = &centre;
        const CPoint3D out = c - *pNearest;
        if (out.x * f->fNormal[0] + out.y * f->fNormal[1] + out.z * f->fNormal[2] <= 0.0)
            return false;
    }
    return true;
}

// A flat fan of n triangles around the origin at height z, facing up.
void AddFan(CSTLModel& mesh, int n, double z)
{
    const double pi = 3.141592653589793;
    for (int i = 0; i < n; ++i) {
        // a1 lies past a0, so origin, a0, a1 run counter-clockwise seen from above; swapping the
        // two would turn the fan face down.
        const double a0 = 2 * pi * i / n, a1 = 2 * pi * (i + 1) / n;
        AddTriangle(mesh, CPoint3D(0, 0, z), CPoint3D(10 * std::cos(a0), 10 * std::sin(a0), z),
                    CPoint3D(10 * std::cos(a1), 10 * std::sin(a1), z));
    }
}

// A facet outside any mesh, for TestFacet on hand-made cases.
struct LooseFacet {
    static constexpr float kNoNormal[3] = {0.0f, 0.0f, 0.0f};
    LooseFacet(const CPoint3D& a, const CPoint3D& b, const CPoint3D& c)
        : v0(a), v1(b), v2(c), facet(&v0, &v1, &v2, kNoNormal)
    {
        // The constructor was handed a zero normal, so the real one has to be worked out from the
        // three vertices before the facet is tested.
        facet.CalculateNormal();
    }
    // Members are constructed in the order they are declared, and facet takes the addresses of
    // these three, so they must stay above it.
    tagVertexNode v0, v1, v2;
    CFacet facet;
};

} // namespace

TEST(FixSTL, FlippedFaceOfCubeComesBackAndTheRestStays)
{
    for (int face = kXMin; face <= kZMax; ++face) {
        SCOPED_TRACE(face);
        CSTLModel mesh;
        AddBoxFlipped(mesh, CPoint3D(0, 0, 0), CPoint3D(1, 1, 1), {face});
        CSTLModel reference;
        AddBoxFlipped(reference, CPoint3D(0, 0, 0), CPoint3D(1, 1, 1), {});
        int progress = -1;
        FixSTL(&mesh, &progress);
        EXPECT_EQ(OrientedFacets(mesh), OrientedFacets(reference));
        EXPECT_EQ(FacetCount(mesh), 12);
        EXPECT_NEAR(SignedVolume(mesh), 1.0, 1e-9);
        EXPECT_TRUE(IsConsistentlyOriented(mesh));
        EXPECT_TRUE(AllFaceOutwards(mesh, {CPoint3D(0.5, 0.5, 0.5)}));
    }
}

TEST(FixSTL, SeparateCubesOneInsideOutBothFaceOutwards)
{
    CSTLModel mesh;
    AddBoxFlipped(mesh, CPoint3D(0, 0, 0), CPoint3D(1, 1, 1), {});
    AddBoxFlipped(mesh, CPoint3D(3, 0, 0), CPoint3D(4, 1, 1), {0, 1, 2, 3, 4, 5});
    // The upright cube counts +1 and the inside-out one -1. After the repair both count +1, which
    // gives the 2.0 below.
    ASSERT_NEAR(SignedVolume(mesh), 0.0, 1e-9);
    int progress = -1;
    FixSTL(&mesh, &progress);
    EXPECT_NEAR(SignedVolume(mesh), 2.0, 1e-9);
    EXPECT_TRUE(AllFaceOutwards(mesh, {CPoint3D(0.5, 0.5, 0.5), CPoint3D(3.5, 0.5, 0.5)}));
    EXPECT_EQ(FacetCount(mesh), 24);
}

TEST(FixSTL, LastProgressIsShortOfTheWholeByOneSurface)
{
    // Three separate cubes regroup into three surfaces: 0, 33, 66.
    CSTLModel mesh;
    for (int i = 0; i < 3; ++i)
        AddBoxFlipped(mesh, CPoint3D(3 * i, 0, 0), CPoint3D(3 * i + 1, 1, 1), {});
    int progress = -1;
    FixSTL(&mesh, &progress);
    EXPECT_EQ(mesh.m_SurfaceArray.GetSize() > 0, true);
    // The value is the share finished before the last surface: 2 of 3, or 200 / 3 = 66 in whole
    // percent. A caller must not wait for 100.
    EXPECT_EQ(progress, 66);
    EXPECT_NEAR(SignedVolume(mesh), 3.0, 1e-9);
}

TEST(FixSTL, EmptyMeshOrNullChangesNothingAndWritesNoProgress)
{
    CSTLModel mesh;
    // An arbitrary start value that is no percentage, so finding it again shows that nothing was
    // written.
    int progress = -7;
    FixSTL(&mesh, &progress);
    EXPECT_EQ(progress, -7);
    EXPECT_EQ(FacetCount(mesh), 0);
    FixSTL(nullptr, &progress);
    EXPECT_EQ(progress, -7);
    CSTLModel cube;
    AddBoxFlipped(cube, CPoint3D(0, 0, 0), CPoint3D(1, 1, 1), {kZMax});
    // Progress is optional: without it the flipped top is still repaired.
    FixSTL(&cube, nullptr);
    EXPECT_NEAR(SignedVolume(cube), 1.0, 1e-9);
}

TEST(FixSTL, SurfaceWithoutVotesIsLeftAsItIs)
{
    // A lone flat sheet separates nothing: every facet abstains.
    CSTLModel mesh;
    AddFan(mesh, 12, 2.0);
    // The sheet now faces down. Its orientation is recorded after this step, so a repair that
    // turned it up again would show.
    for (CFacet* f : AllFacets(mesh))
        f->Reverse();
    const auto before = OrientedFacets(mesh);
    int progress = -1;
    FixSTL(&mesh, &progress);
    EXPECT_EQ(OrientedFacets(mesh), before);
    // With one surface the only value is 0. It replaced the -1, so the surface was visited and
    // left alone, not skipped for lack of surfaces.
    EXPECT_EQ(progress, 0);
}

TEST(CSTLInspector, SamplesEveryFacetOfSmallSurfacesAndTwentyOfLargeOnes)
{
    struct Case {
        int nFacets;
        int nTested;
    };
    // The counts fit a step of nFacets / 20 in whole numbers, at least 1: 39 gives step 1 and 39
    // tests, 40 gives step 2 and 20 tests, and 41 also gives step 2 but 21 tests, so twenty is not
    // an upper limit.
    for (const Case& c : {Case{7, 7}, Case{19, 19}, Case{20, 20}, Case{39, 39}, Case{40, 20}, Case{41, 21}}) {
        SCOPED_TRACE(c.nFacets);
        CSTLModel mesh;
        AddFan(mesh, c.nFacets, 0.0);
        ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 1);
        CSTLInspector inspector(&mesh);
        // No facet of a flat fan votes, so the vote cannot end early and m_nTested shows the
        // sampling alone; facets that abstain are counted in it too.
        EXPECT_EQ(inspector.Vote(*mesh.m_SurfaceArray.GetAt(0)), 0);
        EXPECT_EQ(inspector.m_nTested, c.nTested);
        inspector.Reset();
    }
}

TEST(CSTLInspector, VotingStopsOnceFiveVotesLead)
{
    CSTLModel mesh;
    AddSphere(mesh, CPoint3D(0, 0, 0), 10.0, 12, 16);
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 1);
    CSTLInspector inspector(&mesh);
    // Six is the first sum above five. It equals the number of facets tested, so each of them
    // voted outwards and none abstained.
    EXPECT_EQ(inspector.Vote(*mesh.m_SurfaceArray.GetAt(0)), 6);
    EXPECT_EQ(inspector.m_nTested, 6);
    inspector.Reset();
}

TEST(CSTLInspector, TestFacetOnHandMadeCases)
{
    CSTLModel cube;
    AddBoxFlipped(cube, CPoint3D(0, 0, 0), CPoint3D(2, 2, 2), {});
    CSTLModel inverted;
    AddBoxFlipped(inverted, CPoint3D(0, 0, 0), CPoint3D(2, 2, 2), {0, 1, 2, 3, 4, 5});

    // One facet of each face (rays along x for x faces, along y for y faces, slices around the
    // horizontal ones).
    for (CSTLModel* pMesh : {&cube, &inverted}) {
        // Both meshes have the same shape and differ only in facet direction, so the answer has to
        // follow the facet's own normal.
        const int nExpected = pMesh == &cube ? CSTLInspector::kOutward : CSTLInspector::kInward;
        CSTLInspector inspector(pMesh);
        for (const CFacet* f : AllFacets(*pMesh))
            EXPECT_EQ(inspector.TestFacet(f), nExpected);
        inspector.Reset();
    }

    struct Case {
        const char* name;
        CPoint3D a, b, c;
        int nExpected;
    };
    // None of these facets belongs to the cube. The sliver's sides are under 0.0005 long; the
    // horizontal ones have material on both sides or air on both sides, so neither side is the
    // outer one; the wall at x = 5 stands clear of the cube, whose slices end at x = 2.
    const Case cases[] = {
        {"sliver", {1, 1, 1}, {1.0003, 1, 1}, {1, 1.0003, 1.0003}, CSTLInspector::kUndecided},
        {"horizontal inside", {0.5, 0.5, 1}, {1.5, 0.5, 1}, {0.5, 1.5, 1}, CSTLInspector::kUndecided},
        {"horizontal outside", {5, 5, 1}, {6, 5, 1}, {5, 6, 1}, CSTLInspector::kUndecided},
        {"wall missing from the slice", {5, 0.2, 0.5}, {5, 1.8, 0.5}, {5, 1, 1.5}, CSTLInspector::kUndecided},
    };
    CSTLInspector inspector(&cube);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LooseFacet loose(c.a, c.b, c.c);
        EXPECT_EQ(inspector.TestFacet(&loose.facet), c.nExpected);
    }
    inspector.Reset();
}
