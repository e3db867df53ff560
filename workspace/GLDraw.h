#pragma once

#include "base/OnceSingleton.h"
#include "workspace/TextFont.h"
#include "workspace/ViewChangePair.h"
#include "workspace/ViewChangePlan.h"
#include "workspace/ViewStep.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class CModelProcess;
class IGLContext;

// The 3D view: camera, build volume, lights and materials, the view flags the page commands and
// the mouse set, and the matrices of the current frame. Units are millimetres, z points up from
// the build plate; matrices are GLM's (A * B applies B first), angles are in degrees in the fields
// and steps.
//
// Camera: the camera stands at m_vEyeDir * m_dCamDist and looks at m_vLookAt = (0, 0, -m_dCamDist);
// the scene is shifted by (0, 0, -m_dCamDist) before it is drawn, so the camera orbits the scene
// origin from the side m_vEyeDir + (0, 0, 1). The six view presets (1 left, 2 front, 3 right,
// 4 back, 5 bottom, 6 top) fix that side, the up vector and the axes mouse drags turn about.
//
// The camera is written on the UI thread only, which also draws the frames: an animated change of
// view runs as steps on the UI thread, one per animation tick, so no frame reads a half-written
// camera.
//
// The view owns no GL context: it draws in m_pViewContext, current on the UI thread; a handle
// pick makes it current itself and releases it again when it was not current before. Drags, ray
// picks and projections use the last frame's matrices and viewport and need no context.
// Destruction frees memory only; the page texture, the font and the queued buffer names are
// released by the main window with its context current before the window goes.
class GLDraw : public OnceSingleton<GLDraw> {
    friend class OnceSingleton<GLDraw>;

public:
    // Runs tick once on the UI thread one animation tick from now; false when it cannot run (it
    // is then dropped unrun, as pending ticks are at the end of the UI loop).
    using TickTimer = std::function<bool(std::function<void()> tick)>;

    // The handle pick's selection buffer, in entries.
    static constexpr std::size_t kPickBufferSize = 512;
    // Drag planes of an axis handle: the plane through the manipulator's centre normal to x, y
    // or z.
    static constexpr std::int32_t kPlaneX = 0;
    static constexpr std::int32_t kPlaneY = 1;
    static constexpr std::int32_t kPlaneZ = 2;

    // The animation tick: one step of a change of view per tick.
    static constexpr int kAnimationTickMs = 30;
    // Degrees the camera turns per step.
    static constexpr float kAnimationStepDegrees = 5.0f;
    // The light file, looked up in the current folder and then in the program folder.
    static constexpr const char* kLightFileName = "lightss.txt";

    // The font of the overlays, looked up in the program folder, and the system font used when
    // it is missing or unreadable.
    static constexpr const char* kFontFileName = "Font.ttf";
    static constexpr const char* kFallbackFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    ~GLDraw() override = default;
    GLDraw(const GLDraw&) = delete;
    GLDraw& operator=(const GLDraw&) = delete;

    // One frame of width x height pixels into the current context, which the caller has cleared
    // with ThemeClearColour(): the first frame runs InitGL; queued GL names are deleted; then the
    // scene, the manipulator mark (not in the relief editor) and the model-information panel.
    // The matrix stacks are left as they were. A frame without pixels draws nothing.
    void Draw(std::int32_t width, std::int32_t height);
    // Set-up of the first frame: loads the font once (see kFontFileName). A font that cannot be
    // loaded is not tried again; the frames then draw without text.
    void InitGL();
    // The lighting and material state of a frame from the light fields; the light position is
    // given under the current model-view, which a frame keeps at the identity here so that the
    // light moves with the camera. Leaves lighting and face culling on.
    void SetupLighting();
    // The scene pass, under the frame's projection and model-view: the models, the slice supports
    // when shown, the selection footprints when allowed, the plate and the build-volume frame. In
    // the relief editor the scene takes the right half of the current viewport and is clipped to it.
    void DrawScene();
    // The models, once the model list has had one, and the slice supports when shown.
    void DrawModels();
    // The clear colour of m_nColorTheme (RGBA); a theme other than 0 or 1 keeps the colour last
    // given, the first theme's at the start.
    std::array<float, 4> ThemeClearColour();

