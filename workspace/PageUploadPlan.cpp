/*
 * Turns one browser paint into rectangles to copy from the pixel buffer, then copies them into the
 * page texture. ForPaint picks the view or popup rule and keeps the caller's view size current,
 * and Upload carries the plan out. A view paint has to come first: popups are clipped to the
 * stored size, and partial uploads need a texture that is already defined.
 */
#include "workspace/PageUploadPlan.h"

#include <GL/glew.h>

#include <algorithm>

PageUploadPlan PageUploadPlan::ForView(const CefRenderHandler::RectList& dirtyRects, int nWidth, int nHeight,
                                       int nOldWidth, int nOldHeight)
{
    PageUploadPlan plan;
    if (nWidth <= 0 || nHeight <= 0)
        return plan;
    plan.nRowLength = nWidth;
    // A partial upload cannot change a texture's size, so going from 800 x 600 to 1024 x 600 sends
    // the whole picture however small the dirty rectangle is.
    const bool bResized = nWidth != nOldWidth || nHeight != nOldHeight;
    const bool bCoversView = dirtyRects.size() == 1 && dirtyRects[0] == CefRect(0, 0, nWidth, nHeight);
    if (bResized || bCoversView) {
        plan.bWhole = true;
        plan.nWholeWidth = nWidth;
        plan.nWholeHeight = nHeight;
        return plan;
    }
    // Source and target positions are the same here. In a 100 x 25 buffer the rectangle (-5, 10,
    // 20, 20) becomes 15 x 15 at (0, 10).
    for (const CefRect& rect : dirtyRects) {
        const int left = std::max(rect.x, 0);
        const int top = std::max(rect.y, 0);
        const int right = std::min(rect.x + rect.width, nWidth);
        const int bottom = std::min(rect.y + rect.height, nHeight);
        if (right <= left || bottom <= top)
            continue;
        plan.regions.push_back({left, top, right - left, bottom - top, left, top});
    }
    return plan;
}

PageUploadPlan PageUploadPlan::ForPopup(const CefRect& popupRect, int nWidth, int nHeight, int nViewWidth,
                                        int nViewHeight)
{
    PageUploadPlan plan;
    if (popupRect.width <= 0 || popupRect.height <= 0 || nWidth <= 0 || nHeight <= 0)
        return plan;
    plan.nRowLength = nWidth;
    // The rectangle gives the place, the buffer gives the size.
    Region region{popupRect.x, popupRect.y, nWidth, nHeight, 0, 0};
    // With x = -10 and a buffer 50 wide, 10 pixels are skipped and 40 are drawn from x = 0; a view
    // 30 wide then cuts that to 30.
    if (region.x < 0) {
        region.nSkipPixels = -region.x;
        region.width -= region.nSkipPixels;
        region.x = 0;
    }
    if (region.y < 0) {
        region.nSkipRows = -region.y;
        region.height -= region.nSkipRows;
        region.y = 0;
    }
    region.width = std::min(region.width, nViewWidth - region.x);
    region.height = std::min(region.height, nViewHeight - region.y);
    if (region.width > 0 && region.height > 0)
        plan.regions.push_back(region);
    return plan;
}

PageUploadPlan PageUploadPlan::ForPaint(CefRenderHandler::PaintElementType type,
                                        const CefRenderHandler::RectList& dirtyRects, int nWidth, int nHeight,
                                        const CefRect& popupRect, std::int32_t& nViewWidth,
                                        std::int32_t& nViewHeight)
{
    if (type == PET_POPUP)
        return ForPopup(popupRect, nWidth, nHeight, nViewWidth, nViewHeight);
    if (type != PET_VIEW)
        return {};
    // ForView compares against the old size, so the new one is stored afterwards.
    PageUploadPlan plan = ForView(dirtyRects, nWidth, nHeight, nViewWidth, nViewHeight);
    nViewWidth = nWidth;
    nViewHeight = nHeight;
    return plan;
}

void PageUploadPlan::Upload(unsigned int texture, const void* pBuffer) const
{
    glBindTexture(GL_TEXTURE_2D, texture);
    if (pBuffer == nullptr || (!bWhole && regions.empty()))
        return;
    // Lets a region narrower than the buffer step over full buffer rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, nRowLength);
    if (bWhole) {
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, nWholeWidth, nWholeHeight, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, pBuffer);
    }
    for (const Region& region : regions) {
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, region.nSkipPixels);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, region.nSkipRows);
        glTexSubImage2D(GL_TEXTURE_2D, 0, region.x, region.y, region.width, region.height, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, pBuffer);
    }
    // Unpack settings belong to the context and would otherwise distort later uploads of other
    // textures.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}
