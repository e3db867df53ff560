/*
 * Draws the 3D view with fixed-function OpenGL and turns pointer input into view changes, picks
 * and drags of the selected models. Draw computes the camera matrix, aspect and view size, and the
 * picks and drags reuse them to cast pointer rays, so they refer to the last frame drawn. PickMark
 * grabs a handle and stores the drag plane and press point that the Drag methods then read. A pan,
 * zoom or orbit is first put into m_step and takes effect in RotateView. Animated view changes run
 * as a chain of posted ticks.
 */
#include "workspace/GLDraw.h"

#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "platform/cef/FunctionTask.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDeleteQueue.h"
#include "workspace/KeyedValueFile.h"
#include "workspace/ThreeDMODEL.h"
#include "platform/gl/IGLContext.h"

#include <GL/glu.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/trigonometric.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kPresetCount = 6;
// AnimateView goes through this preset on the way between the back and the top or bottom.
constexpr std::int32_t kRightPreset = 3;
// Below this two directions agree, or are opposite, and two ups count as perpendicular.
constexpr float kAngleTolerance = 0.0001f;
// The eye vector is the camera's side of the scene plus this.
const glm::vec3 kEyeOffset{0.0f, 0.0f, -1.0f};

// One view preset: the camera's side of the scene, its up vector and the axes of mouse drags.
struct ViewPreset {
    glm::vec3 direction;
    glm::vec3 up;
    // RotateView turns about all three axes; Orbit uses only B, for vertical movement, and C, for
    // horizontal movement.
    glm::vec3 axisA;
    glm::vec3 axisB;
    glm::vec3 axisC;
};

