#include "MeshFixtures.h"
#include "ProfileFixtures.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using fixtures::AddTriangle;

// Moves the facets of surface 0 that pass the test into a new surface at the end of the array.
CFeatureSurface* SplitOff(CSTLModel& mesh, const std::function<bool(const CFacet&)>& test)
{
    CFeatureSurface* pFrom = mesh.m_SurfaceArray[0];
    auto* pTo = new CFeatureSurface();
    mesh.m_SurfaceArray.Add(pTo);
    for (int i = pFrom->GetSize() - 1; i >= 0; --i) {
        if (test(*(*pFrom)[i])) {
            pTo->InsertAt(0, (*pFrom)[i]);
            pFrom->RemoveAt(i);
        }
    }
    return pTo;
}

bool FacesUp(const CFacet& f)
{
    return f.fNormal[2] > 0.99f;
}

// A square [x0, x1] x [y0, y1] at height z, of two facets, facing up or down.
void AddSquare(CSTLModel& mesh, double x0, double y0, double x1, double y1, double z, bool bUp)
{
    const CPoint3D a(x0, y0, z), b(x1, y0, z), c(x1, y1, z), d(x0, y1, z);
    if (bUp) {
        AddTriangle(mesh, a, b, c);
        AddTriangle(mesh, a, c, d);
    } else {
        AddTriangle(mesh, a, c, b);
        AddTriangle(mesh, a, d, c);
    }
}

std::vector<std::pair<CPoint3D, CPoint3D>> EdgesOf(const CFeatureSurface& surface)
{
    std::vector<std::pair<CPoint3D, CPoint3D>> edges;
    for (KS__POSITION pos = surface.m_EdgeList.GetHeadPosition(); pos != nullptr;) {
        const CEdge3D& edge = surface.m_EdgeList.GetNext(pos);
        edges.emplace_back(edge.pt1, edge.pt2);
    }
    return edges;
}

TEST(FeatureSurface, ClosedCubeInOneSurfaceHasNoBoundary)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    CFeatureSurface* pSurface = mesh.m_SurfaceArray[0];
    EXPECT_EQ(pSurface->FindSurfaceEdge(), 1);
    EXPECT_EQ(pSurface->m_EdgeList.GetCount(), 0);
    pSurface->FindSurfaceVerge();
    EXPECT_EQ(pSurface->m_VergeList.GetCount(), 0);
}

// The search that keeps the marks (run beside an analysis that marks the mesh) finds the same
// edges in the same order and leaves every facet's mark as it was.
TEST(FeatureSurface, BoundarySearchWithoutUnmarkingKeepsTheMarks)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    CFeatureSurface* pTop = SplitOff(mesh, FacesUp);
    for (CFacet* pFacet : fixtures::AllFacets(mesh))
        pFacet->nMark = 1;
    pTop->FindSurfaceEdge(false);
    const auto kept = EdgesOf(*pTop);
    for (CFacet* pFacet : fixtures::AllFacets(mesh))
        EXPECT_EQ(pFacet->nMark, 1);

    pTop->FindSurfaceEdge();
    EXPECT_EQ(kept, EdgesOf(*pTop));
    EXPECT_EQ(kept.size(), 4u);
}

// The top face of a cube as a surface of its own: four edges, running counter-clockwise seen
// from above (the facets' own order), as a closed loop. Marks that other code left on the
// neighbouring facets must not hide an edge.
TEST(FeatureSurface, FaceOfACubeHasFourBoundaryEdgesInFacetOrder)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    CFeatureSurface* pTop = SplitOff(mesh, FacesUp);
    ASSERT_EQ(pTop->GetSize(), 2);
    for (CFacet* pFacet : fixtures::AllFacets(mesh))
        pFacet->nMark = 1;

    pTop->FindSurfaceEdge();
    const auto edges = EdgesOf(*pTop);
    ASSERT_EQ(edges.size(), 4u);
    double dTurn = 0.0;
    for (const auto& [p, q] : edges) {
        EXPECT_DOUBLE_EQ(p.z, 1.0);
        EXPECT_DOUBLE_EQ(q.z, 1.0);
        // Each edge ends where exactly one other begins.
        int nFollowers = 0;
        for (const auto& other : edges)
            nFollowers += other.first == q ? 1 : 0;
        EXPECT_EQ(nFollowers, 1);
        dTurn += p.x * q.y - q.x * p.y; // twice the signed area enclosed
    }
    EXPECT_NEAR(dTurn, 2.0, 1e-12);
    for (int i = 0; i < pTop->GetSize(); ++i)
        EXPECT_EQ((*pTop)[i]->nMark, 0);

    pTop->FindSurfaceVerge();
    ASSERT_EQ(pTop->m_VergeList.GetCount(), 8);
    KS__POSITION pos = pTop->m_VergeList.GetHeadPosition();
    for (const auto& [p, q] : edges) {
        EXPECT_TRUE(*pTop->m_VergeList.GetNext(pos) == p);
        EXPECT_TRUE(*pTop->m_VergeList.GetNext(pos) == q);
    }
    pTop->ClearVergeArray();
    EXPECT_EQ(pTop->m_EdgeList.GetCount(), 0);
}

