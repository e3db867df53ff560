/*
 * Drives the main view through the process-wide GLDraw, CModelProcess and CDrawOnGL objects and
 * checks the state and pixels they leave. The scene tests append box models, call a view method
 * and compare members, with no GL context of their own. The frame tests lend the view an offscreen
 * context, clear it, call Draw and read the pixels back. Models, undo steps and queued buffer
 * names outlive a test, so both fixtures free and drain them in TearDown.
 */
#include "workspace/GLDraw.h"

#include "ModelFixtures.h"
#include "tests/slicer/PipelineFixtures.h"
#include "tests/support/GLTestFixture.h"

#include "slicer/SlicedModels.h"

#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDeleteQueue.h"
#include "workspace/ThreeDMODEL.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

using Box = std::array<double, 3>;

CModelProcess& Process()
{
    return *CModelProcess::Instance();
}

GLDraw& View()
{
    return *GLDraw::Instance();
}

// A box model appended to the list with its world box, as a load leaves it.
ThreeDMODEL* AddBoxModel(const Box& min, const Box& max)
{
    ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
    AddBox(*pModel, min, max);
    pModel->BuildDrawArrays();
    pModel->UpdateBox();
    const std::lock_guard lock(Process().m_mutex);
    pModel->m_nId = Process().NewModelId();
    Process().m_lstModels.push_back(pModel);
    Process().m_bModelLoaded = 1;
    return pModel;
}

// Holds m_mutex throughout and drops the undo history before the models. Pointers a test got from
// AddBoxModel must not be used afterwards.
void FreeAllModels()
{
    const std::lock_guard lock(Process().m_mutex);
    Process().ClearUndoHistory();
    for (ThreeDMODEL* pModel : Process().m_lstModels)
        ThreeDMODEL::FreeModel(pModel);
    Process().m_lstModels.clear();
}

glm::vec3 Translation(const ThreeDMODEL& model)
{
    // glm stores matrices by column, and the fourth column holds the translation.
    return glm::vec3(model.m_matModel[3]);
}

class GLDrawSceneTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FreeAllModels();
        // Freed models leave their buffer names in the queue. This fixture has no context to
        // delete them in, so they are thrown away before a later test's frame can take them for
        // its own.
        GLDeleteQueue::Instance().TakeAll();
    }
};

TEST_F(GLDrawSceneTest, SetPlaneSizeMovesEveryModelByTheTruncatedChangeOfTheMinimumCorner)
{
    ThreeDMODEL* first = AddBoxModel({10, -250, 0}, {20, -240, 10});
    ThreeDMODEL* deleted = AddBoxModel({50, -100, 0}, {60, -90, 5});
    deleted->m_bDeleted = 1;

    // From the minimum corner (6, -262, 0) the changes are -106.5, 161.3 and 0.9. Cutting off the
    // fraction, towards zero, gives the moves -106, 161 and 0 expected below.
    View().SetPlaneSize(-100.5f, -100.7f, 0.9f, 100.0f, 99.0f, 180.9f);

    // A deleted model moves with the plate just like a visible one.
    for (const ThreeDMODEL* model : {first, deleted}) {
        const glm::vec3 move = Translation(*model);
        EXPECT_FLOAT_EQ(move.x, -106.0f);
        EXPECT_FLOAT_EQ(move.y, 161.0f);
        EXPECT_FLOAT_EQ(move.z, 0.0f);
    }
    const float plate[6] = {-100.5f, -100.7f, 0.9f, 100.0f, 99.0f, 180.9f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(View().m_fPlate[i], plate[i]) << i;
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(Process().m_fPlateCorner[a], plate[a]);
        EXPECT_FLOAT_EQ(Process().m_fPlateCenter[a], (plate[a] + plate[a + 3]) / 2.0f);
        EXPECT_FLOAT_EQ(CDrawOnGL::Instance()->m_fVolumeMin[a], plate[a]);
        EXPECT_FLOAT_EQ(CDrawOnGL::Instance()->m_fVolumeMax[a], plate[a + 3]);
    }
    EXPECT_FLOAT_EQ(Process().m_fSceneHeight, 180.0f);
    // Moving the models along with the plate is not a step the user can undo.
    EXPECT_TRUE(Process().m_vecUndo.empty());
}

