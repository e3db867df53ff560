/*
 * Tests the mesh in memory: how AddFacet turns corner triples into shared vertices and facets, and
 * what the operations on a filled mesh do to its surfaces, vertex tree, bounding box and cached
 * area and volume. Most tests build a mesh through AddFacet helpers, run one operation and then
 * check the facet count, orientation or exact vertex positions. SplitOff rearranges facets into
 * further surfaces by their index in the default surface, so tests that use it depend on the order
 * in which facets were added. The compensation tests take a Snapshot first and compare the mesh
 * with it after ZCompensate and ResumeZCompensate have run as a pair.
 */
#include "geometry/CFacet.h"
#include "geometry/CFeatureEdge.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"

#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using fixtures::AddTriangle;
using fixtures::AllFacets;
using fixtures::FacetCount;

namespace {

constexpr double kPi = 3.141592653589793;

// Every mesh that Disjoin appended to the list, owned.
std::vector<std::unique_ptr<CSTLModel>> TakeParts(KS_CList<void*, void*>& list)
{
    std::vector<std::unique_ptr<CSTLModel>> parts;
    // GetNext returns the current element and moves the position on, so the loop has no step of
    // its own. The list holds untyped pointers, hence the cast back to CSTLModel.
    for (KS__POSITION pos = list.GetHeadPosition(); pos != nullptr;)
        parts.emplace_back(static_cast<CSTLModel*>(list.GetNext(pos)));
    // The meshes now belong to the unique pointers; emptying the list leaves one owner for each.
    list.RemoveAll();
    return parts;
}

// Moves the facets with the given indexes of the default surface into a new surface.
CFeatureSurface* SplitOff(CSTLModel& mesh, const std::vector<int>& indexes)
{
    // The indexes refer to the default surface as it is at the call. What remains closes up and
    // keeps its order, so a second split has to use the new numbers: after taking 0 to 10, the
    // former facet 30 is number 19.
    CFeatureSurface* pDefault = mesh.m_SurfaceArray[0];
    auto* pNew = new CFeatureSurface();
    // The new surface goes to the end of the array, so the default surface stays at index 0 and
    // successive splits appear in the order of the calls.
    mesh.m_SurfaceArray.Add(pNew);
    std::vector<CFacet*> kept;
    for (int i = 0; i < pDefault->GetSize(); ++i) {
        if (std::find(indexes.begin(), indexes.end(), i) != indexes.end())
            pNew->Add((*pDefault)[i]);
        else
            kept.push_back((*pDefault)[i]);
    }
    // The facets themselves live on: the list is emptied and those that were kept are put back in
    // their old order, while the others are held by the new surface.
    pDefault->RemoveAll();
    for (CFacet* f : kept)
        pDefault->Add(f);
    return pNew;
}

} // namespace

// The starting state that the other tests build on: one surface exists before the first facet
// does, and area and volume of an empty mesh are 0.
TEST(STLModel, NewMeshHasOneEmptyDefaultSurface)
{
    CSTLModel mesh;
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 1);
    EXPECT_EQ(mesh.m_SurfaceArray[0]->GetSize(), 0);
    EXPECT_EQ(mesh.m_FeatureEdges.GetSize(), 0);
    EXPECT_EQ(mesh.m_VertexTree.pRoot, nullptr);
    EXPECT_EQ(mesh.m_Status.nFacetNum, 0);
    EXPECT_EQ(mesh.m_bStopRead.load(), 0);
    EXPECT_EQ(mesh.Area(), 0.0);
    EXPECT_EQ(mesh.Volume(), 0.0);
}

TEST(STLModel, AddFacetFiltersCorners)
{
    struct Case {
        CPoint3D bad;
        int nAdded;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The limit of 1e10 itself is accepted, on either side of zero, and a value just beyond it is
    // not. NaN and infinity are refused like any coordinate out of range.
    const Case cases[] = {
        {{1e10, 0, 0}, 1},         {{-1e10, 0, 0}, 1}, {{1.0000001e10, 0, 0}, 0}, {{0, -1.0000001e10, 0}, 0},
        {{0, 0, std::nan("")}, 0}, {{inf, 0, 0}, 0},   {{0, -inf, 0}, 0},
    };
    for (const Case& c : cases) {
        CSTLModel mesh;
        EXPECT_EQ(AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(0, 1, 0), c.bad), c.nAdded) << c.bad.x;
        EXPECT_EQ(FacetCount(mesh), c.nAdded);
        // The empty tree tells the range check from the later test for degenerate triangles. The
        // corner (0, -1.0000001e10, 0) is in line with the other two and would be refused in any
        // case, but then its vertices would already be in the tree.
        if (c.nAdded == 0) {
            EXPECT_EQ(mesh.m_VertexTree.nCounter, 0); // rejected before any vertex is made
        }
    }
}

TEST(STLModel, AddFacetSkipsCollapsedDuplicateAndDegenerateTriangles)
{
    CSTLModel mesh;
    // First and third corners within 1e-4: skipped, but the vertices stay in the tree.
    EXPECT_EQ(AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0.00005, 0, 0)), 0);
    // Two vertices and not three: the third corner is 0.00005 from the first and was snapped to
    // it, which left a triangle with two equal corners.
    EXPECT_EQ(mesh.m_VertexTree.nCounter, 2);
    EXPECT_EQ(FacetCount(mesh), 0);

    EXPECT_EQ(AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0)), 1);
    EXPECT_EQ(AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0)), 0);
    // The same three corners in the opposite order are a duplicate too, so a facet cannot be added
    // a second time with its normal turned round.
    EXPECT_EQ(AddTriangle(mesh, CPoint3D(0, 1, 0), CPoint3D(1, 0, 0), CPoint3D(0, 0, 0)), 0);
    EXPECT_EQ(FacetCount(mesh), 1);
    EXPECT_EQ(mesh.m_Status.nFacetNum, 1);

    // Collinear corners: degenerate normal, not added; the new vertex stays.
    EXPECT_EQ(AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(2, 0, 0)), 0);
    EXPECT_EQ(FacetCount(mesh), 1);
    // (0, 0, 0), (1, 0, 0) and (0, 1, 0) make three vertices, and the refused collinear triangle
    // adds (2, 0, 0) as the fourth.
    EXPECT_EQ(mesh.m_VertexTree.nCounter, 4);
}

