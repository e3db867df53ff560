#pragma once

#include "platform/cef/CefRect.h"
#include "platform/cef/CefRenderHandler.h"

#include <cstdint>

// The main page's layer of the main window's frame: keeps the page picture in GLDraw's page
// texture and draws each frame, the 3D scene first and the page over it. Every member runs on the
// UI thread with the window's GL context current (GLEW initialised).
class ClientOSRenderer {
public:
    virtual ~ClientOSRenderer() = default;

    // Once (sets m_bInitialised): the frame's GL state, and GLDraw's page texture made and bound
    // with nearest filtering, GL_MODULATE.
    void SetupGL();
    // Puts a paint of the page (PET_VIEW) or of its open list (PET_POPUP) into the page texture:
    // pBuffer holds nWidth x nHeight premultiplied BGRA pixels. A view paint sets the view size.
    // Texturing and blending are off again afterwards.
    void UploadPaint(CefRenderHandler::PaintElementType type, const CefRenderHandler::RectList& dirtyRects,
                     const void* pBuffer, int nWidth, int nHeight);
    // One frame of the view's size: cleared with GLDraw's theme colour, the scene, then the page
    // over it (row 0 at the top). Nothing while the view has no pixels.
    void DrawFrame();

    // The page is blended over the scene: always true.
    bool m_bTransparent = true;
    bool m_bInitialised = false;
    // Size of the page picture; 0 until the first view paint.
    std::int32_t m_nViewWidth = 0;
    std::int32_t m_nViewHeight = 0;
    // Where the open list is drawn in the view, and where the browser put it.
    CefRect m_popupRect;
    CefRect m_reportedPopupRect;
};