// At 1.005 the fixed pair applies, with the plate at twice the footprint. In the other rows the
// plate is 1.5 times the footprint: -0.2 gives -0.3 at zoom 5, -1 gives -1.5 at zoom 0.22, and
// zoom 2 falls between these ends with 1.5 * -0.69442 = -1.04163.
TEST(PlateOffsetsForZoom, AreFixedNearTheDefaultZoomAndClampedElsewhere)
{
    const struct {
        float zoom;
        float plate;
        float footprint;
    } cases[] = {{1.005f, -0.4f, -0.2f}, {5.0f, -0.3f, -0.2f}, {0.22f, -1.5f, -1.0f}, {2.0f, -1.04163f, -0.69442f}};
    for (const auto& c : cases) {
        const PlateOffsets offsets = PlateOffsetsForZoom(c.zoom);
        EXPECT_NEAR(offsets.fPlate, c.plate, 1e-4) << c.zoom;
        EXPECT_NEAR(offsets.fFootprint, c.footprint, 1e-4) << c.zoom;
    }
}

// The default build volume runs 259 mm along y, its longest side.
TEST_F(GLDrawSceneTest, MinimumZoomFollowsTheSceneLength)
{
    // The boxes start at y = -262, so they are 162, 518 and 5180 mm long. The first is shorter
    // than the volume's 259 mm and gives 0.2; twice 259 mm halves that to 0.1; twenty times would
    // give 0.01, but the value stops at 0.06.
    const struct {
        double yMax;
        float minZoom;
    } cases[] = {{-100.0, 0.2f}, {256.0, 0.1f}, {4918.0, 0.06f}};
    for (const auto& c : cases) {
        AddBoxModel({10, -262, 0}, {20, c.yMax, 10});
        View().UpdateMinZoom();
        EXPECT_FLOAT_EQ(View().m_fMinZoom, c.minZoom) << c.yMax;
        // A box left over from one case would lengthen the scene of the next.
        FreeAllModels();
    }
    // A value none of the cases produces, so any recalculation would show.
    View().m_fMinZoom = 0.5f;
    View().UpdateMinZoom();
    EXPECT_FLOAT_EQ(View().m_fMinZoom, 0.5f) << "an empty scene leaves it";
}

// A model reaching past the volume's x maximum by 87 mm: the scene box is 294 x 259 x 210.
TEST_F(GLDrawSceneTest, BothFitsPlaceTheCameraByTheSceneDiagonal)
{
    View().SetPlaneSize(6.0f, -262.0f, 0.0f, 213.0f, -3.0f, 210.0f);
    // The volume spans x from 6 to 213 and the model reaches 300, hence 294; y and z come from the
    // volume alone.
    const double radius = std::sqrt(294.0 * 294.0 + 259.0 * 259.0 + 210.0 * 210.0);
    // Half the scene height of 210 is taken off the diagonal: 444.5 - 105 = 339.5.
    const double h = radius - 105.0;
    // 7.5 is half of the 15 degree field of view that the fits set. The distance comes to about
    // 2063.
    const double distance = h / std::tan(7.5 * M_PI / 180.0) * 0.8;
    // 1.5 * h is about 509, less than the distance, so the far base is about 2573.
    const double farBase = distance + std::min(1.5 * h, distance);
    for (const bool bModels : {true, false}) {
        SCOPED_TRACE(bModels ? "FitCameraToModels" : "FitCameraToScene");
        AddBoxModel({100, -200, 0}, {300, -100, 50});
        // Starts away from 15 so that the check below proves the fit sets it.
        View().m_fFovY = 30.0f;
        if (bModels)
            View().FitCameraToModels();
        else
            View().FitCameraToScene();
        EXPECT_FLOAT_EQ(View().m_fFovY, 15.0f);
        EXPECT_NEAR(Process().m_dSceneDiagonal, radius, 1e-3);
        EXPECT_NEAR(View().m_dCamDist, distance, 1e-3);
        EXPECT_NEAR(View().m_dFarBase, farBase, 1e-3);
        EXPECT_FLOAT_EQ(View().m_vLookAt.z, static_cast<float>(-View().m_dCamDist));
        const glm::vec3 centre(153.0f, -132.5f, 105.0f);
        // The offset is the negated centre of the scene box, for example x = -(6 + 300) / 2 =
        // -153, so the sum must vanish.
        EXPECT_NEAR(glm::length(View().m_vSceneOffset + centre), 0.0f, 1e-3f);
        FreeAllModels();
    }
}