// The duplicate test scans the corner with the fewest facets; a fan around one apex is found as
// a duplicate with the apex in any corner position.
TEST(STLModel, AddFacetFindsDuplicatesInALargeFanWhereverTheApexIs)
{
    // With 2000 rim points the apex belongs to 2000 facets but each rim point to only two.
    // Neighbouring rim points are about 2 x pi x 100 / 2000 = 0.31 apart, far more than the
    // snapping distance, so they stay separate vertices.
    constexpr int kRim = 2000;
    std::vector<CPoint3D> rim;
    for (int i = 0; i < kRim; ++i)
        rim.emplace_back(std::cos(2 * kPi * i / kRim) * 100, std::sin(2 * kPi * i / kRim) * 100, 0);
    const CPoint3D apex(0, 0, 10);
    CSTLModel mesh;
    for (int i = 0; i < kRim; ++i)
        ASSERT_EQ(AddTriangle(mesh, apex, rim[i], rim[(i + 1) % kRim]), 1);
    for (int i = 0; i < kRim; ++i) {
        const CPoint3D& a = rim[i];
        const CPoint3D& b = rim[(i + 1) % kRim];
        // The apex stands first, second and third in turn. The last two calls also reverse the
        // orientation, which must not make the facet a new one.
        ASSERT_EQ(AddTriangle(mesh, apex, a, b), 0);
        ASSERT_EQ(AddTriangle(mesh, a, apex, b), 0);
        ASSERT_EQ(AddTriangle(mesh, b, a, apex), 0);
    }
    EXPECT_EQ(FacetCount(mesh), kRim);
    // A facet that shares only two of its corners with the fan is new.
    EXPECT_EQ(AddTriangle(mesh, apex, rim[0], rim[2]), 1);
}

TEST(STLModel, AddFacetStoresLowestCornerFirstAndListsIncidentFacets)
{
    CSTLModel mesh;
    // The corners have z = 5, 2 and 9 and are stored as 2, 9, 5. They are rotated and not sorted,
    // which keeps the orientation and so the direction of the normal.
    tagFACET record(CPoint3D(0, 0, 5), CPoint3D(1, 0, 2), CPoint3D(0, 1, 9));
    record.fNormal[0] = 42; // ignored
    ASSERT_EQ(mesh.AddFacet(record), 1);
    const CFacet* f = AllFacets(mesh)[0];
    EXPECT_EQ(f->pVertex[0]->z, 2);
    EXPECT_EQ(f->pVertex[1]->z, 9);
    EXPECT_EQ(f->pVertex[2]->z, 5);
    EXPECT_EQ(f->nFlag, 1u);
    EXPECT_EQ(f->nMark, 0);
    const double nLen = std::sqrt(f->fNormal[0] * f->fNormal[0] + f->fNormal[1] * f->fNormal[1] +
                                  f->fNormal[2] * f->fNormal[2]);
    EXPECT_NEAR(nLen, 1.0, 1e-6);
    // A new facet is entered in the list of each of its vertices. Searches for duplicates and
    // neighbours go through these lists.
    for (const tagVertexNode* v : f->pVertex) {
        ASSERT_EQ(v->nFacetCount, 1);
        EXPECT_EQ(v->ppFacets[0], f);
    }
}

TEST(STLModel, AddFacetSnapsTheCallersCorners)
{
    CSTLModel mesh;
    AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0));
    // The first two corners lie 0.00005 and 0.00003 from existing vertices and take their
    // positions; the third is new, so the tree grows from 3 to 4.
    tagFACET record(CPoint3D(0, 0, 0.00005), CPoint3D(0, 1, 0.00003), CPoint3D(-1, 0, 0));
    ASSERT_EQ(mesh.AddFacet(record), 1);
    // AddFacet writes the snapped coordinates back into the record, so a caller that needs its own
    // values must copy them first.
    EXPECT_EQ(record.pt[0].z, 0.0);
    EXPECT_EQ(record.pt[1].z, 0.0);
    EXPECT_EQ(mesh.m_VertexTree.nCounter, 4);
}

TEST(STLModel, AddFacetRecreatesAMissingDefaultSurface)
{
    CSTLModel mesh;
    // Leaves the array without any surface, a state that ClassifySurf also produces for an empty
    // mesh. The next facet must then bring its own default surface.
    mesh.m_SurfaceArray.RemoveAllSurface();
    EXPECT_EQ(AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0)), 1);
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 1);
    EXPECT_EQ(mesh.m_SurfaceArray[0]->GetSize(), 1);
}

