// Loading must give exactly the mesh it always gave: the same facets in the same order, the same
// vertices (merged and snapped alike), volume and box, whichever thread reads and however many
// read at once. The expected values were taken from the reader before its speed-ups.
#include "GeneratedMeshFiles.h"
#include "ModelFileFixture.h"

#include <map>
#include <thread>

namespace {

struct MeshSummary {
    int nFacets;
    int nVertices;
    int nSurfaces;
    double dVolume;
    std::array<double, 6> box;
    Corners first;
    Corners last;
};

MeshSummary Summarise(CSTLModel& model)
{
    const CBoundBox3D& box = model.m_VertexTree.box;
    const CFeatureSurface* pSurface = model.m_SurfaceArray[0];
    auto corners = [](const CFacet* pFacet) {
        Corners c;
        for (int k = 0; k < 3; ++k) {
            c[3 * k] = pFacet->pVertex[k]->x;
            c[3 * k + 1] = pFacet->pVertex[k]->y;
            c[3 * k + 2] = pFacet->pVertex[k]->z;
        }
        return c;
    };
    return {model.GetFacetsNum(),
            model.m_VertexTree.nCounter,
            model.GetCharacterFacetsNum(),
            model.CalVolume(),
            {box.ptMin.x, box.ptMin.y, box.ptMin.z, box.ptMax.x, box.ptMax.y, box.ptMax.z},
            corners((*pSurface)[0]),
            corners((*pSurface)[pSurface->GetSize() - 1])};
}

void ExpectSummary(const MeshSummary& actual, const MeshSummary& expected)
{
    EXPECT_EQ(actual.nFacets, expected.nFacets);
    EXPECT_EQ(actual.nVertices, expected.nVertices);
    EXPECT_EQ(actual.nSurfaces, expected.nSurfaces);
    EXPECT_EQ(actual.dVolume, expected.dVolume);
    EXPECT_EQ(actual.box, expected.box);
    EXPECT_EQ(actual.first, expected.first);
    EXPECT_EQ(actual.last, expected.last);
}

const MeshSummary BINARY_KNOTS = {
    72000,
    36000,
    1,
    196045.03693946268,
    {-50.664047241210938, -58.202766418457031, 9, 361, 58.202789306640625, 51},
    {49, -0.00096818181918933988, 30, 48.935943603515625, 1.8957659006118774, 30.941858291625977,
     49.033664703369141, 1.5467331409454346, 31.810802459716797},
    {349.03341674804688, -1.5486277341842651, 28.189199447631836, 349, -0.00096818181918933988, 30,
     348.93582153320312, -1.8976970911026001, 29.058141708374023},
};

const MeshSummary ASCII_KNOT = {
    16000,
    8000,
    1,
    65295.930135210139,
    {-50.664050000000003, -58.202770000000001, 9, 61, 58.20279, 51},
    {49, -0.00096818179999999998, 30, 48.855919999999998, 2.8412269999999999, 31.411619999999999,
     48.965310000000002, 2.4963639999999998, 32.280850000000001},
    {48.965000000000003, -2.4982449999999998, 27.719159999999999, 49, -0.00096818179999999998, 30,
     48.855730000000001, -2.8431519999999999, 28.588380000000001},
};

const MeshSummary QV3_KNOTS = {
    72000,
    36000,
    1,
    196043.97816215359,
    {-50.664047241210938, -58.202766418457031, 9, 360.99880981445312, 58.199020385742188, 50.999347686767578},
    {48.994674682617188, -0.0018724265974014997, 29.999673843383789, 48.931705474853516, 1.8934503793716431,
     30.937889099121094, 49.032451629638672, 1.5408321619033813, 31.806840896606445},
    {360.51397705078125, -5.744511604309082, 28.985895156860352, 360.24951171875, -6.0530529022216797,
     29.835958480834961, 360.80990600585938, -3.0557980537414551, 29.924112319946289},
};

// Everything a load leaves in the mesh, in the tree's own order (node, right, then left
// subtree): each vertex's serial, position, balance and incident facets, then every facet's
// corners, normal and flags. Two meshes with equal images are the same mesh.
std::vector<double> Image(const CSTLModel& model)
{
    std::map<const CFacet*, int> facetNumber;
    std::map<const tagVertexNode*, int> vertexSerial;
    std::vector<double> image;
    for (int s = 0; s < model.m_SurfaceArray.GetSize(); ++s)
        for (int f = 0; f < model.m_SurfaceArray[s]->GetSize(); ++f)
            facetNumber[(*model.m_SurfaceArray[s])[f]] = static_cast<int>(facetNumber.size());
    std::vector<const tagVertexNode*> stack = {model.m_VertexTree.pRoot};
    while (!stack.empty()) {
        const tagVertexNode* pNode = stack.back();
        stack.pop_back();
        if (pNode == nullptr) {
            image.push_back(-1);
            continue;
        }
        vertexSerial[pNode] = pNode->nSerial;
        image.insert(image.end(), {double(pNode->nSerial), pNode->x, pNode->y, pNode->z,
                                   double(pNode->nBalance), double(pNode->nFacetCount)});
        for (int i = 0; i < pNode->nFacetCount; ++i)
            image.push_back(facetNumber.at(pNode->ppFacets[i]));
        stack.push_back(pNode->pLeft);
        stack.push_back(pNode->pRight);
    }
    for (int s = 0; s < model.m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = model.m_SurfaceArray[s];
        image.push_back(pSurface->GetSize());
        for (int f = 0; f < pSurface->GetSize(); ++f) {
            const CFacet* pFacet = (*pSurface)[f];
            for (int k = 0; k < 3; ++k)
                image.insert(image.end(),
                             {double(vertexSerial.at(pFacet->pVertex[k])), double(pFacet->fNormal[k])});
            image.push_back(pFacet->nFlag);
        }
    }
    image.insert(image.end(), {double(model.m_VertexTree.nCounter), double(model.GetFacetsNum())});
    return image;
}

// The mesh as AddFacet builds it one facet at a time: what every reader must give.
void AddOneByOne(CSTLModel& model, const std::vector<generated::Triangle>& facets)
{
    for (const generated::Triangle& t : facets) {
        tagFACET facet;
        for (int k = 0; k < 3; ++k)
            facet.pt[k] = CPoint3D(t[k][0], t[k][1], t[k][2]);
        model.AddFacet(facet);
    }
}

// Corners drawn from a few heights, some of them nearer each other than the merge tolerance
// (and -0 beside +0), and from a few y and x values of which some lie within the tolerance of
// each other: vertices merge, snap and stay apart in every way, positions repeat, some facets
// collapse or repeat, and some corners lie beyond the usable range.
std::vector<generated::Triangle> NearlyEqualHeights(int nFacets)
{
    const float heights[] = {0.0f,     -0.0f,    0.00004f, 0.00008f, 0.00012f, 0.00016f,
                             0.0002f,  0.00024f, 0.00028f, 0.00032f, 1.0f,     1.0001f,
                             1.00025f, 2.0f,     3.0f,     3.5f,     1e20f};
    const float planar[] = {0.0f, 0.00005f, 0.0002f, 1.0f, 1.00009f, 2.0f, -1.0f, 4.0f, 5.0f, 6.0f};
    std::uint32_t nState = 12345;
    auto pick = [&nState](std::size_t n) {
        nState = nState * 1664525u + 1013904223u;
        return (nState >> 8) % n;
    };
    std::vector<generated::Triangle> facets;
    for (int i = 0; i < nFacets; ++i) {
        generated::Triangle t;
        for (auto& corner : t)
            corner = {planar[pick(std::size(planar))], planar[pick(std::size(planar))],
                      heights[pick(std::size(heights) - (i % 7 == 0 ? 0 : 1))]};
        facets.push_back(t);
        if (i % 5 == 0)
            facets.push_back(t);
    }
    return facets;
}

// Corners whose heights lie within the tolerance of each other: the last one repeats a position
// whose first search merged it into the vertex below, but by then a vertex above lies on the
// search path and takes it (its facet collapses). Coordinates by letter: a 0.00016, b 0.00028,
// c 0.00008, 0 and 1 as written.
std::vector<generated::Triangle> RepeatTakenByALaterVertex()
{
    const char* szCorners = "ab0 ba0 bb0 bbc bb0 bba bb0 bb0 bb0 ab0 bb0 aaa bba bba bbc "
                            "bba bb0 bb0 baa bac aaa bba ba0 bba aaa aa0 aba bba bbc 111";
    auto value = [](char c) {
        return c == 'a' ? 0.00016f : c == 'b' ? 0.00028f : c == 'c' ? 0.00008f : c == '1' ? 1.0f : 0.0f;
    };
    std::vector<generated::Triangle> facets;
    for (const char* p = szCorners; *p != '\0';) {
        generated::Triangle t;
        for (auto& corner : t) {
            corner = {value(p[0]), value(p[1]), value(p[2])};
            p += p[3] == ' ' ? 4 : 3;
        }
        facets.push_back(t);
    }
    return facets;
}

// Inserts as the tree did before AddNode searched first: one descent that notes its path.
struct DirectInsertTree : CVertexTree {
    tagVertexNode* Insert(CPoint3D& p) { return InsertToTree(p, nullptr); }
};

// The tree's nodes in the order node, right, then left subtree, with an end mark for every
// empty subtree: serial, position and balance of each.
std::vector<double> TreeImage(const CVertexTree& tree)
{
    std::vector<double> image;
    std::vector<const tagVertexNode*> stack = {tree.pRoot};
    while (!stack.empty()) {
        const tagVertexNode* pNode = stack.back();
        stack.pop_back();
        if (pNode == nullptr) {
            image.push_back(-1);
            continue;
        }
        image.insert(image.end(),
                     {double(pNode->nSerial), pNode->x, pNode->y, pNode->z, double(pNode->nBalance)});
        stack.push_back(pNode->pLeft);
        stack.push_back(pNode->pRight);
    }
    return image;
}

} // namespace

