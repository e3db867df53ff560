/*
 * Feeds wheel turns, drags, hovers, presses and releases to the 3D view's mouse handler and reads
 * the outcome from the singletons it acts on: GLDraw for the camera, CDrawOnGL for the manipulator
 * and CModelProcess for the models. A press tries the manipulator's handles first and falls back
 * to picking a model. The model click tests therefore run without a GL context, while
 * HandlePressTest lends the view one. The singletons outlive each test, so listed models and lent
 * pointers are taken back at the end.
 */
#include "workspace/ViewMouseHandler.h"

#include "PickingTestSupport.h"
#include "tests/support/GLTestFixture.h"
#include "tests/support/GtkTestSupport.h"

#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A negative delta zooms in, and 120 is one notch. The expected values fit 0.025 per notch around
// 1: 50 notches in give 1 + 1.25 = 2.25, while 40 notches out would give 0 and are held at 0.01.
struct WheelCase {
    const char* name;
    std::int32_t delta;
    float minZoom;
    float stepZoom;
    float zoom;
};

class WheelTest : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelTest, ZoomsByTheNotchesWithinTheLimits)
{
    const WheelCase& c = GetParam();
    GLDraw& view = *GLDraw::Instance();
    view.m_fMinZoom = c.minZoom;
    // A leftover angle is planted so that the test can see the wheel clear it, even for a delta of
    // 0.
    view.m_step.fAngleB = 5.0f;
    ViewMouseHandler::Instance()->OnWheel(c.delta);
    EXPECT_FLOAT_EQ(view.m_step.fZoom, c.stepZoom);
    EXPECT_FLOAT_EQ(view.m_fZoom, c.zoom);
    EXPECT_EQ(view.m_step.fAngleB, 0.0f);
}

// In the last case 20 notches out ask for about 0.5, below the minimum of 0.8. The zoom lands on
// the minimum and the step goes back to 1, so only there do step and zoom differ. The numbers need
// a view that starts at zoom 1.
INSTANTIATE_TEST_SUITE_P(Wheel, WheelTest,
                         ::testing::Values(WheelCase{"FiftyNotchesTowards", -120 * 50, 0.001f, 2.25f, 2.25f},
                                           WheelCase{"FortyNotchesAwayIsHeldAtTheLeast", 120 * 40, 0.001f, 0.01f, 0.01f},
                                           WheelCase{"NoNotchOnlyClearsTheStep", 0, 0.22f, 1.0f, 1.0f},
                                           WheelCase{"NeverBelowTheMinimumZoom", 120 * 20, 0.8f, 1.0f, 0.8f}),
                         [](const ::testing::TestParamInfo<WheelCase>& info) { return info.param.name; });

TEST(WheelZoomTest, AZoomStepsTheZoomProduct)
{
    GLDraw& view = *GLDraw::Instance();
    view.m_fMinZoom = 0.001f;
    ViewMouseHandler::Instance()->OnWheel(-120 * 50);
    EXPECT_FLOAT_EQ(view.m_fZoomAccum, 2.25f);
    EXPECT_FLOAT_EQ(view.m_matOrbit[3][3], 1.0f);
}

// Pointer x pans along x and pointer y along z, with the sign turned because window y grows
// downwards: going from 100 to 95 pans by +1.5.
struct PanCase {
    const char* name;
    bool bRight;
    std::array<std::int32_t, 2> to;
    std::array<float, 3> pan;
};

class PanTest : public ::testing::TestWithParam<PanCase> {};

// From the drag start (100, 100), in the left view whose pan needs no mapping.
TEST_P(PanTest, PansByThePointersMotion)
{
    const PanCase& c = GetParam();
    GLDraw& view = *GLDraw::Instance();
    // At this distance a right drag pans 0.3 per pixel: 10 pixels give 3.0 and 5 give 1.5.
    view.m_dCamDist = 1400.0;
    ViewMouseHandler& mouse = *ViewMouseHandler::Instance();
    mouse.SetDragStart(100, 100);
    if (c.bRight)
        mouse.OnRightDrag(c.to[0], c.to[1]);
    else
        mouse.OnMiddleDrag(c.to[0], c.to[1]);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(view.m_step.fPan[a], c.pan[a], 1e-5) << "axis " << a;
    // The end of one drag event is the start of the next, so a drag made of many events counts no
    // stretch twice.
    EXPECT_EQ(mouse.m_ptPrevious, glm::ivec2(c.to[0], c.to[1]));
}