TEST(STLModel, VolumeAndAreaOfClosedMeshes)
{
    struct Case {
        const char* name;
        void (*build)(CSTLModel&);
        int nFacets;
        double dVolume;
        double dArea;
    };
    // Three right triangles with legs of 1 give 3 x 0.5 = 1.5. The slanted face is equilateral
    // with side sqrt(2), and its area is sqrt(3) / 4 x 2 = sqrt(3) / 2.
    const double tetraArea = 1.5 + std::sqrt(3.0) / 2;
    const Case cases[] = {
        {"cube", fixtures::AddUnitCube, 12, 1.0, 6.0},
        {"tetrahedron", fixtures::AddTetrahedron, 4, 1.0 / 6, tetraArea},
        {"two cubes",
         [](CSTLModel& m) {
             fixtures::AddUnitCube(m);
             // This box is 2 x 1 x 1, with volume 2 and area 10. Together with the unit cube that
             // makes 3 and 16.
             fixtures::AddBox(m, CPoint3D(3, 0, 0), CPoint3D(5, 1, 1));
         },
         24, 3.0, 16.0},
    };
    for (const Case& c : cases) {
        for (bool bReversed : {false, true}) {
            CSTLModel mesh;
            c.build(mesh);
            // Turning all facets inside out must not change Volume or Area, which are both
            // positive sizes. Only the signed volume of the fixture shows the orientation, by
            // turning negative.
            if (bReversed)
                mesh.ReverseFacet();
            EXPECT_EQ(FacetCount(mesh), c.nFacets) << c.name;
            EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh)) << c.name;
            EXPECT_NEAR(mesh.Volume(), c.dVolume, 1e-12) << c.name << bReversed;
            EXPECT_NEAR(mesh.Area(), c.dArea, 1e-12) << c.name << bReversed;
            EXPECT_EQ(fixtures::SignedVolume(mesh) > 0, !bReversed) << c.name;
        }
    }
}

TEST(STLModel, SphereVolumeApproachesTheBall)
{
    CSTLModel mesh;
    fixtures::AddSphere(mesh, CPoint3D(10, 20, 30), 5, 60, 120);
    // With 60 bands of 120 segments the two bands at the poles have one triangle per segment and
    // the other 58 have two: 240 + 58 x 240 = 14160, the same as 2 x 120 x 59.
    EXPECT_EQ(FacetCount(mesh), 2 * 120 * 59);
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh));
    const double ball = 4.0 / 3 * kPi * 125;
    // The flat facets only approach the curved surface, so the tolerance is 0.2 percent of the
    // ball's value and not a rounding error.
    EXPECT_NEAR(mesh.Volume(), ball, ball * 0.002);
    EXPECT_NEAR(mesh.Area(), 4 * kPi * 25, 4 * kPi * 25 * 0.002);
    EXPECT_GT(fixtures::SignedVolume(mesh), 0);
}

TEST(STLModel, CachesAreResetWhenTheMeshChanges)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    EXPECT_NEAR(mesh.Volume(), 1.0, 1e-12);
    EXPECT_NEAR(mesh.Area(), 6.0, 1e-12);
    // Volume and Area have just been called and their results are cached. If adding facets did not
    // reset the caches, the next calls would still give 1 and 6 in place of 2 and 12.
    fixtures::AddBox(mesh, CPoint3D(2, 0, 0), CPoint3D(3, 1, 1));
    EXPECT_NEAR(mesh.Volume(), 2.0, 1e-12);
    EXPECT_NEAR(mesh.Area(), 12.0, 1e-12);
    mesh.ReleaseAllFacet();
    EXPECT_EQ(mesh.m_dArea, 0.0);
    EXPECT_EQ(mesh.m_dVolume, 0.0);
    EXPECT_EQ(mesh.Volume(), 0.0);
}

TEST(STLModel, ReleaseAllFacet)
{
    CSTLModel fresh;
    CFeatureSurface* pDefault = fresh.m_SurfaceArray[0];
    // Releasing a mesh without facets returns early: the default surface stays the same object, so
    // a pointer to it remains valid.
    fresh.ReleaseAllFacet();
    EXPECT_EQ(fresh.m_SurfaceArray[0], pDefault); // nothing happened

    CSTLModel mesh;
    mesh.m_Status.szFileName = "/home/someone/models/a-very-long-folder-name/part.stl";
    mesh.m_Status.nFileType = 2;
    fixtures::AddUnitCube(mesh);
    auto* pEdge = new CFeatureEdge();
    // The edge points at a vertex in the tree. Release frees the vertices, so the edges have to go
    // with them, or they would keep pointers to freed memory.
    pEdge->AddTail(mesh.m_VertexTree.pRoot);
    mesh.m_FeatureEdges.Add(pEdge);
    fixtures::AddBox(mesh, CPoint3D(5, 5, 5), CPoint3D(6, 6, 6));
    // Gives the mesh a second surface, so the release is seen to reduce several surfaces to one
    // and not just to empty the first.
    SplitOff(mesh, {0, 1, 2});

    mesh.ReleaseAllFacet();
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 1);
    EXPECT_EQ(mesh.m_SurfaceArray[0]->GetSize(), 0);
    EXPECT_EQ(mesh.m_FeatureEdges.GetSize(), 0);
    EXPECT_EQ(mesh.m_VertexTree.pRoot, nullptr);
    EXPECT_EQ(mesh.m_VertexTree.nCounter, 0);
    // The box must go back to its empty value, because new vertices only widen it. A leftover
    // corner at 6 would stay in the box of the next mesh.
    EXPECT_EQ(mesh.m_VertexTree.box.ptMin.x, kEmptyBoxCoord);
    EXPECT_EQ(mesh.m_Status.nFacetNum, 0);
    // The file type and name are not part of the facets and outlive the release.
    EXPECT_EQ(mesh.m_Status.nFileType, 2);
    EXPECT_EQ(mesh.m_Status.szFileName, "/home/someone/models/a-very-long-folder-name/part.stl");

    // The mesh can be filled again straight after a release, with no further call to prepare it.
    fixtures::AddUnitCube(mesh);
    EXPECT_EQ(FacetCount(mesh), 12);
    EXPECT_NEAR(mesh.Volume(), 1.0, 1e-12);
}