// Presets 1 left, 2 front, 3 right, 4 back, 5 bottom, 6 top.
const ViewPreset kPresets[kPresetCount] = {
    {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}},
    {{0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    {{-1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
    {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}},
};

// Presets count from 1 here, whereas SetViewPreset takes its argument counted from 0.
bool IsPreset(std::int32_t preset)
{
    return preset >= 1 && preset <= kPresetCount;
}

// Needs a number that IsPreset accepts, as the table is read without a check.
const ViewPreset& Preset(std::int32_t preset)
{
    return kPresets[preset - 1];
}

// A change of view on its way: its stages, the one running and the angle of its next step.
struct ViewAnimation {
    // Must hold at least one plan, since a tick reads the running stage without a check.
    std::vector<ViewChangePlan> stages;
    std::int32_t nTarget = 0;
    std::size_t stage = 0;
    // Starts one step in, not at 0, so that the first tick already moves the view.
    float angle = GLDraw::kAnimationStepDegrees;
};

// One tick of a change: the running stage's next step; after a stage's last step its target's
// eye and up exactly, then the next stage; after the last stage the end with a redraw.
void RunAnimationTick(const std::shared_ptr<ViewAnimation>& animation)
{
    // Looked up anew at each tick instead of being captured; a tick that finds no view ends the
    // chain.
    GLDraw* view = GLDraw::Instance();
    if (view == nullptr)
        return;
    const ViewChangePlan& plan = animation->stages[animation->stage];
    // Strictly below: at the stage's full angle the preset's own vectors are set instead, so the
    // end carries no rounding error.
    if (animation->angle < plan.fAngle) {
        view->StepViewChange(plan, animation->angle);
        animation->angle += GLDraw::kAnimationStepDegrees;
    } else if (animation->stage + 1 < animation->stages.size()) {
        // No redraw is requested here; the next stage's first step asks for one a tick later.
        view->SetPresetEyeAndUp(plan.nTarget);
        ++animation->stage;
        animation->angle = GLDraw::kAnimationStepDegrees;
    } else {
        view->SetPresetEyeAndUp(animation->nTarget);
        view->RequestRedraw();
        return;
    }
    // The closure's shared pointer keeps the animation alive until its last tick has run.
    view->PostTick([animation] { RunAnimationTick(animation); });
}

// The handles keep their size on screen: the camera distance at which a mark scale of 1 makes
// handles one unit long.
constexpr double kMarkDistance = 1480.0;
// A real path longer than this is not shown.
constexpr std::size_t kMaxShownPath = 250;
constexpr const char* kPathTooLong = "The file path is too long to show";

// The model-information panel: labels at a tenth of the width, values this far right of them,
// the first row at 0.92 of the height and each further one this far below.
constexpr float kInfoValueIndent = 100.0f;
constexpr float kInfoRowStep = 32.5f;

// value with two decimals, whatever the process locale.
std::string Fixed2(double value)
{
    // A value too long for the buffer, such as 1e80, makes to_chars report an error, and the
    // result is then an empty string.
    std::array<char, 64> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 2);
    return error == std::errc() ? std::string(text.data(), end) : std::string();
}

// "x X y X z mm", each with two decimals.
template <class Triple> std::string SizeText(const Triple& v)
{
    return Fixed2(v[0]) + " X " + Fixed2(v[1]) + " X " + Fixed2(v[2]) + " mm";
}

// A shown angle beyond a full turn either way, brought back to its remainder with its sign.
void ReduceShownAngle(std::int32_t& degrees)
{
    // Widened to 64 bits because the absolute value of the smallest 32-bit integer does not fit in
    // 32 bits. 360 stays as it is, 370 becomes 10 and -370 becomes -10.
    if (std::abs(static_cast<std::int64_t>(degrees)) > 360)
        degrees %= 360;
}

void DrawRotateMark(GLDraw& view, CDrawOnGL& mark, GLenum renderMode)
{
    mark.DrawRotateCentre(renderMode);
    mark.DrawRotateRings(renderMode);
    if (view.m_bShowMarkValue) {
        glColor3f(1.0f, 0.0f, 0.0f);
        // The part doubles as the index into m_nShownRotation, so only the three axis parts may
        // get past this test.
        if (mark.m_nActivePart >= CDrawOnGL::kPartX && mark.m_nActivePart <= CDrawOnGL::kPartZ) {
            // A reference, so the reduced angle is written back into the mark and not just shown.
            std::int32_t& angle = mark.m_nShownRotation[mark.m_nActivePart];
            ReduceShownAngle(angle);
            TextFont::PrintText(view.m_font, static_cast<float>(view.m_ptValueText.x),
                                static_cast<float>(view.m_ptValueText.y), "%d", angle);
        }
    }
    // PlaceRingArrows stores -1 when there are no arrows to show.
    if (mark.m_nRingArrowAxis != -1 && !view.m_bHideRotateArc)
        mark.DrawRingArrows(renderMode);
}

void DrawMoveMark(GLDraw& view, CDrawOnGL& mark, GLenum renderMode)
{
    glLineWidth(2.0f);
    mark.DrawAxisArrows(renderMode);
    mark.DrawPlaneHandle(renderMode);
    if (!view.m_bShowMarkValue)
        return;
    glColor3f(1.0f, 1.0f, 1.0f);
    // m_dDragPoint is the press point; DragMove measures from it without changing it.
    mark.DrawMoveGuides(renderMode, static_cast<float>(view.m_dDragPoint[0]), static_cast<float>(view.m_dDragPoint[1]),
                        0.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    const auto x = static_cast<float>(view.m_ptValueText.x);
    const auto y = static_cast<float>(view.m_ptValueText.y);
    const std::int32_t part = mark.m_nActivePart;
    if (part >= CDrawOnGL::kPartX && part <= CDrawOnGL::kPartZ)
        TextFont::PrintText(view.m_font, x, y, "%d", mark.m_nShownOffset[part]);
    else if (part == CDrawOnGL::kPartCentre)
        TextFont::PrintWideText(view.m_font, x, y,
                                PlaneMoveText(mark.m_nShownOffset[0], mark.m_nShownOffset[1]).c_str());
}

void DrawScaleMark(GLDraw& view, CDrawOnGL& mark, GLenum renderMode)
{
    mark.DrawScaleHandles(renderMode);
    // kPartNone is turned away here because the part is used as an index into m_fShownScale below.
    if (!view.m_bShowMarkValue || mark.m_nActivePart == CDrawOnGL::kPartNone)
        return;
    glColor3f(1.0f, 0.0f, 0.0f);
    // The uniform handle shows the x factor, which it shares with the other two.
    const std::int32_t axis = mark.m_nActivePart == CDrawOnGL::kPartCentre ? CDrawOnGL::kPartX : mark.m_nActivePart;
    TextFont::PrintText(view.m_font, static_cast<float>(view.m_ptValueText.x), static_cast<float>(view.m_ptValueText.y),
                        "%s", Fixed2(mark.m_fShownScale[axis]).c_str());
}

// The panel's path text of model: its stored path made absolute, shortened for the panel.
std::string PanelPathText(const ThreeDMODEL& model)
{
    std::string realPath;
    // With a null second argument realpath allocates its result, which has to be released with
    // free. A path that does not resolve gives null; realPath then stays empty and ModelPathText
    // falls back to the stored path.
    if (char* resolved = realpath(model.m_strFilePath.c_str(), nullptr)) {
        realPath = resolved;
        std::free(resolved);
    }
    return ModelPathText(realPath, model.m_strFilePath, '/');
}

// Near planes: the handles are drawn and picked from 800 on, so the models do not hide them;
// drags and the model pick unproject from 1. The near plane does not move the pointer's ray.
constexpr double kMarkNear = 800.0;
constexpr double kDragNear = 1.0;
// Side of the handle pick's region in pixels.
constexpr double kPickRegion = 15.0;
// A ray whose coordinate normal to a plane changes less than this sees the plane edge-on.
constexpr double kEdgeOn = 0.0002;
// A drag of 100 pixels turns the view by 20 degrees.
constexpr float kOrbitDegreesPerPixel = 0.2f;
// A scale drag multiplies by this per millimetre or pixel.
constexpr double kDragScaleBase = 1.01;
// The ring arrows stand this many handle sizes from the centre.
constexpr double kRingArrowRadius = 1.04;
// An axis whose two steps lie closer on screen is seen end-on.
constexpr double kAxisVisiblePixels = 20.0;
// A model hit farther along the pick ray than this is never the nearest.
constexpr double kNoHitDistance = 2147483648.0;

// The view's context current for one pick: made current and released afterwards, or left as it
// was when it was current already (a frame or a test drawing in it).
class PickContextScope {
public:
    explicit PickContextScope(IGLContext* context)
    {
        // Without a context the scope stays not ready, and PickMark then reports no hit.
        if (context == nullptr)
            return;
        // m_pRelease stays null in this case, so the destructor does not release a context that
        // was made current elsewhere.
        if (context->IsCurrent()) {
            m_bReady = true;
        } else if (context->MakeCurrent()) {
            m_pRelease = context;
            m_bReady = true;
        }
    }
    ~PickContextScope()
    {
        if (m_pRelease != nullptr)
            m_pRelease->Release(false);
    }
    // A copy would release the context a second time.
    PickContextScope(const PickContextScope&) = delete;
    PickContextScope& operator=(const PickContextScope&) = delete;

    bool Ready() const { return m_bReady; }

private:
    IGLContext* m_pRelease = nullptr;
    bool m_bReady = false;
};

bool IsFinite(const glm::dvec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A window coordinate as a whole pixel, truncated; far outside the window it is held where the
// pixel arithmetic of the callers cannot overflow.
std::int32_t WindowPixel(double value)
{
    // Converting a double outside the integer's range is undefined, hence the clamp first. The
    // difference of two clamped values is at most 2e9, which still fits in 32 bits. NaN passes
    // through a clamp, so ProjectToWindow tests for it before calling.
    return static_cast<std::int32_t>(std::clamp(value, -1.0e9, 1.0e9));
}

bool IsAxisPart(std::int32_t part)
{
    return part >= CDrawOnGL::kPartX && part <= CDrawOnGL::kPartZ;
}

// The two other axes of a plane normal to axis, in right-handed order about it.
std::array<int, 2> FreeAxes(std::int32_t axis)
{
    // Axis 1 gives 2 and 0, not 0 and 2. DragRotate relies on this order for the sign of its turn.
    return {(axis + 1) % 3, (axis + 2) % 3};
}

// A point's free coordinates on the plane normal to axis, in axis order.
std::optional<glm::dvec2> FreeCoordinates(std::int32_t axis, const std::optional<glm::dvec3>& point)
{
    if (!point)
        return std::nullopt;
    // Axis 0 gives y and z, axis 1 gives x and z, axis 2 gives x and y; unlike FreeAxes, the order
    // does not wrap round.
    const int first = axis == 0 ? 1 : 0;
    const int second = axis == 2 ? 1 : 2;
    return glm::dvec2((*point)[first], (*point)[second]);
}

// The vector from the centre to hit on the plane normal to axis, in the free axes' right-handed
// order; none without a hit or for a hit on the centre, which gives no direction.
std::optional<glm::dvec2> PlaneOffset(std::int32_t axis, const glm::dvec3& centre,
                                      const std::optional<glm::dvec3>& hit)
{
    if (!hit)
        return std::nullopt;
    const std::array<int, 2> free = FreeAxes(axis);
    const glm::dvec2 offset((*hit)[free[0]] - centre[free[0]], (*hit)[free[1]] - centre[free[1]]);
    const double length = glm::length(offset);
    // Written as a negation so that a NaN length is rejected too. The callers divide by this
    // length.
    if (!(length > 0.0) || !std::isfinite(length))
        return std::nullopt;
    return offset;
}

void StartAnimation(std::vector<ViewChangePlan> stages, std::int32_t target)
{
    GLDraw* view = GLDraw::Instance();
    if (view == nullptr)
        return;
    auto animation = std::make_shared<ViewAnimation>();
    animation->stages = std::move(stages);
    animation->nTarget = target;
    view->PostTick([animation] { RunAnimationTick(animation); });
}

} // namespace

GLDraw::GLDraw()
{
    ResetView();
    LoadLights();
    // Has to follow ResetView, which sets a mark scale of its own, 50.
    m_fMarkScale = static_cast<float>(m_nMarkBaseSize);
    m_fZoomAccum = 1.0f;
}

// The first place whose file loads wins. Files are not merged, and when none loads the lights keep
// the values they have.
void GLDraw::LoadLights()
{
    for (const std::filesystem::path& path : KeyedValueFile::Places(kLightFileName)) {
        if (ReadLightFile(path))
            return;
    }
}

bool GLDraw::ReadLightFile(const std::filesystem::path& path)
{
    KeyedValueFile file;
    if (!file.Load(path))
        return false;
    // Each entry gives a key, the floats it fills and how many there are. The key text has to
    // match the light file letter for letter, unusual spellings included.
    const KeyedValueFile::Key keys[] = {
        {"Material_Diffuse", m_fMatDiffuse, 4},    {"Material_Specular", m_fMatSpecular, 4},
        {"Material_Shiness", &m_fMatShininess, 1}, {"Global_Ambient", m_fGlobalAmbient, 4},
        {"Light_Diffuse", m_fLightDiffuse, 4},     {"Light_Specular", m_fLightSpecular, 4},
        {"Light_Position", m_fLightPosition, 4},
    };
    file.Apply(keys);
    // True means that the file was loaded, even if it sets none of the keys.
    return true;
}

void GLDraw::ResetView()
{
    ResetOrientation(10.0f);
    m_fMarkScale = 50.0f;
    m_fZoomAccum = 1.0f;
}

void GLDraw::ResetCameraOrientation()
{
    // Unlike ResetView this leaves m_fMarkScale and m_fZoomAccum alone, although m_fZoom goes back
    // to 1.
    ResetOrientation(35.0f);
}

void GLDraw::ResetOrientation(float tiltDegrees)
{
    // The same as preset 1's direction plus kEyeOffset: (0, -1, 0) + (0, 0, -1).
    m_vEyeDir = glm::vec3(0.0f, -1.0f, -1.0f);
    // Depends on the camera distance, which is why FitCamera sets it again whenever it changes
    // that distance.
    m_vLookAt = glm::vec3(0.0f, 0.0f, static_cast<float>(-m_dCamDist));
    m_vUp = glm::vec3(0.0f, 0.0f, 1.0f);
    m_vAxisA = glm::vec3(0.0f, 1.0f, 0.0f);
    m_vAxisB = glm::vec3(1.0f, 0.0f, 0.0f);
    m_vAxisC = glm::vec3(0.0f, 0.0f, 1.0f);
    m_matPan = glm::mat4(1.0f);
    // The right-hand factor acts first: the scene turns by -120 degrees about z and is then tilted
    // about x.
    m_matOrbit = glm::rotate(glm::mat4(1.0f), glm::radians(tiltDegrees), m_vAxisB) *
                 glm::rotate(glm::mat4(1.0f), glm::radians(-120.0f), m_vAxisC);
    m_fZoom = 1.0f;
    // AnimateView plans its next change from this number, so after a reset it starts out from
    // preset 1's direction.
    m_nViewPreset = 1;
}

void GLDraw::FitCameraToPlate()
{
    const glm::vec3 minimum(m_fPlate[0], m_fPlate[1], m_fPlate[2]);
    const glm::vec3 maximum(m_fPlate[3], m_fPlate[4], m_fPlate[5]);
    // Moves the middle of the plate volume to the origin, the point the orbit turns about as long
    // as there is no pan.
    m_vSceneOffset = -(minimum + maximum) / 2.0f;
    FitCamera(glm::length(glm::dvec3(maximum - minimum)), 0.9);
}

// On a plate volume of 200 x 200 x 100, FitCameraToPlate passes the diagonal of 300 and 0.9. h is
// then 300 - 50 = 250, the camera distance about 1709 and the far base about 1709 + 375 = 2084.
void GLDraw::FitCamera(double radius, double k)
{
    // The 7.5 degrees in the tangent below are half of this angle, so the two have to change
    // together.
    m_fFovY = 15.0f;
    const double h = radius - (static_cast<double>(m_fPlate[5]) - m_fPlate[2]) / 2.0;
    // The absolute value keeps the distance positive when h is negative, that is, when the radius
    // is below half the plate height.
    m_dCamDist = std::abs(h / std::tan(glm::radians(7.5)) * k);
    m_dFarBase = m_dCamDist + std::min(1.5 * h, m_dCamDist);
    // A scene smaller than half the plate height gives a far plane at or before the camera's
    // own distance, which would clip the whole scene.
    if (m_dFarBase <= m_dCamDist)
        m_dFarBase = m_dCamDist + 1.0;
    m_vLookAt = glm::vec3(0.0f, 0.0f, static_cast<float>(-m_dCamDist));
}

void GLDraw::SetPlaneSize(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
{
    const float minimum[3] = {minX, minY, minZ};
    const float maximum[3] = {maxX, maxY, maxZ};
    float move[3];
    // The models follow the plate's low corner by whole units only: a shift of 0.7 leaves them in
    // place and one of -2.5 moves them by -2.
    for (int a = 0; a < 3; ++a)
        move[a] = std::trunc(minimum[a] - m_fPlate[a]);
    CModelProcess* process = CModelProcess::Instance();
    if (process != nullptr)
        process->MoveAll(move[0], move[1], move[2]);
    // The old plate may be overwritten only now, after the move has been worked out from its
    // corner.
    for (int a = 0; a < 3; ++a) {
        m_fPlate[a] = minimum[a];
        m_fPlate[a + 3] = maximum[a];
    }
    if (process != nullptr) {
        // One lock spans the plate, the bounds and the height, so that code taking the same mutex
        // sees them change together.
        const std::lock_guard lock(process->m_mutex);
        SetPlateOfModelList(*process);
        process->UpdateSceneBounds();
        process->m_fSceneHeight = maxZ - minZ;
    }
    // The manipulator keeps its own copy of the volume, which has to follow the plate.
    if (CDrawOnGL* manipulator = CDrawOnGL::Instance()) {
        std::copy(std::begin(minimum), std::end(minimum), manipulator->m_fVolumeMin);
        std::copy(std::begin(maximum), std::end(maximum), manipulator->m_fVolumeMax);
    }
}

// Both callers hold process.m_mutex while this writes into the model list.
void GLDraw::SetPlateOfModelList(CModelProcess& process) const
{
    for (int a = 0; a < 3; ++a) {
        process.m_fPlateCorner[a] = m_fPlate[a];
        process.m_fPlateCenter[a] = (m_fPlate[a] + m_fPlate[a + 3]) / 2.0f;
    }
}

void GLDraw::FitCameraToScene()
{
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr)
        return;
    {
        const std::lock_guard lock(process->m_mutex);
        SetPlateOfModelList(*process);
        process->UpdateSceneBounds();
    }
    // The factor 0.8, against 0.9 for the plate, puts the camera nearer for the same radius.
    FitCamera(process->m_dSceneDiagonal, 0.8);
}

void GLDraw::FitCameraToModels()
{
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr)
        return;
    // Unlike FitCameraToScene this neither hands over the plate nor takes the mutex here; the
    // diagonal is read once FitSceneToView has returned.
    process->FitSceneToView();
    FitCamera(process->m_dSceneDiagonal, 0.8);
}

void GLDraw::UpdateMinZoom()
{
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr || process->IsSceneEmpty())
        return;
    const CPoint3D size = process->GetSceneBox().Size();
    const double scene = std::max({size.x, size.y, size.z});
    const float plate = std::max({m_fPlate[3] - m_fPlate[0], m_fPlate[4] - m_fPlate[1], m_fPlate[5] - m_fPlate[2]});
    // A scene of 50 on a plate of 200 gives 200 / 250 = 0.8. A scene of 1000 gives 0.04, which is
    // raised to the floor of 0.06.
    m_fMinZoom = std::max(0.06f, static_cast<float>(plate / (5.0 * scene)));
}

