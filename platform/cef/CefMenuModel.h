#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include <vector>

// The kind of a menu entry.
enum cef_menu_item_type_t : int {
    MENUITEMTYPE_NONE = 0,
    MENUITEMTYPE_COMMAND,
    MENUITEMTYPE_CHECK,
    MENUITEMTYPE_RADIO,
    MENUITEMTYPE_SEPARATOR,
    MENUITEMTYPE_SUBMENU,
};

// The entries of a menu in display order: commands with an id and a label, and separators. In a
// label "&" marks the next character as the mnemonic and "&&" is an ampersand. UI thread only.
class CefMenuModel : public virtual CefBaseRefCounted {
public:
    using MenuItemType = cef_menu_item_type_t;

    // Removes every entry; true.
    virtual bool Clear();
    virtual int GetCount();
    virtual bool AddSeparator();
    virtual bool AddItem(int commandId, const CefString& label);
    // -1 for a separator or an index outside the model.
    virtual int GetCommandIdAt(int index);
    // Empty for a separator or an index outside the model.
    virtual CefString GetLabelAt(int index);
    // MENUITEMTYPE_NONE for an index outside the model.
    virtual MenuItemType GetTypeAt(int index);
    // The index of the entry with commandId; -1 when there is none.
    virtual int GetIndexOf(int commandId);

private:
    struct Item {
        MenuItemType type;
        int commandId;
        CefString label;
    };

    const Item* At(int index) const;

    std::vector<Item> m_items;
};