TEST(STLModel, TransformRecomputesNormalsAreaAndVolume)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    mesh.Transform(identity);
    // Reads the fields and not the methods, so the values have to be there when Transform returns
    // and not only when Volume or Area is next called.
    EXPECT_NEAR(mesh.m_dVolume, 1.0, 1e-12);
    EXPECT_NEAR(mesh.m_dArea, 6.0, 1e-12);
    EXPECT_EQ(mesh.m_VertexTree.box.ptMax.x, 1.0);

    // Scale by 2 and mirror in x: the normals follow the new orientation.
    const double mirror[4][4] = {{-2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    mesh.Transform(mirror);
    // Lengths double, so the volume grows by 2 x 2 x 2 to 8 and the area by 2 x 2 to 24. The
    // mirrored x range 0 to 1 becomes -2 to 0.
    EXPECT_NEAR(mesh.m_dVolume, 8.0, 1e-12);
    EXPECT_NEAR(mesh.m_dArea, 24.0, 1e-12);
    EXPECT_EQ(mesh.m_VertexTree.box.ptMin.x, -2.0);
    EXPECT_LT(fixtures::SignedVolume(mesh), 0); // a mirror turns the mesh inside out
    for (const CFacet* f : AllFacets(mesh)) {
        const CPoint3D c = *f->pVertex[0];
        // The rule that the corner with the lowest z is stored first must still hold after the
        // corners have moved.
        EXPECT_LE(f->pVertex[0]->z, f->pVertex[1]->z);
        EXPECT_LE(f->pVertex[0]->z, f->pVertex[2]->z);
        const double nLen = std::hypot(f->fNormal[0], f->fNormal[1], f->fNormal[2]);
        EXPECT_NEAR(nLen, 1.0, 1e-6) << c.x;
    }
}

TEST(STLModel, TransferMovesVerticesAndBox)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    // A shift turns no facet, so Transfer may leave the normals alone; this value is compared
    // exactly afterwards.
    const float nz = AllFacets(mesh)[0]->fNormal[2];
    const double d[3] = {1, 2, 3};
    mesh.Transfer(d);
    EXPECT_EQ(mesh.m_VertexTree.box.ptMin.x, 1.0);
    EXPECT_EQ(mesh.m_VertexTree.box.ptMin.y, 2.0);
    EXPECT_EQ(mesh.m_VertexTree.box.ptMax.z, 4.0);
    EXPECT_EQ(mesh.m_VertexTree.GetBoundBox().ptMax.y, 3.0);
    EXPECT_EQ(AllFacets(mesh)[0]->fNormal[2], nz);
    // The moved vertices are still found by a search.
    CPoint3D p(2, 3, 4);
    mesh.m_VertexTree.AddNode(p);
    EXPECT_EQ(mesh.m_VertexTree.nCounter, 8);
}

TEST(STLModel, AddSTLModelCopiesEveryFacet)
{
    CSTLModel source;
    fixtures::AddUnitCube(source);
    // The source has two surfaces here, so a copy that took only the default one would miss two
    // facets.
    SplitOff(source, {4, 5});
    CSTLModel target;
    fixtures::AddBox(target, CPoint3D(2, 0, 0), CPoint3D(3, 1, 1));
    target.AddSTLModel(&source);
    EXPECT_EQ(FacetCount(target), 24);
    EXPECT_EQ(target.m_VertexTree.nCounter, 16);
    EXPECT_NEAR(target.Volume(), 2.0, 1e-12);
    EXPECT_EQ(FacetCount(source), 12);
    // Adding a mesh to itself changes nothing. The facets it would add are already there.
    target.AddSTLModel(&target);
    EXPECT_EQ(FacetCount(target), 24);
}

TEST(STLModel, DisjoinSplitsEdgeConnectedParts)
{
    CSTLModel mesh;
    mesh.m_Status.szFileName = "parts.stl";
    // The parts come out in the order in which they were added, and the names are numbered in that
    // order. Their volumes 1, 2 and 1/6 differ, which shows which part is which.
    fixtures::AddBox(mesh, CPoint3D(2, 0, 0), CPoint3D(3, 1, 1));
    fixtures::AddBox(mesh, CPoint3D(5, 0, 0), CPoint3D(7, 1, 1));
    fixtures::AddTetrahedron(mesh);
    KS_CList<void*, void*> out;
    mesh.Disjoin(out);
    const auto parts = TakeParts(out);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->m_Status.szFileName, "parts_1.STL");
    EXPECT_EQ(parts[1]->m_Status.szFileName, "parts_2.STL");
    EXPECT_EQ(parts[2]->m_Status.szFileName, "parts_3.STL");
    EXPECT_EQ(FacetCount(*parts[0]), 12);
    EXPECT_EQ(FacetCount(*parts[1]), 12);
    EXPECT_EQ(FacetCount(*parts[2]), 4);
    EXPECT_NEAR(parts[0]->Volume(), 1.0, 1e-12);
    EXPECT_NEAR(parts[1]->Volume(), 2.0, 1e-12);
    EXPECT_NEAR(parts[2]->Volume(), 1.0 / 6, 1e-12);
    // Each part has its own vertex tree, whose box covers that part alone: the second begins at x
    // = 5 although the whole mesh begins at 0.
    EXPECT_EQ(parts[1]->m_VertexTree.box.ptMin.x, 5.0);
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(*parts[1]));
    // Disjoin copies: the mesh keeps its 12 + 12 + 4 = 28 facets, and the parts in the list belong
    // to the caller.
    EXPECT_EQ(FacetCount(mesh), 28);
    EXPECT_NEAR(mesh.Volume(), 3.0 + 1.0 / 6, 1e-12);
}

