/*
 * Draws the manipulator's handles, guides and build plate into a GL test context and checks the
 * pixels, the names recorded by picking and the GL state left behind. A test sets the camera, then
 * the public fields of the manipulator, then calls a drawing method and looks at chosen points
 * given in world coordinates. The manipulator is one object shared by the whole process, so the
 * common fixture resets it before and after each test. Fixtures that need another state change it
 * after that reset.
 */
#include "workspace/CDrawOnGL.h"

#include "tests/support/GLTestFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Rgba = GLTestFixture::Rgba;

// The colour expected wherever a drawing must leave the background untouched.
constexpr Rgba kBlack = {0, 0, 0, 255};

// Puts the manipulator into the state of a fresh object, with its centre at the origin.
void ResetManipulator(CDrawOnGL& draw)
{
    // The same numbers as in the test of the built-in state below; the two have to be changed
    // together.
    const float volumeMin[3] = {6.0f, -262.0f, 0.0f};
    const float volumeMax[3] = {213.0f, -3.0f, 210.0f};
    std::copy(volumeMin, volumeMin + 3, draw.m_fVolumeMin);
    std::copy(volumeMax, volumeMax + 3, draw.m_fVolumeMax);
    std::fill(draw.m_fCenter, draw.m_fCenter + 3, 0.0f);
    draw.m_nActivePart = CDrawOnGL::kPartNone;
    std::fill(draw.m_fRingArrowPos, draw.m_fRingArrowPos + 3, 0.0f);
    std::fill(draw.m_fRingArrowDir, draw.m_fRingArrowDir + 3, 0.0f);
    // -1 stands for no ring, and with it no ring arrows are drawn.
    draw.m_nRingArrowAxis = -1;
    std::fill(draw.m_nShownOffset, draw.m_nShownOffset + 3, 0);
    // The neutral scale is 1, while the neutral offset and rotation are 0.
    std::fill(draw.m_fShownScale, draw.m_fShownScale + 3, 1.0f);
    std::fill(draw.m_nShownRotation, draw.m_nShownRotation + 3, 0);
    draw.m_fHandleSize = 50.0f;
    draw.m_colors = CDrawOnGL::Colors();
}

class CDrawOnGLTest : public GLTestFixture {
protected:
    void SetUp() override
    {
        // The base goes first, and each derived fixture's own settings come after the reset, which
        // would otherwise overwrite them.
        GLTestFixture::SetUp();
        ResetManipulator(m_draw);
    }
    // Resetting here too keeps changed fields from reaching a later test that does not use this
    // fixture, such as the one for the built-in state.
    void TearDown() override { ResetManipulator(m_draw); }

    CDrawOnGL& m_draw = *CDrawOnGL::Instance();
};

