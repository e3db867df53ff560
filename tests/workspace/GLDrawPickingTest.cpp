/*
 * Checks picking and handle dragging in the workspace view under a camera of known scale, so that
 * pixel counts turn into known millimetres. The drag tests feed in a hit on a handle, call a drag
 * with the new and the old pointer position, and read the pending move, scale or turn from the
 * process object or the shown values from the manipulator. The press has to come first, because
 * the drag builds on the handle it made active. Other tests go straight to the plane choice, ray
 * hits, projection, the view step and the operate mode, reaching into the fields of the shared
 * singletons.
 */
#include "workspace/GLDraw.h"

#include "PickingTestSupport.h"

#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr std::int32_t kSide = 900;
// Pixel 450, whose ray meets z = 0 at the origin, so an offset from it reads directly as tenths of
// a millimetre.
constexpr std::int32_t kMiddle = kSide / 2;

// The view looking straight down at 0.1 mm a pixel on z = 0, the manipulator at the origin.
class PickingTest : public ::testing::Test {
protected:
    void SetUp() override { LookStraightDown(m_view, HeightForScale(0.1, kSide), kSide); }

    // The press on a handle as the pick reports it: one record holding name.
    void Press(GLuint name, std::int32_t x, std::int32_t y)
    {
        // Laid out like an OpenGL selection record: the number of names, the nearest and farthest
        // depth, then the name itself. The depths can stay 0 because a single hit has no rival to
        // be sorted against.
        const GLuint record[] = {1, 0, 0, name};
        m_view.OnMarkHit(1, record, x, y);
    }

    GLDraw& m_view = *GLDraw::Instance();
    CDrawOnGL& m_mark = *CDrawOnGL::Instance();
    CModelProcess& m_process = *CModelProcess::Instance();
};

struct DragCase {
    // Becomes part of the test's name, so it has to be unique within the suite and made of
    // letters, digits and underscores.
    const char* name;
    // 1 sends the case through DragMove, and any other value through DragScale.
    std::int32_t mode;
    GLuint handle;
    std::int32_t toX;
    std::int32_t toY;
    // Indexed by axis, in millimetres for a move and as factors for a scale, so an untouched axis
    // is 0 in the first and 1 in the second.
    std::array<float, 3> expected;
};

class HandleDragTest : public PickingTest, public ::testing::WithParamInterface<DragCase> {};

// Pointers move by whole pixels of 0.1 mm; up on the screen is +y.
TEST_P(HandleDragTest, GivesThePendingMoveOrScale)
{
    const DragCase& c = GetParam();
    m_view.m_nOperateMode = c.mode;
    Press(c.handle, kMiddle, kMiddle);
    if (c.mode == 1)
        m_view.DragMove(c.toX, c.toY, kMiddle, kMiddle);
    else
        m_view.DragScale(c.toX, c.toY, kMiddle, kMiddle);
    const std::array<float, 3>& pending = c.mode == 1 ? m_process.m_fPendingMove : m_process.m_fPendingScale;
    // The tolerance has a relative and a fixed part: an expected 0 still gets 1e-4, while a factor
    // of 2.7 gets about 3.7e-4.
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(pending[a], c.expected[a], 1e-4 * std::abs(c.expected[a]) + 1e-4) << "axis " << a;
}

// The uniform handle grows by one percent a pixel, compounded: 100 pixels up give about 2.705, and
// 100 down the reciprocal, about 0.370.
const float kUp100 = static_cast<float>(std::pow(1.01, 100));
const float kDown100 = static_cast<float>(std::pow(1.01, -100));
// An arrow scales by one percent a millimetre instead: 27 pixels are 2.7 mm, which gives about
// 1.027.
const float kScale27 = static_cast<float>(std::pow(1.01, 2.7));

// The same 27 pixels, 2.7 mm, become 2 on an arrow, cut and not rounded to 3, while the centre
// handle keeps 2.7. Moving up lowers window y, so kMiddle - 27 is a positive y move.
INSTANTIATE_TEST_SUITE_P(
    Drags, HandleDragTest,
    ::testing::Values(DragCase{"XArrowMovesWholeMillimetres", 1, CDrawOnGL::kNameX, kMiddle + 27, kMiddle, {2, 0, 0}},
                      DragCase{"YArrowMovesWholeMillimetres", 1, CDrawOnGL::kNameY, kMiddle, kMiddle - 27, {0, 2, 0}},
                      DragCase{"PlaneHandleMovesExactly", 1, CDrawOnGL::kNameCentre, kMiddle + 27, kMiddle - 12,
                               {2.7f, 1.2f, 0}},
                      DragCase{"XArrowScales", 2, CDrawOnGL::kNameX, kMiddle + 27, kMiddle, {kScale27, 1, 1}},
                      DragCase{"UniformHandleUp", 2, CDrawOnGL::kNameCentre, kMiddle, kMiddle - 100,
                               {kUp100, kUp100, kUp100}},
                      DragCase{"UniformHandleDown", 2, CDrawOnGL::kNameCentre, kMiddle, kMiddle + 100,
                               {kDown100, kDown100, kDown100}}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return info.param.name; });

