/*
 * Draws the move, rotate and scale handles, the plate's checkerboard and the build-volume box with
 * immediate-mode OpenGL and GLU quadrics. The geometry is worked out afresh in each call from the
 * object's public fields, such as centre, handle size, active part and ring-arrow state, so these
 * must be set first. The larger operations set blending and line state and call the per-axis ones,
 * which load a pick name, choose a colour and emit vertices. Matrix, culling and depth-test
 * changes are undone before an operation returns, but line width, smoothing and blending stay as
 * last set.
 */
#include "workspace/CDrawOnGL.h"

#include "workspace/KeyedValueFile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Squares of the plate's checkerboard, and the most drawn along one side, so a volume of absurd
// size still draws in bounded time.
constexpr float kPlateSquare = 10.0f;
// With squares of 10 units the limit is reached at a side of 10000 units; whatever lies beyond it
// stays uncovered.
constexpr long kMaxPlateSquares = 1000;

constexpr float kVolumeBoxGrey[4] = {0.6f, 0.6f, 0.6f, 1.0f};

// Loads a handle's pick name; names exist only while picking.
void LoadName(GLenum renderMode, GLuint name)
{
    // glLoadName replaces the top entry of the name stack and is an error between glBegin and
    // glEnd, so callers load the name before they open a primitive.
    if (renderMode == GL_SELECT)
        glLoadName(name);
}

// Smoothed points and lines (hint nicest), blended over what lies behind them.
void SmoothBlended()
{
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    // Smoothing only scales a fragment's alpha by its coverage, so without blending the soft edges
    // would not show.
    glEnable(GL_BLEND);
    // Also replaces the additive function that DrawRotateCentre and DrawPlate leave behind.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Switches a capability off for its life and back on afterwards when it was on.
class CapabilityOff {
public:
    // The old state is read in the initialiser, before the body switches the capability off; read
    // later it would be off in every case.
    explicit CapabilityOff(GLenum capability) : m_capability(capability), m_bWasOn(glIsEnabled(capability))
    {
        glDisable(capability);
    }
    ~CapabilityOff()
    {
        // A capability that was off already stays off, so guards for the same capability can be
        // nested.
        if (m_bWasOn)
            glEnable(m_capability);
    }
    // A copy would switch the capability back on at its own end, while the first guard is still
    // meant to hold it off.
    CapabilityOff(const CapabilityOff&) = delete;
    CapabilityOff& operator=(const CapabilityOff&) = delete;

private:
    GLenum m_capability;
    GLboolean m_bWasOn;
};

// Turns the current matrix so that +z, the direction GLU draws cylinders along, points along
// the axis (0 x, 1 y, 2 z).
void TurnZTowards(std::int32_t axis)
{
    // A turn of +90 degrees about y carries +z onto +x, and one of -90 about x carries +z onto +y;
    // the opposite signs would point the arrows down the negative axes. Axis 2 needs no turn.
    if (axis == 0)
        glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    else if (axis == 1)
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
}

// Closed line of 100 points at radius around centre in the plane of the two axes u and v.
void DrawCircle(const float centre[3], int u, int v, float radius)
{
    // The last point lies at 99 * 3.6 = 356.4 degrees; GL_LINE_LOOP draws the closing piece back
    // to the first, so that one is not repeated.
    constexpr int kPoints = 100;
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < kPoints; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / kPoints;
        float point[3] = {centre[0], centre[1], centre[2]};
        // u and v are indices 0 to 2 and must differ; the third coordinate keeps the value of the
        // centre, which holds the circle in its plane.
        point[u] += radius * static_cast<float>(std::cos(angle));
        point[v] += radius * static_cast<float>(std::sin(angle));
        glVertex3fv(point);
    }
    glEnd();
}

// A dimension line from start along the axis by length, with end marks of markLength across it
// along the axis markAxis.
void DrawDimensionLine(const float start[3], int axis, float length, int markAxis, float markLength)
{
    // A negative length is allowed and simply runs the line the other way, as for a drag towards
    // smaller coordinates.
    float end[3] = {start[0], start[1], start[2]};
    end[axis] += length;
    glBegin(GL_LINES);
    glVertex3fv(start);
    glVertex3fv(end);
    for (const float* point : {start, static_cast<const float*>(end)}) {
        float low[3] = {point[0], point[1], point[2]};
        float high[3] = {point[0], point[1], point[2]};
        // Each mark is centred on its end of the line. markAxis must differ from axis, or the
        // marks would lie along the line and vanish in it.
        low[markAxis] -= markLength / 2.0f;
        high[markAxis] += markLength / 2.0f;
        glVertex3fv(low);
        glVertex3fv(high);
    }
    glEnd();
}

