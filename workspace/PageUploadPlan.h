#pragma once

#include "platform/cef/CefRect.h"
#include "platform/cef/CefRenderHandler.h"

#include <cstdint>
#include <vector>

// How one page paint goes into the page texture, worked out without GL so it can be checked on
// its own, and the GL upload that carries it out. The buffer holds width x height pixels, rows
// top first, 4 bytes each (B, G, R, A, premultiplied).
class PageUploadPlan {
public:
    // One replaced rectangle of the texture, read from the buffer at (nSkipPixels, nSkipRows).
    struct Region {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int nSkipPixels = 0;
        int nSkipRows = 0;
        bool operator==(const Region&) const = default;
    };

    // The view element of nWidth x nHeight over a texture of nOldWidth x nOldHeight: the whole
    // texture is defined anew when the size changed or one dirty rectangle covers the view;
    // otherwise one region per dirty rectangle, clipped to the buffer (empty ones dropped). A
    // buffer without pixels uploads nothing.
    static PageUploadPlan ForView(const CefRenderHandler::RectList& dirtyRects, int nWidth, int nHeight,
                                  int nOldWidth, int nOldHeight);
    // The popup element of nWidth x nHeight drawn at popupRect in a view of nViewWidth x
    // nViewHeight: a negative x or y is skipped in the buffer, and the region is clipped to the
    // view. Nothing when the popup rectangle or the buffer is empty.
    static PageUploadPlan ForPopup(const CefRect& popupRect, int nWidth, int nHeight, int nViewWidth,
                                   int nViewHeight);

    // The plan of one paint of element type: ForView with the view size, which becomes
    // nWidth x nHeight, or ForPopup at popupRect; nothing for another type.
    static PageUploadPlan ForPaint(CefRenderHandler::PaintElementType type,
                                   const CefRenderHandler::RectList& dirtyRects, int nWidth, int nHeight,
                                   const CefRect& popupRect, std::int32_t& nViewWidth, std::int32_t& nViewHeight);

    // Carries the plan out into texture (bound on return) from pBuffer; unpack row length, skip
    // pixels and skip rows are 0 afterwards. Needs a current context.
    void Upload(unsigned int texture, const void* pBuffer) const;

    // The texture is defined anew at nWholeWidth x nWholeHeight (regions is then empty).
    bool bWhole = false;
    int nWholeWidth = 0;
    int nWholeHeight = 0;
    // Unpack row length: the buffer's width.
    int nRowLength = 0;
    std::vector<Region> regions;
};
