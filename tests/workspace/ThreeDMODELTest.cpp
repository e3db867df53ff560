/*
 * Exercises a model object from mesh to deletion: loading or building the mesh, deriving flat draw
 * arrays and a picking tree from it, baking and resetting its placement, copying it, and queueing
 * its buffer names. The helpers come first; they compare the arrays with the mesh corner by corner
 * and the box with given numbers. The arrays and the tree follow the mesh at the next
 * BuildDrawArrays, which Load and CopyFrom bring about themselves, so tests that change the mesh
 * otherwise build before they look. Rays cast through the tree then show whether it matches the
 * mesh. Tests of buffer names share a process-wide delete queue and drain it before they act.
 */
#include "workspace/ThreeDMODEL.h"

#include "ModelFixtures.h"

#include "base/DispatchContext.h"
#include "base/QueueDispatchContext.h"
#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CLayer.h"
#include "geometry/tagVertexNode.h"
#include "workspace/GLDeleteQueue.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The arrays against the mesh: same facet order, corners, reversed corners, the facet normal per
// corner, indices 0, 1, 2, ..., and the counts of the last build.
void ExpectArraysMatchMesh(const ThreeDMODEL& model)
{
    const std::size_t nFacets = static_cast<std::size_t>(model.GetFacetsNum());
    // The left side is what the last build counted, the right side what the mesh holds now, so a
    // mesh changed after its last build fails here.
    ASSERT_EQ(model.m_nFacetCount, static_cast<std::int32_t>(nFacets));
    EXPECT_EQ(model.m_nVertexCount, 3 * model.m_nFacetCount);
    EXPECT_EQ(model.m_nIndexCount, 3 * model.m_nFacetCount);
    // The sizes are asserted before the loops because those index without bounds checks. A facet
    // takes three corners of three floats, so 12 facets give 108 floats and 36 indices.
    ASSERT_EQ(model.m_vecPositions.size(), 9 * nFacets);
    ASSERT_EQ(model.m_vecPositionsReversed.size(), 9 * nFacets);
    ASSERT_EQ(model.m_vecNormals.size(), 9 * nFacets);
    ASSERT_EQ(model.m_vecIndices.size(), 3 * nFacets);
    for (std::size_t k = 0; k < model.m_vecIndices.size(); ++k)
        ASSERT_EQ(model.m_vecIndices[k], k);
    // Counts facets across the surfaces and does not restart with a new surface; the arrays know
    // no surfaces.
    std::size_t i = 0;
    for (int s = 0; s < model.m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = model.m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f, ++i) {
            const CFacet* pFacet = pSurface->GetAt(f);
            for (int c = 0; c < 3; ++c) {
                const tagVertexNode* pCorner = pFacet->pVertex[c];
                const double corner[3] = {pCorner->x, pCorner->y, pCorner->z};
                for (int a = 0; a < 3; ++a) {
                    // The mesh keeps doubles and the arrays floats. Comparing with the same cast
                    // makes exact equality the right test here, even for values a float cannot
                    // hold exactly.
                    ASSERT_EQ(model.m_vecPositions[9 * i + 3 * c + a], static_cast<float>(corner[a]));
                    // Corner c lies in slot 2 - c, which turns the winding round. For facet 1,
                    // corner 0 starts at 9 + 6 = 15 and corner 2 at 9.
                    ASSERT_EQ(model.m_vecPositionsReversed[9 * i + 3 * (2 - c) + a],
                              static_cast<float>(corner[a]));
                    // The normal is repeated for the three corners and belongs to the unreversed
                    // order.
                    ASSERT_EQ(model.m_vecNormals[9 * i + 3 * c + a], pFacet->fNormal[a]);
                }
            }
        }
    }
}

// Every facet's normal points away from the middle of the model's box: a closed convex mesh
// faces outwards.
void ExpectFacingOutwards(const ThreeDMODEL& model)
{
    // The box includes the placement while the positions are mesh coordinates, so the two fit
    // together only with an identity m_matModel, as on a freshly loaded model or after ResetFrame.
    const glm::vec3 middle(static_cast<float>((model.m_dMin[0] + model.m_dMax[0]) / 2),
                           static_cast<float>((model.m_dMin[1] + model.m_dMax[1]) / 2),
                           static_cast<float>((model.m_dMin[2] + model.m_dMax[2]) / 2));
    for (std::int32_t i = 0; i < model.m_nFacetCount; ++i) {
        const float* p = &model.m_vecPositions[9 * static_cast<std::size_t>(i)];
        const glm::vec3 centroid =
            (glm::vec3(p[0], p[1], p[2]) + glm::vec3(p[3], p[4], p[5]) + glm::vec3(p[6], p[7], p[8])) / 3.0f;
        const float* n = &model.m_vecNormals[9 * static_cast<std::size_t>(i)];
        // For a top facet of the unit cube the middle is at z 0.5, the centroid at z 1 and the
        // normal is (0, 0, 1), which gives 0.5. A facet turned inwards gives -0.5.
        EXPECT_GT(glm::dot(glm::vec3(n[0], n[1], n[2]), centroid - middle), 0.0f) << "facet " << i;
    }
}