    // Every model back to its saved placement, unmirrored, in one undo step; the view reset and
    // the manipulator back at the selection centre with no offset, turn or scale.
    void ResetAllModels();
    // Places the camera around the build volume and every visible model.
    void FitCameraToModels();
    // m_fMinZoom from the scene box and the build volume, so the whole scene can still be zoomed
    // out to; an empty scene leaves it.
    void UpdateMinZoom();
    // Every model of the list becomes unselected.
    void DeselectAllModels();

    // Reads the light file over the light and material fields (run by the constructor). Without
    // a readable file they stay.
    void LoadLights();
    // The same for one file; false, fields unchanged, when it cannot be opened or read. A key
    // line is the whole line, case-sensitive, followed by its value lines read as atof reads
    // them (0 for value lines beyond the end); a later key wins; only the first 200 lines count.
    bool ReadLightFile(const std::filesystem::path& path);

    // The free view: eye, look-at, up and axes of the left preset under the default orbit (the
    // scene turned by -120 degrees about z, then 10 degrees about x), no pan, zoom 1, preset 1,
    // the mark at its base size. The camera distance and the scene offset stay.
    void ResetView();
    // As ResetView with a 35-degree tilt, keeping the mark scale and the zoom product (the relief
    // editor's view).
    void ResetCameraOrientation();
    // Camera distance and far plane from the build volume alone; the scene centre becomes the
    // volume's centre.
    void FitCameraToPlate();

