/*
 * Checks the mapping between Windows virtual key codes and GDK keyvals in both directions. The
 * first test walks the table itself and asks for a round trip of each entry; the second pins
 * chosen pairs to literal codes, so that a consistent but wrong table still fails. In both
 * directions 0 means that there is no counterpart.
 */
#include "platform/cef/VirtualKeyMap.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <set>

TEST(VirtualKeyMapTest, EveryEntryRoundTrips)
{
    std::set<int> virtualKeys;
    for (const VirtualKeyMap::Entry& entry : VirtualKeyMap::Entries()) {
        EXPECT_NE(entry.nKeyval, 0u) << entry.nVirtualKey;
        // insert gives false for a code already seen, so no two entries may share a virtual key.
        EXPECT_TRUE(virtualKeys.insert(entry.nVirtualKey).second) << "twice: " << entry.nVirtualKey;
        EXPECT_EQ(VirtualKeyMap::ToKeyval(entry.nVirtualKey), entry.nKeyval) << entry.nVirtualKey;
        EXPECT_EQ(VirtualKeyMap::ToVirtualKey(entry.nKeyval), entry.nVirtualKey) << entry.nKeyval;
    }
    // Letters, digits, keypad (16), named keys, F1-F12.
    EXPECT_EQ(VirtualKeyMap::Entries().size(), 26u + 10u + 16u + 20u + 12u);
}

TEST(VirtualKeyMapTest, KnownPairsAndAliases)
{
    struct Case {
        int nVirtualKey;
        unsigned nKeyval;
    };
    const Case toKeyval[] = {
        {'A', GDK_KEY_a},          {'7', GDK_KEY_7},          {0x65, GDK_KEY_KP_5},
        {0x6F, GDK_KEY_KP_Divide}, {0x25, GDK_KEY_Left},      {0x28, GDK_KEY_Down},
        {0x24, GDK_KEY_Home},      {0x22, GDK_KEY_Page_Down}, {0x2D, GDK_KEY_Insert},
        {0x2E, GDK_KEY_Delete},    {0x08, GDK_KEY_BackSpace}, {0x09, GDK_KEY_Tab},
        {0x0D, GDK_KEY_Return},    {0x1B, GDK_KEY_Escape},    {0x20, GDK_KEY_space},
        {0x70, GDK_KEY_F1},        {0x7B, GDK_KEY_F12},       {0x10, GDK_KEY_Shift_L},
        {0x11, GDK_KEY_Control_L}, {0x12, GDK_KEY_Alt_L},     {0x5B, GDK_KEY_Super_L},
        {0x5C, GDK_KEY_Super_R},
    };
    for (const Case& c : toKeyval) {
        EXPECT_EQ(VirtualKeyMap::ToKeyval(c.nVirtualKey), c.nKeyval) << c.nVirtualKey;
    }
    // These hold in one direction only: GDK_KEY_Shift_R gives 0x10, but 0x10 gives GDK_KEY_Shift_L
    // above. The rows with 0 are keyvals without a virtual key.
    const Case toVirtualKey[] = {
        {'A', GDK_KEY_A},        {0x10, GDK_KEY_Shift_R},      {0x11, GDK_KEY_Control_R},
        {0x12, GDK_KEY_Alt_R},   {0x09, GDK_KEY_ISO_Left_Tab}, {0x0D, GDK_KEY_KP_Enter},
        {0x24, GDK_KEY_KP_Home}, {0x2E, GDK_KEY_KP_Delete},    {0, GDK_KEY_exclam},
        {0, GDK_KEY_F13},
    };
    for (const Case& c : toVirtualKey) {
        EXPECT_EQ(VirtualKeyMap::ToVirtualKey(c.nKeyval), c.nVirtualKey) << c.nKeyval;
    }
    EXPECT_EQ(VirtualKeyMap::ToKeyval(0), 0u);
    EXPECT_EQ(VirtualKeyMap::ToKeyval(0xFF), 0u);
}
