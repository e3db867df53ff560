#pragma once

#include "workspace/ContextMenuItem.h"

#include <cstdint>
#include <functional>
#include <vector>

// Shows the 3D view's context menu for ViewInputRouter. UI thread.
class IContextMenuPresenter {
public:
    virtual ~IContextMenuPresenter() = default;

    // Shows items at the window point (x, y) and returns at once (never a loop of its own). Once
    // the menu closes, chosen or not, dismissed runs; when an item was chosen, chosen runs with
    // its id as well, in either order. Neither runs after Destroy.
    virtual void Show(const std::vector<ContextMenuItem>& items, int x, int y,
                      std::function<void(std::int32_t nId)> chosen, std::function<void()> dismissed) = 0;
    // Forgets the menu shown last, closing it when it is still open.
    virtual void Destroy() = 0;
};