TEST_F(PickingTest, TheManipulatorShowsTheWholeOffset)
{
    Press(CDrawOnGL::kNameX, kMiddle, kMiddle);
    m_view.DragMove(kMiddle + 27, kMiddle, kMiddle, kMiddle);
    EXPECT_EQ(m_mark.m_nShownOffset[0], 2);
    EXPECT_EQ(m_mark.m_nActivePart, CDrawOnGL::kPartX);
}

TEST_F(PickingTest, LookingStraightDownTheXArrowDragsOnThePlaneThroughTheCentre)
{
    // With the centre lifted to z = 5, a drag plane wrongly left at z = 0 would show in the
    // point's z.
    m_mark.m_fCenter[2] = 5.0f;
    Press(CDrawOnGL::kNameX, kMiddle + 30, kMiddle);
    EXPECT_EQ(m_view.m_nDragPlane, GLDraw::kPlaneZ);
    EXPECT_DOUBLE_EQ(m_view.m_dDragPoint[2], 5.0);
    // The pixel 30 to the right meets z = 0 at x = 3.0. The plane at z = 5 is nearer the eye, so
    // by similar triangles x shrinks by (height - 5) / height.
    EXPECT_NEAR(m_view.m_dDragPoint[0], 3.0 * (HeightForScale(0.1, kSide) - 5.0) / HeightForScale(0.1, kSide), 1e-4);
}

struct PlaneCase {
    const char* name;
    glm::vec3 eye;
    glm::vec3 up;
    // The planes expected for a drag along x, y and z, in that order; a plane is named after the
    // axis it is perpendicular to.
    std::array<std::int32_t, 3> expected;
};

class DragPlaneTest : public PickingTest, public ::testing::WithParamInterface<PlaneCase> {};

// Window y is truncated from the top, so of two equal steps across and up the screen the upward
// one comes out a pixel longer.
TEST_P(DragPlaneTest, TheAxisStepLongerOnScreenSpansThePlane)
{
    m_view.m_matModelView = glm::lookAt(GetParam().eye, glm::vec3(0.0f), GetParam().up);
    // Dragging along one axis leaves two others to span the plane with. From above, z is seen
    // end-on, so an x drag takes y and gets the plane perpendicular to z.
    EXPECT_EQ(m_view.BeginAxisDragX(), GetParam().expected[0]);
    EXPECT_EQ(m_view.BeginAxisDragY(), GetParam().expected[1]);
    EXPECT_EQ(m_view.BeginAxisDragZ(), GetParam().expected[2]);
}

// The tie shows in the z drag from above: x and y steps are equally long, y runs up the screen and
// gains the extra pixel, so z and y span the plane perpendicular to x.
INSTANTIATE_TEST_SUITE_P(
    Cameras, DragPlaneTest,
    ::testing::Values(PlaneCase{"FromAbove", {0, 0, 900}, {0, 1, 0}, {GLDraw::kPlaneZ, GLDraw::kPlaneZ, GLDraw::kPlaneX}},
                      PlaneCase{"FromTheFront", {0, -900, 0}, {0, 0, 1}, {GLDraw::kPlaneY, GLDraw::kPlaneX, GLDraw::kPlaneY}},
                      PlaneCase{"FromTheSide", {900, 0, 0}, {0, 0, 1}, {GLDraw::kPlaneY, GLDraw::kPlaneX, GLDraw::kPlaneX}}),
    [](const ::testing::TestParamInfo<PlaneCase>& info) { return info.param.name; });

struct TurnCase {
    const char* name;
    GLuint ring;
    std::array<std::int32_t, 2> from;
    std::array<std::int32_t, 2> to;
    double expected;
};

class RingDragTest : public PickingTest, public ::testing::WithParamInterface<TurnCase> {};