TEST_F(GLDrawSceneTest, ResetAllModelsRestoresSavedPlacementsInOneUndoStep)
{
    ThreeDMODEL* moved = AddBoxModel({10, -250, 0}, {20, -240, 10});
    ThreeDMODEL* deleted = AddBoxModel({30, -250, 0}, {40, -240, 10});
    const glm::mat4 saved = glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 6.0f, 0.0f));
    const glm::mat4 mirrored = glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 1.0f, 1.0f));
    for (ThreeDMODEL* model : {moved, deleted}) {
        model->m_matSaved = saved;
        model->m_matModel = mirrored;
        model->m_bMirrored = 1;
        model->m_bSelected = 1;
    }
    deleted->m_bDeleted = 1;
    // Zoom and preset start away from the 1 that the reset gives both, or the checks below would
    // prove nothing.
    View().m_fZoom = 3.0f;
    View().m_nViewPreset = 4;

    View().ResetAllModels();

    EXPECT_EQ(moved->m_matModel, saved);
    EXPECT_EQ(moved->m_bMirrored, 0);
    // The box is refreshed along with the matrix: the minimum x of 10 plus the saved shift of 5.
    EXPECT_DOUBLE_EQ(moved->m_dMin[0], 15.0);
    EXPECT_EQ(deleted->m_matModel, mirrored) << "a deleted model keeps its placement";
    // The whole reset is one undo step, however many models it touches.
    EXPECT_EQ(Process().m_vecUndo.size(), 1u);
    EXPECT_FLOAT_EQ(View().m_fZoom, 1.0f);
    EXPECT_EQ(View().m_nViewPreset, 1);
    const CPoint3D centre = Process().GetSelectionCentre();
    EXPECT_FLOAT_EQ(CDrawOnGL::Instance()->m_fCenter[0], static_cast<float>(centre.x));
    EXPECT_FLOAT_EQ(CDrawOnGL::Instance()->m_fShownScale[0], 1.0f);

    View().DeselectAllModels();
    // Deselecting reaches the deleted model too.
    EXPECT_EQ(moved->m_bSelected + deleted->m_bSelected, 0);
}

// A frame as the main window draws it: the view's context is the test's, cleared with the
// theme's colour first.
class GLDrawFrameTest : public GLTestFixture {
protected:
    // An odd width, one more than the 1440 most frames use, so that halving it leaves a column
    // over.
    static constexpr int kWidth = 1441;
    static constexpr int kHeight = 900;

    GLDrawFrameTest() : GLTestFixture(kWidth, kHeight) {}

    void SetUp() override
    {
        GLTestFixture::SetUp();
        View().m_pViewContext = &Gl();
        // Names queued under another context may equal names this one hands out; left in the
        // queue, they would make a frame delete the wrong buffers.
        GLDeleteQueue::Instance().TakeAll();
    }

    void TearDown() override
    {
        FreeAllModels();
        View().m_font.Release();
        // The view outlives the test, so it must not keep a pointer to the fixture's context.
        View().m_pViewContext = nullptr;
        // Comes after FreeAllModels, which queues the names of the freed models again.
        GLDeleteQueue::Instance().TakeAll();
    }

