/*
 * Checks how a mesh is oriented, split into surfaces and searched for overhang edges, and how edge
 * segments are chained into polylines. The mesh tests build a small solid with the fixtures, run
 * one CSTLModel operation on it and read back the facets, surfaces or feature edges. Edges are
 * copied into Polylines of vertex pointers, so comparisons go by vertex identity and hold just as
 * long as the mesh or tree behind the vertices lives. Chaining is compared with ReferenceChain, a
 * slow but direct form of the rule. Facet indexes in the tests depend on the order in which the
 * fixtures add facets.
 */
#include "MeshFixtures.h"
#include "ProfileFixtures.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureEdge.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"
#include "geometry/CVertexTree.h"
#include "geometry/FeatureEdgeChain.h"
#include "geometry/GeometryFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

// Squared chord of 30 degrees: ExtractSurfaceAndEdge's join limit.
const double kJoin30 = std::pow(2.0 * std::sin(15.0 * kPi / 180.0), 2);

using Polyline = std::vector<const tagVertexNode*>;

// Copies each edge's vertex list into a vector. An edge without vertices gives an empty Polyline
// instead of being skipped, so result[i] still belongs to edges[i].
std::vector<Polyline> Polylines(const KS_CArray<CFeatureEdge*, CFeatureEdge*>& edges)
{
    std::vector<Polyline> result;
    for (int i = 0; i < edges.GetSize(); ++i) {
        Polyline line;
        // GetNext returns the vertex at pos and moves pos on, so the loop needs no step of its own
        // and ends when pos becomes null.
        for (KS__POSITION pos = edges[i]->GetHeadPosition(); pos != nullptr;)
            line.push_back(edges[i]->GetNext(pos));
        result.push_back(line);
    }
    return result;
}

