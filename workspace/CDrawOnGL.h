#pragma once

#include "base/OnceSingleton.h"

#include <GL/glew.h>

#include <cstdint>
#include <filesystem>

// The manipulator of the 3D view: its state (centre, active handle, ring arrows, the values a
// drag shows) and colours, and the drawing of its handles, of the plate's checkerboard and of the
// build-volume box. The view (GLDraw) sets the state and calls the drawing with its matrices,
// lighting and line width in place; the drawing runs on the thread whose GL context is current.
//
// Every drawing operation takes the render mode, GL_RENDER or GL_SELECT. The pick names of the
// handles (kNameX, kNameY, kNameZ, kNameCentre) are loaded only in GL_SELECT, where the caller has
// set up the name stack with one entry; what is drawn before the first name is picked as name 0.
class CDrawOnGL : public OnceSingleton<CDrawOnGL> {
    friend class OnceSingleton<CDrawOnGL>;

public:
    // The active part: the handle under the pointer or being dragged.
    static constexpr std::int32_t kPartX = 0;
    static constexpr std::int32_t kPartY = 1;
    static constexpr std::int32_t kPartZ = 2;
    // The move mode's plane handle, the scale mode's uniform handle.
    static constexpr std::int32_t kPartCentre = 3;
    static constexpr std::int32_t kPartNone = 4;

    // Pick names: x ring or arrow, y, z, and the plane or uniform handle.
    static constexpr GLuint kNameX = 10;
    static constexpr GLuint kNameY = 20;
    static constexpr GLuint kNameZ = 30;
    static constexpr GLuint kNameCentre = 70;

    // The colour file, looked up in the current folder and then in the program folder.
    static constexpr const char* kColorFileName = "color.txt";

    // RGBA colours in 0..1 with their built-in values, and the key of the colour file that
    // replaces each; the plate colours have none. "Choosed" is the colour of the active handle.
    struct Colors {
        float m_fPlateA[4] = {0.2f, 0.2f, 0.2f, 0.2f};                 // even squares of the plate
        float m_fPlateB[4] = {0.7f, 0.7f, 0.7f, 0.7f};                 // odd squares, direction marker
        float m_fMarkX[4] = {0.5f, 0.0f, 0.0f, 1.0f};                  // "markXcolor"
        float m_fMarkXChoosed[4] = {1.0f, 0.0f, 0.0f, 1.0f};           // "markXcolorChoosed"
        float m_fMarkY[4] = {0.0f, 0.5f, 0.0f, 1.0f};                  // "markYcolor"
        float m_fMarkYChoosed[4] = {0.0f, 1.0f, 0.0f, 1.0f};           // "markYcolorChoosed"
        float m_fMarkZ[4] = {0.0f, 0.0f, 0.5f, 1.0f};                  // "markZcolor"
        float m_fMarkZChoosed[4] = {0.0f, 0.0f, 1.0f, 1.0f};           // "markZcolorChoosed"
        float m_fRotateMinus[4] = {0.0f, 0.0f, 1.0f, 0.5f};            // "rotateMinus", not drawn
        float m_fRotatePositive[4] = {1.0f, 0.0f, 0.0f, 0.5f};         // "rotatePositive", not drawn
        float m_fTranslateMiddle[4] = {0.0f, 0.6f, 0.8f, 1.0f};        // "translateMiddleColor"
        float m_fTranslateMiddleChoosed[4] = {0.0f, 1.0f, 1.0f, 1.0f}; // "translateMiddleColorChoosed"
        float m_fScaleAll[4] = {0.0f, 0.6f, 0.8f, 1.0f};               // "scaleAllcolor"
        float m_fScaleAllChoosed[4] = {0.0f, 1.0f, 1.0f, 1.0f};        // "scaleAllcolorChoosed"
        float m_fModel[4] = {0.0f, 0.0f, 1.0f, 0.5f};                  // "modelColor", not drawn
        float m_fModelChoosed[4] = {1.0f, 0.0f, 0.0f, 0.5f};           // "modelColorChoosed", not drawn
    };

    ~CDrawOnGL() override;
    CDrawOnGL(const CDrawOnGL&) = delete;
    CDrawOnGL& operator=(const CDrawOnGL&) = delete;