// The two middle drags are mirror images and so are their whole-number results. Rounding down
// would break that, since it takes a negative fraction to the next lower number.
INSTANTIATE_TEST_SUITE_P(Pans, PanTest,
                         ::testing::Values(PanCase{"RightByDistance", true, {110, 95}, {3.0f, 0.0f, 1.5f}},
                                           PanCase{"MiddleTruncated", false, {107, 96}, {2.0f, 0.0f, 1.0f}},
                                           PanCase{"MiddleTruncatedTowardsZero", false, {93, 104}, {-2.0f, 0.0f, -1.0f}}),
                         [](const ::testing::TestParamInfo<PanCase>& info) { return info.param.name; });

// Each pixel turns the view by 0.2: 5 pixels up give -1 for one angle, 10 to the right give 2 for
// the other.
TEST(OrbitTest, ALeftDragOffTheHandlesOrbitsAndHidesTheRingArrows)
{
    GLDraw& view = *GLDraw::Instance();
    view.m_nOperateMode = 3;
    CDrawOnGL::Instance()->m_nRingArrowAxis = 2;
    ViewMouseHandler& mouse = *ViewMouseHandler::Instance();
    mouse.SetDragStart(100, 100);
    mouse.OnLeftDrag(110, 95);
    EXPECT_FLOAT_EQ(view.m_step.fAngleB, -1.0f);
    EXPECT_FLOAT_EQ(view.m_step.fAngleC, 2.0f);
    EXPECT_EQ(CDrawOnGL::Instance()->m_nRingArrowAxis, -1);
    EXPECT_EQ(mouse.m_ptCurrent, glm::ivec2(110, 95));
}

// The view's window shows the rotate cursor while it orbits and the pan cursor while it pans;
// without them the window's ordinary cursor.
TEST(ViewCursorTest, OrbitAndPanShowTheirCursorsOnTheViewsWindow)
{
    ASSERT_TRUE(gtktest::Init()) << "no display (the test suite runs under Xvfb)";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Only a realized widget has a GdkWindow, and the cursor is set and read there.
    gtk_widget_realize(window);
    CModelProcess::Instance()->m_hWnd = window;
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkCursor* rotate = gdk_cursor_new_from_name(display, "move");
    GdkCursor* pan = gdk_cursor_new_from_name(display, "grab");
    ViewMouseHandler& mouse = *ViewMouseHandler::Instance();
    mouse.SetCursors(rotate, pan);
    GdkWindow* shown = gtk_widget_get_window(window);
    mouse.OnLeftDrag(10, 10);
    EXPECT_EQ(gdk_window_get_cursor(shown), rotate);
    mouse.OnMiddleDrag(20, 20);
    EXPECT_EQ(gdk_window_get_cursor(shown), pan);
    // A null cursor on a GDK window means that it shows its parent's cursor again. This call also
    // replaces the handler's two pointers before the test drops its references.
    mouse.SetCursors(nullptr, nullptr);
    mouse.OnRightDrag(30, 30);
    EXPECT_EQ(gdk_window_get_cursor(shown), nullptr);
    g_object_unref(rotate);
    g_object_unref(pan);
    CModelProcess::Instance()->m_hWnd = nullptr;
    gtk_widget_destroy(window);
}

struct ClickCase {
    const char* name;
    std::array<bool, 2> selectedBefore;
    bool bAlt;
    bool bParamPage;
    std::int32_t x;
    std::array<bool, 2> selectedAfter;
};

// At 0.1 mm a pixel, 900 pixels span 90 mm and pixel 450 is x = 0. Pixel 300 is then (300 - 450) *
// 0.1 = -15 mm, the middle of cube A.
constexpr std::int32_t kSide = 900;

// Two cubes seen from above at 0.1 mm a pixel: A under x = 300, B under x = 600; x = 450 is the
// floor between them. No GL context: no handle is under any point.
class ModelClickTest : public ::testing::TestWithParam<ClickCase> {
protected:
    void SetUp() override { LookStraightDown(*GLDraw::Instance(), HeightForScale(0.1, kSide), kSide); }
    void TearDown() override { FreeListedModels(); }
};

