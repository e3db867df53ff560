#pragma once

#include "platform/cef/CefRect.h"
#include "platform/cef/CefRenderHandler.h"

#include <array>
#include <cstdint>
#include <optional>

// What the two page layers have in common: the page picture kept in a texture, uploaded paint
// by paint, and the start and end of a frame with the page drawn over what lies under it. The
// page pixels are premultiplied, so the page is blended with (GL_ONE, GL_ONE_MINUS_SRC_ALPHA).
// Every member runs on the UI thread with the window's GL context current.
class PageRenderer {
public:
    virtual ~PageRenderer() = default;

    // Puts a paint of the page (PET_VIEW) or of its open list (PET_POPUP) into the page texture:
    // pBuffer holds nWidth x nHeight premultiplied BGRA pixels. A view paint sets the view size.
    virtual void UploadPaint(CefRenderHandler::PaintElementType type, const CefRenderHandler::RectList& dirtyRects,
                             const void* pBuffer, int nWidth, int nHeight) = 0;
    // One frame of the view's size, the page over what lies under it; nothing while the view
    // has no pixels.
    virtual void DrawFrame() = 0;

    // The page is blended over what lies under it: always true.
    bool m_bTransparent = true;
    bool m_bInitialised = false;
    // Size of the page picture; 0 until the first view paint.
    std::int32_t m_nViewWidth = 0;
    std::int32_t m_nViewHeight = 0;
    // Where the open list is drawn in the view, and where the browser put it.
    CefRect m_popupRect;
    CefRect m_reportedPopupRect;

protected:
    // Puts one paint (see PageUploadPlan) into texture, 0 for none (the view size is still
    // taken); texturing and blending are off afterwards.
    void UploadPage(unsigned int texture, CefRenderHandler::PaintElementType type,
                    const CefRenderHandler::RectList& dirtyRects, const void* pBuffer, int nWidth, int nHeight);
    // False while the view has no pixels; otherwise the clear colour is set to clear (none keeps
    // the current one) and colour and depth are cleared.
    bool BeginFrame(const std::optional<std::array<float, 4>>& clear) const;
    // Blending for the page when transparent, texturing on, texture bound: the page quad follows.
    void BeginPageQuad(unsigned int texture) const;
    // After the page quad: the texture's filters linear and its wrap repeat (the set-up's nearest
    // filtering serves the first frame only); texturing and blending off.
    static void EndPageQuad();
};