// Number of squares needed to cover low to high, the last one possibly cut: 6 to 213 gives
// ceil(20.7) = 21, and -262 to -3 gives ceil(25.9) = 26.
long SquareCount(float low, float high)
{
    const double count = std::ceil((static_cast<double>(high) - low) / kPlateSquare);
    // Written as a negated test so that NaN, for which each comparison is false, also ends as no
    // squares.
    if (!(count > 0.0))
        return 0;
    // The limit is applied while the count is still a double, because converting a huge or
    // infinite value to long would be undefined.
    return static_cast<long>(std::min<double>(count, kMaxPlateSquares));
}

} // namespace

CDrawOnGL::CDrawOnGL()
{
    LoadColorFile();
}

CDrawOnGL::~CDrawOnGL()
{
    // A quadric is client memory only; freeing it needs no GL context.
    if (m_pQuadric != nullptr)
        gluDeleteQuadric(m_pQuadric);
}

void CDrawOnGL::LoadColorFile()
{
    // The first file that can be read wins as a whole; files in later places are then not looked
    // at, even for keys the first one lacks.
    for (const std::filesystem::path& path : KeyedValueFile::Places(kColorFileName)) {
        if (ReadColorFile(path, m_colors))
            return;
    }
}

bool CDrawOnGL::ReadColorFile(const std::filesystem::path& path, Colors& colors)
{
    KeyedValueFile file;
    // Loading comes before the table is even built, so a file that fails leaves the colours as
    // they were.
    if (!file.Load(path))
        return false;
    // Each entry ties a key line to the four floats it fills, so Apply writes into the colours
    // through these pointers.
    const KeyedValueFile::Key keys[] = {
        {"markXcolor", colors.m_fMarkX, 4},
        {"markXcolorChoosed", colors.m_fMarkXChoosed, 4},
        {"markYcolor", colors.m_fMarkY, 4},
        {"markYcolorChoosed", colors.m_fMarkYChoosed, 4},
        {"markZcolor", colors.m_fMarkZ, 4},
        {"markZcolorChoosed", colors.m_fMarkZChoosed, 4},
        {"rotateMinus", colors.m_fRotateMinus, 4},
        {"rotatePositive", colors.m_fRotatePositive, 4},
        {"translateMiddleColor", colors.m_fTranslateMiddle, 4},
        {"translateMiddleColorChoosed", colors.m_fTranslateMiddleChoosed, 4},
        {"scaleAllcolor", colors.m_fScaleAll, 4},
        {"scaleAllcolorChoosed", colors.m_fScaleAllChoosed, 4},
        {"modelColor", colors.m_fModel, 4},
        {"modelColorChoosed", colors.m_fModelChoosed, 4},
    };
    file.Apply(keys);
    return true;
}

// Makes the shared quadric on first use. gluNewQuadric gives null when memory runs out, so callers
// test the result and draw nothing; the next call then tries again.
GLUquadric* CDrawOnGL::Quadric()
{
    if (m_pQuadric == nullptr)
        m_pQuadric = gluNewQuadric();
    return m_pQuadric;
}

// Any part other than x and y gets the z colours, so the result is a valid pointer for every
// argument.
const float* CDrawOnGL::AxisColor(std::int32_t part) const
{
    const bool active = m_nActivePart == part;
    switch (part) {
    case kPartX:
        return active ? m_colors.m_fMarkXChoosed : m_colors.m_fMarkX;
    case kPartY:
        return active ? m_colors.m_fMarkYChoosed : m_colors.m_fMarkY;
    default:
        return active ? m_colors.m_fMarkZChoosed : m_colors.m_fMarkZ;
    }
}

void CDrawOnGL::DrawSphere([[maybe_unused]] GLenum renderMode, float radius, int slices, int stacks)
{
    if (GLUquadric* quadric = Quadric())
        gluSphere(quadric, radius, slices, stacks);
}

