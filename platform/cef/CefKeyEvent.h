#pragma once

#include "platform/cef/CefEventFlags.h"

#include <cstdint>

// What a key event reports: a key going down (RAWKEYDOWN and KEYDOWN are the same here), a key
// coming up, or the character a key press typed.
enum cef_key_event_type_t : int {
    KEYEVENT_RAWKEYDOWN = 0,
    KEYEVENT_KEYDOWN,
    KEYEVENT_KEYUP,
    KEYEVENT_CHAR,
};

// A key event as the window that has the keyboard sees it. windows_key_code is the Windows
// virtual-key code of the key (VirtualKeyMap converts), native_key_code the X key code (0: the
// stand-in looks it up for the key), character the UTF-16 unit typed (KEYEVENT_CHAR).
struct CefKeyEvent {
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    uint32_t modifiers = EVENTFLAG_NONE;
    int windows_key_code = 0;
    int native_key_code = 0;
    int is_system_key = 0;
    char16_t character = 0;
    char16_t unmodified_character = 0;
    int focus_on_editable_field = 0;
};