// A plain test without the fixture, because the fixture would bring up a GL context first.
TEST(CDrawOnGLDefaultsTest, AFreshManipulatorHasTheBuiltInState)
{
    // No GL context exists here: making the object needs none.
    const CDrawOnGL& draw = *CDrawOnGL::Instance();
    // The fields are copied into std::array because plain C arrays would be compared by address.
    EXPECT_EQ((std::array<float, 3>{draw.m_fVolumeMin[0], draw.m_fVolumeMin[1], draw.m_fVolumeMin[2]}),
              (std::array<float, 3>{6.0f, -262.0f, 0.0f}));
    EXPECT_EQ((std::array<float, 3>{draw.m_fVolumeMax[0], draw.m_fVolumeMax[1], draw.m_fVolumeMax[2]}),
              (std::array<float, 3>{213.0f, -3.0f, 210.0f}));
    EXPECT_EQ(draw.m_nActivePart, CDrawOnGL::kPartNone);
    EXPECT_EQ(draw.m_nRingArrowAxis, -1);
    EXPECT_EQ((std::array<float, 3>{draw.m_fShownScale[0], draw.m_fShownScale[1], draw.m_fShownScale[2]}),
              (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(draw.m_fHandleSize, 50.0f);
    EXPECT_EQ(draw.m_colors.m_fMarkX[0], 0.5f);
}

// The pick region of the view's handle picking: 15 x 15 pixels.
struct PickCase {
    const char* name;
    int mode; // 0 rotate, 1 move, 2 scale
    // World coordinates of the spot that is picked.
    std::array<double, 3> point;
    // The names the pick must return; an empty list means that no handle is there.
    std::vector<GLuint> names;
};

// The GL fixture already derives from the test base class, so only the parameter interface is
// added. The other parameterised fixtures here are built the same way.
class HandlePickTest : public CDrawOnGLTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(HandlePickTest, RecordsTheHandlesName)
{
    const PickCase& pick = GetParam();
    // Holds the drawing calls without running them, since Pick takes them as a callback together
    // with the window position.
    std::function<void()> drawMark;
    if (pick.mode == 0) {
        // Oblique, so that no ring is seen edge-on through the centre.
        LookAt({50.0, -80.0, 150.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 60.0, 1.0, 1000.0);
        drawMark = [this] {
            m_draw.DrawRotateCentre(GL_SELECT);
            m_draw.DrawRotateRings(GL_SELECT);
        };
    } else {
        // From high above, so the plane handle lies well apart from the arrows.
        LookAt({35.0, -15.0, 140.0}, {25.0, 15.0, 0.0}, {0.0, 0.0, 1.0}, 45.0, 1.0, 1000.0);
        if (pick.mode == 1) {
            drawMark = [this] {
                m_draw.DrawAxisArrows(GL_SELECT);
                m_draw.DrawPlaneHandle(GL_SELECT);
            };
        } else {
            drawMark = [this] { m_draw.DrawScaleHandles(GL_SELECT); };
        }
    }
    // Project is given only the point, so the camera must have been set before this line.
    const std::array<double, 2> window = Project(pick.point[0], pick.point[1], pick.point[2]);
    EXPECT_EQ(Pick(window[0], window[1], drawMark), pick.names);
}

// The picked points follow from the sizes below. Cone points sit at 57, between 50 and 60. The
// largest circle in a quarter disc of radius 16.7 has its centre at 16.7 / (1 + sqrt 2) = 6.9 on
// both axes. The ring point is 51.5 * cos 60 = 25.75 and 51.5 * sin 60 = 44.6003; it expects two
// names because the sphere of radius 100 covers it as well.
INSTANTIATE_TEST_SUITE_P(Cases, HandlePickTest,
                         ::testing::Values(
                             // Handle size 50 at the origin: arrows end in cones from 50 to 60, the plane
                             // handle is a quarter disc of radius 16.7 (picked at the centre of its largest
                             // inner circle), the rings have radius 51.5 and the translucent sphere 100.
                             PickCase{"MoveXTip", 1, {57.0, 0.0, 0.0}, {CDrawOnGL::kNameX}},
                             PickCase{"MoveYTip", 1, {0.0, 57.0, 0.0}, {CDrawOnGL::kNameY}},
                             PickCase{"MoveZTip", 1, {0.0, 0.0, 57.0}, {CDrawOnGL::kNameZ}},
                             PickCase{"MovePlaneHandle", 1, {6.9, 6.9, 0.0}, {CDrawOnGL::kNameCentre}},
                             PickCase{"MoveNothing", 1, {40.0, 40.0, 0.0}, {}},
                             PickCase{"ScaleUniformHandle", 2, {5.5, 5.5, 0.0}, {CDrawOnGL::kNameCentre}},
                             PickCase{"ScaleXTip", 2, {57.0, 0.0, 0.0}, {CDrawOnGL::kNameX}},
                             PickCase{"RotateCentre", 0, {0.0, 0.0, 0.0}, {0}},
                             // 60 degrees round the z ring, inside the translucent sphere.
                             PickCase{"RotateZRing", 0, {25.75, 44.6003, 0.0}, {0, CDrawOnGL::kNameZ}}),
                         [](const ::testing::TestParamInfo<PickCase>& info) {
                             // The name becomes part of the test's name, so it has to be unique
                             // within the suite and made of letters and digits.
                             return std::string(info.param.name);
                         });

TEST_F(CDrawOnGLTest, EveryDrawingRendersWithoutAGLError)
{
    LookAt({50.0, -80.0, 150.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 60.0, 1.0, 1000.0);
    // An axis for the ring arrows, an active part and an offset are set because ring arrows and
    // guides are skipped without them, and their GL calls would go untested.
    m_draw.m_nRingArrowAxis = 2;
    m_draw.m_nActivePart = CDrawOnGL::kPartCentre;
    m_draw.m_nShownOffset[0] = 5;
    m_draw.DrawRotateCentre(GL_RENDER);
    m_draw.DrawRotateRings(GL_RENDER);
    m_draw.DrawRingArrows(GL_RENDER);
    m_draw.DrawAxisArrows(GL_RENDER);
    m_draw.DrawPlaneHandle(GL_RENDER);
    m_draw.DrawScaleHandles(GL_RENDER);
    m_draw.DrawMoveGuides(GL_RENDER, 0.0f, 0.0f, 0.0f);
    m_draw.DrawPlate(GL_RENDER);
    m_draw.DrawVolumeBox(GL_RENDER);
    // GL keeps an error flag until it is read, so one query at the end covers the calls above,
    // though it does not tell which of them failed.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct ArrowCase {
    const char* name;
    std::int32_t activePart;
    // Colour expected on the cone of the x arrow; the next field is the one for the y arrow.
    Rgba x;
    Rgba y;
};

class AxisArrowColourTest : public CDrawOnGLTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(AxisArrowColourTest, TheActiveAxisTakesItsChoosedColour)
{
    // Seen from above at 2 pixels a unit; the cones run from 50 to 60 along their axes.
    TopView(0.0, 0.0, 0.5);
    glLineWidth(2.0f);
    m_draw.m_nActivePart = GetParam().activePart;
    m_draw.DrawAxisArrows(GL_RENDER);
    ExpectColoursAt({{{54.0, 0.0, 0.0}, GetParam().x}, {{0.0, 54.0, 0.0}, GetParam().y}});
}

// The inactive colour is 0.5, which is 127.5 of 255 and reads back as 128; the active one is the
// full 255. Each case checks both arrows, so lighting the wrong one, or both, fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, AxisArrowColourTest,
    ::testing::Values(ArrowCase{"XActive", CDrawOnGL::kPartX, {255, 0, 0, 255}, {0, 128, 0, 255}},
                      ArrowCase{"YActive", CDrawOnGL::kPartY, {128, 0, 0, 255}, {0, 255, 0, 255}},
                      ArrowCase{"NoneActive", CDrawOnGL::kPartNone, {128, 0, 0, 255}, {0, 128, 0, 255}}),
    [](const ::testing::TestParamInfo<ArrowCase>& info) { return std::string(info.param.name); });

struct CentreHandleCase {
    const char* name;
    // Chooses the handle: true draws the centre of the scale handles, false the plane handle of
    // the move arrows.
    bool scale;
    std::int32_t activePart;
    Rgba colour;
};

class CentreHandleColourTest : public CDrawOnGLTest,
                               public ::testing::WithParamInterface<CentreHandleCase> {};

TEST_P(CentreHandleColourTest, TheHandleIsDrawnInItsColour)
{
    TopView(0.0, 0.0, 0.5);
    m_draw.m_nActivePart = GetParam().activePart;
    if (GetParam().scale)
        m_draw.DrawScaleCentre(GL_RENDER);
    else
        m_draw.DrawPlaneHandle(GL_RENDER);
    // Both lie in the quarter between +x and +y.
    ExpectColoursAt(
        {{{5.0, 5.0, 0.0}, GetParam().colour}, {{-5.0, 5.0, 0.0}, kBlack}, {{5.0, -5.0, 0.0}, kBlack}});
}

// 0.6 and 0.8 of 255 give the 153 and 204 of the resting colour. The first case has the x arrow
// active, to show that another part's activity does not light this handle.
INSTANTIATE_TEST_SUITE_P(
    Cases, CentreHandleColourTest,
    ::testing::Values(
        CentreHandleCase{"PlaneHandle", false, CDrawOnGL::kPartX, {0, 153, 204, 255}},
        CentreHandleCase{"PlaneHandleActive", false, CDrawOnGL::kPartCentre, {0, 255, 255, 255}},
        CentreHandleCase{"UniformHandle", true, CDrawOnGL::kPartNone, {0, 153, 204, 255}},
        CentreHandleCase{"UniformHandleActive", true, CDrawOnGL::kPartCentre, {0, 255, 255, 255}}),
    [](const ::testing::TestParamInfo<CentreHandleCase>& info) { return std::string(info.param.name); });

struct RingArrowCase {
    const char* name;
    // Becomes the y component of the arrow direction; the x component is derived from it in the
    // test.
    float directionY;
    // Offset from the arrow position, not from the origin.
    std::array<double, 2> cone; // one cone; the other lies opposite the arrow position
    std::array<double, 2> empty;
};

class RingArrowTest : public CDrawOnGLTest, public ::testing::WithParamInterface<RingArrowCase> {};

TEST_P(RingArrowTest, TurnsByTheAngleOfTheDirectionsLastFreeComponent)
{
    // On the z ring at (51.5, 0): the arrows' cones run from 11 to 16 units either way.
    TopView(50.0, 0.0, 0.25);
    // The z ring, whose arrows lie in the xy plane and so are seen in full from above.
    m_draw.m_nRingArrowAxis = 3;
    m_draw.m_fRingArrowPos[0] = 51.5f;
    // Gives (0, 1) for 1 and (1, 0) for 0. The result has unit length just for values of 0, 1 and
    // -1; 0.5 would give (0.5, 0.5), about 0.71 long.
    m_draw.m_fRingArrowDir[0] = 1.0f - std::abs(GetParam().directionY);
    m_draw.m_fRingArrowDir[1] = GetParam().directionY;
    m_draw.DrawRingArrows(GL_RENDER);
    const Rgba blue = {0, 0, 255, 255};
    const auto [dx, dy] = GetParam().cone;
    const auto [ex, ey] = GetParam().empty;
    // At 12.5 units the points fall inside the cones, which run from 11 to 16. The black point is
    // a quarter turn away, where the cone would be if the direction were ignored.
    ExpectColoursAt(
        {{{51.5 + dx, dy, 0.0}, blue}, {{51.5 - dx, -dy, 0.0}, blue}, {{51.5 + ex, ey, 0.0}, kBlack}});
}

INSTANTIATE_TEST_SUITE_P(Cases, RingArrowTest,
                         ::testing::Values(RingArrowCase{"AlongY", 1.0f, {0.0, 12.5}, {12.5, 0.0}},
                                           RingArrowCase{"AlongX", 0.0f, {12.5, 0.0}, {0.0, 12.5}}),
                         [](const ::testing::TestParamInfo<RingArrowCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CDrawOnGLTest, NoRingArrowsWithoutARingArrowAxis)
{
    TopView(50.0, 0.0, 0.25);
    // The position and direction of the AlongY case, which finds a blue cone at this point. Just
    // the axis differs: it is still -1 from the reset.
    m_draw.m_fRingArrowPos[0] = 51.5f;
    m_draw.m_fRingArrowDir[1] = 1.0f;
    m_draw.DrawRingArrows(GL_RENDER);
    ExpectColoursAt({{{51.5, 12.5, 0.0}, kBlack}});
}

struct GuideCase {
    const char* name;
    std::int32_t activePart;
    std::array<int, 3> offset;
    // Points on the guides, measured from the drag start at the origin.
    std::vector<std::array<double, 2>> lit;
    // Points that must stay black: past the ends, beside the lines or beyond the end marks.
    std::vector<std::array<double, 2>> dark;
};

class MoveGuideTest : public CDrawOnGLTest, public ::testing::WithParamInterface<GuideCase> {};

TEST_P(MoveGuideTest, RunFromTheDragStartOverTheShownOffset)
{
    const GuideCase& guide = GetParam();
    TopView(10.0, 10.0, 0.25);
    m_draw.m_nActivePart = guide.activePart;
    std::copy(guide.offset.begin(), guide.offset.end(), m_draw.m_nShownOffset);
    // The view draws the manipulator shifted by the shown offset; the guides stay behind. A depth
    // buffer that lets nothing through shows that they ignore it.
    glEnable(GL_DEPTH_TEST);
    // With depth cleared to the nearest value, the default comparison rejects whatever is drawn,
    // so a guide can show up only if it is drawn without the depth test.
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glTranslatef(static_cast<float>(guide.offset[0]), static_cast<float>(guide.offset[1]),
                 static_cast<float>(guide.offset[2]));
    glColor3f(1.0f, 1.0f, 1.0f);
    m_draw.DrawMoveGuides(GL_RENDER, 0.0f, 0.0f, 0.0f);
    // The guides have to ignore depth without leaving the test switched off for what is drawn
    // next.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    for (const auto& [x, y] : guide.lit)
        EXPECT_GT(PixelAt(x, y, 0.0)[0], 200) << x << ", " << y;
    for (const auto& [x, y] : guide.dark)
        EXPECT_EQ(PixelAt(x, y, 0.0)[0], 0) << x << ", " << y;
}

// In the x case the guide runs from 0 to 20. Its end marks reach 2 units to each side, so 1.5 is
// lit and 3 is dark, and (30, 0) lies past the end. The plane case draws the two sides that start
// at the drag start, along x and along y, but not the opposite sides of the rectangle. With no
// active part nothing is lit, although the offset is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveGuideTest,
    ::testing::Values(
        // End marks of 0.08 x 50 = 4 units across each end.
        GuideCase{"XArrow",
                  CDrawOnGL::kPartX,
                  {20, 0, 0},
                  {{10.0, 0.0}, {0.0, 1.5}, {20.0, -1.5}},
                  {{30.0, 0.0}, {10.0, 3.0}, {0.0, 3.0}}},
        GuideCase{"YArrow",
                  CDrawOnGL::kPartY,
                  {0, 15, 0},
                  {{0.0, 7.5}, {1.5, 0.0}, {-1.5, 15.0}},
                  {{0.0, 25.0}, {3.0, 7.5}}},
        GuideCase{"PlaneHandle",
                  CDrawOnGL::kPartCentre,
                  {20, 10, 0},
                  {{10.0, 0.0}, {0.0, 5.0}},
                  {{20.0, 5.0}, {10.0, 10.0}, {30.0, 0.0}}},
        GuideCase{"NoActivePart", CDrawOnGL::kPartNone, {20, 0, 0}, {}, {{10.0, 0.0}, {0.0, 0.0}}}),
    [](const ::testing::TestParamInfo<GuideCase>& info) { return std::string(info.param.name); });

// A build volume of 45 x 30 (four and a half squares by three) seen from above.
class PlateTest : public CDrawOnGLTest {
protected:
    void SetUp() override
    {
        // Must come before the volume is set, because the reset puts the built-in volume back.
        CDrawOnGLTest::SetUp();
        const float volumeMin[3] = {0.0f, 0.0f, 0.0f};
        const float volumeMax[3] = {45.0f, 30.0f, 20.0f};
        std::copy(volumeMin, volumeMin + 3, m_draw.m_fVolumeMin);
        std::copy(volumeMax, volumeMax + 3, m_draw.m_fVolumeMax);
        // 256 pixels over 80 units; the half-pixel shift puts the volume's edges on pixel centres.
        TopView(35.0 - kUnitsPerPixel / 2.0, 15.0 - kUnitsPerPixel / 2.0, kUnitsPerPixel);
    }

    // 0.3125 units a pixel. Centred near x = 35, the view spans about -5 to 75, which takes in the
    // plate and the marker tip at 65.
    static constexpr double kUnitsPerPixel = 80.0 / 256.0;
    // 0.04 * 255 = 10.2 reads back as 10, and 0.49 * 255 = 124.95 as 125.
    static constexpr Rgba kA = {10, 10, 10, 255};
    static constexpr Rgba kB = {125, 125, 125, 255};
};

TEST_F(PlateTest, SquaresAlternateTheTwoColoursAddedOverBlack)
{
    // Plate colour A (0.2, ..., 0.2) adds 0.04 of white, B (0.7, ..., 0.7) 0.49.
    m_draw.DrawPlate(GL_RENDER);
    // Squares are 10 units wide, and a square has colour A when its column and row numbers add up
    // to an even number. The point (35, 25) is column 3, row 2, sum 5, so B; (42.5, 5) is column
    // 4, row 0, so A.
    ExpectColoursAt({{{5.0, 5.0, 0.0}, kA},
                     {{15.0, 5.0, 0.0}, kB},
                     {{5.0, 15.0, 0.0}, kB},
                     {{15.0, 15.0, 0.0}, kA},
                     {{35.0, 25.0, 0.0}, kB},
                     // The half squares at the far x edge, and nothing beyond the edges.
                     {{42.5, 5.0, 0.0}, kA},
                     {{42.5, 15.0, 0.0}, kB},
                     {{47.0, 5.0, 0.0}, kBlack},
                     {{5.0, 32.0, 0.0}, kBlack},
                     {{-2.0, 5.0, 0.0}, kBlack}});

    // Drawn again, each square adds its colour once more.
    m_draw.DrawPlate(GL_RENDER);
    // 10 + 10 = 20 and 125 + 125 = 250. Both stay below 255, so the sums are not clamped and the
    // addition can be read exactly.
    ExpectColoursAt({{{5.0, 5.0, 0.0}, {20, 20, 20, 255}}, {{15.0, 5.0, 0.0}, {250, 250, 250, 255}}});
}

TEST_F(PlateTest, TheMarkerLiesBeyondTheMaximumXEdge)
{
    // The base is at x = 55 from y = 10 to 20 and the tip at x = 65. At 55.5 the half-width is
    // 4.75, so y = 19 is inside and y = 21 outside; at 62 it has shrunk to 1.5, so y = 19 is
    // outside.
    m_draw.DrawPlate(GL_RENDER);
    // Base 10 units beyond the edge and 10 wide, tip 20 beyond, at mid-depth (y = 15).
    ExpectColoursAt({{{55.5, 15.0, 0.0}, kB},
                     {{55.5, 19.0, 0.0}, kB},
                     {{64.0, 15.0, 0.0}, kB},
                     {{50.0, 15.0, 0.0}, kBlack},
                     {{66.0, 15.0, 0.0}, kBlack},
                     {{62.0, 19.0, 0.0}, kBlack},
                     {{55.5, 21.0, 0.0}, kBlack}});
}

TEST_F(PlateTest, WritesNoDepthAndLeavesWhiteAndDepthWrites)
{
    // GL writes depth only while the depth test is enabled. Without this line the check below
    // would pass even if the plate left depth writes on.
    glEnable(GL_DEPTH_TEST);
    m_draw.DrawPlate(GL_RENDER);
    // A point in the middle of the first square, which the plate does cover.
    const std::array<double, 2> square = Project(5.0, 5.0, 0.0);
    float depth = 0.0f;
    glReadPixels(static_cast<int>(square[0]), static_cast<int>(square[1]), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                 &depth);
    // 1 is the far end of the depth range, the value of a cleared buffer.
    EXPECT_EQ(depth, 1.0f);
    // Starts as the opposite of the expected value, so a query that wrote nothing would fail the
    // check.
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
    std::array<float, 4> colour{};
    // Reads the current drawing colour, which later drawing that sets none of its own would take
    // over.
    glGetFloatv(GL_CURRENT_COLOR, colour.data());
    EXPECT_EQ(colour, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST_F(PlateTest, TheVolumeBoxEdgesAreGrey)
{
    m_draw.DrawVolumeBox(GL_RENDER);
    // 0.6 of 255.
    const Rgba grey = {153, 153, 153, 255};
    // The middle of each of the four edges, then two points that must stay black. The last is 1
    // unit inside an edge, which is 3.2 pixels, so it also fails if the lines are too thick.
    ExpectColoursAt({{{22.5, 0.0, 0.0}, grey},
                     {{22.5, 30.0, 0.0}, grey},
                     {{0.0, 15.0, 0.0}, grey},
                     {{45.0, 15.0, 0.0}, grey},
                     {{22.5, 15.0, 0.0}, kBlack},
                     {{22.5, 1.0, 0.0}, kBlack}});
}

} // namespace