// Does not lock the mutex itself; PickModel calls it with process->m_mutex already held.
void GLDraw::DeselectAllModels()
{
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr)
        return;
    for (ThreeDMODEL* model : process->GetModelList())
        model->m_bSelected = 0;
}

void GLDraw::ResetAllModels()
{
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr)
        return;
    const std::lock_guard lock(process->m_mutex);
    ResetView();
    // Pushed before the loop, while the models still have the matrices that the loop overwrites.
    process->PushUndoStep(UndoStep::kTransform);
    for (ThreeDMODEL* model : process->m_lstModels) {
        // A deleted model stays in the list with its flag set, so loops over the list have to skip
        // it.
        if (model->m_bDeleted)
            continue;
        model->m_matModel = model->m_matSaved;
        model->m_bMirrored = 0;
        model->UpdateBox();
    }
    // Scene bounds come after the loop, when the last model's box has been renewed.
    process->UpdateSceneBounds();
    if (process->m_bParamPageOpen)
        process->CheckBounds();
    process->UpdateSelectionBounds();
    process->ResetManipulator();
}

std::array<float, 4> GLDraw::ThemeClearColour()
{
    // Any theme other than 0 and 1 keeps the colour that was there before.
    if (m_nColorTheme == 0)
        m_fClearColour = {0.253f, 0.253f, 0.253f, 1.0f};
    else if (m_nColorTheme == 1)
        m_fClearColour = {0.251f, 0.259f, 0.357f, 1.0f};
    return m_fClearColour;
}

void GLDraw::InitGL()
{
    // Set before a font is tried, so that a failed load is not repeated in each frame.
    m_bGLInitialised = true;
    const std::wstring programFolder = GetAppDirPath();
    if (!programFolder.empty()) {
        const std::filesystem::path own = WidePath(programFolder) / kFontFileName;
        if (m_font.Load(own.c_str()))
            return;
    }
    // Reached when the program folder is unknown or holds no font that loads.
    m_font.Load(kFallbackFontPath);
}

