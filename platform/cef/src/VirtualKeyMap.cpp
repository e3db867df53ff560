/*
 * Translates between virtual key codes and GDK key values by linear search in tables built at
 * compile time. kTable serves both directions and Entries; kAliases is read by ToVirtualKey alone,
 * so a second key with the same meaning is recognised but never produced. Both lookups answer 0
 * for a key they do not know.
 */
#include "platform/cef/VirtualKeyMap.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

using Entry = VirtualKeyMap::Entry;

// Everything but the runs of letters, digits, keypad digits and function keys.
constexpr Entry kNamedKeys[] = {
    {VK_MULTIPLY, GDK_KEY_KP_Multiply},
    {VK_ADD, GDK_KEY_KP_Add},
    {VK_SEPARATOR, GDK_KEY_KP_Separator},
    {VK_SUBTRACT, GDK_KEY_KP_Subtract},
    {VK_DECIMAL, GDK_KEY_KP_Decimal},
    {VK_DIVIDE, GDK_KEY_KP_Divide},
    {VK_LEFT, GDK_KEY_Left},
    {VK_UP, GDK_KEY_Up},
    {VK_RIGHT, GDK_KEY_Right},
    {VK_DOWN, GDK_KEY_Down},
    {VK_HOME, GDK_KEY_Home},
    {VK_END, GDK_KEY_End},
    {VK_PRIOR, GDK_KEY_Page_Up},
    {VK_NEXT, GDK_KEY_Page_Down},
    {VK_INSERT, GDK_KEY_Insert},
    {VK_DELETE, GDK_KEY_Delete},
    {VK_BACK, GDK_KEY_BackSpace},
    {VK_TAB, GDK_KEY_Tab},
    {VK_RETURN, GDK_KEY_Return},
    {VK_ESCAPE, GDK_KEY_Escape},
    {VK_SPACE, GDK_KEY_space},
    {VK_SHIFT, GDK_KEY_Shift_L},
    {VK_CONTROL, GDK_KEY_Control_L},
    {VK_MENU, GDK_KEY_Alt_L},
    {VK_LWIN, GDK_KEY_Super_L},
    {VK_RWIN, GDK_KEY_Super_R},
};

// Must equal the number of entries MakeTable writes, here 26 + 10 + 10 + 26 + 12 = 84. A smaller
// count stops the build, as the constant evaluation would write past the array; a larger one
// leaves zeroed entries at the end, which Entries would hand out.
constexpr std::size_t kCount = 26 + 10 + 10 + std::size(kNamedKeys) + 12;

constexpr std::array<Entry, kCount> MakeTable()
{
    std::array<Entry, kCount> table{};
    std::size_t n = 0;
    for (int i = 0; i < 26; ++i) {
        // The runs rely on consecutive codes on both sides: i = 2 pairs 'C' with GDK_KEY_c.
        table[n++] = {'A' + i, static_cast<unsigned>(GDK_KEY_a + i)};
    }
    for (int i = 0; i < 10; ++i) {
        table[n++] = {'0' + i, static_cast<unsigned>(GDK_KEY_0 + i)};
    }
    for (int i = 0; i < 10; ++i) {
        table[n++] = {VK_NUMPAD0 + i, static_cast<unsigned>(GDK_KEY_KP_0 + i)};
    }
    for (const Entry& entry : kNamedKeys) {
        table[n++] = entry;
    }
    for (int i = 0; i < 12; ++i) {
        table[n++] = {VK_F1 + i, static_cast<unsigned>(GDK_KEY_F1 + i)};
    }
    return table;
}

constexpr std::array<Entry, kCount> kTable = MakeTable();

// Key values that have no entry of their own but belong to a virtual key of the table.
constexpr Entry kAliases[] = {
    {VK_SHIFT, GDK_KEY_Shift_R},    {VK_CONTROL, GDK_KEY_Control_R}, {VK_MENU, GDK_KEY_Alt_R},
    {VK_MENU, GDK_KEY_Meta_L},      {VK_TAB, GDK_KEY_ISO_Left_Tab},  {VK_RETURN, GDK_KEY_KP_Enter},
    {VK_SPACE, GDK_KEY_KP_Space},   {VK_HOME, GDK_KEY_KP_Home},      {VK_END, GDK_KEY_KP_End},
    {VK_PRIOR, GDK_KEY_KP_Page_Up}, {VK_NEXT, GDK_KEY_KP_Page_Down}, {VK_LEFT, GDK_KEY_KP_Left},
    {VK_UP, GDK_KEY_KP_Up},         {VK_RIGHT, GDK_KEY_KP_Right},    {VK_DOWN, GDK_KEY_KP_Down},
    {VK_INSERT, GDK_KEY_KP_Insert}, {VK_DELETE, GDK_KEY_KP_Delete},  {VK_TAB, GDK_KEY_KP_Tab},
};

} // namespace

unsigned VirtualKeyMap::ToKeyval(int nVirtualKey)
{
    // Aliases are not searched, so a round trip can change the key value: GDK_KEY_Shift_R becomes
    // VK_SHIFT, which gives GDK_KEY_Shift_L here.
    const auto it = std::find_if(kTable.begin(), kTable.end(),
                                 [&](const Entry& entry) { return entry.nVirtualKey == nVirtualKey; });
    return it != kTable.end() ? it->nKeyval : 0;
}

int VirtualKeyMap::ToVirtualKey(unsigned nKeyval)
{
    // The table holds lower-case letters only: GDK_KEY_A (65) plus 32 is GDK_KEY_a (97), which
    // finds 'A'. Other shifted characters, such as the exclamation mark, are not folded and give
    // 0.
    if (nKeyval >= GDK_KEY_A && nKeyval <= GDK_KEY_Z) {
        nKeyval += GDK_KEY_a - GDK_KEY_A;
    }
    for (std::span<const Entry> entries :
         {std::span<const Entry>(kTable), std::span<const Entry>(kAliases)}) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const Entry& entry) { return entry.nKeyval == nKeyval; });
        if (it != entries.end()) {
            return it->nVirtualKey;
        }
    }
    return 0;
}

std::span<const VirtualKeyMap::Entry> VirtualKeyMap::Entries()
{
    return kTable;
}
