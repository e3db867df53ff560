/*
 * Keeps menu entries in the order they were added and finds them by position or by command id.
 * Lookups by position go through At, whose null for an index out of range becomes -1, an empty
 * label or MENUITEMTYPE_NONE.
 */
#include "platform/cef/CefMenuModel.h"

bool CefMenuModel::Clear()
{
    m_items.clear();
    return true;
}

int CefMenuModel::GetCount()
{
    return static_cast<int>(m_items.size());
}

bool CefMenuModel::AddSeparator()
{
    m_items.push_back(Item{MENUITEMTYPE_SEPARATOR, -1, {}});
    return true;
}

bool CefMenuModel::AddItem(int commandId, const CefString& label)
{
    m_items.push_back(Item{MENUITEMTYPE_COMMAND, commandId, label});
    return true;
}

const CefMenuModel::Item* CefMenuModel::At(int index) const
{
    // The size is cast to int so the comparison stays signed, and a negative index is refused
    // before the cast below could make it huge.
    if (index < 0 || index >= static_cast<int>(m_items.size())) {
        return nullptr;
    }
    return &m_items[static_cast<std::size_t>(index)];
}

int CefMenuModel::GetCommandIdAt(int index)
{
    const Item* pItem = At(index);
    return pItem != nullptr ? pItem->commandId : -1;
}

CefString CefMenuModel::GetLabelAt(int index)
{
    const Item* pItem = At(index);
    return pItem != nullptr ? pItem->label : CefString();
}

CefMenuModel::MenuItemType CefMenuModel::GetTypeAt(int index)
{
    const Item* pItem = At(index);
    return pItem != nullptr ? pItem->type : MENUITEMTYPE_NONE;
}

int CefMenuModel::GetIndexOf(int commandId)
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // Separators are stored with the id -1, so without the type test a search for -1 would
        // find one. Of several items with the same id, the first wins.
        if (m_items[i].type != MENUITEMTYPE_SEPARATOR && m_items[i].commandId == commandId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