void GLDraw::Draw(std::int32_t width, std::int32_t height)
{
    // A height of 0 would make the aspect below infinite or NaN, and with it the projections of
    // later picks.
    if (width <= 0 || height <= 0)
        return;
    if (!m_bGLInitialised)
        InitGL();
    // Deleting OpenGL names needs a current context, which a frame has and the code that queued
    // them may lack. TakeAll empties the queue under its lock, so each batch is deleted once.
    const GLDeleteQueue::Names unused = GLDeleteQueue::Instance().TakeAll();
    if (!unused.buffers.empty())
        glDeleteBuffers(static_cast<GLsizei>(unused.buffers.size()), unused.buffers.data());
    if (!unused.textures.empty())
        glDeleteTextures(static_cast<GLsizei>(unused.textures.size()), unused.textures.data());

    // PickMark and the pointer projections use this size until the next frame.
    m_nViewWidth = width;
    m_nViewHeight = height;
    m_matSceneOffset = glm::translate(glm::mat4(1.0f), m_vSceneOffset);
    const std::array<float, 4> clear = ThemeClearColour();
    glClearColor(clear[0], clear[1], clear[2], clear[3]);

    glMatrixMode(GL_PROJECTION);
    // Both matrix stacks are pushed here and popped at the end, so the caller finds its matrices
    // unchanged.
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Has to run while the modelview matrix is the identity: OpenGL transforms a light's position
    // by the matrix current at the call. The light thereby stays fixed to the camera instead of
    // turning with the scene.
    SetupLighting();

    glViewport(0, 0, width, height);
    m_dAspect = static_cast<double>(width) / height;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(m_fFovY, m_dAspect, 1.0, 2.0 * m_dFarBase);
    glMatrixMode(GL_MODELVIEW);
    // Puts the scene's centre at (0, 0, -d), the point the camera looks at. For preset 2 the eye
    // vector (1, 0, -1) times d gives (d, 0, -d), exactly d away from that point.
    m_matEyeShift = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, static_cast<float>(-m_dCamDist)));
    // Read from the right: centre the scene, orbit it, shift it to the look-at point, then apply
    // the camera. The result is kept because DrawMark and the pointer projections use the same
    // matrix.
    m_matModelView = glm::lookAt(m_vEyeDir * static_cast<float>(m_dCamDist), m_vLookAt, m_vUp) * m_matEyeShift *
                     m_matOrbit * m_matSceneOffset;
    glLoadMatrixf(glm::value_ptr(m_matModelView));
    // DrawScene translates the matrix for the plate, which must not carry over to what follows.
    glPushMatrix();
    DrawScene();
    glPopMatrix();

    // With the relief editor open DrawScene has set the aspect of half the view, so the full one
    // is restored here.
    m_dAspect = static_cast<double>(width) / height;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane has to match kMarkNear in PickMark, so that handles are clipped alike when
    // drawn and when picked.
    gluPerspective(m_fFovY, m_dAspect, 800.0, 2.0 * m_dFarBase);
    glMatrixMode(GL_MODELVIEW);
    if (!m_bReliefEditor) {
        glDisable(GL_CULL_FACE);
        DrawMark(GL_RENDER);
        glEnable(GL_CULL_FACE);
    }
    DrawModelInfo();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void GLDraw::SetupLighting()
{
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glShadeModel(GL_SMOOTH);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, m_fMatDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m_fMatSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m_fMatShininess);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, m_fGlobalAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, m_fLightDiffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, m_fLightSpecular);
    glLightfv(GL_LIGHT0, GL_POSITION, m_fLightPosition);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    // RotateView puts zoom scales into the modelview matrix; without renormalising, the normals'
    // lengths and so the brightness would change with the zoom.
    glEnable(GL_NORMALIZE);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
}

void GLDraw::DrawScene()
{
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    const bool bRightHalf = m_bReliefEditor;
    if (bRightHalf) {
        // The scene takes the right half: a viewport of 1200 x 800 gives x from 600, a width of
        // 600 and an aspect of 0.75.
        const GLint half = viewport[2] / 2;
        glViewport(half, 0, half, viewport[3]);
        // Wide lines at the viewport's edge would reach into the editor's half.
        glScissor(half, 0, half, viewport[3]);
        glEnable(GL_SCISSOR_TEST);
        m_dAspect = static_cast<double>(half) / viewport[3];
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(m_fFovY, m_dAspect, 1.0, 2.0 * m_dFarBase);
        glMatrixMode(GL_MODELVIEW);
    }
    // The models come first, while the lights are on; the footprints, plate and volume box are
    // drawn unlit after them.
    DrawModels();
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);

    const PlateOffsets offsets = PlateOffsetsForZoom(m_fZoom);
    m_fPlateZOffset = offsets.fPlate;
    m_fFootprintZOffset = offsets.fFootprint;
    if (!m_bShowSlices && !m_bReliefEditor && m_bSceneReady) {
        if (CModelProcess* process = CModelProcess::Instance())
            process->DrawFootprints(m_fFootprintZOffset);
    }
    // Comes after the footprints, which are handed their own offset and must not be moved by the
    // plate's as well.
    glTranslatef(0.0f, 0.0f, m_fPlateZOffset);
    if (CDrawOnGL* manipulator = CDrawOnGL::Instance()) {
        manipulator->DrawPlate(GL_RENDER);
        manipulator->DrawVolumeBox(GL_RENDER);
    }
    glEnable(GL_CULL_FACE);
    // Left on, the scissor would also cut off the information panel, which spans the full view.
    if (bRightHalf)
        glDisable(GL_SCISSOR_TEST);
}

void GLDraw::DrawModels()
{
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr || !process->m_bModelLoaded)
        return;
    process->DrawModels();
    if (m_bShowSlices)
        process->DrawSliceSupports();
}

// Does not touch m_vEyeDir: the eye comes from SetPresetEyeAndUp or, during an animation, from
// StepViewChange. k counts from 0, so k = 1 selects preset 2.
void GLDraw::SetViewPreset(std::int32_t k)
{
    if (!IsPreset(k + 1))
        return;
    const ViewPreset& preset = Preset(k + 1);
    m_vUp = preset.up;
    m_vAxisA = preset.axisA;
    m_vAxisB = preset.axisB;
    m_vAxisC = preset.axisC;
    m_matPan = glm::mat4(1.0f);
    // Earlier orbiting and panning are dropped, since the preset places the camera itself on the
    // wanted side.
    m_matOrbit = glm::mat4(1.0f);
    m_nViewPreset = k + 1;
    m_fZoom = 1.0f;
}

void GLDraw::SetPresetEyeAndUp(std::int32_t preset)
{
    if (!IsPreset(preset))
        return;
    m_vEyeDir = Preset(preset).direction + kEyeOffset;
    m_vUp = Preset(preset).up;
}

// Changes the state only; asking for a redraw is left to the caller.
void GLDraw::JumpToViewPreset(std::int32_t preset)
{
    if (!IsPreset(preset))
        return;
    m_fZoomAccum = 1.0f;
    m_fMarkScale = static_cast<float>(m_nMarkBaseSize);
    SetPresetEyeAndUp(preset);
    SetViewPreset(preset - 1);
}

std::optional<ViewChangePlan> GLDraw::PlanViewChange(std::int32_t from, std::int32_t to)
{
    if (!IsPreset(from) || !IsPreset(to))
        return std::nullopt;
    const glm::vec3& f = Preset(from).direction;
    const glm::vec3& t = Preset(to).direction;
    const float cosine = glm::dot(f, t) / (glm::length(f) * glm::length(t));
    // GLM's degrees give the presets' right angles and half turns as exactly 90 and 180, so they
    // take 17 and 35 steps.
    const float angle = glm::degrees(std::acos(cosine));
    // Nothing has to turn, but the pan, orbit and zoom are still reset. The call therefore changes
    // the view even though it returns no plan.
    if (std::abs(angle) < kAngleTolerance) {
        SetViewPreset(to - 1);
        return std::nullopt;
    }

    ViewChangePlan plan;
    // Opposite directions have a zero cross product, which cannot be normalised, so their axis is
    // chosen by hand: z between two sides, such as left and right, and y between top and bottom.
    // Otherwise front (1, 0, 0) to right (0, 1, 0), for example, gives (0, 0, 1).
    if (std::abs(angle - 180.0f) >= kAngleTolerance)
        plan.fAxis = glm::normalize(glm::cross(f, t));
    else if (std::abs(f.z) < kAngleTolerance || std::abs(t.z) < kAngleTolerance)
        plan.fAxis = glm::vec3(0.0f, 0.0f, 1.0f);
    else
        plan.fAxis = glm::vec3(0.0f, 1.0f, 0.0f);

    const glm::vec3& fromUp = Preset(from).up;
    const glm::vec3& toUp = Preset(to).up;
    // Two sides share the up (0, 0, 1), so their dot product is 1 and the target's up applies from
    // the first step. From front to top the product is 0, and the up turns along with the eye.
    plan.nUpMode = std::abs(glm::dot(fromUp, toUp)) <= kAngleTolerance ? ViewChangePlan::kUpTurns
                                                                       : ViewChangePlan::kUpJumps;
    // Top and bottom have opposite ups, (-1, 0, 0) and (1, 0, 0), and a jump would flip the
    // picture at the first step. These modes work the up out from the eye at each step instead.
    if (from == 6 && to == 5)
        plan.nUpMode = ViewChangePlan::kUpTopToBottom;
    else if (from == 5 && to == 6)
        plan.nUpMode = ViewChangePlan::kUpBottomToTop;
    else if (from == 2 && to == 5)
        plan.nUpMode = ViewChangePlan::kUpFrontToBottom;

    plan.fFrom = f;
    plan.fOffset = kEyeOffset;
    plan.fFromUp = fromUp;
    plan.fToUp = toUp;
    plan.fAngle = angle;
    plan.nTarget = to;
    return plan;
}