// The mesh operations use nMark as working state and are expected to hand it back as zero; a
// leftover mark would carry over into the next operation that reads it.
bool AllUnmarked(const CSTLModel& mesh)
{
    for (const CFacet* pFacet : fixtures::AllFacets(mesh)) {
        if (pFacet->nMark != 0)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// FixNormal

struct FixCase {
    const char* name;
    std::vector<int> reversed; // facets of the unit cube turned over before the repair
    double dSignedVolume;      // after it: the first facet decides which side the cube faces
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages; without it the parameter would appear as raw bytes.
void PrintTo(const FixCase& c, std::ostream* os)
{
    *os << c.name;
}

class FixNormalCube : public testing::TestWithParam<FixCase> {};

TEST_P(FixNormalCube, ThreeReversedFacetsAreTurnedBack)
{
    const FixCase& c = GetParam();
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    std::vector<CFacet*> facets = fixtures::AllFacets(mesh);
    // AddBox emits two facets per face in the order x-, x+, y-, y+, z-, z+, so index 3 is the
    // second half of x+, 6 the first half of y+ and 10 the first half of z+. Facet 11 is in none
    // of the cases, which leaves it correctly wound but with a false normal.
    for (int i : c.reversed)
        facets[i]->Reverse();
    // A stale normal must be recomputed too.
    facets[11]->fNormal[0] = facets[11]->fNormal[1] = facets[11]->fNormal[2] = 0.5f;
    // Guards the test itself: if the reversals had not broken the orientation, the checks after
    // the repair would prove nothing.
    ASSERT_FALSE(fixtures::IsConsistentlyOriented(mesh));

    mesh.FixNormal();

    EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh));
    // Consistent winding alone would also accept a cube turned inside out. The sign settles it:
    // with facet 0 reversed beforehand, the others follow it and the volume is -1.
    EXPECT_NEAR(fixtures::SignedVolume(mesh), c.dSignedVolume, 1e-12);
    // CalVolume is expected to give 1 for the inward-facing cube as well, so it cannot stand in
    // for SignedVolume here.
    EXPECT_NEAR(mesh.CalVolume(), 1.0, 1e-12);
    EXPECT_TRUE(AllUnmarked(mesh));
    for (CFacet* pFacet : facets) {
        // The stored normal is copied first because CalculateNormal overwrites it. The comparison
        // is exact, since the same corners in the same order must give the same floats.
        const float fStored[3] = {pFacet->fNormal[0], pFacet->fNormal[1], pFacet->fNormal[2]};
        pFacet->CalculateNormal();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fStored[i], pFacet->fNormal[i]);
        // A corner lies 0.5 from the centre along each axis, so its offset dotted with the unit
        // normal of its face is 0.5 for an outward normal and -0.5 for an inward one. Multiplying
        // by nOut makes both cases positive.
        const double nOut = c.dSignedVolume > 0 ? 1.0 : -1.0;
        const CPoint3D centre(0.5, 0.5, 0.5);
        const CPoint3D d = *pFacet->pVertex[0] - centre;
        EXPECT_GT(nOut * (d.x * pFacet->fNormal[0] + d.y * pFacet->fNormal[1] + d.z * pFacet->fNormal[2]),
                  0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cubes, FixNormalCube,
                         testing::Values(FixCase{"FirstFacetIntact", {3, 6, 10}, 1.0},
                                         FixCase{"NeighbouringFacets", {1, 2, 4}, 1.0},
                                         FixCase{"FirstFacetReversed", {0, 5, 9}, -1.0}),
                         [](const testing::TestParamInfo<FixCase>& info) {
                             return std::string(info.param.name);
                         });

// A facet without neighbours is never reached again by the walk from it; the repair must still
// end, and each part of the mesh is oriented on its own.
TEST(FixNormal, LoneFacetAndSeparatePartsEnd)
{
    CSTLModel mesh;
    fixtures::AddTriangle(mesh, {10, 0, 0}, {11, 0, 0}, {10, 1, 0});
    fixtures::AddUnitCube(mesh);
    fixtures::AddBox(mesh, {3, 0, 0}, {4, 1, 1});
    std::vector<CFacet*> facets = fixtures::AllFacets(mesh);
    // 1 lone facet + 12 + 12: index 0 is the lone one, 1 to 12 the unit cube and 13 to 24 the
    // second box. Both reversals below fall in the second box, whose first facet, 13, stays intact
    // and so keeps that box facing outwards.
    ASSERT_EQ(facets.size(), 25u);
    facets[14]->Reverse();
    facets[20]->Reverse();

    mesh.FixNormal();

    EXPECT_EQ(facets[0]->fNormal[2], 1.0f);
    // Each box adds 1. The lone triangle lies in the plane z = 0, which passes through the origin,
    // so its term is 0 whichever way it faces.
    EXPECT_NEAR(fixtures::SignedVolume(mesh), 2.0, 1e-12);
    EXPECT_TRUE(AllUnmarked(mesh));
}

// ---------------------------------------------------------------------------------------------
// Judges

// Two facets whose normals lie the given angle apart (no corners needed).
std::pair<CFacet, CFacet> NormalsApart(double dDegrees)
{
    // The first normal points along z and the second is tilted from it in the xz plane, so
    // dDegrees is exactly the angle between them, up to float rounding.
    const double a = dDegrees * kPi / 180.0;
    const float n1[3] = {0.0f, 0.0f, 1.0f};
    const float n2[3] = {static_cast<float>(std::sin(a)), 0.0f, static_cast<float>(std::cos(a))};
    return {CFacet(nullptr, nullptr, nullptr, n1), CFacet(nullptr, nullptr, nullptr, n2)};
}

TEST(OverhangJudges, JoinWithinThirtyDegrees)
{
    // The limit is a squared chord, (2 sin 15°)^2 = 0.268. At 29 degrees the chord squared is
    // about 0.251 and joins; at 31 degrees it is about 0.286 and does not. Testing a degree to
    // either side avoids depending on rounding at the limit itself.
    for (const auto& [dDegrees, nExpected] :
         std::vector<std::pair<double, int>>{{0, 1}, {29, 1}, {31, 0}, {90, 0}}) {
        auto [f, n] = NormalsApart(dDegrees);
        EXPECT_EQ(CSTLModel::JionJudgeFun(1, &f, &n, kJoin30), nExpected) << dDegrees << " degrees";
    }
}

// Two correctly wound neighbours run their shared edge in opposite directions. For each edge of
// one facet, a neighbour is built once each way: the one running it the same way must be turned
// and its normal negated, the other must stay as it is, and the judge accepts both.
TEST(OverhangJudges, NormalJudgeTurnsANeighbourRunningTheEdgeTheSameWay)
{
    CVertexTree tree;
    auto vertex = [&tree](double x, double y, double z) {
        CPoint3D p(x, y, z);
        return tree.AddNode(p);
    };
    // Seen along z, no three of these four points are in line, so each facet built from them has a
    // normal with a nonzero z part. That matters because the test detects a turn by the change of
    // its sign.
    tagVertexNode* a = vertex(0, 0, 0);
    tagVertexNode* b = vertex(1, 0, 0.1);
    tagVertexNode* c = vertex(0, 1, 0.2);
    tagVertexNode* d = vertex(1, 1, 0.3); // a fourth point for the neighbours
    const float n0[3] = {0, 0, 0};
    CFacet facet(a, b, c, n0);
    facet.CalculateNormal();
    tagVertexNode* corners[3] = {a, b, c};

    // The edge number passed to the judge counts from 1: 1 is a-b, 2 is b-c and 3 is c-a, where k
    // % 3 wraps round to corner 0.
    for (int k = 1; k <= 3; ++k) {
        tagVertexNode* p = corners[k - 1];
        tagVertexNode* q = corners[k % 3];
        for (const bool bSameWay : {true, false}) {
            CFacet neighbor = bSameWay ? CFacet(p, q, d, n0) : CFacet(q, p, d, n0);
            neighbor.CalculateNormal();
            const float fBefore = neighbor.fNormal[2];
            EXPECT_EQ(CSTLModel::NormalJudgeFun(k, &facet, &neighbor, 50.0), 1);
            EXPECT_TRUE(neighbor.RunsEdge(q, p)) << "edge " << k << (bSameWay ? " same way" : " other way");
            EXPECT_EQ(neighbor.fNormal[2], bSameWay ? -fBefore : fBefore);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Surfaces

TEST(ExtractFeatherSurf, CubeFacesAreSixSurfacesOfTwoFacets)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    mesh.ExtractFeatherSurf(CSTLModel::JionJudgeFun, kJoin30);
    // Adjacent cube faces meet at 90 degrees, well past the 30 degree limit, while the two halves
    // of a face have equal normals. The split therefore falls exactly on the cube's edges.
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 6);
    for (int s = 0; s < 6; ++s) {
        const CFeatureSurface* pSurface = mesh.m_SurfaceArray[s];
        ASSERT_EQ(pSurface->GetSize(), 2);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ((*pSurface)[0]->fNormal[i], (*pSurface)[1]->fNormal[i]);
    }
    EXPECT_TRUE(AllUnmarked(mesh));
}

TEST(ExtractFeatherSurf, NormalJudgeOrientsAConnectedMesh)
{
    CSTLModel mesh;
    fixtures::AddSphere(mesh, {0, 0, 0}, 2.0, 8, 12);
    std::vector<CFacet*> facets = fixtures::AllFacets(mesh);
    // Starts at 1 so that facet 0, which the orientation spreads from, keeps its outward winding;
    // the positive volume expected below depends on it.
    for (size_t i = 1; i < facets.size(); i += 3)
        facets[i]->Reverse();
    mesh.ExtractFeatherSurf(CSTLModel::NormalJudgeFun, 50.0);
    // NormalJudgeFun accepts the neighbours it turns, so the whole connected sphere, 2 * 12 * 7 =
    // 168 facets, ends up in one surface.
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 1);
    EXPECT_EQ(mesh.m_SurfaceArray[0]->GetSize(), static_cast<int>(facets.size()));
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh));
    EXPECT_GT(fixtures::SignedVolume(mesh), 0.0);
}

