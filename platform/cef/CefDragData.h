#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefString.h"

#include <cstdint>

// What a drag may do with its data, as a bit mask; one operation when a single one is meant.
enum cef_drag_operations_mask_t : std::uint32_t {
    DRAG_OPERATION_NONE = 0,
    DRAG_OPERATION_COPY = 1,
    DRAG_OPERATION_LINK = 2,
    DRAG_OPERATION_GENERIC = 4,
    DRAG_OPERATION_PRIVATE = 8,
    DRAG_OPERATION_MOVE = 16,
    DRAG_OPERATION_DELETE = 32,
    DRAG_OPERATION_EVERY = UINT32_MAX,
};

// The data a drag out of the page carries.
class CefDragData : public virtual CefBaseRefCounted {
public:
    virtual bool IsLink() = 0;
    virtual bool IsFragment() = 0;
    virtual CefString GetLinkURL() = 0;
    virtual CefString GetFragmentText() = 0;
};