void GLDraw::AnimateView(std::int32_t target)
{
    if (!IsPreset(target))
        return;
    m_fZoomAccum = 1.0f;
    m_fMarkScale = static_cast<float>(m_nMarkBaseSize);
    const std::int32_t current = m_nViewPreset;
    // These changes run as two quarter turns: back to top, 4 to 6, goes from 4 to 3 and then from
    // 3 to 6.
    const bool throughRight =
        (current == 4 && (target == 5 || target == 6)) || ((current == 5 || current == 6) && target == 4);
    if (throughRight) {
        std::optional<ViewChangePlan> first = PlanViewChange(current, kRightPreset);
        std::optional<ViewChangePlan> second = PlanViewChange(kRightPreset, target);
        if (first && second)
            AnimateViewPairWorker(ViewChangePair{*first, *second, target});
        return;
    }
    if (std::optional<ViewChangePlan> plan = PlanViewChange(current, target))
        AnimateViewWorker(*plan);
}

void GLDraw::StepViewChange(const ViewChangePlan& plan, float angle)
{
    // Turned against +y, the top (0, 0, 1) passes the back (-1, 0, 0) at 90 degrees on its way
    // down, and the bottom passes the front (1, 0, 0) on its way up.
    const bool againstAxis =
        plan.nUpMode == ViewChangePlan::kUpTopToBottom || plan.nUpMode == ViewChangePlan::kUpBottomToTop;
    // The offset is added after the turn. Turned along with the direction, it would take the eye
    // off its circle round the scene.
    m_vEyeDir =
        RotateVectorAboutAxis(plan.fFrom, againstAxis ? -plan.fAxis : plan.fAxis, angle) + plan.fOffset;
    // Must come before the switch, because it sets the target's up, which the modes below replace;
    // with kUpJumps that up simply stays. It also makes the target the current preset from the
    // first step on.
    SetViewPreset(plan.nTarget - 1);
    switch (plan.nUpMode) {
    case ViewChangePlan::kUpTurns:
        // In this mode the ups are perpendicular, so their cross product is not zero and can be
        // normalised.
        m_vUp =
            RotateVectorAboutAxis(plan.fFromUp, glm::normalize(glm::cross(plan.fFromUp, plan.fToUp)), angle);
        break;
    case ViewChangePlan::kUpTopToBottom:
    case ViewChangePlan::kUpBottomToTop:
    case ViewChangePlan::kUpFrontToBottom:
        // Uses the eye as moved at the start of this call.
        m_vUp = glm::normalize(glm::cross(m_vEyeDir, plan.fAxis));
        break;
    default:
        break;
    }
    RequestRedraw();
}

void GLDraw::SetPanStep(float x, float y, float z)
{
    glm::vec3 pan(x, y, z);
    // The same pan has to reach different scene axes depending on the side looked from: for preset
    // 6, (10, 0, 0) becomes a move of 10 along y.
    switch (m_nViewPreset) {
    case 2:
        pan = {y, x, z};
        break;
    case 3:
        pan = {-x, y, z};
        break;
    case 4:
        pan = {y, -x, z};
        break;
    case 5:
        pan = {-z, -x, y};
        break;
    case 6:
        pan = {-z, x, y};
        break;
    default:
        break;
    }
    // Starting from a fresh step drops any angle or zoom of the one before. Nothing moves until
    // RotateView applies it.
    m_step = ViewStep{};
    m_step.fPan[0] = pan.x;
    m_step.fPan[1] = pan.y;
    m_step.fPan[2] = pan.z;
}

void GLDraw::SetRedrawRequest(std::function<void()> request)
{
    m_requestRedraw = std::move(request);
}

void GLDraw::SetTickTimer(TickTimer timer)
{
    m_tickTimer = std::move(timer);
}

bool GLDraw::PostTick(std::function<void()> tick) const
{
    // A timer set through SetTickTimer takes over entirely, the delay included.
    if (m_tickTimer)
        return m_tickTimer(std::move(tick));
    return FunctionTask::Post(std::move(tick), kAnimationTickMs);
}

void GLDraw::RequestRedraw()
{
    // The serial rises before the request goes out, so drawing set off by the request already sees
    // the new number. It rises even when no request function is set.
    SceneChanged();
    if (m_requestRedraw)
        m_requestRedraw();
}

void GLDraw::SceneChanged()
{
    // Pairs with the acquire in SceneSerial: a thread that reads the new number also sees what
    // this thread wrote before raising it.
    m_nSceneSerial.fetch_add(1, std::memory_order_release);
}

std::uint64_t GLDraw::SceneSerial() const
{
    return m_nSceneSerial.load(std::memory_order_acquire);
}

void GLDraw::DrawMark(GLenum renderMode)
{
    CDrawOnGL& mark = *CDrawOnGL::Instance();
    // At a camera distance of 1480 and a mark scale of 50 the handles are 50 units long, plus
    // m_fMarkSizeOffset. Growing with the distance cancels the shrinking by perspective.
    mark.m_fHandleSize = static_cast<float>(m_dCamDist / kMarkDistance * m_fMarkScale + m_fMarkSizeOffset);
    const glm::vec3 offset(static_cast<float>(mark.m_nShownOffset[0]), static_cast<float>(mark.m_nShownOffset[1]),
                           static_cast<float>(mark.m_nShownOffset[2]));
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Loads the matrix outright instead of multiplying, so handles are picked where they were
    // drawn, whatever matrix PickMark has current.
    glLoadMatrixf(glm::value_ptr(m_matModelView * glm::translate(glm::mat4(1.0f), offset)));

    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    // Replaces the scene's light values; SetupLighting sets those again at the start of the next
    // frame.
    const GLfloat ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const GLfloat diffuse[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glEnable(GL_NORMALIZE);

    // With nothing selected no handle is drawn, so a pick finds none either.
    if (CModelProcess::Instance()->HasSelectedModel()) {
        switch (m_nOperateMode) {
        case 0:
            DrawRotateMark(*this, mark, renderMode);
            break;
        case 1:
            DrawMoveMark(*this, mark, renderMode);
            break;
        case 2:
            DrawScaleMark(*this, mark, renderMode);
            break;
        default:
            break;
        }
    }

    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glPopMatrix();
}

void GLDraw::DrawModelInfo()
{
    CModelProcess& models = *CModelProcess::Instance();
    if (!m_bShowModelInfo || !models.HasSelectedModel())
        return;
    // The panel describes the first selected model in the list, however many are selected.
    const std::list<ThreeDMODEL*> list = models.GetModelList();
    const auto selected =
        std::find_if(list.begin(), list.end(), [](const ThreeDMODEL* pModel) { return pModel->m_bSelected != 0; });
    if (selected == list.end())
        return;
    const ThreeDMODEL& model = **selected;
    const std::string rows[][2] = {
        {"Filepath:", PanelPathText(model)},
        {"Size:", SizeText(model.m_fSize)},
        {"Min-Size:", SizeText(model.m_dMin)},
        {"Max-Size:", SizeText(model.m_dMax)},
        {"Vertex:", ToString(static_cast<std::int32_t>(model.m_VertexTree.nCounter))},
        {"Facets:", ToString(model.m_nFacetCount)},
    };

    // DrawScene leaves the viewport on the right half while the relief editor is open, so the full
    // view is set again for the panel.
    glViewport(0, 0, m_nViewWidth, m_nViewHeight);
    glColor3f(1.0f, 1.0f, 1.0f);
    const float labelX = 0.1f * static_cast<float>(m_nViewWidth);
    const float firstY = 0.92f * static_cast<float>(m_nViewHeight);
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        // In a view 800 high the first row stands at 736 and the second at 703.5.
        const float y = firstY - kInfoRowStep * static_cast<float>(k);
        TextFont::PrintWideText(m_font, labelX, y, rows[k][0].c_str());
        TextFont::PrintWideText(m_font, labelX + kInfoValueIndent, y, rows[k][1].c_str());
    }
}

// Both offsets are negative and the plate's is the lower one by at least 0.1, which keeps the
// plate under the footprints and both under height 0.
PlateOffsets PlateOffsetsForZoom(float zoom)
{
    // Around zoom 1 these fixed values replace the line below, which would give about -1.3 and
    // -0.87.
    if (std::abs(zoom - 1.0f) < 0.01f)
        return {-0.4f, -0.2f};
    // From zoom 0.22 to 4.88 the offsets rise in a straight line, from -1.5 to -0.3 for the plate
    // and from -1.0 to -0.2 for the footprints. The clamps hold the end values beyond that.
    return {std::clamp((zoom - 0.22f) * 1.2f / 4.66f - 1.5f, -1.5f, -0.3f),
            std::clamp((zoom - 0.22f) * 0.8f / 4.66f - 1.0f, -1.0f, -0.2f)};
}

