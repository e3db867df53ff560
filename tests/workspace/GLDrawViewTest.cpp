/*
 * Checks the camera state of the workspace view: its defaults, the two resets, the fit to the
 * build plate, the six presets, the mapping of a pan step, and the free function that turns a
 * vector about an axis. Most tests first push the fields away from their defaults with Disturb,
 * then make one call and compare, so a field that was reset can be told from one that was left
 * alone. Vectors and matrices are mostly compared exactly, which works because the expected values
 * are built from the same float operations or are exact in float.
 */
#include "workspace/GLDraw.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace {

using Vec = std::array<float, 3>;

// Turns a glm vector into a std::array, which compares element by element and which the test
// library can print when a comparison fails.
Vec Of(const glm::vec3& v)
{
    return {v.x, v.y, v.z};
}

// The default orbit with the given tilt: the scene turned by -120 degrees about z, then tilted
// about x.
glm::mat4 OrbitTiltedBy(float degrees)
{
    // The right factor acts first, so the turn about z comes before the tilt. The result is
    // compared exactly, so the order and the float literals matter.
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(1.0f, 0.0f, 0.0f)) *
           glm::rotate(glm::mat4(1.0f), glm::radians(-120.0f), glm::vec3(0.0f, 0.0f, 1.0f));
}

// Moves every part of the view that a reset or a preset sets away from its reset value.
void Disturb(GLDraw& view)
{
    view.m_vEyeDir = glm::vec3(3.0f, 4.0f, 5.0f);
    view.m_vLookAt = glm::vec3(1.0f, 1.0f, 1.0f);
    view.m_vUp = glm::vec3(0.0f, 1.0f, 0.0f);
    view.m_vAxisA = view.m_vAxisB = view.m_vAxisC = glm::vec3(1.0f, 1.0f, 1.0f);
    view.m_matPan = glm::translate(glm::mat4(1.0f), glm::vec3(7.0f, 8.0f, 9.0f));
    view.m_matOrbit = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    // This zoom and the accumulated zoom below get different values, 3 and 4, because some calls
    // reset one and keep the other.
    view.m_fZoom = 3.0f;
    view.m_nViewPreset = 4;
    view.m_fMarkScale = 12.5f;
    view.m_fZoomAccum = 4.0f;
}