TEST_P(ModelClickTest, SelectsByTheRayPick)
{
    const ClickCase& c = GetParam();
    ThreeDMODEL* a = AddBoxToList({-20, -5, 0}, {-10, 5, 10}, c.selectedBefore[0]);
    ThreeDMODEL* b = AddBoxToList({10, -5, 0}, {20, 5, 10}, c.selectedBefore[1]);
    CModelProcess::Instance()->m_bParamPageOpen = c.bParamPage ? 1 : 0;
    ViewMouseHandler::Instance()->OnLeftDown(c.bAlt, c.x, kSide / 2);
    EXPECT_EQ(a->m_bSelected != 0, c.selectedAfter[0]);
    EXPECT_EQ(b->m_bSelected != 0, c.selectedAfter[1]);
    // The info follows the hit and not the selection: it is expected even when the open parameter
    // page keeps the click from changing anything.
    EXPECT_EQ(GLDraw::Instance()->m_bShowModelInfo != 0, c.x != kSide / 2);
    EXPECT_FALSE(ViewMouseHandler::Instance()->m_bGrabbed);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ModelClickTest,
    ::testing::Values(ClickCase{"PlainClickSelectsOnlyTheHit", {false, true}, false, false, 300, {true, false}},
                      ClickCase{"AltClickAddsTheHit", {false, true}, true, false, 300, {true, true}},
                      ClickCase{"AltClickTakesTheHitAway", {true, true}, true, false, 300, {false, true}},
                      ClickCase{"EmptySpaceKeepsTheSelection", {true, false}, false, false, 450, {true, false}},
                      ClickCase{"ParameterPageOpenChangesNothing", {false, true}, false, true, 300, {false, true}}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

// TEST_F gives this parameterized fixture no parameter, so its body must not call GetParam.
TEST_F(ModelClickTest, TheManipulatorGoesToTheNewSelection)
{
    AddBoxToList({-20, -5, 0}, {-10, 5, 10}, false);
    ViewMouseHandler::Instance()->OnLeftDown(false, 300, kSide / 2);
    const CDrawOnGL& mark = *CDrawOnGL::Instance();
    // The middle of the box: (-20 - 10) / 2 = -15 along x and (0 + 10) / 2 = 5 along z.
    EXPECT_FLOAT_EQ(mark.m_fCenter[0], -15.0f);
    EXPECT_FLOAT_EQ(mark.m_fCenter[2], 5.0f);
}

TEST_F(ModelClickTest, ARayThatCannotBeMadePicksNothing)
{
    ThreeDMODEL* a = AddBoxToList({-20, -5, 0}, {-10, 5, 10}, false);
    // A zero matrix has no inverse, so a window point cannot be turned back into a ray. The same
    // pixel does hit this cube in the click cases.
    GLDraw::Instance()->m_matModelView = glm::mat4(0.0f);
    EXPECT_EQ(GLDraw::Instance()->PickModel(300, kSide / 2, false), 0);
    EXPECT_EQ(a->m_bSelected, 0);
}

// The state of a running drag is set by hand. The release takes its 4 mm from the drag translation
// and not from the pointer, which is at (0, 0) here.
TEST(LeftUpTest, AGrabbedHandleCommitsItsDragAsOneUndoStep)
{
    ThreeDMODEL* a = AddBoxToList({0, 0, 0}, {10, 10, 10}, true);
    CModelProcess& process = *CModelProcess::Instance();
    process.UpdateSelectionBounds();
    GLDraw& view = *GLDraw::Instance();
    view.m_nOperateMode = 1;
    CDrawOnGL::Instance()->m_nActivePart = CDrawOnGL::kPartX;
    ViewMouseHandler& mouse = *ViewMouseHandler::Instance();
    mouse.m_bGrabbed = true;
    view.m_bShowMarkValue = true;
    process.SetDragTranslation(4.0f, 0.0f, 0.0f);
    mouse.OnLeftUp(0, 0);
    EXPECT_FLOAT_EQ(a->m_matModel[3][0], 4.0f);
    EXPECT_TRUE(process.CanUndo());
    EXPECT_FALSE(view.m_bShowMarkValue);
    EXPECT_FALSE(view.m_bMarkPressed);
    EXPECT_TRUE(view.m_bHideRotateArc);
    FreeListedModels();
}

// The view 950 mm above the manipulator at the origin, on the fixture's EGL context of
// 512 x 512 pixels, one selected cube.
class HandlePressTest : public GLTestFixture {
protected:
    HandlePressTest() : GLTestFixture(512, 512) {}

    void SetUp() override
    {
        GLTestFixture::SetUp();
        LookStraightDown(m_view, 950.0, 512);
        m_view.m_pViewContext = &Gl();
        AddBoxToList({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, true);
    }
    void TearDown() override
    {
        m_view.m_pViewContext = nullptr;
        FreeListedModels();
    }

    // The window pixel of a point at the given multiple of the handle size along x and y.
    glm::ivec2 AtHandleSizes(double x, double y) const
    {
        // The handle size grows with the camera distance, which keeps it steady on the screen. At
        // a distance of 950 and a mark scale of 50 it is 950 / 1480 * 50, about 32.1.
        const double size = m_view.m_dCamDist / 1480.0 * m_view.m_fMarkScale;
        return m_view.ProjectToWindow({x * size, y * size, 0.0}, 1.0);
    }

    GLDraw& m_view = *GLDraw::Instance();
    CDrawOnGL& m_mark = *CDrawOnGL::Instance();
    ViewMouseHandler& m_mouse = *ViewMouseHandler::Instance();
};

TEST_F(HandlePressTest, TheXArrowsTipPicksTheXPartAndReleasesTheContext)
{
    m_view.m_nOperateMode = 1;
    // The context starts out not current, so PickMark has to make it current for the pick and give
    // it up again.
    Gl().Release(false);
    const glm::ivec2 tip = AtHandleSizes(1.1, 0.0);
    EXPECT_GT(m_view.PickMark(tip.x, tip.y), 0);
    EXPECT_EQ(m_mark.m_nActivePart, CDrawOnGL::kPartX);
    EXPECT_EQ(m_view.m_nDragPlane, GLDraw::kPlaneZ);
    EXPECT_FALSE(Gl().IsCurrent());
    ASSERT_TRUE(Gl().MakeCurrent());
}

TEST_F(HandlePressTest, APressInTheRotateSphereKeepsTheHoveredRing)
{
    RecordedPage page;
    m_view.m_nOperateMode = 0;
    const glm::ivec2 ring = AtHandleSizes(1.03 * std::sqrt(0.5), 1.03 * std::sqrt(0.5));
    m_mouse.OnHover(ring.x, ring.y);
    ASSERT_EQ(m_mark.m_nActivePart, CDrawOnGL::kPartZ);
    m_mouse.OnHover(ring.x, ring.y);

    // 1.2 and 0.9 make a radius of 1.5, away from the hovered ring at 1.03, yet the press keeps
    // that ring. The pointer's direction is (0.8, 0.6), and the arrow is expected at right angles
    // to it: (-0.6, 0.8). The tolerance leaves room for rounding to whole pixels.
    const glm::ivec2 inside = AtHandleSizes(1.2, 0.9);
    m_mouse.OnLeftDown(false, inside.x, inside.y);
    EXPECT_EQ(m_mark.m_nActivePart, CDrawOnGL::kPartZ);
    EXPECT_TRUE(m_mouse.m_bGrabbed);
    EXPECT_TRUE(m_view.m_bMarkPressed);
    EXPECT_TRUE(m_view.m_bShowMarkValue);
    EXPECT_EQ(m_mark.m_nRingArrowAxis, 3);
    EXPECT_NEAR(m_mark.m_fRingArrowDir[0], -0.6f, 0.02f);
    EXPECT_NEAR(m_mark.m_fRingArrowDir[1], 0.8f, 0.02f);
    // Two hovers and a press on the same part send two scripts, not three.
    EXPECT_EQ(page.Scripts(), (std::vector<std::string>{"SYNC.axisLightOn('2');", "SYNC.axisLightOn('2');"}));
}

TEST_F(HandlePressTest, APressWithNothingUnderThePointerPicksAModel)
{
    m_view.m_nOperateMode = 1;
    const glm::ivec2 away = AtHandleSizes(-2.0, -2.0);
    EXPECT_EQ(m_view.PickMark(away.x, away.y), 0);
    m_mouse.OnLeftDown(false, away.x, away.y);
    EXPECT_FALSE(m_mouse.m_bGrabbed);
    EXPECT_EQ(m_mark.m_nRingArrowAxis, -1);
}

} // namespace