TEST(STLModel, DisjoinNamesPartsOfShortAndEmptyNames)
{
    struct Case {
        std::string name;
        std::string first;
    };
    const std::string longFolder = "/home/user/" + std::string(600, 'd') + "/";
    // The part name is the file name without its extension, then "_1" and ".STL". A name without
    // an extension stays whole, one that is only an extension leaves nothing before the
    // underscore, and a folder name of 600 characters must not be cut.
    const Case cases[] = {
        {"", "_1.STL"},
        {"ab", "ab_1.STL"},
        {".stl", "_1.STL"},
        {"x.stl", "x_1.STL"},
        {longFolder + "model.stl", longFolder + "model_1.STL"},
    };
    for (const Case& c : cases) {
        CSTLModel mesh;
        mesh.m_Status.szFileName = c.name;
        fixtures::AddTetrahedron(mesh);
        KS_CList<void*, void*> out;
        mesh.Disjoin(out);
        const auto parts = TakeParts(out);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0]->m_Status.szFileName, c.first);
    }
}

TEST(STLModel, EightClassifyFun)
{
    tagVertexNode a(CPoint3D(0, 0, 0)), b(CPoint3D(1, 0, 0)), c(CPoint3D(0, 1, 0));
    const float up[3] = {0, 0, 1};
    CFacet seed(&a, &b, &c, up);
    // Without a second facet the function returns the class of the first, and the 99 passed as
    // class plays no part. With a second facet it answers 1 or 0 for whether that facet has the
    // given class. ClassifySurf uses one callback for both questions.
    EXPECT_EQ(CSTLModel::EightClassifyFun(99, &seed, nullptr, 0.5), 4);
    for (int nClass = 0; nClass <= 8; ++nClass) {
        const float n[3] = {0.6f, -0.6f, 0.52f}; // class 3 for 0.5
        CFacet g(&a, &b, &c, n);
        EXPECT_EQ(CSTLModel::EightClassifyFun(nClass, nullptr, &g, 0.5), nClass == 3 ? 1 : 0);
    }
}

TEST(STLModel, ClassifySurfGroupsConnectedFacetsOfOneClass)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    fixtures::AddBox(mesh, CPoint3D(3, 0, 0), CPoint3D(4, 1, 1));
    mesh.ClassifySurf(CSTLModel::EightClassifyFun, 0.5);
    // Per cube: the four walls (class 0) join; top (4) and bottom (8) stay apart.
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 6);
    std::multiset<int> sizes;
    for (int s = 0; s < 6; ++s) {
        const CFeatureSurface* pSurface = mesh.m_SurfaceArray[s];
        sizes.insert(pSurface->GetSize());
        const int nClass = (*pSurface)[0]->EightClassify(0.5);
        for (int f = 0; f < pSurface->GetSize(); ++f) {
            EXPECT_EQ((*pSurface)[f]->EightClassify(0.5), nClass);
            EXPECT_EQ((*pSurface)[f]->nMark, 0);
        }
    }
    // A multiset is used because the order of the surfaces is not part of the test. Two facets
    // each for two tops and two bottoms and eight for each ring of walls add up to the 24 of both
    // cubes.
    EXPECT_EQ(sizes, (std::multiset<int>{2, 2, 2, 2, 8, 8}));
    EXPECT_NEAR(mesh.CalArea(), 12.0, 1e-12);

    CSTLModel empty;
    empty.ClassifySurf(CSTLModel::EightClassifyFun, 0.5);
    // An empty mesh ends up with no surface at all, not even the default one; the next line shows
    // that a facet can still be added.
    EXPECT_EQ(empty.m_SurfaceArray.GetSize(), 0);
    EXPECT_EQ(AddTriangle(empty, CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0)), 1);
}

namespace {

// A strip one unit wide along x: flat for x in [0, 3], then one unit rising at 10 degrees, then
// three units rising at 30 degrees. Facets 0-5 are the flat part, 6-7 the 10-degree square and
// 8-13 the 30-degree part.
void AddFoldedStrip(CSTLModel& mesh)
{
    std::vector<CPoint3D> profile;
    double x = 0, z = 0;
    profile.emplace_back(x, 0, z);
    for (int i = 0; i < 7; ++i) {
        // The condition covers the whole product, so the first three steps have angle 0. Each step
        // is one unit long along the slope, which gives each square an area of 1 whatever its
        // angle.
        const double angle = i < 3 ? 0 : (i == 3 ? 10 : 30) * kPi / 180;
        x += std::cos(angle);
        z += std::sin(angle);
        profile.emplace_back(x, 0, z);
    }
    for (int i = 0; i < 7; ++i) {
        const CPoint3D a = profile[i], b = profile[i + 1];
        const CPoint3D c(b.x, 1, b.z), d(a.x, 1, a.z);
        // Square i becomes facets 2i and 2i + 1, both seen from above in the same turning
        // direction. The ranges that the tests pass to SplitOff follow from this.
        AddTriangle(mesh, a, b, c);
        AddTriangle(mesh, a, c, d);
    }
}

} // namespace

