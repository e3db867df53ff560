#pragma once

#include "workspace/PageRenderer.h"
#include "workspace/SceneImage.h"

#include <array>
#include <cstdint>

// The main page's layer of the main window's frame: keeps the page picture in GLDraw's page
// texture and draws each frame, the 3D scene first and the page over it. The scene's image is
// kept: a frame over an unchanged scene (same GLDraw::SceneSerial, theme colour and view size)
// shows it again instead of drawing the scene. Every member runs on the UI thread with the
// window's GL context current (GLEW initialised).
class ClientOSRenderer : public PageRenderer {
public:
    // Once (sets m_bInitialised): the frame's GL state, and GLDraw's page texture made and bound
    // with nearest filtering, GL_MODULATE.
    void SetupGL();
    // Puts a paint of the page (PET_VIEW) or of its open list (PET_POPUP) into the page texture:
    // pBuffer holds nWidth x nHeight premultiplied BGRA pixels. A view paint sets the view size.
    // Texturing and blending are off again afterwards.
    void UploadPaint(CefRenderHandler::PaintElementType type, const CefRenderHandler::RectList& dirtyRects,
                     const void* pBuffer, int nWidth, int nHeight) override;
    // One frame of the view's size: cleared with GLDraw's theme colour, the scene (or its kept
    // image), then the page over it (row 0 at the top). Nothing while the view has no pixels.
    void DrawFrame() override;
    // Deletes the kept scene image (the context must be current); the next frame draws the scene.
    void ReleaseSceneImage();

private:
    // The page quad over the whole view, on the near plane so that it passes the depth test.
    void DrawPage();

    SceneImage m_scene;
    // The theme colour the kept image was cleared with.
    std::array<float, 4> m_sceneClear{};
};