TEST(ExtractSurfaceAndEdge, CubeFacesWithTheirVerges)
{
    CSTLModel mesh;
    fixtures::AddUnitCube(mesh);
    mesh.ExtractSurfaceAndEdge();
    ASSERT_EQ(mesh.m_SurfaceArray.GetSize(), 6);
    // A square face has four outline edges, so 8 entries come to two per edge; the diagonal
    // between its two facets lies inside the surface and adds none.
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(mesh.m_SurfaceArray[s]->m_VergeList.GetCount(), 8);
    EXPECT_EQ(fixtures::FacetCount(mesh), 12);
}

struct HorizonCase {
    const char* name;
    double dTolerance;
    // Planes are matched by index, so the order in which they are extracted is part of the
    // expectation. A negative height switches off the height check for that plane.
    std::vector<std::pair<double, int>> planes; // height (-1 for mixed) and facet count, in order
};

void PrintTo(const HorizonCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtractHorizonPlaneSteps : public testing::TestWithParam<HorizonCase> {};

TEST_P(ExtractHorizonPlaneSteps, GroupsConnectedLevelFacets)
{
    const HorizonCase& c = GetParam();
    CSTLModel mesh;
    fixtures::AddExtrusion(mesh, fixtures::StepProfile(), 1.0, 2);
    const int nFacets = fixtures::FacetCount(mesh);
    // 8 + 24 = 32 facets, the same total that the "Everything" case expects in its single group.
    ASSERT_EQ(nFacets, 2 * 4 + 6 * 2 * 2);

    KS_CArray<CFeatureSurface*, CFeatureSurface*> planes;
    mesh.ExtractHorizonPlane(c.dTolerance, planes);

    ASSERT_EQ(planes.GetSize(), static_cast<int>(c.planes.size()));
    for (int s = 0; s < planes.GetSize(); ++s) {
        const CFeatureSurface* pPlane = planes[s];
        EXPECT_EQ(pPlane->GetSize(), c.planes[s].second);
        for (int i = 0; i < pPlane->GetSize() && c.planes[s].first >= 0; ++i) {
            for (const tagVertexNode* v : (*pPlane)[i]->pVertex)
                EXPECT_DOUBLE_EQ(v->z, c.planes[s].first);
        }
    }
    // The mesh's own surfaces keep every facet; the marks are all cleared.
    EXPECT_EQ(fixtures::FacetCount(mesh), nFacets);
    EXPECT_TRUE(AllUnmarked(mesh));

    for (int s = 0; s < planes.GetSize(); ++s) {
        // The facets in a plane also remain in the mesh's own surfaces, while the surface object
        // belongs to the caller. The plane is emptied first so that deleting it concerns just that
        // object and not the shared facets.
        planes[s]->RemoveAll();
        delete planes[s];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tolerances, ExtractHorizonPlaneSteps,
    testing::Values(HorizonCase{"Level", 0.01, {{0.0, 4}, {1.0, 4}, {2.0, 4}}},
                    // Every facet that is not vertical, then the vertical ones too: one group.
                    HorizonCase{"Everything", 1.5, {{-1.0, 2 * 4 + 6 * 2 * 2}}}),
    [](const testing::TestParamInfo<HorizonCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Overhang edges

struct EdgeSummary {
    int nEdges = 0;
    double dLength = 0.0;
    std::set<std::pair<const tagVertexNode*, const tagVertexNode*>> segments; // unordered pairs
};

// Length is added up for each segment passed over, whereas the set keeps a segment once whichever
// way it runs. Checking both together shows whether a segment was covered twice.
EdgeSummary Summarise(const CSTLModel& mesh)
{
    EdgeSummary summary;
    for (const Polyline& line : Polylines(mesh.m_FeatureEdges)) {
        ++summary.nEdges;
        for (size_t i = 1; i < line.size(); ++i) {
            summary.dLength += std::sqrt(D2ofPtoP(*line[i - 1], *line[i]));
            // minmax orders the two pointers by address, not by height, so a reader of the pair
            // must still work out which end is lower.
            summary.segments.insert(std::minmax(line[i - 1], line[i]));
        }
    }
    return summary;
}

// An upright T: with flat arms every bottom edge rests on a flat facet (the arms' undersides are
// overhang surfaces, left to the surface search); with arms that droop to a keel at their tips,
// each tip is one overhang edge along the full depth, chained from its two segments.
TEST(FindSuspendEdge, TShapes)
{
    struct Case {
        double dTipZ;
        int nMode;
        int nEdges;
    };
    // Mode 1 must find nothing on either shape, and mode -1 finds edges just where the tips droop
    // to z = 1. The edges are 4 long, so the length limit of 1.0 passed below does not empty them.
    for (const Case& c : {Case{3.0, -1, 0}, Case{3.0, 1, 0}, Case{1.0, -1, 2}, Case{1.0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "tip z " << c.dTipZ << ", mode " << c.nMode);
        CSTLModel mesh;
        fixtures::AddExtrusion(mesh, fixtures::TProfile(c.dTipZ), 4.0, 2);
        ASSERT_TRUE(fixtures::IsConsistentlyOriented(mesh));
        mesh.FindSuspendEdge(c.nMode, 50.0, 50.0, 1.0);

        ASSERT_EQ(mesh.m_FeatureEdges.GetSize(), c.nEdges);
        std::set<double> tipsX;
        for (const Polyline& line : Polylines(mesh.m_FeatureEdges)) {
            // The extrusion has two steps along its depth, so a fully chained tip has three
            // vertices; a chain that stopped early would have two.
            ASSERT_EQ(line.size(), 3u);
            EXPECT_DOUBLE_EQ(std::fabs(line.front()->y - line.back()->y), 4.0);
            for (const tagVertexNode* v : line) {
                EXPECT_DOUBLE_EQ(v->z, 1.0);
                EXPECT_DOUBLE_EQ(v->x, line.front()->x);
            }
            tipsX.insert(line.front()->x);
        }
        if (c.nEdges == 2) {
            // Comparing the set of x positions rules out two edges that both lie on the same tip.
            EXPECT_EQ(tipsX, (std::set<double>{-2.0, 2.0}));
        }
        EXPECT_TRUE(AllUnmarked(mesh));
    }
}

TEST(FindSuspendEdge, FlagsFollowTheAnglesAndTheFlatUndersideRestsOnTheStem)
{
    CSTLModel mesh;
    fixtures::AddExtrusion(mesh, fixtures::TProfile(3.0), 4.0, 2);
    // The two angles differ on purpose: the limits on the normal's z become cos 50° = 0.643
    // upwards and -cos 60° = -0.5 downwards, so swapping them would show in the flags.
    mesh.FindSuspendEdge(-1, 50.0, 60.0, 5.0);
    const double dUp = std::cos(50.0 * kPi / 180.0);
    const double dDown = -std::cos(60.0 * kPi / 180.0);
    fixtures::FacetGroup rightArm;
    for (const CFacet* pFacet : fixtures::AllFacets(mesh)) {
        const double nz = pFacet->fNormal[2];
        EXPECT_EQ((pFacet->nFlag & CFacet::kOverhangUp) != 0, nz > dUp);
        EXPECT_EQ((pFacet->nFlag & CFacet::kOverhangDown) != 0, nz < dDown);
        if (nz < dDown && pFacet->pVertex[0]->z == 3.0 && pFacet->pVertex[0]->x > 0)
            rightArm.surface.Add(const_cast<CFacet*>(pFacet));
    }
    ASSERT_EQ(rightArm.surface.GetSize(), 4);
    EXPECT_EQ(rightArm.surface.IsSuspendSurface(), 0);
}

// The lower half of a sphere: a smooth one has no overhang edge (every edge there rests on the
// facet below it) but its cap within the support angle of straight down hangs free; a coarse one
// (an octahedron) hangs from the four keels that meet at its lowest point.
TEST(FindSuspendEdge, LowerHalfOfASphere)
{
    const double r = 2.0;
    {
        CSTLModel mesh;
        fixtures::AddSphere(mesh, {0, 0, 5}, r, 12, 24);
        mesh.FindSuspendEdge(-1, 50.0, 50.0, 0.0);
        EXPECT_EQ(mesh.m_FeatureEdges.GetSize(), 0);
        fixtures::FacetGroup cap;
        for (CFacet* pFacet : fixtures::AllFacets(mesh)) {
            if ((pFacet->nFlag & CFacet::kOverhangDown) != 0) {
                EXPECT_LT(pFacet->pVertex[0]->z, 5.0);
                cap.surface.Add(pFacet);
            }
        }
        // Rings are 15 degrees high, so their facets tilt about 7.5, 22.5, 37.5 and 52.5 degrees
        // from straight down, and the 50 degree limit falls after the third. The ring at the pole
        // has 24 triangles and the next two have 48 each: 120 in all.
        EXPECT_EQ(cap.surface.GetSize(), 2 * 24 * 3 - 24); // the three lowest rings
        EXPECT_EQ(cap.surface.IsSuspendSurface(), 1);
    }
    {
        CSTLModel mesh;
        // With nLat = 2 and nLon = 4 the sphere becomes an octahedron. Its lower faces have a
        // normal z of -1/√3 = -0.577, short of the -0.643 needed at 50 degrees, so the faces are
        // not flagged as overhanging and what remains to be found is the edges between them.
        fixtures::AddSphere(mesh, {0, 0, 5}, r, 2, 4);
        ASSERT_EQ(fixtures::FacetCount(mesh), 8);
        mesh.FindSuspendEdge(1, 50.0, 50.0, 0.0);
        EXPECT_EQ(mesh.m_FeatureEdges.GetSize(), 0);

        mesh.FindSuspendEdge(-1, 50.0, 50.0, 0.0);
        const EdgeSummary summary = Summarise(mesh);
        // Four segments meet at the lowest point. Chained in pairs through it they make 2 edges,
        // left unchained they make 4; the checks on length and segments hold for either.
        EXPECT_GE(summary.nEdges, 2);
        EXPECT_LE(summary.nEdges, 4);
        // Each keel runs from the pole to the equator and is r√2 long. Together with the count of
        // four distinct segments, this total means that none is covered twice.
        EXPECT_NEAR(summary.dLength, 4.0 * r * std::sqrt(2.0), 1e-9);
        ASSERT_EQ(summary.segments.size(), 4u);
        for (const auto& [p, q] : summary.segments) {
            const tagVertexNode* pLow = p->z < q->z ? p : q;
            const tagVertexNode* pHigh = p->z < q->z ? q : p;
            EXPECT_DOUBLE_EQ(pLow->z, 5.0 - r);
            // The equator height comes from cos(pi / 2), which is not exactly zero in floating
            // point, so it needs a tolerance; the pole is set directly to centre.z - r.
            EXPECT_NEAR(pHigh->z, 5.0, 1e-9);
        }
    }
}

TEST(FindSuspendEdge, ShortEdgesKeepTheirPlaceEmptyAndGiveNoWall)
{
    CSTLModel mesh;
    fixtures::AddSphere(mesh, {0, 0, 0}, 1.0, 2, 4);
    mesh.FindSuspendEdge(-1, 50.0, 50.0, 0.0);
    // The first run has a length limit of 0 and gives the full number of edges. The second uses
    // 100, far longer than a chain on a sphere of radius 1, and must keep that number with each
    // edge emptied, so code that loops over the edges has to expect empty ones.
    const int nEdges = mesh.m_FeatureEdges.GetSize();
    ASSERT_GT(nEdges, 0);

    // Running again replaces the edges rather than adding to them.
    mesh.FindSuspendEdge(-1, 50.0, 50.0, 100.0);
    ASSERT_EQ(mesh.m_FeatureEdges.GetSize(), nEdges);
    CSTLModel walls;
    for (int i = 0; i < nEdges; ++i) {
        EXPECT_EQ(mesh.m_FeatureEdges[i]->GetCount(), 0);
        mesh.m_FeatureEdges[i]->GenSTL(&walls, 1.0, 1.0, 1.0);
    }
    EXPECT_EQ(fixtures::FacetCount(walls), 0);
}

// ---------------------------------------------------------------------------------------------
// Chaining against the plain reading of the rule: for each edge in order, search the later
// edges from the front for the first one that shares an end, absorb it, and search again.

void ReferenceChain(std::vector<Polyline>& edges)
{
    // Needs non-empty edges, as front and back are read unchecked, and two-vertex input, because
    // absorbing an edge adds just its far end. The order of the four comparisons matters: when
    // several ends match, as in loops, the first match decides where the vertex goes.
    for (size_t i = 0; i < edges.size(); ++i) {
        for (size_t j = i + 1; j < edges.size();) {
            Polyline& e = edges[i];
            const tagVertexNode* f = e.front();
            const tagVertexNode* l = e.back();
            const tagVertexNode* t = edges[j].front();
            const tagVertexNode* u = edges[j].back();
            if (f == t)
                e.insert(e.begin(), u);
            else if (l == t)
                e.push_back(u);
            else if (f == u)
                e.insert(e.begin(), t);
            else if (l == u)
                e.push_back(t);
            else {
                ++j;
                continue;
            }
            edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(j));
            // Absorbing an edge changes an end, so edges passed over earlier may fit now. With
            // {a,b}, {c,d}, {b,c}: {c,d} is skipped, {b,c} extends the chain to a,b,c, and the new
            // search from i + 1 then takes {c,d} to give a,b,c,d.
            j = i + 1;
        }
    }
}

// Builds kernel edges from the polylines, chains them in place and copies the result out before
// deleting them. The array can shrink during chaining, and just the edges still in it are deleted
// here.
std::vector<Polyline> ChainedByKernel(const std::vector<Polyline>& input)
{
    KS_CArray<CFeatureEdge*, CFeatureEdge*> edges;
    for (const Polyline& line : input) {
        auto* pEdge = new CFeatureEdge();
        for (const tagVertexNode* v : line)
            pEdge->AddTail(const_cast<tagVertexNode*>(v));
        edges.Add(pEdge);
    }
    ChainFeatureEdges(edges);
    std::vector<Polyline> result = Polylines(edges);
    for (int i = 0; i < edges.GetSize(); ++i)
        delete edges[i];
    return result;
}

TEST(ChainFeatureEdges, MatchesTheReferenceOnRandomEdgeSets)
{
    CVertexTree tree;
    std::vector<const tagVertexNode*> pool;
    for (int i = 0; i < 12; ++i) {
        CPoint3D p(i, 0, 0);
        pool.push_back(tree.AddNode(p));
    }
    // The fixed seed makes a failing trial repeatable. The standard defines mt19937's output
    // exactly, and taking remainders avoids the library distributions, whose results differ
    // between implementations.
    std::mt19937 random(12345);
    for (int nTrial = 0; nTrial < 2000; ++nTrial) {
        // Few vertices and many edges: branches, loops and repeated edges are common.
        const int nVertices = 2 + static_cast<int>(random() % 9);
        const int nEdges = 1 + static_cast<int>(random() % 30);
        std::vector<Polyline> input;
        for (int e = 0; e < nEdges; ++e) {
            const size_t a = random() % static_cast<unsigned>(nVertices);
            size_t b = random() % static_cast<unsigned>(nVertices - 1);
            // Picks b from the vertices other than a without drawing again. With 4 vertices and a
            // = 1, draws of 0, 1, 2 become 0, 2, 3, so an edge never starts and ends at the same
            // vertex.
            if (b >= a)
                ++b;
            input.push_back({pool[a], pool[b]});
        }
        std::vector<Polyline> expected = input;
        ReferenceChain(expected);
        // Both sides hold pointers from the same pool, so equality demands the same chains in the
        // same order with the same direction, not just the same shapes.
        ASSERT_EQ(ChainedByKernel(input), expected) << "trial " << nTrial;
    }
}

TEST(ChainFeatureEdges, MatchesTheReferenceOnTheEdgesOfSmallMeshes)
{
    for (const auto& [nLat, nLon] : std::vector<std::pair<int, int>>{{2, 4}, {4, 6}, {8, 12}}) {
        CSTLModel mesh;
        fixtures::AddSphere(mesh, {0, 0, 0}, 1.0, nLat, nLon);
        std::vector<Polyline> input;
        for (const CFacet* pFacet : fixtures::AllFacets(mesh)) {
            // Each edge of the closed sphere is listed twice, once per facet and in opposite
            // directions, so the chaining meets plenty of repeats and branches. The three sizes
            // give 24, 108 and 504 segments.
            for (int e = 0; e < 3; ++e)
                input.push_back({pFacet->pVertex[e], pFacet->pVertex[(e + 1) % 3]});
        }
        std::vector<Polyline> expected = input;
        ReferenceChain(expected);
        EXPECT_EQ(ChainedByKernel(input), expected) << nLat << " x " << nLon;
    }
}

TEST(ChainFeatureEdges, EmptyEdgesStayInPlace)
{
    CVertexTree tree;
    CPoint3D p0(0, 0, 0), p1(1, 0, 0), p2(2, 0, 0);
    tagVertexNode* a = tree.AddNode(p0);
    tagVertexNode* b = tree.AddNode(p1);
    tagVertexNode* c = tree.AddNode(p2);
    // The first and third edges share b at the tail of both, so c is appended. The empty edge
    // between them must be neither matched, removed nor allowed to stop the search; the expected
    // values are written out since ReferenceChain cannot take empty edges.
    const std::vector<Polyline> chained = ChainedByKernel({{a, b}, {}, {c, b}});
    ASSERT_EQ(chained.size(), 2u);
    EXPECT_EQ(chained[0], (Polyline{a, b, c}));
    EXPECT_TRUE(chained[1].empty());
}

} // namespace
