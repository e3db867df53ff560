#pragma once

#include "workspace/IContextMenuPresenter.h"

#include <functional>

typedef struct _GtkWidget GtkWidget;

// The 3D view's context menu as a GtkMenu popped up at the point of the view's window: the
// chosen command answers from the item's "activate", the close from the menu's "deactivate".
class GtkContextMenu : public IContextMenuPresenter {
public:
    // window gives the widget the menu pops up over; while it gives none, nothing is shown.
    explicit GtkContextMenu(std::function<GtkWidget*()> window);
    ~GtkContextMenu() override;
    GtkContextMenu(const GtkContextMenu&) = delete;
    GtkContextMenu& operator=(const GtkContextMenu&) = delete;

    void Show(const std::vector<ContextMenuItem>& items, int x, int y,
              std::function<void(std::int32_t nId)> chosen, std::function<void()> dismissed) override;
    void Destroy() override;

private:
    struct Signals;

    GtkWidget* BuildMenu(const std::vector<ContextMenuItem>& items);

    std::function<GtkWidget*()> m_window;
    GtkWidget* m_pMenu = nullptr;
    std::function<void(std::int32_t)> m_chosen;
    std::function<void()> m_dismissed;
};
