#include "MeshFixtures.h"

#include "geometry/CFeatureEdge.h"
#include "geometry/CSTLModel.h"
#include "geometry/CVertexTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Vertices for edges, held by a tree of their own as a mesh would hold them.
class EdgeBuilder {
public:
    tagVertexNode* Vertex(double x, double y, double z)
    {
        CPoint3D p(x, y, z);
        return m_Tree.AddNode(p);
    }
    void Fill(CFeatureEdge& edge, const std::vector<CPoint3D>& points)
    {
        for (const CPoint3D& p : points)
            edge.AddTail(Vertex(p.x, p.y, p.z));
    }

private:
    CVertexTree m_Tree;
};

TEST(FeatureEdge, LengthOfThePolyline)
{
    EdgeBuilder builder;
    CFeatureEdge edge;
    EXPECT_DOUBLE_EQ(edge.GetLength(), 0.0);
    builder.Fill(edge, {{0, 0, 0}});
    EXPECT_DOUBLE_EQ(edge.GetLength(), 0.0);
    builder.Fill(edge, {{3, 4, 0}, {3, 4, 2}});
    EXPECT_DOUBLE_EQ(edge.GetLength(), 7.0);
}

TEST(FeatureEdge, WallOfOneSegmentIsAClosedOutwardBox)
{
    EdgeBuilder builder;
    CFeatureEdge edge;
    builder.Fill(edge, {{1, 2, 0.5}, {4, 6, 0.5}}); // length 5, leaning in x and y
    CSTLModel mesh;
    edge.GenSTL(&mesh, 1.0, 0.5, 1.5);

    EXPECT_EQ(fixtures::FacetCount(mesh), 12);
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh));
    EXPECT_NEAR(fixtures::SignedVolume(mesh), 2.0 * 2.0 * 5.0, 1e-9); // 2w x (u + d) x length

    const CBoundBox3D box = mesh.m_VertexTree.GetBoundBox();
    EXPECT_NEAR(box.ptMin.z, -1.0, 1e-12);
    EXPECT_NEAR(box.ptMax.z, 1.0, 1e-12);
}

TEST(FeatureEdge, WallAlongXFillsItsBox)
{
    EdgeBuilder builder;
    CFeatureEdge edge;
    builder.Fill(edge, {{0, 0, 0}, {2, 0, 0}, {6, 0, 0}});
    CSTLModel mesh;
    edge.GenSTL(&mesh, 0.5, 2.0, 3.0);

    EXPECT_EQ(fixtures::FacetCount(mesh), 4 + 2 * 8);
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh));
    EXPECT_NEAR(fixtures::SignedVolume(mesh), 1.0 * 5.0 * 6.0, 1e-9);
    const CBoundBox3D box = mesh.m_VertexTree.GetBoundBox();
    EXPECT_NEAR(box.ptMin.x, 0.0, 1e-12);
    EXPECT_NEAR(box.ptMax.x, 6.0, 1e-12);
    EXPECT_NEAR(box.ptMin.y, -0.5, 1e-12);
    EXPECT_NEAR(box.ptMax.y, 0.5, 1e-12);
    EXPECT_NEAR(box.ptMin.z, -3.0, 1e-12);
    EXPECT_NEAR(box.ptMax.z, 2.0, 1e-12);
}

TEST(FeatureEdge, NoWallBelowTwoVertices)
{
    EdgeBuilder builder;
    CFeatureEdge edge;
    CSTLModel mesh;
    edge.GenSTL(&mesh, 1.0, 1.0, 1.0);
    builder.Fill(edge, {{1, 1, 1}});
    edge.GenSTL(&mesh, 1.0, 1.0, 1.0);
    EXPECT_EQ(fixtures::FacetCount(mesh), 0);
}

// Chains whose ends meet or whose first segment has no horizontal direction: measured from the
// first vertex they would give the wall a zero direction (corners of no number, hence facets
// dropped and holes in the wall). Each must still give a closed wall of the expected volume.
struct DegenerateChain {
    const char* name;
    std::vector<CPoint3D> points;
    int nFacets;
    double dVolume; // with half width 1, 1 up and 1 down
};

void PrintTo(const DegenerateChain& chain, std::ostream* os)
{
    *os << chain.name;
}

class FeatureEdgeDegenerate : public testing::TestWithParam<DegenerateChain> {};

TEST_P(FeatureEdgeDegenerate, WallStaysClosed)
{
    const DegenerateChain& chain = GetParam();
    EdgeBuilder builder;
    CFeatureEdge edge;
    builder.Fill(edge, chain.points);
    CSTLModel mesh;
    edge.GenSTL(&mesh, 1.0, 1.0, 1.0);

    EXPECT_EQ(fixtures::FacetCount(mesh), chain.nFacets);
    EXPECT_TRUE(fixtures::IsConsistentlyOriented(mesh));
    EXPECT_NEAR(fixtures::SignedVolume(mesh), chain.dVolume, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, FeatureEdgeDegenerate,
    testing::Values(
        // A closed square of side 10: every corner is cut square to the bisector, so the wall
        // keeps its half width along the bisector: each side is a trapezoid of area 10 x 2^0.5.
        DegenerateChain{"ClosedSquare",
                        {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}},
                        36,
                        4.0 * 10.0 * std::sqrt(2.0) * 2.0},
        // A vertical first segment: the wall there is flat (no volume), the rest is a 5 x 2 x 2 box.
        DegenerateChain{"VerticalStart", {{0, 0, 0}, {0, 0, 2}, {5, 0, 2}}, 16, 5.0 * 2.0 * 2.0},
        // The first vertex twice: a zero-length segment, whose facets collapse and are skipped.
        DegenerateChain{"RepeatedStart", {{0, 0, 0}, {0, 0, 0}, {0, 4, 0}}, 12, 4.0 * 2.0 * 2.0}),
    [](const testing::TestParamInfo<DegenerateChain>& info) { return std::string(info.param.name); });

} // namespace