TEST(STLModel, UnionSmallSurfaceMergesIntoTheClosestNormal)
{
    CSTLModel mesh;
    AddFoldedStrip(mesh);
    ASSERT_EQ(FacetCount(mesh), 14);
    // The slope is taken out first because its facets have the highest numbers. Facets 6 and 7
    // then keep theirs for the next split.
    CFeatureSurface* pSlope = SplitOff(mesh, {8, 9, 10, 11, 12, 13});
    SplitOff(mesh, {6, 7});
    // An empty surface in between is dropped as well.
    mesh.m_SurfaceArray.InsertAt(1, new CFeatureSurface());
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 4);
    CFeatureSurface* pFlat = mesh.m_SurfaceArray[0];

    // The small square rises at 10 degrees: 10 away from the flat part and 20 away from the slope.
    // It joins the flat part, which grows from 6 to 8 facets and from area 3 to 4.
    mesh.UnionSmallSurface();
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 2);
    // The surviving surfaces are the same objects as before, in the same order, so pointers to
    // them stay valid after the merge.
    EXPECT_EQ(mesh.m_SurfaceArray[0], pFlat);
    EXPECT_EQ(mesh.m_SurfaceArray[1], pSlope);
    EXPECT_EQ(pFlat->GetSize(), 8);
    EXPECT_EQ(pSlope->GetSize(), 6);
    EXPECT_NEAR(pFlat->Area(), 4.0, 1e-9);
    for (const CFacet* f : AllFacets(mesh))
        EXPECT_EQ(f->nMark, 0);
}

TEST(STLModel, UnionSmallSurfaceLeavesLargerSurfacesAlone)
{
    // A flat 4 x 4 grid of 32 facets: a patch of 11 facets stays, a patch of 2 joins its neighbour.
    CSTLModel mesh;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const CPoint3D a(i, j, 0), b(i + 1, j, 0), c(i + 1, j + 1, 0), d(i, j + 1, 0);
            AddTriangle(mesh, a, b, c);
            AddTriangle(mesh, a, c, d);
        }
    // The first 11 facets cover squares 0 to 4 and half of square 5. The patch split off next is
    // square 15, whose neighbours are squares 11 and 14, so it touches only the default surface
    // and joins that one: 19 + 2 = 21.
    CFeatureSurface* pEleven = SplitOff(mesh, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    SplitOff(mesh, {19, 20}); // the last square, renumbered by the first split
    mesh.UnionSmallSurface();
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 2);
    EXPECT_EQ(mesh.m_SurfaceArray[1], pEleven);
    EXPECT_EQ(pEleven->GetSize(), 11);
    EXPECT_EQ(mesh.m_SurfaceArray[0]->GetSize(), 21);
}

// A surface that swallowed a small neighbour is judged by its area as it now is: three unit
// squares are no longer small, so the merged surface stays and does not join the next one.
TEST(STLModel, UnionSmallSurfaceJudgesMergedSurfacesByTheirGrownArea)
{
    CSTLModel mesh;
    for (int i = 0; i < 9; ++i) {
        const CPoint3D a(i, 0, 0), b(i + 1, 0, 0), c(i + 1, 1, 0), d(i, 1, 0);
        AddTriangle(mesh, a, b, c);
        AddTriangle(mesh, a, c, d);
    }
    // What is left is numbered anew after this split: facets 6 to 17 of the strip become 2 to 13,
    // which are the ones named in the next line. The default surface keeps square 0 alone.
    CFeatureSurface* pMiddle = SplitOff(mesh, {2, 3, 4, 5});                            // squares 1-2
    CFeatureSurface* pLarge = SplitOff(mesh, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}); // 3-8
    ASSERT_EQ(mesh.m_SurfaceArray[0]->GetSize(), 2);

    mesh.UnionSmallSurface();
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 2);
    // Square 0 has joined the middle surface, and the emptied default surface is gone from the
    // array. The middle surface now has area 3; judged by its former area of 2 it would have been
    // merged into the large one.
    EXPECT_EQ(mesh.m_SurfaceArray[0], pMiddle);
    EXPECT_EQ(mesh.m_SurfaceArray[1], pLarge);
    EXPECT_EQ(pMiddle->GetSize(), 6);
    EXPECT_NEAR(pMiddle->Area(), 3.0, 1e-9);
    EXPECT_EQ(pLarge->GetSize(), 12);
}

TEST(STLModel, FixNeighborNormalRepairsACube)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    std::vector<CFacet*> facets = AllFacets(mesh);
    facets[3]->Reverse();
    facets[6]->Reverse();
    facets[11]->Reverse();
    ASSERT_FALSE(fixtures::IsConsistentlyOriented(mesh));
    // A mark of 1 means that a facet is still to be visited, and FixNeighborNormal clears it on
    // the way. The start facet must be 0 before the call, as the caller vouches for its
    // orientation.
    for (CFacet* f : facets)
        f->nMark = 1;
    facets[0]->nMark = 0;
    FixNeighborNormal(facets[0]);
    for (CFacet* f : facets)
        EXPECT_EQ(f->nMark, 0);
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh));
    // Facet 0 was not one of the three reversed, so turning its neighbours to match it gives
    // outward normals and a volume of +1. Consistency alone would also accept a cube that is
    // inside out.
    EXPECT_NEAR(fixtures::SignedVolume(mesh), 1.0, 1e-12);
}

TEST(STLModel, FixNeighborNormalOnALargeSphereNeedsNoDeepStack)
{
    CSTLModel mesh;
    const CPoint3D centre(0, 0, 50);
    fixtures::AddSphere(mesh, centre, 40, 300, 350);
    std::vector<CFacet*> facets = AllFacets(mesh);
    // That is 209300 facets in one connected piece. A walk that called itself once per facet could
    // nest that deep and exhaust the stack.
    ASSERT_EQ(facets.size(), 2u * 350 * 299);
    for (size_t i = 0; i < facets.size(); ++i) {
        // Reversing every second facet puts wrong ones all over the sphere. Facet 0 stays correct
        // and serves as the start.
        if (i % 2 == 1)
            facets[i]->Reverse();
        facets[i]->nMark = 1;
    }
    facets[0]->nMark = 0;
    FixNeighborNormal(facets[0]);

    EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh));
    int nUnmarked = 0, nOutward = 0;
    for (const CFacet* f : facets) {
        nUnmarked += f->nMark == 0;
        const CPoint3D& c = *f->pVertex[0];
        // The vector from the centre to a corner points outward, so a positive product with the
        // normal means that the facet faces outward.
        const double dot = f->fNormal[0] * (c.x - centre.x) + f->fNormal[1] * (c.y - centre.y) +
                           f->fNormal[2] * (c.z - centre.z);
        nOutward += dot > 0;
    }
    EXPECT_EQ(nUnmarked, static_cast<int>(facets.size()));
    EXPECT_EQ(nOutward, static_cast<int>(facets.size()));
}