class GeneratedModelLoad : public ModelFileTest {};

TEST_F(GeneratedModelLoad, EveryFormGivesTheSameMeshOnAnyThread)
{
    const std::string binary = Write("knots.stl", generated::BinarySTL(generated::ThreeKnots(300, 40)));
    const std::string ascii = Write("knot.stl", generated::AsciiSTL(generated::KnotTube(200, 40, 0)));
    const std::string qv3 = Path("knots.qv3");
    {
        CSTLModel model;
        ASSERT_EQ(model.ReadSTLFile(binary.c_str(), 0), 1);
        ExpectSummary(Summarise(model), BINARY_KNOTS);
        ASSERT_EQ(model.ExtractFacetForCSM(1, qv3.c_str(), 1, nullptr, 0), 1);
    }
    struct Case {
        const char* szName;
        std::string path;
        const MeshSummary& expected;
    };
    const Case cases[] = {
        {"binary", binary, BINARY_KNOTS}, {"ascii", ascii, ASCII_KNOT}, {"qv3", qv3, QV3_KNOTS}};
    auto load = [](const Case& c, CSTLModel& model) {
        return c.path.ends_with(".qv3") ? model.ReadCSMFile1(c.path.c_str(), 0)
                                        : model.ReadSTLFile(c.path.c_str(), 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CSTLModel model;
        ASSERT_EQ(load(c, model), 1);
        ExpectSummary(Summarise(model), c.expected);
    }
    // All three at once, each on a thread of its own, as the workspace loads several models.
    CSTLModel models[3];
    int results[3] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] { results[i] = load(cases[i], models[i]); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].szName);
        ASSERT_EQ(results[i], 1);
        ExpectSummary(Summarise(models[i]), cases[i].expected);
    }
}