// Seen from above the z ring is end-on: the turn is the angle about the centre; the x ring shows
// and turns by the pointer's travel.
TEST_P(RingDragTest, AccumulatesTheTurn)
{
    const TurnCase& c = GetParam();
    m_view.m_nOperateMode = 0;
    Press(c.ring, c.from[0], c.from[1]);
    m_view.DragRotate(c.to[0], c.to[1], c.from[0], c.from[1]);
    // Stops here on a NaN or infinity, which an angle about the centre could give when the pointer
    // lands on the centre itself.
    ASSERT_TRUE(std::isfinite(m_view.m_dDragRotation));
    EXPECT_NEAR(m_view.m_dDragRotation, c.expected, 1e-3);
    // The cases use the x and z rings alone, so whatever is not x maps to index 2.
    const int axis = c.ring == CDrawOnGL::kNameX ? 0 : 2;
    EXPECT_NEAR(m_process.m_fPendingRotate[axis], c.expected, 1e-3);
}

// End-on, (7, 3) to (21, 9) stays on one radius and turns by nothing. For the shown ring the
// travel's length in pixels is the angle in degrees, signed by the vertical direction: 6 across
// and 8 up make 10 pixels, hence -10.
INSTANTIATE_TEST_SUITE_P(
    Turns, RingDragTest,
    ::testing::Values(TurnCase{"EndOnQuarterTurn", CDrawOnGL::kNameZ, {kMiddle + 10, kMiddle}, {kMiddle, kMiddle - 10}, 90.0},
                      TurnCase{"EndOnBackwards", CDrawOnGL::kNameZ, {kMiddle, kMiddle - 10}, {kMiddle + 10, kMiddle}, -90.0},
                      TurnCase{"EndOnOntoTheCentre", CDrawOnGL::kNameZ, {kMiddle + 10, kMiddle}, {kMiddle, kMiddle}, 0.0},
                      TurnCase{"EndOnAlongARadius", CDrawOnGL::kNameZ, {kMiddle + 7, kMiddle + 3}, {kMiddle + 21, kMiddle + 9}, 0.0},
                      TurnCase{"ShownAxisDown", CDrawOnGL::kNameX, {kMiddle, kMiddle}, {kMiddle, kMiddle + 10}, 10.0},
                      TurnCase{"ShownAxisUp", CDrawOnGL::kNameX, {kMiddle, kMiddle}, {kMiddle + 6, kMiddle - 8}, -10.0}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return info.param.name; });

TEST_F(PickingTest, AnEdgeOnPlaneGivesTheRaysFirstPoint)
{
    const double distance = HeightForScale(0.1, kSide);
    // The eye sits on z = 0 and looks along +y, so the ray of the middle row runs inside the plane
    // and has no single crossing with it.
    m_view.m_matModelView =
        glm::lookAt(glm::vec3(0.0f, static_cast<float>(-distance), 0.0f), glm::vec3(0.0f), glm::vec3(0, 0, 1));
    const std::optional<glm::dvec2> hit = m_view.HitOnPlaneZ(0.0, kMiddle + 27, kMiddle, 1.0);
    ASSERT_TRUE(hit.has_value());
    // The ray's first point lies 1 in front of the eye, where the 2.7 mm offset at full distance
    // has shrunk to 2.7 / distance.
    EXPECT_NEAR(hit->x, 27 * 0.1 / distance, 1e-6);
    EXPECT_NEAR(hit->y, -distance + 1.0, 1e-3);
}

TEST_F(PickingTest, APointerThatCannotBeUnprojectedHitsNothing)
{
    // A zero matrix has no inverse, so a window position cannot be turned back into a ray.
    m_view.m_matModelView = glm::mat4(0.0f);
    EXPECT_FALSE(m_view.HitOnPlaneZ(0.0, kMiddle, kMiddle, 1.0).has_value());
    EXPECT_FALSE(m_view.ComputePickRay(kMiddle, kMiddle));
    m_process.m_fPendingMove = {0, 0, 0};
    Press(CDrawOnGL::kNameX, kMiddle, kMiddle);
    m_view.DragMove(kMiddle + 30, kMiddle, kMiddle, kMiddle);
    EXPECT_EQ(m_process.m_fPendingMove, (std::array<float, 3>{0, 0, 0}));
}

TEST_F(PickingTest, ProjectToWindowCountsYFromTheTop)
{
    // 2.75 mm is 27.5 pixels, cut to 27 on the right. Vertically 450 - 12.5 = 437.5 is cut to 437,
    // which is 13 above the middle and not 12.
    EXPECT_EQ(m_view.ProjectToWindow({2.75, 1.25, 0.0}, 1.0), glm::ivec2(kMiddle + 27, kMiddle - 13));
}