std::string ModelPathText(std::string_view realPath, std::string_view storedPath, char separator)
{
    if (realPath.size() > kMaxShownPath)
        return kPathTooLong;
    const std::size_t first = realPath.find(separator);
    const std::size_t last = realPath.rfind(separator);
    // There must be something between the first and the last separator to leave out:
    // /home/a/part.stl becomes /.../part.stl, while /part.stl or an empty real path gives the
    // stored path.
    if (first == std::string_view::npos || last < first + 2)
        return std::string(storedPath);
    std::string text(realPath.substr(0, first + 1));
    text += "...";
    text += separator;
    text += realPath.substr(last + 1);
    return text;
}

std::string PlaneMoveText(std::int32_t x, std::int32_t y)
{
    return StrFormat("(x: %d  ,  y: %d)", x, y);
}

// The axis must have unit length for this to be a pure rotation. The turn is right-handed: 90
// degrees about z takes (1, 0, 0) to (0, 1, 0).
glm::vec3 RotateVectorAboutAxis(const glm::vec3& point, const glm::vec3& axis, float angle)
{
    return glm::angleAxis(glm::radians(angle), axis) * point;
}

void AnimateViewWorker(const ViewChangePlan& plan)
{
    StartAnimation({plan}, plan.nTarget);
}

void AnimateViewPairWorker(const ViewChangePair& pair)
{
    StartAnimation({pair.first, pair.second}, pair.nTarget);
}

// Draws the handles in OpenGL's selection mode, where nothing reaches the screen and primitives
// inside the small square round the pointer leave hit records in the buffer. Returns the number of
// records, or 0 without a hit or a context.
std::int32_t GLDraw::PickMark(std::int32_t x, std::int32_t y)
{
    const PickContextScope scope(m_pViewContext);
    if (!scope.Ready())
        return 0;
    std::array<GLuint, kPickBufferSize> buffer{};
    GLint viewport[4] = {0, 0, m_nViewWidth, m_nViewHeight};
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    // glLoadName is an error on an empty name stack, so one name has to be there first.
    glPushName(0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Must come before the perspective, which is multiplied onto it. OpenGL counts y from the
    // bottom: pointer y 100 in a view 800 high becomes 700.
    gluPickMatrix(x, m_nViewHeight - y, kPickRegion, kPickRegion, viewport);
    gluPerspective(m_fFovY, m_dAspect, kMarkNear, 2.0 * m_dFarBase);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    DrawMark(GL_SELECT);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Leaving selection mode returns the number of hit records, or a negative number when the
    // buffer overflowed. The test below treats both 0 and an overflow as no hit.
    const GLint hits = glRenderMode(GL_RENDER);
    if (hits <= 0)
        return 0;
    OnMarkHit(hits, buffer, x, y);
    return hits;
}

// A record is the count of its names, two depths and then the names. With one name it takes four
// entries, and the name is the last of them.
void GLDraw::OnMarkHit(std::int32_t hits, std::span<const GLuint> buffer, std::int32_t x, std::int32_t y)
{
    std::optional<GLuint> handle;
    std::size_t at = 0;
    for (std::int32_t record = 0; record < hits; ++record) {
        // Capping the position keeps the unsigned subtraction from wrapping round when hits
        // promises more records than the buffer holds.
        if (buffer.size() - std::min(at, buffer.size()) < 3)
            break;
        const GLuint names = buffer[at];
        // Compares with the space left, so that a huge count cannot take the index past the end.
        if (names > buffer.size() - at - 3)
            break;
        if (names > 0) {
            // The last name of the record. A later handle replaces an earlier one, whatever their
            // depths.
            const GLuint name = buffer[at + 2 + names];
            if (name == CDrawOnGL::kNameX || name == CDrawOnGL::kNameY || name == CDrawOnGL::kNameZ ||
                name == CDrawOnGL::kNameCentre)
                handle = name;
        }
        at += 3 + names;
    }
    if (handle)
        GrabHandle(*handle, x, y);
}

void GLDraw::GrabHandle(GLuint name, std::int32_t x, std::int32_t y)
{
    CDrawOnGL& mark = *CDrawOnGL::Instance();
    if (name == CDrawOnGL::kNameCentre) {
        mark.m_nActivePart = CDrawOnGL::kPartCentre;
        // A uniform scale drag counts its pixels upwards from this position.
        m_dDragPointerY = y;
        // The centre handle moves within the horizontal plane through the mark's centre, so its
        // press point is taken on that plane too.
        StorePressPoint(HitOnPlane(kPlaneZ, MarkCentre().z, x, y, kDragNear));
        return;
    }
    const std::int32_t part = name == CDrawOnGL::kNameX   ? CDrawOnGL::kPartX
                              : name == CDrawOnGL::kNameY ? CDrawOnGL::kPartY
                                                          : CDrawOnGL::kPartZ;
    mark.m_nActivePart = part;
    // The drag plane has to be chosen before HitOnDragPlane below, which reads it.
    if (part == CDrawOnGL::kPartX)
        BeginAxisDragX();
    else if (part == CDrawOnGL::kPartY)
        BeginAxisDragY();
    else
        BeginAxisDragZ();
    StorePressPoint(HitOnDragPlane(x, y));
    // DragRotate adds to this angle with each pointer move, so each grab has to start from 0.
    m_dDragRotation = 0.0;
    // The call also stores the projected ends of the axis, which DragRotate needs.
    m_nAxisVisible = IsAxisVisible(part) ? 1 : 0;
}

void GLDraw::StorePressPoint(const std::optional<glm::dvec3>& point)
{
    // Without a point the previous press point stays.
    if (!point)
        return;
    for (int a = 0; a < 3; ++a)
        m_dDragPoint[a] = (*point)[a];
}

std::int32_t GLDraw::PickModel(std::int32_t x, std::int32_t y, bool additive)
{
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr || !ComputePickRay(x, y))
        return 0;
    const glm::dvec4 start(m_dPickRayStart[0], m_dPickRayStart[1], m_dPickRayStart[2], 1.0);
    const glm::dvec4 end(m_dPickRayEnd[0], m_dPickRayEnd[1], m_dPickRayEnd[2], 1.0);
    std::int32_t count = 0;
    {
        const std::lock_guard lock(process->m_mutex);
        ThreeDMODEL* nearest = nullptr;
        double nearestDistance = kNoHitDistance;
        for (ThreeDMODEL* model : process->m_lstModels) {
            if (model->m_bDeleted != 0)
                continue;
            // The ray is taken into the model's own coordinates, so RayHit can work without
            // transforming the facets.
            const glm::dmat4 toModel = glm::inverse(glm::dmat4(model->m_matModel));
            const glm::dvec3 from(toModel * start);
            const glm::dvec3 direction = glm::dvec3(toModel * end) - from;
            const double length = glm::length(direction);
            // A model matrix that cannot be inverted yields values that are not finite; such a
            // model is skipped instead of being hit at random.
            if (!(length > 0.0) || !IsFinite(from) || !std::isfinite(length))
                continue;
            const glm::dvec3 unit = direction / length;
            float distance = 0.0f;
            if (model->RayHit(static_cast<float>(from.x), static_cast<float>(from.y), static_cast<float>(from.z),
                              static_cast<float>(unit.x), static_cast<float>(unit.y), static_cast<float>(unit.z),
                              distance) == -1)
                continue;
            // Counts each model the ray passes through, not only the nearest; the count is the
            // return value and decides below whether to deselect.
            ++count;
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = model;
            }
        }
        // Deselecting comes before the toggle below, so a plain click leaves the nearest model
        // selected even if it was selected already, while an additive click switches it on or off.
        // A click that hits nothing keeps the selection, and so does any click while the parameter
        // page is open.
        if (!additive && count > 0 && process->m_bParamPageOpen == 0)
            DeselectAllModels();
        if (nearest != nullptr && process->m_bParamPageOpen == 0)
            nearest->m_bSelected = nearest->m_bSelected != 0 ? 0 : 1;
    }
    process->UpdateSelectionBounds();
    process->ResetManipulator();
    return count;
}

bool GLDraw::ComputePickRay(std::int32_t x, std::int32_t y)
{
    // Depth 0 is the near plane and depth 1 the far plane. The members are written only when both
    // points and the direction are valid, so a failed call keeps the earlier ray.
    const std::optional<glm::dvec3> start = UnprojectPointer(x, y, 0.0, kDragNear);
    const std::optional<glm::dvec3> end = UnprojectPointer(x, y, 1.0, kDragNear);
    if (!start || !end)
        return false;
    const glm::dvec3 direction = *end - *start;
    const double length = glm::length(direction);
    if (!(length > 0.0))
        return false;
    for (int a = 0; a < 3; ++a) {
        m_dPickRayStart[a] = (*start)[a];
        m_dPickRayEnd[a] = (*end)[a];
        m_fPickRayDir[a] = static_cast<float>(direction[a] / length);
    }
    return true;
}

