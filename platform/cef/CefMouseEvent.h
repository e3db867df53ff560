#pragma once

#include "platform/cef/CefEventFlags.h"

#include <cstdint>

// The mouse button of a click.
enum cef_mouse_button_type_t : int {
    MBT_LEFT = 0,
    MBT_MIDDLE,
    MBT_RIGHT,
};

// Where a mouse event happens, in view pixels, and the state of the modifiers and buttons
// (cef_event_flags_t bits).
struct CefMouseEvent {
    int x = 0;
    int y = 0;
    uint32_t modifiers = EVENTFLAG_NONE;
};