// Every corner of facet nFacet in the arrays has this z.
void ExpectFacetAtHeight(const ThreeDMODEL& model, std::int32_t nFacet, float fZ)
{
    // A missed ray answers facet -1, which would index in front of the array. A failed ASSERT
    // leaves this helper but not the test that called it, so the test's later checks still run.
    ASSERT_GE(nFacet, 0);
    ASSERT_LT(nFacet, model.m_nFacetCount);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(model.m_vecPositions[9 * static_cast<std::size_t>(nFacet) + 3 * c + 2], fZ);
}

// Checks the size as well as the two ends, since m_fSize is stored separately and could lag behind
// them. The tolerance is needed because the placement is a float matrix: the cosine of a 90 degree
// turn comes out near -4e-8 instead of 0.
void ExpectBox(const ThreeDMODEL& model, const std::array<double, 3>& min, const std::array<double, 3>& max)
{
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(model.m_dMin[a], min[a], 1e-6) << "axis " << a;
        EXPECT_NEAR(model.m_dMax[a], max[a], 1e-6) << "axis " << a;
        EXPECT_NEAR(model.m_fSize[a], max[a] - min[a], 1e-6) << "axis " << a;
    }
}

// Empties the process-wide delete queue, so a test sees only what it queued itself.
GLDeleteQueue::Names DrainDeleteQueue()
{
    return GLDeleteQueue::Instance().TakeAll();
}