// The small sphere has to come first: with depth testing on, the large one around it would fill
// the depth buffer in front and hide it.
void CDrawOnGL::DrawRotateCentre(GLenum renderMode)
{
    const float size = m_fHandleSize;
    glPushMatrix();
    glTranslatef(m_fCenter[0], m_fCenter[1], m_fCenter[2]);
    glColor4f(1.0f, 0.5f, 0.5f, 1.0f);
    DrawSphere(renderMode, 0.06f * size, 50, 50);
    glEnable(GL_BLEND);
    // With GL_ONE as the second factor the sphere only adds light, 0.5 * 0.2 = 0.1 per component
    // for an unlit fragment, so what lies behind stays visible.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4f(0.5f, 0.5f, 0.5f, 0.2f);
    DrawSphere(renderMode, 2.0f * size, 100, 100);
    glPopMatrix();
}

void CDrawOnGL::DrawRotateRings(GLenum renderMode)
{
    glLineWidth(3.0f);
    SmoothBlended();
    DrawRingZ(renderMode);
    DrawRingY(renderMode);
    DrawRingX(renderMode);
}

void CDrawOnGL::DrawRingX(GLenum renderMode)
{
    LoadName(renderMode, kNameX);
    glColor4fv(AxisColor(kPartX));
    // Axes 1 and 2, y and z, span the plane normal to x. The other two rings use the same radius,
    // 51.5 units for a handle size of 50.
    DrawCircle(m_fCenter, 1, 2, 1.03f * m_fHandleSize);
}

void CDrawOnGL::DrawRingY(GLenum renderMode)
{
    LoadName(renderMode, kNameY);
    glColor4fv(AxisColor(kPartY));
    DrawCircle(m_fCenter, 0, 2, 1.03f * m_fHandleSize);
}

void CDrawOnGL::DrawRingZ(GLenum renderMode)
{
    LoadName(renderMode, kNameZ);
    glColor4fv(AxisColor(kPartZ));
    DrawCircle(m_fCenter, 0, 1, 1.03f * m_fHandleSize);
}

void CDrawOnGL::DrawRingArrows(GLenum renderMode)
{
    const std::int32_t ring = m_nRingArrowAxis;
    // Rings count from 1 while the active parts count from 0; the idle value -1 leaves here.
    if (ring < 1 || ring > 3)
        return;
    // The turn is the angle whose cosine is the direction's last free component: z on the x and
    // y rings, y on the z ring.
    const float cosine = std::clamp(m_fRingArrowDir[ring == 3 ? 1 : 2], -1.0f, 1.0f);
    // The clamp above matters because a component that rounding has pushed just past 1 would make
    // acos return NaN. The result lies between 0 and 180 degrees.
    const float angle = static_cast<float>(std::acos(cosine) * 180.0 / std::numbers::pi);
    // GLU cylinders have no end caps, so at some angles their inner side shows; culling would
    // leave holes there.
    const CapabilityOff noCulling(GL_CULL_FACE);
    glColor4fv(ring == 1   ? m_colors.m_fMarkXChoosed
               : ring == 2 ? m_colors.m_fMarkYChoosed
                           : m_colors.m_fMarkZChoosed);
    DrawRingArrow(renderMode, ring, angle);
    // Half a turn more gives the arrow that points the opposite way along the ring.
    DrawRingArrow(renderMode, ring, angle + 180.0f);
}

void CDrawOnGL::DrawRingArrow([[maybe_unused]] GLenum renderMode, std::int32_t ringAxis, float angleDegrees)
{
    GLUquadric* quadric = Quadric();
    if (quadric == nullptr || ringAxis < 1 || ringAxis > 3)
        return;
    const float size = m_fHandleSize;
    const float shaftLength = 0.22f * size;
    glPushMatrix();
    glTranslatef(m_fRingArrowPos[0], m_fRingArrowPos[1], m_fRingArrowPos[2]);
    // Matrix calls act on the vertices in reverse order: the turn towards y, if any, comes first,
    // then this one about the ring's axis, then the move to the arrow position.
    glRotatef(angleDegrees, ringAxis == 1 ? 1.0f : 0.0f, ringAxis == 2 ? 1.0f : 0.0f,
              ringAxis == 3 ? 1.0f : 0.0f);
    // Turning +z about the z axis would change nothing, so on the z ring the arrow starts out
    // along +y instead.
    if (ringAxis == 3)
        TurnZTowards(1);
    gluCylinder(quadric, 0.006 * size, 0.006 * size, shaftLength, 10, 10);
    // Moves along the arrow's own direction to the shaft's end, where the head begins. For a size
    // of 50 the shaft is 11 units long and the head adds 5.
    glTranslatef(0.0f, 0.0f, shaftLength);
    gluCylinder(quadric, 0.03 * size, 0.0, 0.1 * size, 10, 10);
    glPopMatrix();
}