    static void ClearWithTheme()
    {
        const std::array<float, 4> colour = View().ThemeClearColour();
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The width may be less than the framebuffer's, the height is fixed. Reading the error after
    // each frame ties a GL error to the frame that raised it.
    void DrawFrame(int width)
    {
        ClearWithTheme();
        View().Draw(width, kHeight);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // The columns that hold a pixel other than the clear colour, as [first, last]; first > last
    // when there is none.
    std::array<int, 2> DrawnColumns(const Rgba& clear)
    {
        const std::vector<std::uint8_t> bytes = Gl().ReadPixels();
        // Starting with first beyond the last column and last at -1 lets the first drawn pixel set
        // both ends, and leaves first > last when nothing was drawn.
        std::array<int, 2> columns{kWidth, -1};
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const Rgba pixel{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
            if (ColorNear(pixel, clear, 1))
                continue;
            // Four bytes make a pixel and 1441 pixels a row: byte 5768 is pixel 1442, which is
            // column 1 of the second row.
            const int x = static_cast<int>((i / 4) % kWidth);
            columns = {std::min(columns[0], x), std::max(columns[1], x)};
        }
        return columns;
    }
};

TEST_F(GLDrawFrameTest, AnEmptySceneShowsTheThemeColourInItsCorners)
{
    // Theme 7 shows the same colour as theme 1, and the return to 0 shows that the colour is
    // looked up again for each frame.
    const struct {
        std::int32_t theme;
        Rgba colour;
    } cases[] = {{0, {65, 65, 65, 255}}, {1, {64, 66, 91, 255}}, {7, {64, 66, 91, 255}}, {0, {65, 65, 65, 255}}};
    for (const auto& c : cases) {
        View().m_nColorTheme = c.theme;
        DrawFrame(1440);
        for (const auto& [x, y] : {std::array<int, 2>{2, 2}, {1437, 897}})
            EXPECT_TRUE(ColorNear(Pixel(x, y), c.colour, 1)) << "theme " << c.theme << " at " << x << ", " << y;
    }
    EXPECT_TRUE(View().m_bGLInitialised);
    EXPECT_EQ(View().m_nViewWidth, 1440);
}

TEST_F(GLDrawFrameTest, TheReliefEditorDrawsTheSceneInTheRightHalfOnly)
{
    const Rgba clear{65, 65, 65, 255};
    DrawFrame(kWidth);
    const std::array<int, 2> whole = DrawnColumns(clear);
    // Without this the check on the right half could pass simply because nothing is ever drawn on
    // the left.
    EXPECT_LT(whole[0], 720) << "without the editor the plate reaches into the left half";

    View().m_bReliefEditor = true;
    DrawFrame(kWidth);
    const std::array<int, 2> right = DrawnColumns(clear);
    EXPECT_GE(right[0], 720);
    // Half of 1441 is 720 in whole pixels, so the scene takes columns 720 to 1439 and column 1440
    // stays clear.
    EXPECT_LE(right[1], 1439);
    EXPECT_LE(right[0], right[1]) << "the scene shows";
    // The aspect remains that of the whole window, not of the half.
    EXPECT_DOUBLE_EQ(View().m_dAspect, static_cast<double>(kWidth) / kHeight);
}

TEST_F(GLDrawFrameTest, AFrameDeletesTheBuffersOfAFreedModel)
{
    ThreeDMODEL* model = AddBoxModel({50, -150, 0}, {100, -100, 40});
    // Makes the next frame create the model's buffers, whose names are read after it.
    model->m_bRebuildBuffers = 1;
    DrawFrame(1440);
    // Copied now, as the model is gone by the time the names are checked again.
    const std::array<std::uint32_t, 4> names = {model->m_nBufPositions, model->m_nBufPositionsReversed,
                                                model->m_nBufNormals, model->m_nBufIndices};
    for (const std::uint32_t name : names)
        ASSERT_TRUE(glIsBuffer(name)) << name;
    {
        const std::lock_guard lock(Process().m_mutex);
        // Taken off the list before it is freed, under the lock, so that the next frame does not
        // meet a freed model.
        Process().m_lstModels.remove(model);
        ThreeDMODEL::FreeModel(model);
    }
    // Freeing only queued the names; the next frame, with the context at hand, deletes them.
    DrawFrame(1440);
    for (const std::uint32_t name : names)
        EXPECT_FALSE(glIsBuffer(name)) << name;
}

// Seen from below, the supports of a sliced model lie in front of the plate and show in the
// blue they are drawn in, whatever light the model drawn before them was lit by.
TEST_F(GLDrawFrameTest, SliceSupportsShowInTheirBlue)
{
    ThreeDMODEL* model = AddBoxModel({50, -150, 0}, {60, -140, 2});
    model->m_SliceParam = fixtures::DefaultSliceParam();
    SliceProgress progress{};
    Process().SliceAll(&progress, CBoundBox2D(CPoint2D(-1000, -1000), CPoint2D(1000, 1000)));
    ASSERT_TRUE(View().m_bShowSlices);
    View().FitCameraToScene();
    View().JumpToViewPreset(5);
    // The depth test as the view's renderer sets up its context.
    glEnable(GL_DEPTH_TEST);
    // Lets a fragment at equal depth pass, so what is drawn later over the same surface shows.
    glDepthFunc(GL_LEQUAL);
    DrawFrame(1440);
    glDisable(GL_DEPTH_TEST);
    const std::vector<std::uint8_t> bytes = Gl().ReadPixels();
    int nBlue = 0;
    int nShaded = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const Rgba pixel{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
        nBlue += ColorNear(pixel, {0, 0, 255, 255}, 2) ? 1 : 0;
        // Counts blue dimmed by lighting: red and green near 0, blue from 61 to 252. Full blue
        // falls in the count above, and the grey background has too much red for either.
        nShaded += pixel[0] <= 2 && pixel[1] <= 2 && pixel[2] > 60 && pixel[2] < 253 ? 1 : 0;
    }
    ReleaseAllSlicedModels();
    // The lower bound makes sure the supports are visible at all; without it, no shaded pixels
    // would prove little.
    EXPECT_GT(nBlue, 1000);
    EXPECT_EQ(nShaded, 0);
}

TEST_F(GLDrawFrameTest, AFrameWithoutPixelsDrawsNothing)
{
    for (const auto& [width, height] : {std::array<int, 2>{0, 900}, {1440, 0}, {-5, -5}})
        View().Draw(width, height);
    EXPECT_FALSE(View().m_bGLInitialised);
    // The last call passed -5, so an unchanged 1440 shows that Draw returns before it stores the
    // size.
    EXPECT_EQ(View().m_nViewWidth, 1440);
    EXPECT_TRUE(ColorNear(Pixel(2, 2), {0, 0, 0, 255}, 0));
}

} // namespace