TEST(ThreeDMODEL, NewModelStartsWithTheDefaults)
{
    // The model gets this variable's address as its window handle, and the test does no more than
    // compare it.
    int window = 0;
    const ModelPtr pModel = NewModel(&window);
    const ThreeDMODEL& m = *pModel;
    EXPECT_EQ(m.m_hWnd, &window);
    EXPECT_EQ(m.m_fColor, (std::array<float, 4>{0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_EQ(m.m_fBaseColor, (std::array<float, 4>{0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_EQ(m.m_fSelectColor, (std::array<float, 4>{0.2f, 0.8f, 1.0f, 1.0f}));
    EXPECT_EQ(m.m_fBaseSelectColor, (std::array<float, 4>{0.2f, 0.8f, 1.0f, 1.0f}));
    // A step at rest is 1 for scaling but 0 for turning and moving, the values that change
    // nothing.
    EXPECT_EQ(m.m_fScaleStep, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(m.m_fRotateStep, (std::array<float, 3>{}));
    EXPECT_EQ(m.m_fMoveStep, (std::array<float, 3>{}));
    EXPECT_EQ(m.m_matModel, glm::mat4(1.0f));
    EXPECT_EQ(m.m_matSaved, glm::mat4(1.0f));
    EXPECT_EQ(m.m_nUnit, 2);
    // Set from the start, so the first array build also makes a picking tree; until then the
    // pointers checked below are null.
    EXPECT_EQ(m.m_bRebuildPickTree, 1);
    EXPECT_EQ(m.m_nId, 0);
    EXPECT_EQ(m.m_bSelected + m.m_bRelief + m.m_bDeleted + m.m_bMirrored + m.m_bRebuildBuffers, 0);
    EXPECT_EQ(m.m_nBufPositions + m.m_nBufPositionsReversed + m.m_nBufNormals + m.m_nBufIndices, 0u);
    EXPECT_FALSE(m.m_pPickTree || m.m_ppTriangles || m.m_pRayOrigin || m.m_pRayDir);
    EXPECT_EQ(m.m_SliceParam.dLayerThick, 0.0);
    EXPECT_EQ(m.m_LayerModel.GetLayerCount(), 0);
}

// Load takes the extension as an argument of its own beside the path. bCompressed picks the form
// in which the cube is written, so the refused cases hold a cube that reads well under the right
// extension.
struct LoadCase {
    const char* szFile;
    const char* szExtension;
    bool bCompressed;
    bool bLoads;
};

TEST(ThreeDMODEL, LoadChoosesTheReaderByExtensionWithoutCase)
{
    const LoadCase cases[] = {
        {"cube.STL", ".STL", false, true},
        {"cube.stl", ".stl", false, true},
        {"cube.qv3", ".qv3", true, true},
        {"cube.QV3", ".QV3", true, true},
        // A readable STL under another name is not read.
        {"cube.obj", ".obj", false, false},
        {"cube.stl.bak", ".bak", false, false},
        // The dot belongs to the extension.
        {"cubestl", "stl", false, false},
    };
    TempFolder folder;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.szFile);
        const std::string path = folder / c.szFile;
        WriteUnitCube(path, c.bCompressed);
        const ModelPtr pModel = NewModel();
        EXPECT_EQ(pModel->Load(path, c.szExtension), c.bLoads);
        // The path is stored even when the extension is refused, so a path on the model does not
        // prove that a mesh was loaded.
        EXPECT_EQ(pModel->m_strFilePath, path);
        if (!c.bLoads) {
            EXPECT_EQ(pModel->GetFacetsNum(), 0);
            EXPECT_EQ(pModel->m_bSelected, 0);
            EXPECT_TRUE(pModel->m_vecPositions.empty());
            continue;
        }
        // Six faces of two triangles make 12 facets, hence 36 indices and 12 * 9 = 108 floats.
        EXPECT_EQ(pModel->GetFacetsNum(), 12);
        EXPECT_EQ(pModel->m_nIndexCount, 36);
        EXPECT_EQ(pModel->m_vecPositions.size(), 108u);
        EXPECT_EQ(pModel->m_bSelected, 1);
        // After a load the buffers still have to be filled from the new arrays, whereas the
        // picking tree is already up to date.
        EXPECT_EQ(pModel->m_bRebuildBuffers, 1);
        EXPECT_EQ(pModel->m_bRebuildPickTree, 0);
        ExpectBox(*pModel, {0, 0, 0}, {1, 1, 1});
        ExpectArraysMatchMesh(*pModel);
        ExpectFacingOutwards(*pModel);

        // The ray starts at z 5 and meets the top at z 1, a distance of 4. The point (0.3, 0.6)
        // lies on neither diagonal of the face, so the ray meets the inside of one triangle and
        // not a shared edge.
        const RayAnswer top = CastRay(*pModel, {0.3f, 0.6f, 5}, {0, 0, -1});
        EXPECT_FLOAT_EQ(top.fT, 4.0f);
        ExpectFacetAtHeight(*pModel, top.nFacet, 1.0f);
        const RayAnswer miss = CastRay(*pModel, {3, 3, 5}, {0, 0, -1});
        EXPECT_EQ(miss.nFacet, -1);
        EXPECT_EQ(miss.fT, -1.0f);
    }
}

// What a file that cannot be read leaves: false, an empty mesh with empty arrays and a picking
// tree that every ray misses.
TEST(ThreeDMODEL, UnreadableFilesGiveFalseAndAnEmptyModel)
{
    TempFolder folder;
    const std::string damaged = folder / "damaged.stl";
    const std::string shortFile = folder / "short.qv3";
    const std::string wrongCount = folder / "count.stl";
    {
        // A binary STL has an 80-byte header and then a four-byte facet count. Here the count
        // reads as 0xffffffff with 56 bytes after it, so a reader that reserved or looped by the
        // count alone would run far beyond the data.
        std::ofstream(damaged, std::ios::binary) << std::string(80, 'x') << std::string(60, '\xff');
        std::ofstream(shortFile, std::ios::binary) << "RO Dazoza";
        WriteUnitCube(wrongCount, false);
        // The binary STL announces 13 facets but holds 12.
        std::fstream file(wrongCount, std::ios::binary | std::ios::in | std::ios::out);
        // The count starts at byte 80, low byte first. Opening the file for reading as well as
        // writing keeps its contents; for writing alone it would be cut to nothing.
        file.seekp(80);
        const char count[4] = {13, 0, 0, 0};
        // The stream closes at the end of this block, so the changed count is in the file before
        // Load opens it.
        file.write(count, 4);
    }
    const struct {
        std::string path;
        const char* szExtension;
    } cases[] = {{folder / "missing.stl", ".stl"},
                 {folder / "missing.qv3", ".qv3"},
                 {damaged, ".stl"},
                 {shortFile, ".qv3"},
                 {wrongCount, ".stl"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ModelPtr pModel = NewModel();
        EXPECT_FALSE(pModel->Load(c.path, c.szExtension));
        EXPECT_EQ(pModel->GetFacetsNum(), 0);
        // With no facets this demands that the counts be 0 and the four arrays empty.
        ExpectArraysMatchMesh(*pModel);
        // An empty mesh gives a box of zeros, not the inverted limits that a search for minimum
        // and maximum starts from.
        ExpectBox(*pModel, {0, 0, 0}, {0, 0, 0});
        for (const auto& dir : {std::array<float, 3>{0, 0, -1}, {1, 0, 0}, {0.3f, -0.2f, 0.9f}}) {
            const RayAnswer a = CastRay(*pModel, {0, 0, 5}, dir);
            EXPECT_EQ(a.nFacet, -1);
            // Even a failed load leaves a tree to ask, so the answer is the -1 of a miss and not
            // the 0 given where no tree was built.
            EXPECT_EQ(a.fT, -1.0f);
        }
    }
}

TEST(ThreeDMODEL, RayHitBeforeTheFirstArrayBuildAnswersMinusOneAndZero)
{
    const ModelPtr pModel = NewModel();
    AddUnitCube(*pModel);
    // The mesh has its facets, but no array build has made a tree yet. The facet is -1 as for a
    // miss, while the distance is 0 instead of -1, so nFacet is the value that tells a hit in both
    // states.
    const RayAnswer a = CastRay(*pModel, {0.3f, 0.6f, 5}, {0, 0, -1});
    EXPECT_EQ(a.nFacet, -1);
    EXPECT_EQ(a.fT, 0.0f);
}

// Takes the corners as x, y, z three times over. Value-initialising the record leaves fields not
// set here at zero.
Surface Triangle(std::array<float, 9> corners, std::array<float, 3> normal = {0, 0, -1})
{
    Surface s{};
    std::copy_n(normal.begin(), 3, s.fNormal);
    std::copy_n(corners.begin(), 3, s.fCorner1);
    std::copy_n(corners.begin() + 3, 3, s.fCorner2);
    std::copy_n(corners.begin() + 6, 3, s.fCorner3);
    return s;
}

TEST(ThreeDMODEL, BuildFromTrianglesAddsFacetsUnlessEmptyOrCancelled)
{
    // The stored normals say "down"; the corners' order says "up", and the corners win.
    const std::vector<Surface> two = {Triangle({0, 0, 0, 1, 0, 0, 0, 1, 0}),
                                      Triangle({1, 0, 0, 1, 1, 0, 0, 1, 0})};
    // The value 0x80 has its lowest bit clear and is negative as a signed byte, so a check of one
    // bit or for a value above zero would miss the cancel.
    const struct {
        const char* what;
        std::vector<Surface> triangles;
        std::uint8_t nCancel;
        bool bBuilt;
    } cases[] = {
        {"empty list", {}, 0, false},
        {"cancelled", two, 1, false},
        {"cancelled by any non-zero byte", two, 0x80, false},
        {"two triangles", two, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelPtr pModel = NewModel();
        EXPECT_EQ(pModel->BuildFromTriangles(c.triangles, c.nCancel), c.bBuilt);
        EXPECT_EQ(pModel->GetFacetsNum(), c.bBuilt ? 2 : 0);
        // The path is set together with the facets; an empty or cancelled build leaves it as it
        // was.
        EXPECT_EQ(pModel->m_strFilePath, c.bBuilt ? "From Image" : "");
        if (!c.bBuilt)
            continue;
        pModel->BuildDrawArrays();
        ExpectArraysMatchMesh(*pModel);
        // Starting at 2 in steps of 3 visits the z of each normal. The corners (0,0), (1,0), (0,1)
        // run anticlockwise seen from above, which gives +1 although -1 was stored.
        for (std::size_t k = 2; k < pModel->m_vecNormals.size(); k += 3)
            EXPECT_FLOAT_EQ(pModel->m_vecNormals[k], 1.0f);
        // At (0.9, 0.9) x + y is above 1, so just the second triangle lies under the ray. From z 2
        // down to z 0 the distance is 2.
        EXPECT_FLOAT_EQ(CastRay(*pModel, {0.9f, 0.9f, 2}, {0, 0, -1}).fT, 2.0f);
    }
}

TEST(ThreeDMODEL, BuildFromTrianglesWaitsForTheDrawingThreadsLock)
{
    const ModelPtr pModel = NewModel();
    // The test plays the drawing thread and holds the model's lock while another thread tries to
    // build.
    std::unique_lock drawing(pModel->m_mutex);
    auto building = std::async(std::launch::async, [&] {
        return pModel->BuildFromTriangles({Triangle({0, 0, 0, 1, 0, 0, 0, 1, 0})}, 0);
    });
    // A timeout means that the build has not finished. A thread that starts late gives the same
    // result, so a slow machine cannot make this check fail.
    EXPECT_EQ(building.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(pModel->GetFacetsNum(), 0);
    // Must come before get: the task cannot end while this thread holds the lock, so waiting for
    // it first would hang.
    drawing.unlock();
    EXPECT_TRUE(building.get());
    EXPECT_EQ(pModel->GetFacetsNum(), 1);
}

// The flag is given beside the matrix and is 1 where the determinant is negative: -1 * -1 * -1 =
// -1 for the mirror through the origin, and -1 * 1 * 1 = -1 for the mirror in x.
struct BakeCase {
    const char* what;
    glm::mat4 matrix;
    std::int32_t bMirrored;
};

// Baking puts the placement into the mesh; a mirroring placement turns the facets over, so the
// mesh faces outwards again, and the model is unmirrored afterwards.
TEST(ThreeDMODEL, BakeTransformPutsThePlacementIntoTheMesh)
{
    const glm::mat4 one(1.0f);
    const BakeCase cases[] = {
        {"mirrored through the origin", glm::scale(one, {-1, -1, -1}), 1},
        {"mirrored in x and moved", glm::translate(one, {5, 0, 0}) * glm::scale(one, {-1, 1, 1}), 1},
        {"turned about z and moved",
         glm::translate(one, {10, 0, 0}) * glm::rotate(one, glm::radians(90.0f), {0, 0, 1}), 0},
        {"scaled", glm::scale(one, {2, 3, 4}), 0},
    };
    for (const BakeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelPtr pModel = UnitCubeModel();
        pModel->m_matModel = c.matrix;
        pModel->m_bMirrored = c.bMirrored;
        // Gives the box under the placement. Baking must not move the model in the world, so this
        // box is what the baked mesh has to show later.
        pModel->UpdateBox();
        const std::array<double, 3> worldMin = pModel->m_dMin;
        const std::array<double, 3> worldMax = pModel->m_dMax;

        pModel->BakeTransform();
        EXPECT_EQ(pModel->m_bMirrored, 0);
        // The old arrays no longer match the mesh. A count of 0 marks them as outdated until
        // BuildDrawArrays runs.
        EXPECT_EQ(pModel->m_nVertexCount, 0);
        EXPECT_EQ(pModel->m_bRebuildPickTree, 1);
        // Baking leaves the matrix in place, so the placement now stands in both mesh and matrix.
        // A box computed before ResetFrame would apply it twice: the move by 10 would show as 20.
        EXPECT_EQ(pModel->m_matModel, c.matrix);
        EXPECT_GT(pModel->Volume(), 0.0);

        pModel->BuildDrawArrays();
        // Follows the bake to take the placement out of the matrix, and gives the box and centre
        // of the baked mesh.
        pModel->ResetFrame();
        EXPECT_EQ(pModel->m_bRebuildPickTree, 0);
        EXPECT_EQ(pModel->m_matModel, glm::mat4(1.0f));
        EXPECT_EQ(pModel->m_matSaved, glm::mat4(1.0f));
        ExpectBox(*pModel, worldMin, worldMax);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(pModel->m_fCenter[a], (worldMin[a] + worldMax[a]) / 2, 1e-5);
        ExpectArraysMatchMesh(*pModel);
        ExpectFacingOutwards(*pModel);

        // The new tree answers in the baked mesh's coordinates.
        const float fX = static_cast<float>(worldMin[0] + 0.3 * (worldMax[0] - worldMin[0]));
        // Taking shares of the box keeps the ray over the mesh wherever the case put it. For the
        // mirrored and moved cube x runs from 4 to 5, so fX is 4.3.
        const float fY = static_cast<float>(worldMin[1] + 0.6 * (worldMax[1] - worldMin[1]));
        const RayAnswer top = CastRay(*pModel, {fX, fY, 100}, {0, 0, -1});
        // The scaled cube's top is at z 4, which gives 96. Floats near 100 are about 8e-6 apart,
        // hence a wider tolerance than for the boxes.
        EXPECT_NEAR(top.fT, 100 - worldMax[2], 1e-4);
        ExpectFacetAtHeight(*pModel, top.nFacet, static_cast<float>(worldMax[2]));
    }
}

TEST(ThreeDMODEL, ResetFrameClearsPendingSteps)
{
    const ModelPtr pModel = UnitCubeModel();
    pModel->m_fRotateStep = {10, 20, 30};
    pModel->m_fMoveStep = {1, 2, 3};
    pModel->m_fScaleStep = {2, 2, 2};
    pModel->m_matSaved = glm::translate(glm::mat4(1.0f), {3, 0, 0});
    pModel->ResetFrame();
    EXPECT_EQ(pModel->m_fRotateStep, (std::array<float, 3>{}));
    EXPECT_EQ(pModel->m_fMoveStep, (std::array<float, 3>{}));
    // The scale step goes back to 1, not 0, since a scale of 0 would flatten the model.
    EXPECT_EQ(pModel->m_fScaleStep, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(pModel->m_matSaved, glm::mat4(1.0f));
    EXPECT_EQ(pModel->m_fCenter, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
}

TEST(ThreeDMODEL, UpdateBoxIsTheMeshBoxUnderThePlacement)
{
    const glm::mat4 one(1.0f);
    // The turn sends (x, y) to (-y, x), so x runs from -1 to 0. In the third case the matrix on
    // the right acts first: z 0..1 becomes 0..3 and then 5..8, while the other order would give
    // 15..18. Mirroring swaps the ends, so minimum and maximum have to be found anew.
    const struct {
        const char* what;
        glm::mat4 matrix;
        std::array<double, 3> min, max;
    } cases[] = {
        {"moved by 10 in x", glm::translate(one, {10, 0, 0}), {10, 0, 0}, {11, 1, 1}},
        {"turned 90 degrees about z",
         glm::rotate(one, glm::radians(90.0f), {0, 0, 1}),
         {-1, 0, 0},
         {0, 1, 1}},
        {"moved after scaling",
         glm::translate(one, {0, 0, 5}) * glm::scale(one, {2, 1, 3}),
         {0, 0, 5},
         {2, 1, 8}},
        {"mirrored in y", glm::scale(one, {1, -1, 1}), {0, -1, 0}, {1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelPtr pModel = UnitCubeModel();
        // Setting the matrix does not touch the stored box; UpdateBox has to be called after it.
        pModel->m_matModel = c.matrix;
        pModel->UpdateBox();
        ExpectBox(*pModel, c.min, c.max);
    }
}

// Moving a model never rebuilds its picking tree: rays are cast in the model's own coordinates.
// Only a change of the mesh (the flag set by loading and baking) does.
TEST(ThreeDMODEL, ArrayBuildsKeepThePickingTreeUntilTheMeshChanges)
{
    const ModelPtr pModel = UnitCubeModel();
    // Raw addresses, kept for comparison with later ones. They are not followed, as a rebuild may
    // free what they point to.
    const ADT_tree* pTree = pModel->m_pPickTree.get();
    const float* const* ppTriangles = pModel->m_ppTriangles.get();
    pModel->m_matModel = glm::translate(glm::mat4(1.0f), {10, 0, 0});
    pModel->UpdateBox();
    pModel->BuildDrawArrays();
    EXPECT_EQ(pModel->m_pPickTree.get(), pTree);
    EXPECT_EQ(pModel->m_ppTriangles.get(), ppTriangles);
    // The placement has moved the cube to x 10..11, yet a ray at x 0.5 still hits, because the
    // tree holds unmoved mesh coordinates.
    EXPECT_FLOAT_EQ(CastRay(*pModel, {0.5f, 0.5f, 5}, {0, 0, -1}).fT, 4.0f);

    pModel->BakeTransform();
    pModel->BuildDrawArrays();
    // After baking the mesh itself lies at x 10..11: the old place is empty and the ray at 10.5
    // finds the top.
    EXPECT_EQ(CastRay(*pModel, {0.5f, 0.5f, 5}, {0, 0, -1}).nFacet, -1);
    EXPECT_FLOAT_EQ(CastRay(*pModel, {10.5f, 0.5f, 5}, {0, 0, -1}).fT, 4.0f);
}

// Adding to a mesh whose tree was built asks for a new tree: the ray then meets the added
// triangle above the cube.
TEST(ThreeDMODEL, EveryMeshChangeRebuildsThePickingTree)
{
    // Lies at z 3 and covers the points with x + y below 1 from -1 upwards, so the ray at (0.3,
    // 0.3) goes through it before it reaches the cube.
    const Surface above = Triangle({-1, -1, 3, 2, -1, 3, -1, 2, 3});
    TempFolder folder;
    const std::string path = folder / "above.stl";
    {
        CSTLModel mesh;
        tagFACET facet(CPoint3D(-1, -1, 3), CPoint3D(2, -1, 3), CPoint3D(-1, 2, 3));
        mesh.AddFacet(facet);
        ASSERT_EQ(mesh.SaveSTLFile(path.c_str(), 2), 1);
    }
    const struct {
        const char* what;
        std::function<void(ThreeDMODEL&)> change;
    } cases[] = {
        {"relief triangles", [&](ThreeDMODEL& m) { EXPECT_TRUE(m.BuildFromTriangles({above}, 0)); }},
        {"a copy",
         [&](ThreeDMODEL& m) {
             // The source is gone when this lambda returns, before the target's arrays are built
             // again, so the copied facets must not depend on it.
             const ModelPtr pSource = NewModel();
             pSource->BuildFromTriangles({above}, 0);
             pSource->BuildDrawArrays();
             m.CopyFrom(*pSource);
         }},
        {"a file", [&](ThreeDMODEL& m) { EXPECT_TRUE(m.Load(path, ".stl")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelPtr pModel = UnitCubeModel();
        c.change(*pModel);
        pModel->BuildDrawArrays();
        // Each change adds its one triangle to the 12 of the cube; loading and copying do not
        // empty the mesh first.
        EXPECT_EQ(pModel->GetFacetsNum(), 13);
        ExpectArraysMatchMesh(*pModel);
        const RayAnswer a = CastRay(*pModel, {0.3f, 0.3f, 5}, {0, 0, -1});
        // From z 5 to z 3 is 2. A tree kept from before the change would answer 4, the top of the
        // cube.
        EXPECT_FLOAT_EQ(a.fT, 2.0f);
        ExpectFacetAtHeight(*pModel, a.nFacet, 3.0f);
    }
}

TEST(ThreeDMODEL, CopyFromTakesPlacementStateAndCurrentColours)
{
    TempFolder folder;
    const std::string path = folder / "cube.stl";
    WriteUnitCube(path, false);
    const ModelPtr pSource = NewModel();
    ASSERT_TRUE(pSource->Load(path, ".stl"));
    // This state and the values below differ from a new model's defaults, so a field that CopyFrom
    // leaves out shows up as a default in the copy.
    pSource->m_matModel =
        glm::translate(glm::mat4(1.0f), {5, 0, 0}) * glm::scale(glm::mat4(1.0f), {-1, 1, 1});
    pSource->m_matSaved = glm::translate(glm::mat4(1.0f), {1, 2, 3});
    pSource->m_bMirrored = 1;
    pSource->UpdateBox();
    pSource->m_nId = 7;
    pSource->m_bRelief = 1;
    pSource->m_nUnit = 3;
    pSource->m_fColor = {0.1f, 0.2f, 0.3f, 0.4f};
    pSource->m_fSelectColor = {0.5f, 0.6f, 0.7f, 0.8f};
    pSource->m_fBaseColor = {1, 0, 0, 1};
    pSource->m_fBaseSelectColor = {0, 1, 0, 1};
    pSource->m_bKeptSelected = 1;
    pSource->m_fRotateStep = {15, 0, 0};
    pSource->m_fScaleStep = {2, 2, 2};
    pSource->m_SliceParam.dLayerThick = 0.2;
    pSource->m_LayerModel.AddTailLayer(new CLayer);
    pSource->m_vecReliefTriangles = {Triangle({0, 0, 0, 1, 0, 0, 0, 1, 0})};

    const ModelPtr pCopy = NewModel();
    pCopy->CopyFrom(*pSource);
    EXPECT_EQ(pCopy->m_strFilePath, "From copy");
    EXPECT_EQ(pCopy->GetFacetsNum(), 12);
    // The facets are copied and not moved over; the source keeps its own.
    EXPECT_EQ(pSource->GetFacetsNum(), 12);
    // No BuildDrawArrays is called here, so CopyFrom has to leave the arrays ready.
    ExpectArraysMatchMesh(*pCopy);
    EXPECT_EQ(pCopy->m_bRebuildBuffers, 1);
    EXPECT_EQ(pCopy->m_matModel, pSource->m_matModel);
    EXPECT_EQ(pCopy->m_matSaved, pSource->m_matSaved);
    EXPECT_EQ(pCopy->m_bMirrored, 1);
    EXPECT_EQ(pCopy->m_nId, 7);
    EXPECT_EQ(pCopy->m_dMin, pSource->m_dMin);
    EXPECT_EQ(pCopy->m_dMax, pSource->m_dMax);
    EXPECT_EQ(pCopy->m_fSize, pSource->m_fSize);
    EXPECT_EQ(pCopy->m_bSelected, 1);
    EXPECT_EQ(pCopy->m_bRelief, 1);
    EXPECT_EQ(pCopy->m_nUnit, 3);
    EXPECT_EQ(pCopy->m_fColor, pSource->m_fColor);
    EXPECT_EQ(pCopy->m_fSelectColor, pSource->m_fSelectColor);
    ASSERT_EQ(pCopy->m_vecReliefTriangles.size(), 1u);
    EXPECT_EQ(pCopy->m_vecReliefTriangles[0].fCorner2[0], 1.0f);
    // Not copied: the kept colours and selection, the slicing parameters, the layers; the
    // pending steps start afresh.
    EXPECT_EQ(pCopy->m_fBaseColor, (std::array<float, 4>{0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_EQ(pCopy->m_fBaseSelectColor, (std::array<float, 4>{0.2f, 0.8f, 1.0f, 1.0f}));
    EXPECT_EQ(pCopy->m_bKeptSelected, 0);
    EXPECT_EQ(pCopy->m_SliceParam.dLayerThick, 0.0);
    EXPECT_EQ(pCopy->m_LayerModel.GetLayerCount(), 0);
    EXPECT_EQ(pCopy->m_fRotateStep, (std::array<float, 3>{}));
    EXPECT_EQ(pCopy->m_fScaleStep, (std::array<float, 3>{1, 1, 1}));
    // The copy's placement puts the cube at x 4..5, but its tree works in mesh coordinates, where
    // (0.3, 0.6) is still above the cube.
    EXPECT_FLOAT_EQ(CastRay(*pCopy, {0.3f, 0.6f, 5}, {0, 0, -1}).fT, 4.0f);
}

TEST(ThreeDMODEL, DeleteBuffersQueuesEachNameOnceAndClearsIt)
{
    const ModelPtr pModel = UnitCubeModel();
    pModel->m_nBufPositions = 3;
    pModel->m_nBufIndices = 4;
    DrainDeleteQueue();
    pModel->DeleteBuffers();
    // The first call sets the names to 0, so the second finds nothing to queue. Without that a
    // name would be deleted twice, perhaps after OpenGL had handed it out again.
    pModel->DeleteBuffers();
    const GLDeleteQueue::Names names = DrainDeleteQueue();
    // The two buffers whose name is 0 were never made and do not enter the queue.
    EXPECT_EQ(names.buffers, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_TRUE(names.textures.empty());
    EXPECT_EQ(pModel->m_nBufPositions + pModel->m_nBufPositionsReversed + pModel->m_nBufNormals +
                  pModel->m_nBufIndices,
              0u);
}

TEST(ThreeDMODEL, FreeModelQueuesItsBufferNames)
{
    // Held as a plain pointer because FreeModel below ends the model's life; a ModelPtr would free
    // it a second time.
    ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
    AddUnitCube(*pModel);
    pModel->BuildDrawArrays();
    pModel->m_nBufPositions = 11;
    pModel->m_nBufPositionsReversed = 12;
    pModel->m_nBufNormals = 13;
    pModel->m_nBufIndices = 14;
    DrainDeleteQueue();
    ThreeDMODEL::FreeModel(pModel);
    // Null is accepted and adds nothing to the queue, as the expected four names show.
    ThreeDMODEL::FreeModel(nullptr);
    EXPECT_EQ(DrainDeleteQueue().buffers, (std::vector<std::uint32_t>{11, 12, 13, 14}));
}

// A worker frees a model while it holds the model list's lock, and the window's thread (here the
// test's own thread, owner of the window's dispatch queue) waits for that lock, as a frame does.
// Freeing must not need the window's thread.
TEST(ThreeDMODEL, FreeModelOnAWorkerHoldingALockNeedsNoWindowThread)
{
    int window = 0;
    const auto context = utils::win::QueueDispatchContext::Create();
    utils::win::DispatchContext::Bind(&window, context);
    ThreeDMODEL* pModel = ThreeDMODEL::NewModel(&window);
    AddUnitCube(*pModel);
    pModel->BuildDrawArrays();
    pModel->m_nBufPositions = 21;
    pModel->m_nBufNormals = 22;
    DrainDeleteQueue();

    // A plain mutex tried in a loop: the thread sanitizer does not see a timed mutex's timed lock.
    std::mutex listLock;
    std::promise<void> locked;
    std::thread worker([&] {
        const std::lock_guard lock(listLock);
        // Signalled after the lock is taken, so the waiting loop below cannot win the lock before
        // the worker holds it.
        locked.set_value();
        ThreeDMODEL::FreeModel(pModel);
    });
    locked.get_future().wait();
    // The limit turns a deadlock into a failed check; without it the test would hang for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool bFrameGotTheLock = false;
    // The lock is tried before the time is looked at, so a lock won on the last round still
    // counts.
    while (!(bFrameGotTheLock = listLock.try_lock()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (bFrameGotTheLock)
        listLock.unlock();
    // A worker still waiting for the window's thread gets its answer now, so it can be joined.
    context->Stop();
    // The worker may still use the dispatch context while it frees the model, so it is joined
    // before the window is unbound and before the queue is read.
    worker.join();
    utils::win::DispatchContext::Unbind(&window);

    EXPECT_TRUE(bFrameGotTheLock) << "the worker waited for the window's thread";
    EXPECT_EQ(DrainDeleteQueue().buffers, (std::vector<std::uint32_t>{21, 22}));
}

} // namespace