void CDrawOnGL::DrawCone(const float base[3], std::int32_t axis, float radius, float height)
{
    GLUquadric* quadric = Quadric();
    if (quadric == nullptr)
        return;
    glPushMatrix();
    glTranslatef(base[0], base[1], base[2]);
    TurnZTowards(axis);
    // A top radius of 0 turns the cylinder into a cone, open at its base.
    gluCylinder(quadric, radius, 0.0, height, 10, 1);
    glPopMatrix();
}

// Draws one axis line and its cone. part must be 0 to 2, since it indexes both the name table and
// the coordinates.
void CDrawOnGL::DrawAxisArrow(GLenum renderMode, std::int32_t part)
{
    static constexpr GLuint kNames[] = {kNameX, kNameY, kNameZ};
    const float size = m_fHandleSize;
    float end[3] = {m_fCenter[0], m_fCenter[1], m_fCenter[2]};
    end[part] += size;
    LoadName(renderMode, kNames[part]);
    glColor4fv(AxisColor(part));
    glBegin(GL_LINES);
    glVertex3fv(m_fCenter);
    glVertex3fv(end);
    glEnd();
    // The cone starts where the line ends, so the arrow reaches 1.2 handle sizes from the centre,
    // 60 units for a size of 50.
    DrawCone(end, part, 0.03f * size, 0.2f * size);
}

void CDrawOnGL::DrawAxisArrows(GLenum renderMode)
{
    // The line width is the one the caller has set; DrawScaleHandles sets 2 before it comes here.
    SmoothBlended();
    DrawAxisArrow(renderMode, kPartZ);
    DrawAxisArrow(renderMode, kPartY);
    DrawAxisArrow(renderMode, kPartX);
}

void CDrawOnGL::DrawPlaneHandle(GLenum renderMode)
{
    const float radius = m_fHandleSize / 3.0f;
    LoadName(renderMode, kNameCentre);
    glColor4fv(m_nActivePart == kPartCentre ? m_colors.m_fTranslateMiddleChoosed
                                            : m_colors.m_fTranslateMiddle);
    glBegin(GL_TRIANGLE_FAN);
    glVertex3fv(m_fCenter);
    // Both 0 and 90 degrees are included, giving 91 rim points for 90 triangles; with one step
    // less the disc would stop short of the y axis.
    for (int degree = 0; degree <= 90; ++degree) {
        const double angle = degree * std::numbers::pi / 180.0;
        glVertex3f(m_fCenter[0] + radius * static_cast<float>(std::cos(angle)),
                   m_fCenter[1] + radius * static_cast<float>(std::sin(angle)), m_fCenter[2]);
    }
    glEnd();
}

void CDrawOnGL::DrawScaleHandles(GLenum renderMode)
{
    glLineWidth(2.0f);
    // Covers the cones, which are open below, and the flat centre triangles, which must show from
    // both sides.
    const CapabilityOff noCulling(GL_CULL_FACE);
    DrawAxisArrows(renderMode);
    DrawScaleCentre(renderMode);
}

void CDrawOnGL::DrawScaleCentre(GLenum renderMode)
{
    const float third = m_fHandleSize / 3.0f;
    const float* c = m_fCenter;
    LoadName(renderMode, kNameCentre);
    glColor4fv(m_nActivePart == kPartCentre ? m_colors.m_fScaleAllChoosed : m_colors.m_fScaleAll);
    glBegin(GL_TRIANGLES);
    // One triangle in each coordinate plane: xy, xz and yz.
    for (const auto& [u, v] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
        float a[3] = {c[0], c[1], c[2]};
        float b[3] = {c[0], c[1], c[2]};
        a[u] += third;
        b[v] += third;
        glVertex3fv(c);
        glVertex3fv(a);
        glVertex3fv(b);
    }
    glEnd();
}