TEST(RotateViewTest, TurnsAndScalesAboutThePanThenPans)
{
    GLDraw& view = *GLDraw::Instance();
    view.m_nOperateMode = 0;
    view.m_vAxisA = {0, 1, 0};
    view.m_vAxisB = {1, 0, 0};
    view.m_vAxisC = {0, 0, 1};
    const glm::mat4 pan = glm::translate(glm::mat4(1.0f), glm::vec3(5, -3, 2));
    const glm::mat4 orbit = glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 0, 1));
    view.m_matPan = pan;
    view.m_matOrbit = orbit;
    view.m_fZoomAccum = 2.0f;
    // Three angles in degrees about axes A, B and C, then the pan, then the zoom factor.
    view.m_step = ViewStep{10.0f, 20.0f, 30.0f, {1.0f, 2.0f, 3.0f}, 1.5f};
    view.RotateView();

    const glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    const glm::mat4 r = glm::rotate(glm::mat4(1.0f), glm::radians(10.0f), glm::vec3(0, 1, 0)) *
                        glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::vec3(1, 0, 0)) *
                        glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 0, 1));
    const glm::mat4 s = glm::scale(glm::mat4(1.0f), glm::vec3(1.5f));
    // Read from the right: the old orbit, the old pan undone, scale and turn about that point, the
    // old pan restored, and the step's pan last. Swapping t and r would turn the new pan as well.
    const glm::mat4 expected = t * pan * r * s * glm::translate(glm::mat4(1.0f), glm::vec3(-5, 3, -2)) * orbit;
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(view.m_matOrbit[c][k], expected[c][k], 1e-4) << c << "," << k;
            EXPECT_NEAR(view.m_matPan[c][k], (t * pan)[c][k], 1e-6) << c << "," << k;
        }
    }
    EXPECT_FLOAT_EQ(view.m_fZoomAccum, 3.0f);
    // The mark scale divides 50 by the accumulated zoom 2 x 1.5 = 3, not by this step's 1.5.
    EXPECT_FLOAT_EQ(view.m_fMarkScale, 50.0f / 3.0f);
}

TEST(RotateViewTest, OutsideRotateModeTheManipulatorReturnsToTheSelection)
{
    GLDraw& view = *GLDraw::Instance();
    CDrawOnGL& mark = *CDrawOnGL::Instance();
    AddBoxToList({0, 0, 0}, {10, 20, 30}, true);
    for (std::int32_t mode : {0, 1}) {
        view.m_nOperateMode = mode;
        // Neither -1 nor 7 is a value the view would put here itself, so whether RotateView wrote
        // the field is plain in both modes.
        mark.m_fCenter[0] = -1.0f;
        mark.m_nShownOffset[1] = 7;
        // A neutral step, without turn, pan or zoom, so what changes comes from the mode alone.
        view.m_step = ViewStep{};
        view.RotateView();
        EXPECT_EQ(mark.m_fCenter[0], mode == 0 ? -1.0f : 5.0f) << "mode " << mode;
        EXPECT_EQ(mark.m_nShownOffset[1], mode == 0 ? 7 : 0) << "mode " << mode;
    }
    FreeListedModels();
}

TEST(SetOperateModeTest, ResetsTheShownValuesAndCentresTheManipulatorForAHandleMode)
{
    GLDraw& view = *GLDraw::Instance();
    CDrawOnGL& mark = *CDrawOnGL::Instance();
    AddBoxToList({0, 0, 0}, {10, 20, 30}, true);
    CModelProcess::Instance()->UpdateSelectionBounds();
    for (std::int32_t mode : {0, 1, 2, 3}) {
        // Spoiled again in each round, so that every mode has to do its own reset and cannot
        // profit from the one before.
        mark.m_fCenter[2] = -1.0f;
        mark.m_nShownOffset[0] = 3;
        mark.m_nShownRotation[1] = 45;
        mark.m_fShownScale[2] = 2.0f;
        view.SetOperateMode(mode);
        EXPECT_EQ(view.m_nOperateMode, mode);
        EXPECT_EQ(mark.m_nShownOffset[0], 0);
        EXPECT_EQ(mark.m_nShownRotation[1], 0);
        EXPECT_EQ(mark.m_fShownScale[2], 1.0f);
        // 15 is the middle of the box's 0 to 30 in z. Mode 3 resets the shown values too but
        // leaves the centre where it was.
        EXPECT_EQ(mark.m_fCenter[2], mode == 3 ? -1.0f : 15.0f) << "mode " << mode;
    }
    FreeListedModels();
}

} // namespace