namespace {

// Positions are stored under the address of the vertex. That works only because compensation moves
// the vertices and does not replace them, which the tests rely on when they read through these
// pointers later.
struct Snapshot {
    std::map<const tagVertexNode*, std::array<double, 3>> positions;
    int nCounter;
    CBoundBox3D box;
};

Snapshot TakeSnapshot(const CSTLModel& mesh)
{
    Snapshot s{{}, mesh.m_VertexTree.nCounter, mesh.m_VertexTree.box};
    for (const CFacet* f : AllFacets(mesh))
        for (const tagVertexNode* v : f->pVertex)
            s.positions[v] = {v->x, v->y, v->z};
    return s;
}

void ExpectRestored(CSTLModel& mesh, const Snapshot& before)
{
    EXPECT_EQ(mesh.m_VertexTree.nCounter, before.nCounter);
    EXPECT_EQ(mesh.m_VertexTree.box.ptMin.z, before.box.ptMin.z);
    EXPECT_EQ(mesh.m_VertexTree.box.ptMax.x, before.box.ptMax.x);
    int nExact = 0;
    for (const auto& [pVertex, pos] : before.positions) {
        // Compared without a tolerance: the restored coordinates must be the same doubles, and
        // dZComp must be back at 0.
        nExact +=
            pVertex->x == pos[0] && pVertex->y == pos[1] && pVertex->z == pos[2] && pVertex->dZComp == 0;
        // Still found by a search at its own position.
        CPoint3D p(pos[0], pos[1], pos[2]);
        // AddNode returns the existing vertex if the search reaches it. If the tree were out of
        // order, it would insert a new one, and the second check of the counter below would show
        // that as well.
        EXPECT_EQ(mesh.m_VertexTree.AddNode(p), pVertex);
    }
    EXPECT_EQ(nExact, static_cast<int>(before.positions.size()));
    EXPECT_EQ(mesh.m_VertexTree.nCounter, before.nCounter);
}

} // namespace

TEST(STLModel, ZCompensationRoundTripOnASphere)
{
    CSTLModel mesh;
    fixtures::AddSphere(mesh, CPoint3D(0, 0, 20), 10, 40, 60);
    const Snapshot before = TakeSnapshot(mesh);
    const double volume = mesh.CalVolume();

    mesh.ZCompensate(0.2);
    int nLifted = 0;
    // The stored pointers show the present height and the snapshot the former one. Some vertices
    // must have risen and some not, as the lift is for only part of the sphere.
    for (const auto& [pVertex, pos] : before.positions)
        nLifted += pVertex->z > pos[2] + 1e-9;
    EXPECT_GT(nLifted, 0);
    EXPECT_LT(nLifted, static_cast<int>(before.positions.size()));

    mesh.ResumeZCompensate();
    ExpectRestored(mesh, before);
    EXPECT_NEAR(mesh.CalVolume(), volume, 1e-9);
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh));
}

TEST(STLModel, ZCompensationRoundTripWhenTheLiftMakesVerticesCollide)
{
    // A downward-facing triangle 0.2 below an upward-facing copy: the full lift moves every
    // corner of the lower one onto a corner of the upper one, and the rebuild keeps them apart by
    // moving them in x. Resume must still give back the exact positions.
    CSTLModel mesh;
    AddTriangle(mesh, CPoint3D(0, 0, 0), CPoint3D(0, 1, 0), CPoint3D(1, 0, 0));
    AddTriangle(mesh, CPoint3D(0, 0, 0.2), CPoint3D(1, 0, 0.2), CPoint3D(0, 1, 0.2));
    const Snapshot before = TakeSnapshot(mesh);

    mesh.ZCompensate(0.2);
    // Six vertices must remain. If the lifted corners were merged with those above them, the two
    // triangles could no longer be told apart and Resume could not separate them again.
    EXPECT_EQ(mesh.m_VertexTree.nCounter, 6);
    int nMoved = 0;
    for (const auto& [pVertex, pos] : before.positions)
        nMoved += pVertex->x != pos[0];
    // Exactly the three corners of the lower triangle give way in x.
    EXPECT_EQ(nMoved, 3);

    mesh.ResumeZCompensate();
    ExpectRestored(mesh, before);
}