void CDrawOnGL::DrawMoveGuides([[maybe_unused]] GLenum renderMode, float startX, float startY, float startZ)
{
    const std::int32_t part = m_nActivePart;
    // No guides without an active handle; the test also keeps the indices below within the three
    // offsets.
    if (part < kPartX || part > kPartCentre)
        return;
    const float start[3] = {startX, startY, startZ};
    const float markLength = 0.08f * m_fHandleSize;
    const CapabilityOff noDepthTest(GL_DEPTH_TEST);
    glLineWidth(4.0f);
    SmoothBlended();
    glPushMatrix();
    // The lines start at the drag's starting point in the scene, so the shown offset in the
    // current matrix has to be taken out again.
    glTranslatef(static_cast<float>(-m_nShownOffset[0]), static_cast<float>(-m_nShownOffset[1]),
                 static_cast<float>(-m_nShownOffset[2]));
    if (part == kPartCentre) {
        DrawDimensionLine(start, 0, static_cast<float>(m_nShownOffset[0]), 1, markLength);
        DrawDimensionLine(start, 1, static_cast<float>(m_nShownOffset[1]), 0, markLength);
    } else {
        // The end marks run along y for an x line and along x for a y or z line, so they are
        // always across it.
        DrawDimensionLine(start, part, static_cast<float>(m_nShownOffset[part]), part == 0 ? 1 : 0,
                          markLength);
    }
    glPopMatrix();
}

void CDrawOnGL::DrawPlate([[maybe_unused]] GLenum renderMode)
{
    const float minX = m_fVolumeMin[0];
    const float minY = m_fVolumeMin[1];
    const float maxX = m_fVolumeMax[0];
    const float maxY = m_fVolumeMax[1];
    const float z = m_fVolumeMin[2];
    // The plate blends but writes no depth, so it cannot hide geometry drawn after it.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    const long columns = SquareCount(minX, maxX);
    const long rows = SquareCount(minY, maxY);
    glBegin(GL_QUADS);
    for (long row = 0; row < rows; ++row) {
        const float y0 = minY + kPlateSquare * static_cast<float>(row);
        // Cuts the last row at the plate's edge: from -262, row 25 starts at -12 and would end at
        // -2, but stops at -3.
        const float y1 = std::min(y0 + kPlateSquare, maxY);
        for (long column = 0; column < columns; ++column) {
            const float x0 = minX + kPlateSquare * static_cast<float>(column);
            const float x1 = std::min(x0 + kPlateSquare, maxX);
            // Neighbouring squares differ by one in row + column, which makes the colours
            // alternate both ways.
            glColor4fv((row + column) % 2 == 0 ? m_colors.m_fPlateA : m_colors.m_fPlateB);
            glVertex3f(x0, y0, z);
            glVertex3f(x1, y0, z);
            glVertex3f(x1, y1, z);
            glVertex3f(x0, y1, z);
        }
    }
    glEnd();
    // The direction marker points towards +x from beyond the maximum x edge, at mid-depth.
    const float midY = (minY + maxY) / 2.0f;
    glColor4fv(m_colors.m_fPlateB);
    glBegin(GL_TRIANGLES);
    glVertex3f(maxX + 10.0f, midY - 5.0f, z);
    glVertex3f(maxX + 20.0f, midY, z);
    glVertex3f(maxX + 10.0f, midY + 5.0f, z);
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
}

void CDrawOnGL::DrawVolumeBox([[maybe_unused]] GLenum renderMode)
{
    const float* low = m_fVolumeMin;
    const float* high = m_fVolumeMax;
    glLineWidth(1.0f);
    SmoothBlended();
    glColor4fv(kVolumeBoxGrey);
    glBegin(GL_LINES);
    // Each edge joins two corners that differ along one axis; the other two axes take each of
    // their four low/high combinations.
    for (int axis = 0; axis < 3; ++axis) {
        // u and v are the two axes other than the edge's own. For axis 0 and corner 1 that is y
        // high and z low: the edge along x at maximum y and minimum z. Three axes with four
        // corners each give the 12 edges.
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        for (int corner = 0; corner < 4; ++corner) {
            float from[3];
            from[u] = (corner & 1) != 0 ? high[u] : low[u];
            from[v] = (corner & 2) != 0 ? high[v] : low[v];
            from[axis] = low[axis];
            float to[3] = {from[0], from[1], from[2]};
            to[axis] = high[axis];
            glVertex3fv(from);
            glVertex3fv(to);
        }
    }
    glEnd();
}