TEST_F(GeneratedModelLoad, BinaryReadBuildsTheMeshOfAddingFacetsOneByOne)
{
    struct Case {
        const char* szName;
        std::vector<generated::Triangle> facets;
    };
    const Case cases[] = {
        {"knots", generated::ThreeKnots(60, 20)},
        {"nearly equal heights", NearlyEqualHeights(3000)},
        {"one height", generated::KnotTube(30, 10, 0)},
        {"repeat taken by a later vertex", RepeatTakenByALaterVertex()},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.szName);
        if (std::string(c.szName) == "one height")
            for (generated::Triangle& t : c.facets)
                for (auto& corner : t)
                    corner[2] = 5.0f;
        const std::string path = Write("case.stl", generated::BinarySTL(c.facets));
        CSTLModel expected;
        AddOneByOne(expected, c.facets);
        CSTLModel model;
        ASSERT_EQ(model.ReadSTLFile(path.c_str(), 0), 1);
        EXPECT_TRUE(Image(model) == Image(expected));
        // A file read into a mesh that already holds vertices.
        ASSERT_EQ(model.ReadSTLFile(path.c_str(), 0), 1);
        AddOneByOne(expected, c.facets);
        EXPECT_TRUE(Image(model) == Image(expected));
    }
}

namespace {

// Corner sets for the searches: facets that share corners with the ones before them, repeated
// facets, and positions that later vertices take over once rotations bring them onto the search
// path.
std::vector<std::vector<generated::Triangle>> SearchSets()
{
    return {generated::ThreeKnots(40, 12), NearlyEqualHeights(3000), RepeatTakenByALaterVertex()};
}

// Adds every corner of facets to tree with AddNode and to expected with addExpected: both must
// give nodes of the same serial and the same snapped z, and the trees must come out alike.
template <class AddExpected>
void ExpectTheSameTree(const std::vector<generated::Triangle>& facets, CVertexTree& tree,
                       const CVertexTree& expected, AddExpected addExpected)
{
    for (const generated::Triangle& t : facets)
        for (const auto& corner : t) {
            CPoint3D p(corner[0], corner[1], corner[2]);
            CPoint3D q = p;
            const tagVertexNode* pNode = tree.AddNode(p);
            const tagVertexNode* pExpected = addExpected(q);
            ASSERT_EQ(pNode->nSerial, pExpected->nSerial);
            ASSERT_EQ(p.z, q.z);
        }
    EXPECT_EQ(tree.nCounter, expected.nCounter);
    EXPECT_TRUE(TreeImage(tree) == TreeImage(expected));
}

} // namespace

TEST(VertexSearch, SearchingFirstBuildsTheTreeOfDirectInsertion)
{
    for (const std::vector<generated::Triangle>& facets : SearchSets()) {
        CVertexTree tree;
        DirectInsertTree expected;
        ExpectTheSameTree(facets, tree, expected, [&expected](CPoint3D& q) { return expected.Insert(q); });
    }
}

TEST(VertexSearch, RepeatedCornersFindWhatTheSearchFinds)
{
    for (const std::vector<generated::Triangle>& facets : SearchSets()) {
        CVertexTree tree;
        CVertexTree expected;
        const CVertexTree::RepeatedCornersScope repeats(tree);
        ExpectTheSameTree(facets, tree, expected, [&expected](CPoint3D& q) { return expected.AddNode(q); });
    }
}
