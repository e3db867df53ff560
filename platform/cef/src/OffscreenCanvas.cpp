#include "platform/cef/src/OffscreenCanvas.h"

#include <gtk/gtk.h>

#include <memory>

OffscreenCanvas::~OffscreenCanvas()
{
    if (m_pSurface != nullptr) {
        cairo_surface_destroy(m_pSurface);
    }
}

std::vector<CefRect> OffscreenCanvas::Paint(GtkWidget* pView, const cairo_region_t* pDamage)
{
    const int nWidth = gtk_widget_get_allocated_width(pView);
    const int nHeight = gtk_widget_get_allocated_height(pView);
    if (nWidth <= 0 || nHeight <= 0) {
        return {};
    }
    const cairo_rectangle_int_t whole = {0, 0, nWidth, nHeight};
    std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)> pArea(
        cairo_region_create_rectangle(&whole), &cairo_region_destroy);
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
    cairo_set_operator(pCairo, CAIRO_OPERATOR_CLEAR);
    cairo_paint(pCairo);
    cairo_set_operator(pCairo, CAIRO_OPERATOR_OVER);
    gtk_widget_draw(pView, pCairo);
    cairo_destroy(pCairo);
    cairo_surface_flush(m_pSurface);

    std::vector<CefRect> rects;
    const int nCount = cairo_region_num_rectangles(pArea.get());
    rects.reserve(static_cast<std::size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        cairo_rectangle_int_t rect;
        cairo_region_get_rectangle(pArea.get(), i, &rect);
        rects.emplace_back(rect.x, rect.y, rect.width, rect.height);
    }
    return rects;
}

const void* OffscreenCanvas::GetData() const
{
    return m_pSurface != nullptr ? cairo_image_surface_get_data(m_pSurface) : nullptr;
}
