#pragma once

#include <span>

// The virtual-key codes the stand-in and its callers name; the rest follow from the runs of
// letters ('A'...), digits ('0'...), VK_NUMPAD0... and VK_F1....
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SEPARATOR = 0x6C;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;

// Windows virtual-key codes and GDK key values of the keys a page and the workspace use:
// letters, digits, the keypad, arrows, Home, End, Page Up/Down, Insert, Delete, Backspace, Tab,
// Return, Escape, Space, F1-F12, Shift, Control, Alt and the Windows keys.
class VirtualKeyMap {
public:
    struct Entry {
        int nVirtualKey;
        unsigned nKeyval;
    };

    // The key value a virtual key types without modifiers (letters lower case, the left-hand
    // Shift, Control and Alt); 0 for a key the table does not hold.
    static unsigned ToKeyval(int nVirtualKey);
    // The virtual key of a GDK key value, either case of a letter, either hand of a modifier,
    // the keypad with Num Lock off included; 0 for a key the table does not hold.
    static int ToVirtualKey(unsigned nKeyval);
    // One entry per virtual key, as ToKeyval answers.
    static std::span<const Entry> Entries();
};