TEST(GLDrawViewTest, AFreshViewHasTheDefaultCameraAndState)
{
    const GLDraw& view = *GLDraw::Instance();
    // The starting distance is a fixed 950; fitting the camera to the same default plate gives
    // about 1965, so a fresh view has not been fitted.
    EXPECT_EQ(view.m_dCamDist, 950.0);
    EXPECT_EQ(view.m_dFarBase, 950.0);
    EXPECT_EQ(view.m_fFovY, 15.0f);
    EXPECT_EQ(Of(view.m_vEyeDir), (Vec{0.0f, -1.0f, -1.0f}));
    // The look-at point lies at minus the camera distance on z, a link that the reset and the
    // plate fit keep as well.
    EXPECT_EQ(Of(view.m_vLookAt), (Vec{0.0f, 0.0f, -950.0f}));
    EXPECT_EQ(Of(view.m_vUp), (Vec{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Of(view.m_vAxisA), (Vec{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(Of(view.m_vAxisB), (Vec{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Of(view.m_vAxisC), (Vec{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(view.m_matOrbit, OrbitTiltedBy(10.0f));
    EXPECT_EQ(view.m_matPan, glm::mat4(1.0f));
    EXPECT_EQ(view.m_nViewPreset, 1);
    EXPECT_EQ(view.m_fMarkScale, 50.0f);
    EXPECT_EQ(view.m_fZoomAccum, 1.0f);
    EXPECT_EQ(view.m_fZoom, 1.0f);
    EXPECT_EQ(view.m_fMinZoom, 0.22f);
    EXPECT_EQ(view.m_nViewWidth, 1440);
    EXPECT_EQ(view.m_nViewHeight, 900);
    // 1440 / 900, the width over the height given above.
    EXPECT_EQ(view.m_dAspect, 1.6);
    EXPECT_EQ(view.m_nOperateMode, 3);
    EXPECT_EQ(view.m_nDragPlane, 1);
    EXPECT_TRUE(view.m_bSceneReady);
    EXPECT_FALSE(view.m_bGLInitialised);
    EXPECT_EQ(view.m_pViewContext, nullptr);
    EXPECT_FALSE(view.m_font.IsLoaded());
    EXPECT_EQ(view.m_nColorTheme, 0);
    // The negated middle of the plate: x runs from 6 to 213, so (6 + 213) / 2 = 109.5 turns into
    // -109.5, and y from -262 to -3 gives +132.5.
    EXPECT_EQ(Of(view.m_vSceneOffset), (Vec{-109.5f, 132.5f, -105.0f}));
    // The three minima come first, then the three maxima.
    const float plate[6] = {6.0f, -262.0f, 0.0f, 213.0f, -3.0f, 210.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(view.m_fPlate[i], plate[i]) << i;
    // The neutral step has zoom 1 and not 0, since the zoom is multiplied in.
    EXPECT_EQ(view.m_step.fZoom, 1.0f);
    EXPECT_EQ(view.m_step.fAngleA, 0.0f);
    EXPECT_EQ(view.m_fLightPosition[0], -200.0f);
    EXPECT_EQ(view.m_fLightPosition[3], 1.0f);
    EXPECT_EQ(view.m_fMatShininess, 50.0f);
}

TEST(GLDrawViewTest, ResetViewRestoresTheFreeViewButKeepsDistanceAndSceneOffset)
{
    GLDraw& view = *GLDraw::Instance();
    // Set to something other than the default 950, so the look-at point below proves that the
    // reset uses the current distance.
    view.m_dCamDist = 1200.0;
    view.m_vSceneOffset = glm::vec3(1.0f, 2.0f, 3.0f);
    Disturb(view);
    view.ResetView();
    EXPECT_EQ(Of(view.m_vEyeDir), (Vec{0.0f, -1.0f, -1.0f}));
    EXPECT_EQ(Of(view.m_vLookAt), (Vec{0.0f, 0.0f, -1200.0f}));
    EXPECT_EQ(Of(view.m_vUp), (Vec{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Of(view.m_vAxisB), (Vec{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(view.m_matOrbit, OrbitTiltedBy(10.0f));
    EXPECT_EQ(view.m_matPan, glm::mat4(1.0f));
    EXPECT_EQ(view.m_fZoom, 1.0f);
    EXPECT_EQ(view.m_nViewPreset, 1);
    EXPECT_EQ(view.m_fMarkScale, 50.0f);
    EXPECT_EQ(view.m_fZoomAccum, 1.0f);
    EXPECT_EQ(view.m_dCamDist, 1200.0);
    EXPECT_EQ(Of(view.m_vSceneOffset), (Vec{1.0f, 2.0f, 3.0f}));
}

TEST(GLDrawViewTest, ResetCameraOrientationTiltsBy35AndKeepsMarkScaleAndZoomProduct)
{
    GLDraw& view = *GLDraw::Instance();
    Disturb(view);
    view.ResetCameraOrientation();
    // The tilt is 35 degrees here, against 10 for ResetView; the turn about z is the same.
    EXPECT_EQ(view.m_matOrbit, OrbitTiltedBy(35.0f));
    EXPECT_EQ(Of(view.m_vEyeDir), (Vec{0.0f, -1.0f, -1.0f}));
    EXPECT_EQ(Of(view.m_vAxisA), (Vec{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(view.m_matPan, glm::mat4(1.0f));
    EXPECT_EQ(view.m_fZoom, 1.0f);
    EXPECT_EQ(view.m_nViewPreset, 1);
    // Still the values from Disturb: this reset returns m_fZoom to 1 but leaves the mark scale and
    // the accumulated zoom untouched, unlike ResetView.
    EXPECT_EQ(view.m_fMarkScale, 12.5f);
    EXPECT_EQ(view.m_fZoomAccum, 4.0f);
}

struct PlateFitCase {
    const char* name;
    // Minimum x, y, z, then maximum x, y, z.
    float plate[6];
    double distance;
    // For the tall plate the diagonal is about 331.66 and h is 331.66 - 150 = 181.66. Divided by
    // tan 7.5 degrees and times 0.9 that is about 1241.88, and adding 1.5 h gives 1514.37.
    double farBase;
    Vec sceneOffset;
};

class FitCameraToPlateTest : public ::testing::TestWithParam<PlateFitCase> {};

TEST_P(FitCameraToPlateTest, DistanceAndFarPlaneFollowThePlatesDiagonal)
{
    const PlateFitCase& c = GetParam();
    GLDraw& view = *GLDraw::Instance();
    for (int i = 0; i < 6; ++i)
        view.m_fPlate[i] = c.plate[i];
    // A wrong angle on purpose: the fit has to put 15 back and compute with its half, 7.5 degrees,
    // whatever was set before.
    view.m_fFovY = 40.0f;
    view.FitCameraToPlate();
    EXPECT_NEAR(view.m_dCamDist, c.distance, 1e-6);
    EXPECT_NEAR(view.m_dFarBase, c.farBase, 1e-6);
    EXPECT_EQ(view.m_fFovY, 15.0f);
    // The expectation is taken from the view's own distance and narrowed to float, so it can be
    // exact although the distance itself is checked with a tolerance.
    EXPECT_EQ(Of(view.m_vLookAt), (Vec{0.0f, 0.0f, static_cast<float>(-view.m_dCamDist)}));
    // The plate without size expects -0.0, which compares equal to 0.0, so the sign of zero does
    // not matter.
    EXPECT_EQ(Of(view.m_vSceneOffset), c.sceneOffset);
}

// R is the plate's diagonal, h = R - height / 2, the distance h / tan 7.5 degrees x 0.9 and the
// far base the distance plus 1.5 h; a plate of no size has its far plane just beyond the camera.
INSTANTIATE_TEST_SUITE_P(
    Plates, FitCameraToPlateTest,
    ::testing::Values(PlateFitCase{"Default",
                                   {6, -262, 0, 213, -3, 210},
                                   1965.1727685965807,
                                   2396.372607224043,
                                   {-109.5f, 132.5f, -105.0f}},
                      PlateFitCase{"Tall",
                                   {0, 0, 0, 100, 100, 300},
                                   1241.8771700358448,
                                   1514.3708885891547,
                                   {-50.0f, -50.0f, -150.0f}},
                      PlateFitCase{"NoSize", {0, 0, 0, 0, 0, 0}, 0.0, 1.0, {-0.0f, -0.0f, -0.0f}}),
    [](const ::testing::TestParamInfo<PlateFitCase>& info) { return std::string(info.param.name); });

// One preset with the eye, up vector and three step axes that a jump to it must leave behind.
struct PresetCase {
    std::int32_t preset;
    Vec eye;
    Vec up;
    Vec axisA;
    Vec axisB;
    Vec axisC;
};

class JumpToViewPresetTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(JumpToViewPresetTest, SetsThePresetsEyeUpAndAxesAndClearsOrbitPanAndZoom)
{
    const PresetCase& c = GetParam();
    GLDraw& view = *GLDraw::Instance();
    view.ResetView();
    // 40 differs from both the default 50 and the disturbed 12.5, so the mark scale checked below
    // can have come from this field alone.
    view.m_nMarkBaseSize = 40;
    Disturb(view);
    view.JumpToViewPreset(c.preset);
    EXPECT_EQ(Of(view.m_vEyeDir), c.eye);
    EXPECT_EQ(Of(view.m_vUp), c.up);
    EXPECT_EQ(Of(view.m_vAxisA), c.axisA);
    EXPECT_EQ(Of(view.m_vAxisB), c.axisB);
    EXPECT_EQ(Of(view.m_vAxisC), c.axisC);
    EXPECT_EQ(view.m_matOrbit, glm::mat4(1.0f));
    EXPECT_EQ(view.m_matPan, glm::mat4(1.0f));
    EXPECT_EQ(view.m_fZoom, 1.0f);
    EXPECT_EQ(view.m_nViewPreset, c.preset);
    EXPECT_EQ(view.m_fZoomAccum, 1.0f);
    EXPECT_EQ(view.m_fMarkScale, 40.0f);
    // The look-at point is no part of a preset.
    EXPECT_EQ(Of(view.m_vLookAt), (Vec{1.0f, 1.0f, 1.0f}));
}

// The eyes lie one unit from the point (0, 0, -1), on its six sides. For 5 and 6 that offset runs
// along z, so their up vector has to lie along x instead. Preset 1 shares its eye and up with
// ResetView but not its axis A, and it clears the orbit, so jumping to it is no reset.
INSTANTIATE_TEST_SUITE_P(
    Presets, JumpToViewPresetTest,
    ::testing::Values(PresetCase{1, {0, -1, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                      PresetCase{2, {1, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}},
                      PresetCase{3, {0, 1, -1}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
                      PresetCase{4, {-1, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
                      PresetCase{5, {0, 0, -2}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
                      PresetCase{6, {0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}}));

TEST(GLDrawViewTest, PresetsOutOfRangeChangeNothing)
{
    GLDraw& view = *GLDraw::Instance();
    Disturb(view);
    // The valid presets are 1 to 6, so 0 and 7 are the nearest numbers outside on either side.
    for (const std::int32_t preset : {0, 7, -1}) {
        view.JumpToViewPreset(preset);
        view.SetPresetEyeAndUp(preset);
        // This call counts from 0, unlike its neighbours, hence the minus one: 0, 7 and -1 become
        // -1, 6 and -2.
        view.SetViewPreset(preset - 1);
        view.AnimateView(preset);
        // Both the start and the target of a change are checked; the other end is the valid 2, so
        // the refusal comes from the bad one.
        EXPECT_FALSE(view.PlanViewChange(preset, 2).has_value());
        EXPECT_FALSE(view.PlanViewChange(2, preset).has_value());
    }
    view.SetViewPreset(6);
    // From here on the values are those of Disturb, which shows that none of the calls above wrote
    // to the view.
    EXPECT_EQ(Of(view.m_vEyeDir), (Vec{3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(Of(view.m_vUp), (Vec{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(Of(view.m_vAxisA), (Vec{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(view.m_matOrbit, glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
    EXPECT_EQ(view.m_fZoom, 3.0f);
    EXPECT_EQ(view.m_nViewPreset, 4);
    EXPECT_EQ(view.m_fMarkScale, 12.5f);
    EXPECT_EQ(view.m_fZoomAccum, 4.0f);
}

TEST(GLDrawViewTest, SetViewPresetKeepsTheEye)
{
    GLDraw& view = *GLDraw::Instance();
    Disturb(view);
    view.SetViewPreset(4);
    EXPECT_EQ(Of(view.m_vEyeDir), (Vec{3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(Of(view.m_vUp), (Vec{1.0f, 0.0f, 0.0f}));
    // Index 4 counted from 0 is preset 5, whose up vector (1, 0, 0) is taken over while the eye
    // stays.
    EXPECT_EQ(view.m_nViewPreset, 5);
    // The mark scale and the zoom product belong to the jump, not to the preset.
    EXPECT_EQ(view.m_fMarkScale, 12.5f);
    EXPECT_EQ(view.m_fZoomAccum, 4.0f);
}

struct PanCase {
    std::int32_t preset;
    Vec pan;
    Vec expected;
};

class SetPanStepTest : public ::testing::TestWithParam<PanCase> {};

TEST_P(SetPanStepTest, MapsThePanByThePreset)
{
    GLDraw& view = *GLDraw::Instance();
    view.m_nViewPreset = GetParam().preset;
    // No part of this step is neutral, so the checks below show that a pan replaces the whole step
    // and carries over no old turn or zoom.
    view.m_step = ViewStep{1.0f, 2.0f, 3.0f, {4.0f, 5.0f, 6.0f}, 0.5f};
    const Vec& pan = GetParam().pan;
    view.SetPanStep(pan[0], pan[1], pan[2]);
    EXPECT_EQ((Vec{view.m_step.fPan[0], view.m_step.fPan[1], view.m_step.fPan[2]}), GetParam().expected);
    EXPECT_EQ(view.m_step.fAngleA, 0.0f);
    EXPECT_EQ(view.m_step.fAngleB, 0.0f);
    EXPECT_EQ(view.m_step.fAngleC, 0.0f);
    EXPECT_EQ(view.m_step.fZoom, 1.0f);
}

// Preset 6 maps (x, y, z) to (-z, x, y): (10, 0, 5) becomes (-5, 10, 0). Numbers that are no
// preset, 0 and 9, pass the pan through unchanged, as preset 1 does.
INSTANTIATE_TEST_SUITE_P(
    Presets, SetPanStepTest,
    ::testing::Values(PanCase{6, {10, 0, 5}, {-5, 10, 0}}, PanCase{4, {1, 2, 3}, {2, -1, 3}},
                      PanCase{1, {1, 2, 3}, {1, 2, 3}}, PanCase{2, {1, 2, 3}, {2, 1, 3}},
                      PanCase{3, {1, 2, 3}, {-1, 2, 3}}, PanCase{5, {1, 2, 3}, {-3, -1, 2}},
                      PanCase{6, {1, 2, 3}, {-3, 1, 2}}, PanCase{0, {1, 2, 3}, {1, 2, 3}},
                      PanCase{9, {1, 2, 3}, {1, 2, 3}}));

struct RotateCase {
    Vec point;
    Vec axis;
    // In degrees.
    float angle;
    Vec expected;
};

class RotateVectorAboutAxisTest : public ::testing::TestWithParam<RotateCase> {};

TEST_P(RotateVectorAboutAxisTest, TurnsRightHanded)
{
    const RotateCase& c = GetParam();
    const glm::vec3 turned = RotateVectorAboutAxis(glm::vec3(c.point[0], c.point[1], c.point[2]),
                                                   glm::vec3(c.axis[0], c.axis[1], c.axis[2]), c.angle);
    // A tolerance is needed because sine and cosine of 90 or 180 degrees do not come out as exact
    // zeros and ones in float.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(turned[i], c.expected[i], 1e-6f) << i;
}

// About +z, 90 degrees take x to y, which fixes the sense of the turn. A point on the axis stays
// put at any angle, and the 30 degree case gives (sin 30, -cos 30), about (0.5, -0.866).
INSTANTIATE_TEST_SUITE_P(Turns, RotateVectorAboutAxisTest,
                         ::testing::Values(RotateCase{{1, 0, 0}, {0, 0, 1}, 90.0f, {0, 1, 0}},
                                           RotateCase{{0, -1, 0}, {-1, 0, 0}, 90.0f, {0, 0, 1}},
                                           RotateCase{{0, 0, 1}, {0, -1, 0}, 90.0f, {-1, 0, 0}},
                                           RotateCase{{1, 2, 3}, {0, 0, 1}, 180.0f, {-1, -2, 3}},
                                           RotateCase{{0, 0, 5}, {0, 0, 1}, 37.0f, {0, 0, 5}},
                                           RotateCase{{0, -1, 0}, {0, 0, 1}, 30.0f, {0.5f, -0.8660254f, 0}}));

} // namespace