    // New build volume from its minimum to its maximum corner; the models move with the minimum
    // corner, by its change truncated towards whole millimetres, so they keep their place on the
    // plate. The model list and the manipulator get the new volume. The caller then fits the
    // camera.
    void SetPlaneSize(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    // Places the camera around the build volume and the models, from the models' stored boxes.
    void FitCameraToScene();

    // Up vector and axes of preset k + 1 (k in 0..5), orbit and pan cleared, zoom 1; the eye
    // stays. Other values of k change nothing.
    void SetViewPreset(std::int32_t k);
    // Eye and up vector of preset 1..6; other values change nothing.
    void SetPresetEyeAndUp(std::int32_t preset);
    // The keyboard's jump to preset 1..6: zoom product 1, mark at base size, the preset's eye, up
    // and axes. Other values change nothing. The caller redraws.
    void JumpToViewPreset(std::int32_t preset);
    // Plans the turn from preset from to preset to (each 1..6). When the two directions agree
    // nothing turns: the target preset is set at once (SetViewPreset) and there is no plan; also
    // none for a preset out of range.
    std::optional<ViewChangePlan> PlanViewChange(std::int32_t from, std::int32_t to);
    // Starts the animated change from the current preset to target (1..6) and returns at once;
    // other values change nothing. Changes between the back view and the bottom or top view run
    // in two stages through the right view. A change started while another runs starts from that
    // one's target (already the current preset); both step on and the later end decides.
    void AnimateView(std::int32_t target);
    // One step of a change at angle degrees: the eye turned from the plan's start, the target
    // preset's axes with orbit, pan and zoom cleared, the up vector by the plan's up mode; then a
    // redraw is asked for.
    void StepViewChange(const ViewChangePlan& plan, float angle);
    // Fills m_step with the pan (x, y, z) mapped to the current preset's axes, no turn and no
    // zoom; the caller applies the step.
    void SetPanStep(float x, float y, float z);

    // What asks the main window for a frame after each animation step; none (empty) until the
    // main window installs its own.
    void SetRedrawRequest(std::function<void()> request);
    // The animation's ticks; empty restores the default, a task on the UI loop kAnimationTickMs
    // from now.
    void SetTickTimer(TickTimer timer);
    // Runs tick through the tick timer; false when it cannot run.
    bool PostTick(std::function<void()> tick) const;
    // Asks for a frame through the redraw request, when there is one; the scene has changed.
    void RequestRedraw();
    // What Draw would draw has changed (models, selection, camera, marks, slices): the next frame
    // draws the scene again instead of showing its last image. Every redraw request of the main
    // window calls it, so code that changes the scene and asks for a frame needs nothing more; a
    // frame after a page paint alone shows the last image. The frame notices a new theme or view
    // size itself. Any thread.
    void SceneChanged();
    // Counts SceneChanged calls; a scene image drawn at one serial is current while it stays.
    std::uint64_t SceneSerial() const;

    // The manipulator of the current mode over the selection, shifted by the shown move offset,
    // and the value of the dragged handle as text at m_ptValueText; nothing but the lighting set
    // up without a selection. renderMode is GL_RENDER for a frame or GL_SELECT for the handle
    // pick, which loads the handles' names. Sets the manipulator's handle size from the camera
    // distance and the mark scale, and brings a shown rotation beyond 360 degrees back into
    // range. Leaves colour material, normalising and lighting off and the matrix as it was.
    void DrawMark(GLenum renderMode);
    // Handle picking at the pointer (x, y in window pixels from the top): the manipulator drawn
    // in GL_SELECT through a 15 x 15 pixel region with near plane 800 into a selection buffer of
    // kPickBufferSize entries, in the view's context with the last frame's viewport, then
    // OnMarkHit. The context is made current for the pick and released after it, unless it was
    // current already. The number of hit records; 0 without a context or when the buffer
    // overflowed.
    std::int32_t PickMark(std::int32_t x, std::int32_t y);
    // Reads hits records of buffer (each: name count, two depths, the names; the name on top
    // counts). Names other than the handles' are skipped; of the rest the last record decides:
    // an axis handle becomes the active part with its drag plane, press point, a cleared turn
    // and whether its axis shows; the plane or uniform handle the active part kPartCentre with
    // the press point on the plane z = centre z and the pointer's y. A record that would reach
    // past the buffer ends the reading.
    void OnMarkHit(std::int32_t hits, std::span<const GLuint> buffer, std::int32_t x, std::int32_t y);
    // The ray pick of models at the pointer: the nearest model (not deleted) the ray hits has its
    // selection toggled; a plain click (not additive) that hits deselects the others first; a
    // click on empty space changes nothing; with the parameter page open no selection changes.
    // Then the selection centre goes to the manipulator with its shown values reset. The number
    // of models hit; 0 when the ray cannot be made (nothing changes then). The model list's lock
    // is held for the walk.
    std::int32_t PickModel(std::int32_t x, std::int32_t y, bool additive);
    // The pointer's ray (window depths 0 and 1, near plane 1) into m_dPickRayStart,
    // m_dPickRayEnd and m_fPickRayDir (unit); false, fields unchanged, when the frame's matrices
    // cannot unproject it.
    bool ComputePickRay(std::int32_t x, std::int32_t y);
    // After a left press: with a grabbed axis handle the ring arrows go where the pointer meets
    // that ring's plane, 1.04 handle sizes from the centre, along the ring; the plane handle
    // keeps them; otherwise (and where the pointer's ray gives no direction) they are hidden.
    void PlaceRingArrows(std::int32_t x, std::int32_t y);
    // The drags of the active handle from the previous pointer (px, py) to (x, y), each setting
    // the pending transform of the model list, which the manipulator shows; with no active part
    // they orbit. Move: whole millimetres along an axis, exact ones on the plane handle. Scale:
    // 1.01 to the power of the millimetres along an axis, or of the pixels moved up on the
    // uniform handle. Rotate: degrees of pointer travel while the axis shows on screen, else the
    // angle turned about the centre on the ring's plane (no step for a pointer on the centre); an
    // active plane or uniform handle, left from another mode, has no ring and turns nothing.
    void DragMove(std::int32_t x, std::int32_t y, std::int32_t px, std::int32_t py);
    void DragScale(std::int32_t x, std::int32_t y, std::int32_t px, std::int32_t py);
    void DragRotate(std::int32_t x, std::int32_t y, std::int32_t px, std::int32_t py);
    // Where the pointer's ray meets the plane x (y, z) = value: its two other coordinates in axis
    // order, from the last frame's view matrix and viewport with a perspective of the view's
    // field of view and the given near plane. A plane seen edge-on (the ray's coordinate normal
    // to it changes by less than 0.0002) gives the ray's first point; none when the matrices
    // cannot unproject the pointer.
    std::optional<glm::dvec2> HitOnPlaneX(double value, std::int32_t x, std::int32_t y, double zNear) const;
    std::optional<glm::dvec2> HitOnPlaneY(double value, std::int32_t x, std::int32_t y, double zNear) const;
    std::optional<glm::dvec2> HitOnPlaneZ(double value, std::int32_t x, std::int32_t y, double zNear) const;
    // The window pixel of a world point, y from the top, truncated; a point the camera cannot
    // project (on the eye's plane) gives (0, 0).
    glm::ivec2 ProjectToWindow(const glm::dvec3& point, double zNear) const;
    // The drag plane of an axis handle (kPlaneX, kPlaneY or kPlaneZ, through the centre): the
    // one spanned by the axis and the other axis whose step of m_nMarkBaseSize looks longer on
    // screen; x and y prefer z = centre z, z prefers x = centre x, each only when strictly
    // longer.
    std::int32_t BeginAxisDragX();
    std::int32_t BeginAxisDragY();
    std::int32_t BeginAxisDragZ();
    // Stores the window points of the centre minus and plus one axis step along the axis and
    // answers whether they lie more than 20 pixels apart.
    bool IsAxisVisibleX();
    bool IsAxisVisibleY();
    bool IsAxisVisibleZ();
    // Applies m_step: m_matPan := T P, m_matOrbit := T P R S P^-1 m_matOrbit (T its pan, P the
    // pan before, R its turns about axes A, B, C, S its zoom), the zoom product and the mark
    // scale follow; outside rotate mode the manipulator goes back to the selection centre.
    void RotateView();
    // m_step with only a zoom factor.
    void SetZoomStep(float factor);
    // The mouse's orbit by a pointer motion: 0.2 degrees a pixel, vertical about axis B,
    // horizontal about axis C, applied at once.
    void Orbit(std::int32_t dx, std::int32_t dy);
    // The manipulator mode (0 rotate, 1 move, 2 scale, 3 none); the shown values are reset, and
    // for 0 to 2 the manipulator goes to the selection centre.
    void SetOperateMode(std::int32_t mode);

    // While m_bShowModelInfo is set, the panel of the first selected model in white: file path,
    // size, box corners, vertex and facet counts, over a viewport of the last frame's size.
    void DrawModelInfo();

    // Texture names of the view: the first holds the page picture; the others are made and
    // deleted with it, nothing draws with them.
    std::uint32_t m_aTextures[9] = {};
    // The main window's GL context, in which the view draws and picks (set by the main window).
    IGLContext* m_pViewContext = nullptr;
    // The first frame has set up the view (font and what else needs the context).
    bool m_bGLInitialised = false;
    // Background theme: 0 "color-default", 1 "color-one"; set by the colour-theme switch.
    std::int32_t m_nColorTheme = 0;
    // The camera step the mouse, the wheel and the pan keys fill.
    ViewStep m_step;
    // Lower bound of m_fZoom.
    float m_fMinZoom = 0.22f;
    // Zoom of the view, 1 = default.
    float m_fZoom = 1.0f;
    // Viewport of the last frame in pixels.
    std::int32_t m_nViewWidth = 1440;
    std::int32_t m_nViewHeight = 900;
    // Base size of the manipulator mark; its scale is m_nMarkBaseSize / m_fZoomAccum.
    std::int32_t m_nMarkBaseSize = 50;
    float m_fMarkScale = 50.0f;
    // Product of the zoom factors applied since the last reset.
    float m_fZoomAccum = 1.0f;
    // Window position of the manipulator's value text, y counted from the bottom.
    glm::ivec2 m_ptValueText{0, 0};
    // Build volume: minimum x, y, z, then maximum x, y, z.
    float m_fPlate[6] = {6.0f, -262.0f, 0.0f, 213.0f, -3.0f, 210.0f};
    // Width / height of the last frame's viewport.
    double m_dAspect = 1.6;
    // Vertical field of view in degrees.
    float m_fFovY = 15.0f;
    double m_dCamDist = 950.0;
    // The far clipping plane lies at twice this.
    double m_dFarBase = 950.0;
    glm::vec3 m_vEyeDir{0.0f, -1.0f, -1.0f};
    glm::vec3 m_vLookAt{0.0f, 0.0f, -950.0f};
    glm::vec3 m_vUp{0.0f, 0.0f, 1.0f};
    // Axes of a step's three turns: a vertical drag turns about B, a horizontal one about C.
    glm::vec3 m_vAxisA{0.0f, 1.0f, 0.0f};
    glm::vec3 m_vAxisB{1.0f, 0.0f, 0.0f};
    glm::vec3 m_vAxisC{0.0f, 0.0f, 1.0f};
    // Minus the centre of the scene box: brings the scene centre to the origin.
    glm::vec3 m_vSceneOffset{-109.5f, 132.5f, -105.0f};
    // A handle drag: the press point on the drag plane, the pointer's y at the press, the turn
    // accumulated in degrees, the drag plane chosen, the window points of the centre minus and
    // plus one axis step along the dragged axis, and whether that axis shows.
    double m_dDragPoint[3] = {};
    double m_dDragPointerY = 0.0;
    double m_dDragRotation = 0.0;
    std::int32_t m_nDragPlane = 1;
    std::int32_t m_nAxisMinusX = 0;
    std::int32_t m_nAxisMinusY = 0;
    std::int32_t m_nAxisPlusX = 0;
    std::int32_t m_nAxisPlusY = 0;
    std::int32_t m_nAxisVisible = 0;
    // Draw the value text of the active handle.
    bool m_bShowMarkValue = false;
    // Manipulator mode: 0 rotate, 1 move, 2 scale, 3 none.
    std::int32_t m_nOperateMode = 3;
    // Draw the model-info overlay.
    std::int32_t m_bShowModelInfo = 0;
    // Translation (0, 0, -m_dCamDist), rebuilt every frame.
    glm::mat4 m_matEyeShift{1.0f};
    // Accumulated view rotation and zoom.
    glm::mat4 m_matOrbit{1.0f};
    // Accumulated view pan.
    glm::mat4 m_matPan{1.0f};
    // Translation by m_vSceneOffset, rebuilt every frame.
    glm::mat4 m_matSceneOffset{1.0f};
    // Model-view matrix of the current frame; models draw with it times their own matrix.
    glm::mat4 m_matModelView{1.0f};
    // The image-relief editor is open: the scene takes the right half of the window.
    bool m_bReliefEditor = false;
    // The text of the overlays; loaded with the view's GL context.
    TextFont m_font;
    // A manipulator handle is being dragged.
    bool m_bMarkPressed = false;
    // No rotation arc for the hovered rotate handle.
    bool m_bHideRotateArc = false;
    // All models are sliced: the support lines of the first layers show over the models.
    bool m_bShowSlices = false;
    // Z offsets of the plate and of the selection footprints, recomputed by every frame.
    float m_fPlateZOffset = 0.0f;
    float m_fFootprintZOffset = 0.0f;
    // Current view preset 1..6.
    std::int32_t m_nViewPreset = 1;
    // Footprints may be drawn (cleared while the model list rebuilds its models).
    bool m_bSceneReady = true;
    // Added to the mark size.
    float m_fMarkSizeOffset = 0.0f;
    // Ray of the last model pick: start, end and direction.
    double m_dPickRayStart[3] = {};
    double m_dPickRayEnd[3] = {};
    float m_fPickRayDir[3] = {};
    // Material and light 0 (a point light while w is 1), replaced by the light file.
    float m_fMatDiffuse[4] = {0.2f, 0.4f, 0.9f, 1.0f};
    float m_fMatSpecular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float m_fMatShininess = 50.0f;
    float m_fGlobalAmbient[4] = {0.55f, 0.55f, 0.55f, 1.0f};
    float m_fLightDiffuse[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    float m_fLightSpecular[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    float m_fLightPosition[4] = {-200.0f, 200.0f, 100.0f, 1.0f};

private:
    GLDraw();

    // The pointer (x, y from the top) unprojected at a window depth through the last frame's
    // view and viewport and a perspective with near plane zNear; none when that fails.
    std::optional<glm::dvec3> UnprojectPointer(std::int32_t x, std::int32_t y, double depth, double zNear) const;
    // The point where the pointer's ray meets the plane whose coordinate axis is value.
    std::optional<glm::dvec3> HitOnPlane(std::int32_t axis, double value, std::int32_t x, std::int32_t y,
                                         double zNear) const;
    // The perspective of the picks and the last frame's viewport.
    glm::dmat4 PickProjection(double zNear) const;
    glm::dvec4 FrameViewport() const;
    // The manipulator's centre.
    static glm::dvec3 MarkCentre();
    // BeginAxisDrag*: the steps along first and second compared on screen.
    std::int32_t BeginAxisDrag(std::int32_t first, std::int32_t second, std::int32_t planeIfSecondLonger,
                               std::int32_t planeOtherwise);
    bool IsAxisVisible(std::int32_t axis);
    // OnMarkHit's work for the handle of the given pick name.
    void GrabHandle(GLuint name, std::int32_t x, std::int32_t y);
    // The press point of a drag, kept when there is none.
    void StorePressPoint(const std::optional<glm::dvec3>& point);
    // The pointer's hit on the drag plane of the press.
    std::optional<glm::dvec3> HitOnDragPlane(std::int32_t x, std::int32_t y) const;

    // ResetView's orientation with the given tilt about axis B.
    void ResetOrientation(float tiltDegrees);
    // Fits camera distance and far plane to a scene of the given radius, with the margin factor
    // k; the field of view goes back to 15 degrees.
    void FitCamera(double radius, double k);
    // The model list's plate corner and centre from m_fPlate; hold its lock.
    void SetPlateOfModelList(CModelProcess& process) const;

    std::function<void()> m_requestRedraw;
    TickTimer m_tickTimer;
    std::array<float, 4> m_fClearColour{0.253f, 0.253f, 0.253f, 1.0f};
    std::atomic<std::uint64_t> m_nSceneSerial{0};
};

// The z offsets of the plate and of the selection footprints at a zoom: below the models'
// bottoms, nearer them the further the view is zoomed in, so the three do not fight in the depth
// buffer.
struct PlateOffsets {
    float fPlate;
    float fFootprint;
};
PlateOffsets PlateOffsetsForZoom(float zoom);

// Turns point right-handedly about the unit axis through the origin by angle degrees.
glm::vec3 RotateVectorAboutAxis(const glm::vec3& point, const glm::vec3& axis, float angle);

// The path text of the model-information panel. realPath is the stored path made absolute
// (empty when that failed). A real path longer than 250 bytes gives a fixed notice, one without
// a separator the stored path; otherwise the middle is shortened: the real path up to its first
// separator, "..." and the separator, then what follows its last separator, so that
// "/home/me/parts/gear.stl" reads "/.../gear.stl". When there is no later separator at least two
// characters past the first, the stored path stands as it is.
std::string ModelPathText(std::string_view realPath, std::string_view storedPath, char separator);
// The move value of the plane handle, offsets x and y in whole millimetres.
std::string PlaneMoveText(std::int32_t x, std::int32_t y);

// Run a one-stage change of view: one step per tick at 5, 10, ... degrees while below the plan's
// angle, then a tick that puts eye and up exactly on the target and asks for a redraw.
void AnimateViewWorker(const ViewChangePlan& plan);
// Run a two-stage change: the first stage's steps, a tick that puts eye and up exactly on the
// first stage's target without a redraw, the second stage's steps, and the end as above.
void AnimateViewPairWorker(const ViewChangePair& pair);