TEST(STLModel, ZCompensationGivesBackTheTreeLinkForLinkAndFollowsAMove)
{
    // Lifts, snaps and moves apart are undone on the moved vertices, and a move inside the
    // bracket (Transfer keeps the order) is kept on every vertex.
    struct Case {
        const char* szName;
        void (*build)(CSTLModel&);
    };
    const Case cases[] = {
        {"sphere", [](CSTLModel& m) { fixtures::AddSphere(m, CPoint3D(0, 0, 20), 10, 30, 40); }},
        {"colliding",
         [](CSTLModel& m) {
             AddTriangle(m, CPoint3D(0, 0, 0), CPoint3D(0, 1, 0), CPoint3D(1, 0, 0));
             AddTriangle(m, CPoint3D(0, 0, 0.2), CPoint3D(1, 0, 0.2), CPoint3D(0, 1, 0.2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CSTLModel mesh;
        c.build(mesh);
        const Snapshot before = TakeSnapshot(mesh);
        // Holds what makes up a vertex's place in the tree. Equal links and balance on each
        // vertex, with the same root, mean that the tree has its former shape and not merely the
        // same contents.
        struct Links {
            const tagVertexNode* pLeft;
            const tagVertexNode* pRight;
            int nBalance;
            bool operator==(const Links&) const = default;
        };
        std::map<const tagVertexNode*, Links> links;
        for (const auto& [pVertex, pos] : before.positions)
            links[pVertex] = {pVertex->pLeft, pVertex->pRight, pVertex->nBalance};
        const tagVertexNode* pRoot = mesh.m_VertexTree.pRoot;

        mesh.ZCompensate(0.2);
        // The offsets are sums of powers of two and so exact as doubles. The checks below can then
        // ask for exactly the old position plus the offset.
        const double d[3] = {0.5, -0.25, 0.125};
        mesh.Transfer(d);
        // Resume must take back the lift but not the shift. Putting the stored old positions back
        // would lose the shift, so the undo has to work on the vertices where they now are.
        mesh.ResumeZCompensate();

        EXPECT_EQ(mesh.m_VertexTree.pRoot, pRoot);
        for (const auto& [pVertex, pos] : before.positions) {
            EXPECT_EQ(pVertex->x, pos[0] + d[0]);
            EXPECT_EQ(pVertex->y, pos[1] + d[1]);
            EXPECT_EQ(pVertex->z, pos[2] + d[2]);
            EXPECT_EQ(pVertex->dZComp, 0.0);
            EXPECT_TRUE((Links{pVertex->pLeft, pVertex->pRight, pVertex->nBalance} == links[pVertex]));
        }
    }
}

TEST(STLModel, ZCompensationSurvivesFacetsAddedInsideTheBracket)
{
    CSTLModel mesh;
    fixtures::AddSphere(mesh, CPoint3D(0, 0, 20), 10, 20, 30);
    const Snapshot before = TakeSnapshot(mesh);
    mesh.ZCompensate(0.2);
    // The box lies away from the sphere and brings 8 new vertices. They join the tree while it is
    // in its lifted order and must still be in it when Resume restores the order.
    fixtures::AddBox(mesh, CPoint3D(50, 50, 50), CPoint3D(51, 51, 51));
    mesh.ResumeZCompensate();

    // Only the counter and the upper x limit of the box change, from 10 to 51. The lowest z stays
    // that of the sphere, and the positions to be checked are those of the sphere's vertices.
    Snapshot expected = before;
    expected.nCounter = before.nCounter + 8;
    expected.box.ptMax.x = 51;
    ExpectRestored(mesh, expected);
    EXPECT_EQ(FacetCount(mesh), 2 * 30 * 19 + 12);
}

TEST(FeatureSurface, ColoursCycleThroughTheTable)
{
    const std::array<int, 8> table = {0x509614, 0xC89664, 0xC85014, 0x32C8C8,
                                      0xC8C832, 0x0078FF, 0x642896, 0x6464C8};
    // Other tests make surfaces too, so the first colour can be any entry; from there the
    // entries follow in table order.
    std::vector<int> colours;
    // 17 surfaces go twice through the 8 entries and one step further, so the return from the last
    // entry to the first is covered wherever the series begins.
    for (int i = 0; i < 17; ++i)
        colours.push_back(CFeatureSurface().m_nColor);
    const auto first = std::find(table.begin(), table.end(), colours[0]);
    ASSERT_NE(first, table.end());
    const auto nFirst = first - table.begin();
    // If the first colour is entry 5, then i = 3 gives (5 + 3) % 8 = 0, the start of the table.
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(colours[i], table[(nFirst + i) % table.size()]) << i;

    const CFeatureSurface surface;
    EXPECT_EQ(surface.m_dArea, -1.0);
    EXPECT_EQ(surface.m_dProjectArea, -1.0);
    EXPECT_EQ(surface.m_nSpare, 0);
    EXPECT_EQ(surface.m_Box.ptMin.x, kEmptyBoxCoord);
}

TEST(FeatureSurface, DroppedSurfacesLeaveNoLinksToTheirExtrudedPoints)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    CFeatureSurface* pSurface = mesh.m_SurfaceArray[0];
    tagVertexNode* pLinked = (*pSurface)[0]->pVertex[0];
    pSurface->m_ExtrudePoints.AddTail(CPoint3D(-1, -1, -1));
    // The vertex points at an element inside the surface's own list. ClassifySurf drops that
    // surface and its list, so the link has to be cleared or it would point to freed memory.
    pLinked->pExtrude = &pSurface->m_ExtrudePoints.GetTail();
    // A link into a list that the surface does not own stays.
    KS_CList<CPoint3D, CPoint3D&> elsewhere;
    elsewhere.AddTail(CPoint3D(2, 2, 2));
    tagVertexNode* pOther = (*pSurface)[11]->pVertex[2];
    // The two links must sit on different vertices, otherwise the second assignment would
    // overwrite the first and the test would show nothing.
    ASSERT_NE(pOther, pLinked);
    pOther->pExtrude = &elsewhere.GetTail();

    mesh.ClassifySurf(CSTLModel::EightClassifyFun, 0.5);
    EXPECT_EQ(pLinked->pExtrude, nullptr);
    EXPECT_EQ(pOther->pExtrude, &elsewhere.GetTail());
}

TEST(STLModel, StopReadModelIsSeenByAnotherThread)
{
    CSTLModel mesh;
    std::thread stopper([&mesh] { mesh.StopReadModel(); });
    // The join comes before the check, so the other thread has finished its store by the time the
    // flag is read.
    stopper.join();
    EXPECT_EQ(mesh.m_bStopRead.load(), 1);
}
