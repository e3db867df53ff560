/*
 * Keeps one cairo image in step with a GTK view and reports which rectangles changed. Draw makes
 * the image and replaces it when the view's size changes, so it has to run before Copy can do
 * anything. Both clip to the area in question, write it and flush, and what lies outside keeps its
 * earlier pixels.
 */
#include "platform/cef/src/OffscreenCanvas.h"

#include <gtk/gtk.h>

#include <memory>

namespace {

using RegionPtr = std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)>;

// pArea of the view as rectangles for OnPaint.
std::vector<CefRect> Rectangles(const cairo_region_t* pArea)
{
    std::vector<CefRect> rects;
    const int nCount = cairo_region_num_rectangles(pArea);
    rects.reserve(static_cast<std::size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        cairo_rectangle_int_t rect;
        cairo_region_get_rectangle(pArea, i, &rect);
        rects.emplace_back(rect.x, rect.y, rect.width, rect.height);
    }
    return rects;
}

} // namespace

OffscreenCanvas::~OffscreenCanvas()
{
    if (m_pSurface != nullptr) {
        cairo_surface_destroy(m_pSurface);
    }
}

std::vector<CefRect> OffscreenCanvas::Draw(GtkWidget* pView, const cairo_region_t* pDamage)
{
    const int nWidth = gtk_widget_get_allocated_width(pView);
    const int nHeight = gtk_widget_get_allocated_height(pView);
    if (nWidth <= 0 || nHeight <= 0) {
        return {};
    }
    const cairo_rectangle_int_t whole = {0, 0, nWidth, nHeight};
    RegionPtr pArea(cairo_region_create_rectangle(&whole), &cairo_region_destroy);
    // A new image holds no pixels yet, so the damage is ignored and the area stays the whole view.
    if (m_pSurface == nullptr || nWidth != m_nWidth || nHeight != m_nHeight) {
        if (m_pSurface != nullptr) {
            cairo_surface_destroy(m_pSurface);
        }
        m_pSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, nWidth, nHeight);
        m_nWidth = nWidth;
        m_nHeight = nHeight;
    } else {
        cairo_region_intersect(pArea.get(), pDamage);
    }
    if (cairo_region_is_empty(pArea.get())) {
        return {};
    }

    cairo_t* pCairo = cairo_create(m_pSurface);
    gdk_cairo_region(pCairo, pArea.get());
    cairo_clip(pCairo);
    // The widget blends over what is there, so old pixels must go first: half-transparent content
    // drawn twice would reach 75% alpha instead of 50%.
    cairo_set_operator(pCairo, CAIRO_OPERATOR_CLEAR);
    cairo_paint(pCairo);
    cairo_set_operator(pCairo, CAIRO_OPERATOR_OVER);
    gtk_widget_draw(pView, pCairo);
    cairo_destroy(pCairo);
    cairo_surface_flush(m_pSurface);
    return Rectangles(pArea.get());
}

std::vector<CefRect> OffscreenCanvas::Copy(cairo_surface_t* pFrame, const cairo_region_t* pArea)
{
    if (m_pSurface == nullptr || cairo_image_surface_get_width(pFrame) != m_nWidth ||
        cairo_image_surface_get_height(pFrame) != m_nHeight) {
        return {};
    }
    const cairo_rectangle_int_t whole = {0, 0, m_nWidth, m_nHeight};
    RegionPtr pCopied(cairo_region_create_rectangle(&whole), &cairo_region_destroy);
    cairo_region_intersect(pCopied.get(), pArea);
    if (cairo_region_is_empty(pCopied.get())) {
        return {};
    }

    cairo_t* pCairo = cairo_create(m_pSurface);
    gdk_cairo_region(pCairo, pCopied.get());
    cairo_clip(pCairo);
    // SOURCE replaces alpha as well as colour, so transparent pixels of the frame erase old ones
    // and no clearing is needed.
    cairo_set_operator(pCairo, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(pCairo, pFrame, 0, 0);
    cairo_paint(pCairo);
    cairo_destroy(pCairo);
    cairo_surface_flush(m_pSurface);
    return Rectangles(pCopied.get());
}

// The pointer goes into the image itself, so it ends with the canvas or with a Draw that finds a
// new view size.
const void* OffscreenCanvas::GetData() const
{
    return m_pSurface != nullptr ? cairo_image_surface_get_data(m_pSurface) : nullptr;
}
