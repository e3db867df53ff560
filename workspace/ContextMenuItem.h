#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of the 3D view's context menu: a command (its id and English text), a submenu (text
// and items, id 0) or a separator (id 0, no text, no items).
struct ContextMenuItem {
    std::int32_t nId = 0;
    std::string text;
    std::vector<ContextMenuItem> items;

    bool IsSeparator() const { return nId == 0 && text.empty() && items.empty(); }
};
