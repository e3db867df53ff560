// Loading must give exactly the mesh it always gave: the same facets in the same order, the same
// vertices (merged and snapped alike), volume and box, whichever thread reads and however many
// read at once. The expected values were taken from the reader before its speed-ups.
#include "GeneratedMeshFiles.h"
#include "ModelFileFixture.h"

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