    // Reads the colour file over m_colors (run by the constructor). A key line is the whole line,
    // case-sensitive, followed by four value lines R, G, B, A read as atof reads them (0 for text
    // that is no number and for value lines beyond the end); a later key wins; only the first
    // 200 lines are read. Without a readable file the colours stay.
    void LoadColorFile();
    // The same for one file and the given colours; false, colours unchanged, when the file
    // cannot be opened or read.
    static bool ReadColorFile(const std::filesystem::path& path, Colors& colors);

    // Rotate mode: the centre sphere and, blended over it, the large translucent sphere; drawn
    // before any name, so a pick over them records name 0.
    void DrawRotateCentre(GLenum renderMode);
    // Rotate mode: the z, y and x rings, smoothed lines of width 3.
    void DrawRotateRings(GLenum renderMode);
    // One ring of 100 points in the plane through the centre normal to its axis.
    void DrawRingX(GLenum renderMode);
    void DrawRingY(GLenum renderMode);
    void DrawRingZ(GLenum renderMode);
    // The two arrows at the ring-arrow position on the ring of the ring-arrow axis (nothing for
    // axis -1), pointing both ways, in the ring's active colour.
    void DrawRingArrows(GLenum renderMode);
    // One arrow at the ring-arrow position, turned by angleDegrees about the ring's axis (1 x,
    // 2 y, 3 z) from the direction of the ring plane's last free axis (z for the x and y rings,
    // y for the z ring).
    void DrawRingArrow(GLenum renderMode, std::int32_t ringAxis, float angleDegrees);
    // Move and scale modes: a line from the centre along each axis with a cone at its end.
    void DrawAxisArrows(GLenum renderMode);
    // Move mode: the quarter disc between +x and +y in the plane z = centre z.
    void DrawPlaneHandle(GLenum renderMode);
    // Scale mode: the axis arrows and the uniform handle.
    void DrawScaleHandles(GLenum renderMode);
    // Scale mode: three triangles from the centre to a third of the handle size along two axes.
    void DrawScaleCentre(GLenum renderMode);
    // Move mode while a handle is dragged: dimension lines along the dragged axis (x and y for
    // the plane handle) from the drag start point over the shown move offset, with end marks, in
    // the current colour. The current matrix carries the shown offset, which the guides undo, so
    // they stay where the drag started. The depth test is off while they are drawn.
    void DrawMoveGuides(GLenum renderMode, float startX, float startY, float startZ);
    // A sphere around the current origin, in the current colour.
    void DrawSphere(GLenum renderMode, float radius, int slices, int stacks);
    // The plate: 10-unit squares over the build volume's floor, additively blended, and the
    // direction marker beyond its maximum x edge; leaves the colour white and depth writes on.
    void DrawPlate(GLenum renderMode);
    // The 12 edges of the build volume in grey.
    void DrawVolumeBox(GLenum renderMode);

    // Build volume, minimum and maximum corner (set with the plate size).
    float m_fVolumeMin[3] = {6.0f, -262.0f, 0.0f};
    float m_fVolumeMax[3] = {213.0f, -3.0f, 210.0f};
    // Centre of the manipulator: the centre of the selection.
    float m_fCenter[3] = {};
    // kPartX ... kPartNone.
    std::int32_t m_nActivePart = kPartNone;
    // Ring arrows: position, the direction along the ring there, and the ring (1 x, 2 y, 3 z,
    // -1 none).
    float m_fRingArrowPos[3] = {};
    float m_fRingArrowDir[3] = {};
    std::int32_t m_nRingArrowAxis = -1;
    // What a drag shows: the move offset in whole units (the manipulator is drawn shifted by it),
    // the scale factors and the rotation angles in degrees.
    std::int32_t m_nShownOffset[3] = {};
    float m_fShownScale[3] = {1.0f, 1.0f, 1.0f};
    std::int32_t m_nShownRotation[3] = {};
    // Size of the handles in scene units; the view recomputes it before every drawing.
    float m_fHandleSize = 50.0f;
    Colors m_colors;

private:
    CDrawOnGL();

    // The quadric of the spheres, cylinders and cones, made at the first drawing (the object may
    // exist before any GL context).
    GLUquadric* Quadric();
    // The colour of an axis's handles: its active colour while it is the active part.
    const float* AxisColor(std::int32_t part) const;
    void DrawCone(const float base[3], std::int32_t axis, float radius, float height);
    void DrawAxisArrow(GLenum renderMode, std::int32_t part);

    GLUquadric* m_pQuadric = nullptr;
};
