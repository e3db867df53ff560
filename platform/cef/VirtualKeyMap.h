#pragma once

#include <span>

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
