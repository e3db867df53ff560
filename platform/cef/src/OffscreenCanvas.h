#pragma once

#include "platform/cef/CefRect.h"

#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;

// The pixels of one view as a render handler gets them: a cairo ARGB32 image of the view's
// size (premultiplied B, G, R, A in memory on this little-endian host, width x 4 bytes a row).
// Never read back from the X server. UI thread only.
class OffscreenCanvas {
public:
    OffscreenCanvas() = default;
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;
    ~OffscreenCanvas();

    // Redraws the damaged part of the view from WebKit's backing store (view pixels; the whole
    // view when the view's size differs from the image's) and answers the rectangles redrawn,
    // none when the view has no size or nothing was damaged. Cheap, but on a transparent view
    // the backing store may still hold old pixels under what a page made transparent.
    std::vector<CefRect> Draw(GtkWidget* pView, const cairo_region_t* pDamage);
    // Copies the part of frame (a fresh cairo image of the whole view) in pArea over the image's
    // pixels and answers the rectangles copied; none when the frame's size is not the image's
    // (the view was resized since: the next Draw is whole) or the area is empty.
    std::vector<CefRect> Copy(cairo_surface_t* pFrame, const cairo_region_t* pArea);

    const void* GetData() const;
    // The image itself (owned by the canvas; null before the first Draw).
    cairo_surface_t* GetSurface() const { return m_pSurface; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }

private:
    cairo_surface_t* m_pSurface = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