TEST(FeatureSurface, AreasAndBox)
{
    CSTLModel mesh;
    // A unit square tilted 45 degrees about the x axis.
    AddTriangle(mesh, {0, 0, 0}, {1, 0, 0}, {1, 1, 1});
    AddTriangle(mesh, {0, 0, 0}, {1, 1, 1}, {0, 1, 1});
    CFeatureSurface* pSurface = mesh.m_SurfaceArray[0];
    EXPECT_NEAR(pSurface->CalArea(), std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(pSurface->CalProjectArea(), 1.0, 1e-12);
    EXPECT_NEAR(pSurface->m_dProjectArea, 1.0, 1e-12);
    const CBoundBox3D box = pSurface->GetBoundBox();
    EXPECT_TRUE(box.ptMin == CPoint3D(0, 0, 0));
    EXPECT_TRUE(box.ptMax == CPoint3D(1, 1, 1));
    EXPECT_TRUE(pSurface->m_Box.ptMax == CPoint3D(1, 1, 1));

    CFeatureSurface empty;
    EXPECT_EQ(empty.CalArea(), 0.0);
    EXPECT_EQ(empty.CalProjectArea(), 0.0);
    const CBoundBox3D emptyBox = empty.GetBoundBox();
    EXPECT_TRUE(emptyBox.ptMin == CBoundBox3D().ptMin);
    EXPECT_TRUE(emptyBox.ptMax == CBoundBox3D().ptMax);
}

// A downward-facing square at z = 1 with one neighbour along its edge y = 0.
struct SuspendCase {
    const char* name;
    double dNeighborZ; // the far edge of the neighbouring wall; below 1 hangs it down
    bool bNeighborOverhang;
    bool bNeighbor;
    int nExpected;
};

void PrintTo(const SuspendCase& c, std::ostream* os)
{
    *os << c.name;
}

class FeatureSurfaceSuspend : public testing::TestWithParam<SuspendCase> {};

TEST_P(FeatureSurfaceSuspend, HangsFreeUnlessANonOverhangFacetBelowCarriesIt)
{
    const SuspendCase& c = GetParam();
    CSTLModel mesh;
    AddSquare(mesh, 0, 0, 1, 1, 1.0, false);
    CFeatureSurface* pSquare = SplitOff(mesh, [](const CFacet&) { return true; });
    // The square is an overhang itself, as the support analysis marks it; its two facets then
    // do not carry each other.
    for (int i = 0; i < pSquare->GetSize(); ++i)
        (*pSquare)[i]->nFlag |= CFacet::kOverhangDown;
    if (c.bNeighbor) {
        AddTriangle(mesh, {0, 0, 1}, {1, 0, 1}, {1, 0, c.dNeighborZ});
        AddTriangle(mesh, {0, 0, 1}, {1, 0, c.dNeighborZ}, {0, 0, c.dNeighborZ});
        if (c.bNeighborOverhang) {
            for (CFacet* pFacet : fixtures::AllFacets(mesh))
                pFacet->nFlag |= CFacet::kOverhangDown;
        }
    }
    EXPECT_EQ(pSquare->IsSuspendSurface(), c.nExpected);
}

INSTANTIATE_TEST_SUITE_P(Neighbours, FeatureSurfaceSuspend,
                         testing::Values(SuspendCase{"Alone", 0.0, false, false, 1},
                                         SuspendCase{"WallBelow", 0.0, false, true, 0},
                                         SuspendCase{"OverhangWallBelow", 0.0, true, true, 1},
                                         SuspendCase{"WallAbove", 2.0, false, true, 1}),
                         [](const testing::TestParamInfo<SuspendCase>& info) {
                             return std::string(info.param.name);
                         });

// The slabs the support analysis builds under a downward-facing surface: the skirt of
// ExtendEdge (or ExtendEdgeTo), the surface turned over, and the surface moved by the depth.
// Whichever way the skirt goes, the slab must come out closed and facing outward.
struct SlabCase {
    const char* name;
    double dDepth;
    bool bToHeight;
};

void PrintTo(const SlabCase& c, std::ostream* os)
{
    *os << c.name;
}

class FeatureSurfaceSkirt : public testing::TestWithParam<SlabCase> {};

TEST_P(FeatureSurfaceSkirt, ClosesASlabUnderADownwardSurface)
{
    const SlabCase& c = GetParam();
    CSTLModel mesh;
    AddSquare(mesh, 0, 0, 2, 3, 5.0, false);
    CFeatureSurface* pSurface = mesh.m_SurfaceArray[0];
    pSurface->FindSurfaceEdge();

    CSTLModel slab;
    CSTLModel* pResult =
        c.bToHeight ? pSurface->ExtendEdgeTo(5.0 - c.dDepth, &slab) : pSurface->ExtendEdge(c.dDepth, &slab);
    ASSERT_EQ(pResult, &slab);
    EXPECT_EQ(fixtures::FacetCount(slab), 8);
    for (int i = 0; i < pSurface->GetSize(); ++i) {
        const CFacet* f = (*pSurface)[i];
        const CPoint3D& a = *f->pVertex[0];
        const CPoint3D& b = *f->pVertex[1];
        const CPoint3D& d = *f->pVertex[2];
        const CPoint3D moved[3] = {
            {a.x, a.y, a.z - c.dDepth}, {b.x, b.y, b.z - c.dDepth}, {d.x, d.y, d.z - c.dDepth}};
        if (c.dDepth > 0) { // the slab below: the surface turned up on top, its copy below
            AddTriangle(slab, a, d, b);
            AddTriangle(slab, moved[0], moved[1], moved[2]);
        } else { // the slab above: the surface itself below, its copy turned up on top
            AddTriangle(slab, a, b, d);
            AddTriangle(slab, moved[0], moved[2], moved[1]);
        }
    }
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(slab));
    EXPECT_NEAR(fixtures::SignedVolume(slab), 6.0 * std::fabs(c.dDepth), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Depths, FeatureSurfaceSkirt,
                         testing::Values(SlabCase{"Below", 0.6, false}, SlabCase{"Above", -0.6, false},
                                         SlabCase{"DownToHeight", 5.0, true}),
                         [](const testing::TestParamInfo<SlabCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FeatureSurface, SkirtIntoANewMesh)
{
    CSTLModel mesh;
    AddSquare(mesh, 0, 0, 1, 1, 0.0, true);
    CFeatureSurface* pSurface = mesh.m_SurfaceArray[0];
    pSurface->FindSurfaceEdge();
    for (int nVariant = 0; nVariant < 2; ++nVariant) {
        std::unique_ptr<CSTLModel> pSkirt(nVariant == 0 ? pSurface->ExtendEdge(1.0, nullptr)
                                                        : pSurface->ExtendEdgeTo(-1.0, nullptr));
        ASSERT_NE(pSkirt, nullptr);
        EXPECT_EQ(pSkirt->m_Status.szFileName, "extend.stl");
        EXPECT_STREQ(pSkirt->m_Status.szHeader, "EXTEND SUPPORT STRUCT");
        EXPECT_EQ(fixtures::FacetCount(*pSkirt), 8);
        const CBoundBox3D box = pSkirt->m_VertexTree.GetBoundBox();
        EXPECT_DOUBLE_EQ(box.ptMin.z, -1.0);
        EXPECT_DOUBLE_EQ(box.ptMax.z, 0.0);
    }
}

// An offset copy of a flat surface and its side walls, with the surface itself, make a closed
// slab when the copy goes into the body (negative distance).
TEST(FeatureSurface, ExtrudedSurfaceAndWallsCloseASlab)
{
    CSTLModel mesh;
    AddSquare(mesh, 0, 0, 2, 1, 3.0, true);
    CFeatureSurface* pSurface = mesh.m_SurfaceArray[0];
    CSTLModel slab;
    slab.AddSTLModel(&mesh);
    pSurface->ExtrudeSurface(&slab, -0.5);
    EXPECT_EQ(pSurface->m_ExtrudePoints.GetCount(), 4);
    for (int i = 0; i < pSurface->GetSize(); ++i) {
        for (const tagVertexNode* v : (*pSurface)[i]->pVertex) {
            ASSERT_NE(v->pExtrude, nullptr);
            EXPECT_TRUE(*v->pExtrude == CPoint3D(v->x, v->y, 2.5));
        }
    }
    pSurface->ExtrudeSurfaceVerge(&slab, -0.5);

    EXPECT_EQ(fixtures::FacetCount(slab), 2 + 2 + 8);
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(slab));
    EXPECT_NEAR(fixtures::SignedVolume(slab), 2.0 * 0.5, 1e-9);

    pSurface->ClearUsedPoint();
    EXPECT_EQ(pSurface->m_ExtrudePoints.GetCount(), 0);
    for (int i = 0; i < pSurface->GetSize(); ++i) {
        for (const tagVertexNode* v : (*pSurface)[i]->pVertex)
            EXPECT_EQ(v->pExtrude, nullptr);
    }
}

// With a positive distance the walls still face away from the surface.
TEST(FeatureSurface, ExtrudeWallsFaceOutwardForEitherSign)
{
    for (const double dDistance : {0.5, -0.5}) {
        CSTLModel mesh;
        AddSquare(mesh, 0, 0, 2, 2, 0.0, true);
        CFeatureSurface* pSurface = mesh.m_SurfaceArray[0];
        pSurface->CalExtrudePoint(dDistance);
        CSTLModel walls;
        pSurface->ExtrudeSurfaceVerge(&walls, dDistance);
        ASSERT_EQ(fixtures::FacetCount(walls), 8);
        for (const CFacet* pFacet : fixtures::AllFacets(walls)) {
            const CPoint3D& c = *pFacet->pVertex[0];
            // Outward: the normal points away from the square's centre line (1, 1).
            const double dOut = pFacet->fNormal[0] * (c.x - 1.0) + pFacet->fNormal[1] * (c.y - 1.0);
            EXPECT_GT(dOut, 0.0) << "distance " << dDistance;
        }
    }
}

// Two surfaces of a cube share an edge. Each must build on offset points of its own distance,
// and emptying one surface's points must leave the other's links alone.
TEST(FeatureSurface, OffsetPointsBelongToTheSurfaceThatMadeThem)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    CFeatureSurface* pTop = SplitOff(mesh, FacesUp);
    CFeatureSurface* pRest = mesh.m_SurfaceArray[0];
    pTop->CalExtrudePoint(1.0);
    pRest->CalExtrudePoint(2.0);

    auto checkLinks = [](const CFeatureSurface& surface, double dDistance) {
        for (int i = 0; i < surface.GetSize(); ++i) {
            for (const tagVertexNode* v : surface[i]->pVertex) {
                ASSERT_NE(v->pExtrude, nullptr);
                EXPECT_TRUE(*v->pExtrude == v->GetExtrudePoint(dDistance));
            }
        }
    };
    checkLinks(*pRest, 2.0);
    pTop->ClearUsedPoint();
    checkLinks(*pRest, 2.0);
    pTop->CalExtrudePoint(1.0);
    checkLinks(*pTop, 1.0);
}