void GLDraw::PlaceRingArrows(std::int32_t x, std::int32_t y)
{
    CDrawOnGL& mark = *CDrawOnGL::Instance();
    const std::int32_t part = mark.m_nActivePart;
    if (part == CDrawOnGL::kPartCentre)
        return;
    if (m_bMarkPressed && part >= CDrawOnGL::kPartX && part <= CDrawOnGL::kPartZ) {
        const glm::dvec3 centre = MarkCentre();
        if (const std::optional<glm::dvec2> toPointer =
                PlaneOffset(part, centre, HitOnPlane(part, centre[part], x, y, m_dCamDist / 2.0))) {
            const glm::dvec2 unit = *toPointer / glm::length(*toPointer);
            glm::dvec3 outward(0.0);
            glm::dvec3 axis(0.0);
            axis[part] = 1.0;
            const std::array<int, 2> free = FreeAxes(part);
            // For the z ring with the pointer towards +x, outward is (1, 0, 0) and along comes out
            // as (0, 1, 0), the tangent of a right-handed turn.
            outward[free[0]] = unit.x;
            outward[free[1]] = unit.y;
            // With handles 50 long the arrows stand 52 from the centre, just outside the ring.
            const glm::dvec3 position = centre + outward * (kRingArrowRadius * mark.m_fHandleSize);
            const glm::dvec3 along = glm::cross(axis, outward);
            for (int a = 0; a < 3; ++a) {
                mark.m_fRingArrowPos[a] = static_cast<float>(position[a]);
                mark.m_fRingArrowDir[a] = static_cast<float>(along[a]);
            }
            // Stored one higher than the part, so x is 1; -1 means no arrows.
            mark.m_nRingArrowAxis = part + 1;
            return;
        }
    }
    mark.m_nRingArrowAxis = -1;
}

void GLDraw::DragMove(std::int32_t x, std::int32_t y, std::int32_t px, std::int32_t py)
{
    const std::int32_t part = CDrawOnGL::Instance()->m_nActivePart;
    CModelProcess& process = *CModelProcess::Instance();
    if (part == CDrawOnGL::kPartCentre) {
        // Measured from the press point and not from the last pointer position, so errors of
        // single moves do not add up.
        if (const std::optional<glm::dvec3> hit = HitOnPlane(kPlaneZ, MarkCentre().z, x, y, kDragNear))
            process.SetDragTranslation(static_cast<float>(hit->x - m_dDragPoint[0]),
                                       static_cast<float>(hit->y - m_dDragPoint[1]), 0.0f);
        return;
    }
    // With no handle grabbed the drag orbits the view, the only case here that uses the previous
    // position px, py.
    if (!IsAxisPart(part)) {
        Orbit(x - px, y - py);
        return;
    }
    if (const std::optional<glm::dvec3> hit = HitOnDragPlane(x, y)) {
        std::array<float, 3> move{};
        // An axis move goes in whole units towards zero: a pull of 7.8 moves by 7. The move by the
        // centre handle is not rounded.
        move[part] = static_cast<float>(std::trunc((*hit)[part] - m_dDragPoint[part]));
        process.SetDragTranslation(move[0], move[1], move[2]);
    }
}

void GLDraw::DragScale(std::int32_t x, std::int32_t y, std::int32_t px, std::int32_t py)
{
    const std::int32_t part = CDrawOnGL::Instance()->m_nActivePart;
    CModelProcess& process = *CModelProcess::Instance();
    if (part == CDrawOnGL::kPartCentre) {
        // Moving up 70 pixels gives 1.01 to the 70th, about 2, and moving down 70 about one half.
        // A power stays positive however far the pointer goes.
        const auto factor = static_cast<float>(std::pow(kDragScaleBase, m_dDragPointerY - y));
        process.SetDragScale(factor, factor, factor);
        return;
    }
    if (!IsAxisPart(part)) {
        Orbit(x - px, y - py);
        return;
    }
    if (const std::optional<glm::dvec3> hit = HitOnDragPlane(x, y)) {
        std::array<float, 3> scale = {1.0f, 1.0f, 1.0f};
        // The other two axes keep the factor 1; a pull of 10 along this one gives about 1.105.
        scale[part] = static_cast<float>(std::pow(kDragScaleBase, (*hit)[part] - m_dDragPoint[part]));
        process.SetDragScale(scale[0], scale[1], scale[2]);
    }
}

void GLDraw::DragRotate(std::int32_t x, std::int32_t y, std::int32_t px, std::int32_t py)
{
    const std::int32_t part = CDrawOnGL::Instance()->m_nActivePart;
    if (part == CDrawOnGL::kPartCentre)
        return;
    if (!IsAxisPart(part)) {
        Orbit(x - px, y - py);
        return;
    }
    // An axis long enough on screen lets each pixel of travel count as one degree. Seen end-on it
    // gives no side to judge by, so the real angle about the centre is measured in the ring's
    // plane.
    if (m_nAxisVisible != 0) {
        // Window y runs down; the turn is judged with y up.
        const glm::dvec2 motion(x - px, py - y);
        const glm::dvec2 axis(static_cast<double>(m_nAxisPlusX) - m_nAxisMinusX,
                              static_cast<double>(m_nAxisMinusY) - m_nAxisPlusY);
        const double travel = glm::length(motion);
        // The sign tells which way the pointer crosses the axis on screen. With the axis pointing
        // up, (0, 40), a motion of (10, 0) gives 400 and so adds 10 degrees.
        m_dDragRotation += motion.x * axis.y - motion.y * axis.x > 0.0 ? travel : -travel;
    } else {
        const glm::dvec3 centre = MarkCentre();
        const std::optional<glm::dvec2> from =
            PlaneOffset(part, centre, HitOnPlane(part, centre[part], px, py, kDragNear));
        const std::optional<glm::dvec2> to = PlaneOffset(part, centre, HitOnPlane(part, centre[part], x, y, kDragNear));
        // If either position gives no direction from the centre, this move adds nothing.
        if (from && to) {
            // Rounding can take the cosine of two nearly parallel vectors past 1.
            const double cosine = std::clamp(glm::dot(*from, *to) / (glm::length(*from) * glm::length(*to)), -1.0, 1.0);
            const double angle = glm::degrees(std::acos(cosine));
            // The free axes are in right-handed order about the ring's axis.
            const double turn = from->x * to->y - from->y * to->x;
            m_dDragRotation += turn < 0.0 ? -angle : angle;
        }
    }
    std::array<float, 3> rotation{};
    // The whole angle since the handle was grabbed, not just this move's share.
    rotation[part] = static_cast<float>(m_dDragRotation);
    CModelProcess::Instance()->SetDragRotation(rotation[0], rotation[1], rotation[2]);
}

std::optional<glm::dvec2> GLDraw::HitOnPlaneX(double value, std::int32_t x, std::int32_t y, double zNear) const
{
    return FreeCoordinates(kPlaneX, HitOnPlane(kPlaneX, value, x, y, zNear));
}

std::optional<glm::dvec2> GLDraw::HitOnPlaneY(double value, std::int32_t x, std::int32_t y, double zNear) const
{
    return FreeCoordinates(kPlaneY, HitOnPlane(kPlaneY, value, x, y, zNear));
}

std::optional<glm::dvec2> GLDraw::HitOnPlaneZ(double value, std::int32_t x, std::int32_t y, double zNear) const
{
    return FreeCoordinates(kPlaneZ, HitOnPlane(kPlaneZ, value, x, y, zNear));
}

std::optional<glm::dvec3> GLDraw::HitOnPlane(std::int32_t axis, double value, std::int32_t x, std::int32_t y,
                                             double zNear) const
{
    if (axis < kPlaneX || axis > kPlaneZ)
        return std::nullopt;
    const std::optional<glm::dvec3> first = UnprojectPointer(x, y, 0.0, zNear);
    const std::optional<glm::dvec3> second = UnprojectPointer(x, y, 1.0, zNear);
    if (!first || !second)
        return std::nullopt;
    // The plane cuts the ray at a share of its length: from 100 to -300 along the axis, a plane at
    // 0 gives -100 / -400, a quarter of the way.
    const double change = (*second)[axis] - (*first)[axis];
    // Seen edge-on the ray meets the plane far away or never: the handle stays near the pointer.
    glm::dvec3 hit = *first;
    if (std::abs(change) >= kEdgeOn)
        hit += (*second - *first) * ((value - (*first)[axis]) / change);
    // Set outright, as the sum carries rounding and the edge-on case has not been moved onto the
    // plane at all.
    hit[axis] = value;
    return hit;
}

