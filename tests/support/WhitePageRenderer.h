#pragma once

#include "workspace/PageRenderer.h"

// The page over opaque white, so the page's own pixels show where it is transparent: the least a
// page layer draws, a texture of its own and the page quad over the whole view. Its texture goes
// with the GL context it was made in.
class WhitePageRenderer : public PageRenderer {
public:
    void UploadPaint(CefRenderHandler::PaintElementType type, const CefRenderHandler::RectList& dirtyRects,
                     const void* pBuffer, int nWidth, int nHeight) override;
    void DrawFrame() override;

private:
    unsigned int m_texture = 0;
};