// An edge whose vertices have no offset point yet gets one computed on the spot.
TEST(FeatureSurface, ExtrudeEdgeWithoutOffsetPoints)
{
    CSTLModel mesh;
    AddSquare(mesh, 0, 0, 1, 1, 0.0, true);
    CFeatureSurface* pSurface = mesh.m_SurfaceArray[0];
    const CFacet* pFacet = (*pSurface)[0];
    tagVertexNode* a = pFacet->pVertex[0];
    tagVertexNode* b = pFacet->pVertex[1];
    ASSERT_EQ(a->pExtrude, nullptr);
    CSTLModel walls;
    pSurface->AddExtrudeEdge(&walls, 1.0, a, b);
    EXPECT_EQ(fixtures::FacetCount(walls), 2);
    const CBoundBox3D box = walls.m_VertexTree.GetBoundBox();
    EXPECT_DOUBLE_EQ(box.ptMin.z, 0.0);
    EXPECT_DOUBLE_EQ(box.ptMax.z, 1.0);
}

// Surfaces are made on several threads at once; every one of them must still take the next
// entry of the colour table, so that the entries come out evenly.
TEST(FeatureSurface, ColourCounterHoldsAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 4000;
    std::vector<std::vector<int>> colours(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&colours, t] {
            for (int i = 0; i < kPerThread; ++i)
                colours[t].push_back(CFeatureSurface().m_nColor);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::map<int, int> counts;
    for (const auto& list : colours) {
        for (int c : list)
            ++counts[c];
    }
    ASSERT_EQ(counts.size(), 8u);
    for (const auto& [colour, n] : counts)
        EXPECT_EQ(n, kThreads * kPerThread / 8) << std::hex << colour;
}

} // namespace
