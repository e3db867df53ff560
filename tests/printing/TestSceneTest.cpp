/*
 * Runs TestScene against the real slicing engine and checks its answers by layer counts, ids and
 * colours. Each test writes cubes as STL files into the folder of the state fixture, loads them
 * into a fresh scene and then slices or colours them. The engine's global job list g_SlicedModels
 * outlives a scene, so the fixture empties it before and after each test. Expected counts rest on
 * that empty list and on ids starting again at 1.
 */
#include "TestScene.h"

#include "PrintingTestSupport.h"
#include "tests/slicer/PipelineFixtures.h"

#include "slicer/SlicedModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>

using printing_test::TestScene;

namespace {

const CBoundBox2D kPlate(CPoint2D(-100.0, -100.0), CPoint2D(100.0, 100.0));

class TestSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this the GetCount checks on the job list would also count jobs left by a test
        // that ran earlier in the process.
        ReleaseAllSlicedModels();
        g_bAppendSlice = 0;
    }
    void TearDown() override { ReleaseAllSlicedModels(); }

    // A 20 mm cube standing on the plate, written as a binary STL file.
    std::filesystem::path CubeFile(const std::string& name) const
    {
        CSTLModel mesh;
        fixtures::AddCube20(mesh);
        const std::filesystem::path file = state.Path() / name;
        // An EXPECT, because the ASSERT macros return without a value and so cannot be used in a
        // function that returns the path.
        EXPECT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);
        return file;
    }

    printing_test::ScopedShellState state;
    TestScene scene;
};

// The 20 mm cube at 0.2 mm with a raft: 100 layers and six of raft, as the engine's own entry
// test counts them; the engine's job list receives the full copy.
TEST_F(TestSceneTest, SlicesTheCubeToTheEngineLayerCount)
{
    const std::int32_t nId = scene.AddModelFile(CubeFile("cube.stl"), fixtures::DefaultSliceParam());
    // Later lines dereference SlicedLayers(nId), which is null for an unknown id, so the test
    // stops here if loading failed.
    ASSERT_EQ(nId, 1);
    SliceProgress progress{};
    EXPECT_EQ(scene.SliceAll(&progress, kPlate), 106);
    EXPECT_EQ(scene.SlicedLayers(nId)->GetLayerCount(), 106);
    EXPECT_EQ(progress.nTotalLayer, 106);
    EXPECT_EQ(g_SlicedModels.GetCount(), 1);
}

// Every visible model is sliced with its own parameters, all sharing the one progress; a deleted
// one is left out of every answer.
TEST_F(TestSceneTest, VisibleModelsOnlyEachWithItsOwnParameters)
{
    SliceParam coarse = fixtures::DefaultSliceParam();
    coarse.dLayerThick = 0.4;
    // The raft height grows with the layer thickness: 6.6 layers of 0.4 mm make 2.64 mm.
    coarse.dRaftHeight = 6.6 * 0.4;
    const std::int32_t a = scene.AddModelFile(CubeFile("a.stl"), fixtures::DefaultSliceParam());
    const std::int32_t b = scene.AddModelFile(CubeFile("b.stl"), fixtures::DefaultSliceParam());
    const std::int32_t c = scene.AddModelFile(CubeFile("c.stl"), fixtures::DefaultSliceParam());
    scene.SetModelSliceParam(c, coarse);
    scene.DeleteModel(b);
    // A file that cannot be read adds no model, so the counts below stay at two.
    EXPECT_EQ(scene.AddModelFile(state.Path() / "missing.stl", coarse), 0);

    EXPECT_FALSE(scene.IsSceneEmpty());
    // Starting at -1 shows that the method really writes both results.
    std::int32_t nSelected = -1;
    std::int32_t nVisible = -1;
    scene.GetModelCounts(nSelected, nVisible);
    EXPECT_EQ(nSelected, 2);
    EXPECT_EQ(nVisible, 2);
    std::list<std::int32_t> ids;
    scene.GetModelIdList(ids);
    // The ids are 1 and 3: the deleted model's id 2 is not given out again.
    EXPECT_EQ(ids, (std::list<std::int32_t>{a, c}));
    std::list<std::wstring> names;
    scene.GetModelFileNames(names);
    EXPECT_EQ(names, (std::list<std::wstring>{L"a.stl", L"c.stl"}));
    std::list<ModelInfo> infos;
    scene.GetModelInfoList(infos);
    ASSERT_EQ(infos.size(), 2u);
    // Six square faces of two triangles each make 12 facets.
    EXPECT_EQ(infos.front().nCount, 12);
    EXPECT_FLOAT_EQ(infos.front().fSizeZ, 20.0f);
    SliceParam param{};
    ASSERT_TRUE(scene.GetModelSliceParam(c, param));
    EXPECT_EQ(param.dLayerThick, 0.4);

    SliceProgress progress{};
    const std::int32_t nTotal = scene.SliceAll(&progress, kPlate);
    EXPECT_EQ(scene.SlicedLayers(a)->GetLayerCount(), 106);
    // The deleted model is still found by its id, so the pointer is not null, but SliceAll passed
    // it over and its layer list stayed empty.
    EXPECT_EQ(scene.SlicedLayers(b)->GetLayerCount(), 0);
    EXPECT_GT(scene.SlicedLayers(c)->GetLayerCount(), 0);
    // At 0.4 mm the 20 mm cube needs about 50 layers plus the raft, well under the 106 of the
    // finer model.
    EXPECT_LT(scene.SlicedLayers(c)->GetLayerCount(), 106);
    EXPECT_EQ(nTotal, 106 + scene.SlicedLayers(c)->GetLayerCount());
    EXPECT_EQ(g_SlicedModels.GetCount(), 2);
}

// The parameter page's colouring: distinct colours for every visible model, shown selected; the
// kept selection comes back with RestoreModelColors.
TEST_F(TestSceneTest, RandomColoursAreDistinctAndRestored)
{
    const std::filesystem::path file = CubeFile("cube.stl");
    for (int i = 0; i < 4; ++i)
        scene.AddModelFile(file, SliceParam{});
    // Deselecting two of the four makes the kept selection differ from the all-selected state that
    // colouring sets.
    scene.SelectModel(1, false);
    scene.SelectModel(2, false);
    std::list<ModelColor> colors;
    std::int32_t nCount = 0;
    scene.AssignRandomColors(colors, nCount, true);
    ASSERT_EQ(nCount, 4);
    ASSERT_EQ(colors.size(), 4u);
    for (auto i = colors.begin(); i != colors.end(); ++i)
        for (auto j = std::next(i); j != colors.end(); ++j)
            EXPECT_FALSE(i->r == j->r && i->g == j->g && i->b == j->b);
    std::list<ModelColor> listed;
    // This second call must not keep the selection anew: all four are selected by now, and
    // restoring would then give 4 instead of 2.
    scene.AssignRandomColors(listed, nCount, false);
    EXPECT_TRUE(std::equal(colors.begin(), colors.end(), listed.begin(),
                           [](const ModelColor& x, const ModelColor& y) {
                               return x.nId == y.nId && x.r == y.r && x.g == y.g && x.b == y.b;
                           }))
        << "without assigning, each model is listed in the colour it shows";
    std::int32_t nSelected = 0;
    std::int32_t nVisible = 0;
    scene.GetModelCounts(nSelected, nVisible);
    EXPECT_EQ(nSelected, 4);
    scene.RestoreModelColors();
    scene.GetModelCounts(nSelected, nVisible);
    EXPECT_EQ(nSelected, 2);
}

} // namespace
