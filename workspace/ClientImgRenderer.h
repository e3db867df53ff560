#pragma once

#include "workspace/PageRenderer.h"
#include "workspace/tagPreviewTextures.h"

class IGLContext;

// The relief page's layer of the relief-page window's frame: keeps the page picture in its own
// texture and draws each frame, ImageModle's picture preview first and the page over it. Its
// texture record is shared with ImageModle, which uploads the preview into names[1]. Every member
// but the destructor runs on the UI thread with the window's GL context current.
class ClientImgRenderer : public PageRenderer {
public:
    // Deletes the two textures while the record holds them (the window's context must then be
    // current; once the window has released them, nCount is 0 and no GL is called), and takes the
    // record back from ImageModle.
    ~ClientImgRenderer() override;

    // Once (sets m_bInitialised): the frame's GL state, the two textures made (names[0] bound
    // with nearest filtering, GL_MODULATE) and the record with context handed to ImageModle,
    // whose invert flag is cleared.
    void SetupGL(const IGLContext* pContext);
    // Puts a paint of the page (PET_VIEW) or of its open list (PET_POPUP) into names[0]: pBuffer
    // holds nWidth x nHeight premultiplied BGRA pixels. A view paint sets the view size.
    // Texturing and blending are off again afterwards. Needs SetupGL first.
    void UploadPaint(CefRenderHandler::PaintElementType type, const CefRenderHandler::RectList& dirtyRects,
                     const void* pBuffer, int nWidth, int nHeight) override;
    // One frame of the view's size: cleared with ImageModle's theme colour, the preview, then the
    // page over it (row 0 at the top). Nothing while the view has no pixels.
    void DrawFrame() override;

    // names[0] the page, names[1] the preview; nCount 2 while the textures exist.
    tagPreviewTextures m_textures;
};
