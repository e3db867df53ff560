#pragma once

#include "platform/cef/CefRect.h"

#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;

// The pixels of one view as a render handler gets them: a cairo ARGB32 image of the view's
// size (premultiplied B, G, R, A in memory on this little-endian host, width x 4 bytes a row)
// into which the view draws itself. Never read back from the X server. UI thread only.
class OffscreenCanvas {
public:
    OffscreenCanvas() = default;
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;
    ~OffscreenCanvas();

    // Redraws the damaged part of the view (view pixels; the whole view when the view's size
    // differs from the image's) and answers the rectangles redrawn, none when the view has no
    // size or nothing was damaged. The damaged part is cleared first, so transparent pages stay
    // transparent.
    std::vector<CefRect> Paint(GtkWidget* pView, const cairo_region_t* pDamage);

    const void* GetData() const;
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }

private:
    cairo_surface_t* m_pSurface = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
