#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefDragData.h"
#include "platform/cef/CefRect.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefScreenInfo.h"

#include <vector>

typedef struct _GdkCursor GdkCursor;
using CefCursorHandle = GdkCursor*;

class CefBrowser;

// The part of a windowless browser's drawing a paint is about: the view, or the open list of a
// <select> drawn over it.
enum cef_paint_element_type_t : int {
    PET_VIEW = 0,
    PET_POPUP,
};

// Where a windowless browser's pixels go, given by the client's GetRenderHandler. Every call
// comes on the UI thread.
class CefRenderHandler : public virtual CefBaseRefCounted {
public:
    using RectList = std::vector<CefRect>;
    using PaintElementType = cef_paint_element_type_t;

    // The screen rectangle of the window that shows the view; used for the screen position of
    // mouse events when GetScreenPoint answers false.
    virtual bool GetRootScreenRect(CefRefPtr<CefBrowser> /*browser*/, CefRect& /*rect*/) { return false; }
    // The view's size (x and y are ignored), asked when the browser is made and after each
    // WasResized. Sizes below 1 or above 16384 are clamped; false keeps the current size.
    virtual bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) = 0;
    // The screen position of a view point, given to the page as the screen position of mouse
    // events. False: the root screen rectangle's origin plus the point, or the point itself.
    virtual bool GetScreenPoint(CefRefPtr<CefBrowser> /*browser*/, int /*nViewX*/, int /*nViewY*/,
                                int& /*nScreenX*/, int& /*nScreenY*/)
    {
        return false;
    }
    // False keeps CefScreenInfo's defaults. Only a scale factor of 1 is supported.
    virtual bool GetScreenInfo(CefRefPtr<CefBrowser> /*browser*/, CefScreenInfo& /*screenInfo*/)
    {
        return false;
    }
    // A <select> list opens (after OnPopupSize) or closes (the view is repainted after it).
    virtual void OnPopupShow(CefRefPtr<CefBrowser> /*browser*/, bool /*bShow*/) {}
    // Where the list goes, in view coordinates: inside the view, below its control or above it.
    virtual void OnPopupSize(CefRefPtr<CefBrowser> /*browser*/, const CefRect& /*rect*/) {}
    // New pixels: premultiplied B, G, R, A bytes, width x 4 bytes a row, valid during the call
    // only. PET_VIEW: the whole view, of which only the dirty rectangles changed since the last
    // paint; after a size change or Invalidate the one rectangle covers the view. PET_POPUP: the
    // whole list, of the size OnPopupSize gave.
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                         const void* pBuffer, int nWidth, int nHeight) = 0;
    // The page asks for another mouse cursor; the cursor belongs to the view (keep a reference
    // to hold it).
    virtual void OnCursorChange(CefRefPtr<CefBrowser> /*browser*/, CefCursorHandle /*cursor*/) {}

    using DragOperation = cef_drag_operations_mask_t;
    using DragOperationsMask = cef_drag_operations_mask_t;
    // The stand-in never calls the three below: drags stay inside WebKit's view and scrolling is
    // seen in the painted pixels. A drag that leaves the page would start with StartDragging
    // (false: none) and follow the pointer with UpdateDragCursor.
    virtual bool StartDragging(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefDragData> /*dragData*/,
                               DragOperationsMask /*allowedOps*/, int /*nX*/, int /*nY*/)
    {
        return false;
    }
    virtual void UpdateDragCursor(CefRefPtr<CefBrowser> /*browser*/, DragOperation /*operation*/) {}
    virtual void OnScrollOffsetChanged(CefRefPtr<CefBrowser> /*browser*/) {}
};