std::optional<glm::dvec3> GLDraw::HitOnDragPlane(std::int32_t x, std::int32_t y) const
{
    if (m_nDragPlane < kPlaneX || m_nDragPlane > kPlaneZ)
        return std::nullopt;
    return HitOnPlane(m_nDragPlane, MarkCentre()[m_nDragPlane], x, y, kDragNear);
}

std::optional<glm::dvec3> GLDraw::UnprojectPointer(std::int32_t x, std::int32_t y, double depth, double zNear) const
{
    const glm::dmat4 view(m_matModelView);
    const glm::dmat4 projection = PickProjection(zNear);
    // unProject inverts this product, so one that has no inverse is refused first.
    const double determinant = glm::determinant(projection * view);
    if (!std::isfinite(determinant) || determinant == 0.0)
        return std::nullopt;
    // Pointer y runs down from the top of the view and OpenGL's runs up from the bottom.
    const glm::dvec3 window(x, static_cast<double>(m_nViewHeight) - y, depth);
    const glm::dvec3 point = glm::unProject(window, view, projection, FrameViewport());
    if (!IsFinite(point))
        return std::nullopt;
    return point;
}

glm::ivec2 GLDraw::ProjectToWindow(const glm::dvec3& point, double zNear) const
{
    const glm::dvec3 window = glm::project(point, glm::dmat4(m_matModelView), PickProjection(zNear), FrameViewport());
    // A point level with the eye divides by zero; the corner (0, 0) stands in for it.
    if (!std::isfinite(window.x) || !std::isfinite(window.y))
        return {0, 0};
    return {WindowPixel(window.x), WindowPixel(static_cast<double>(m_nViewHeight) - window.y)};
}

// Has to describe the same perspective as gluPerspective in Draw, which takes its angle in degrees
// where this takes radians.
glm::dmat4 GLDraw::PickProjection(double zNear) const
{
    return glm::perspective(glm::radians(static_cast<double>(m_fFovY)), m_dAspect, zNear, 2.0 * m_dFarBase);
}

glm::dvec4 GLDraw::FrameViewport() const
{
    return {0.0, 0.0, m_nViewWidth, m_nViewHeight};
}

glm::dvec3 GLDraw::MarkCentre()
{
    const CDrawOnGL& mark = *CDrawOnGL::Instance();
    return {mark.m_fCenter[0], mark.m_fCenter[1], mark.m_fCenter[2]};
}

std::int32_t GLDraw::BeginAxisDragX()
{
    return BeginAxisDrag(kPlaneZ, kPlaneY, kPlaneZ, kPlaneY);
}

std::int32_t GLDraw::BeginAxisDragY()
{
    return BeginAxisDrag(kPlaneZ, kPlaneX, kPlaneZ, kPlaneX);
}

std::int32_t GLDraw::BeginAxisDragZ()
{
    return BeginAxisDrag(kPlaneX, kPlaneY, kPlaneX, kPlaneY);
}

// Of the two planes that hold the dragged axis, takes the one seen more face-on, since hits on a
// plane seen edge-on are poor. For x: if a step along y looks longer than one along z, the plane
// normal to z is used, as it holds x and y.
std::int32_t GLDraw::BeginAxisDrag(std::int32_t first, std::int32_t second, std::int32_t planeIfSecondLonger,
                                   std::int32_t planeOtherwise)
{
    const glm::dvec3 centre = MarkCentre();
    const glm::dvec2 origin(ProjectToWindow(centre, kDragNear));
    const auto stepOnScreen = [&](std::int32_t axis) {
        glm::dvec3 step = centre;
        // Both axes get the same step from the centre, so their lengths on screen can be compared
        // directly.
        step[axis] += m_nMarkBaseSize;
        return glm::length(glm::dvec2(ProjectToWindow(step, kDragNear)) - origin);
    };
    m_nDragPlane = stepOnScreen(second) > stepOnScreen(first) ? planeIfSecondLonger : planeOtherwise;
    return m_nDragPlane;
}

bool GLDraw::IsAxisVisibleX()
{
    return IsAxisVisible(kPlaneX);
}

bool GLDraw::IsAxisVisibleY()
{
    return IsAxisVisible(kPlaneY);
}

bool GLDraw::IsAxisVisibleZ()
{
    return IsAxisVisible(kPlaneZ);
}

// Besides answering, it stores both projected ends of the axis. DragRotate takes the sign of its
// turn from them and does not renew them during the drag.
bool GLDraw::IsAxisVisible(std::int32_t axis)
{
    glm::dvec3 minus = MarkCentre();
    glm::dvec3 plus = minus;
    minus[axis] -= m_nMarkBaseSize;
    plus[axis] += m_nMarkBaseSize;
    const glm::ivec2 from = ProjectToWindow(minus, kDragNear);
    const glm::ivec2 to = ProjectToWindow(plus, kDragNear);
    m_nAxisMinusX = from.x;
    m_nAxisMinusY = from.y;
    m_nAxisPlusX = to.x;
    m_nAxisPlusY = to.y;
    return glm::length(glm::dvec2(to) - glm::dvec2(from)) > kAxisVisiblePixels;
}

void GLDraw::RotateView()
{
    const glm::mat4 identity(1.0f);
    // A copy, because m_matPan is overwritten before the orbit product uses the old pan.
    const glm::mat4 pan = m_matPan;
    const glm::mat4 turn = glm::rotate(identity, glm::radians(m_step.fAngleA), m_vAxisA) *
                           glm::rotate(identity, glm::radians(m_step.fAngleB), m_vAxisB) *
                           glm::rotate(identity, glm::radians(m_step.fAngleC), m_vAxisC);
    const glm::mat4 zoom = glm::scale(identity, glm::vec3(m_step.fZoom));
    const glm::mat4 move = glm::translate(identity, glm::vec3(m_step.fPan[0], m_step.fPan[1], m_step.fPan[2]));
    m_matPan = move * pan;
    // Read from the right: take the old pan out, zoom and turn, put the pan back, then add the new
    // move. The scene thus zooms and turns about its own panned centre.
    m_matOrbit = move * pan * turn * zoom * glm::inverse(pan) * m_matOrbit;
    m_fZoomAccum *= m_step.fZoom;
    // Two zoom steps of 2 make the accumulated zoom 4 and the mark scale a quarter of the base
    // size. That cancels the scale in m_matOrbit, and the handles keep their size on screen.
    m_fMarkScale = static_cast<float>(m_nMarkBaseSize) / m_fZoomAccum;
    // In the rotate mode the selection bounds and the manipulator stay as they are.
    if (m_nOperateMode == 0)
        return;
    if (CModelProcess* process = CModelProcess::Instance()) {
        process->UpdateSelectionBounds();
        process->ResetManipulator();
    }
}

void GLDraw::SetZoomStep(float factor)
{
    // Overwrites a step not yet applied; RotateView has to follow for the zoom to show.
    m_step = ViewStep{};
    m_step.fZoom = factor;
}

void GLDraw::Orbit(std::int32_t dx, std::int32_t dy)
{
    m_step = ViewStep{};
    m_step.fAngleB = static_cast<float>(dy) * kOrbitDegreesPerPixel;
    m_step.fAngleC = static_cast<float>(dx) * kOrbitDegreesPerPixel;
    RotateView();
}

void GLDraw::SetOperateMode(std::int32_t mode)
{
    CDrawOnGL& mark = *CDrawOnGL::Instance();
    // Clears what the last drag showed: 1 is the neutral scale, 0 the neutral angle and offset.
    // DrawMark would otherwise still shift the handles by the old offset.
    for (int a = 0; a < 3; ++a) {
        mark.m_fShownScale[a] = 1.0f;
        mark.m_nShownRotation[a] = 0;
        mark.m_nShownOffset[a] = 0;
    }
    m_nOperateMode = mode;
    // Any other mode is stored too and turns the handles off, since DrawMark draws none for it;
    // the centre then need not move.
    if (mode < 0 || mode > 2)
        return;
    // The drags and the axis tests measure from this centre through MarkCentre.
    const CPoint3D centre = CModelProcess::Instance()->GetSelectionCentre();
    const double coordinates[3] = {centre.x, centre.y, centre.z};
    for (int a = 0; a < 3; ++a)
        mark.m_fCenter[a] = static_cast<float>(coordinates[a]);
}
