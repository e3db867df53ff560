/*
 * Builds a GTK popup menu from a tree of items and reports the outcome through two callbacks. Show
 * replaces the current menu, stores the callbacks and pops the new one up; the signal handlers
 * then route GTK events to them. One menu exists at a time, and m_pMenu and both callbacks belong
 * to it.
 */
#include "workspace/GtkContextMenu.h"

#include <gtk/gtk.h>

#include <utility>

namespace {

// Where a command item keeps its id.
constexpr const char* kIdKey = "kestrune-menu-id";

} // namespace

struct GtkContextMenu::Signals {
    static void OnActivate(GtkMenuItem* item, GtkContextMenu* self)
    {
        if (!self->m_chosen)
            return;
        // The command may show or destroy a menu: it runs on its own copy.
        const std::function<void(std::int32_t)> chosen = self->m_chosen;
        chosen(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kIdKey)));
    }
    // GTK hides the menu before it activates the picked item, so this runs ahead of OnActivate,
    // and also when the menu closes without a choice.
    static void OnDeactivate(GtkMenuShell*, GtkContextMenu* self)
    {
        if (!self->m_dismissed)
            return;
        const std::function<void()> dismissed = self->m_dismissed;
        dismissed();
    }
    static void OnDestroy(GtkWidget* menu, GtkContextMenu* self)
    {
        // GTK destroys an attached menu along with its widget, so the pointer must be cleared here
        // too, or Destroy would use a dead menu.
        if (self->m_pMenu == menu)
            self->m_pMenu = nullptr;
    }
};

GtkContextMenu::GtkContextMenu(std::function<GtkWidget*()> window) : m_window(std::move(window)) {}

GtkContextMenu::~GtkContextMenu()
{
    // The signal handlers hold a raw pointer to this object, so the menu must not outlive it.
    Destroy();
}

void GtkContextMenu::Show(const std::vector<ContextMenuItem>& items, int x, int y,
                          std::function<void(std::int32_t nId)> chosen, std::function<void()> dismissed)
{
    Destroy();
    GtkWidget* window = m_window ? m_window() : nullptr;
    GdkWindow* gdkWindow = window != nullptr ? gtk_widget_get_window(window) : nullptr;
    // Without a realized window nothing is shown and neither callback is called.
    if (gdkWindow == nullptr)
        return;
    m_chosen = std::move(chosen);
    m_dismissed = std::move(dismissed);
    m_pMenu = BuildMenu(items);
    g_signal_connect(m_pMenu, "deactivate", G_CALLBACK(Signals::OnDeactivate), this);
    g_signal_connect(m_pMenu, "destroy", G_CALLBACK(Signals::OnDestroy), this);
    gtk_menu_attach_to_widget(GTK_MENU(m_pMenu), window, nullptr);
    gtk_widget_show_all(m_pMenu);
    // x and y are relative to gdkWindow; the menu's top left corner is anchored to this point.
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(m_pMenu), gdkWindow, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
}

void GtkContextMenu::Destroy()
{
    // Callbacks are cleared first so that signals raised during the teardown reach nobody.
    m_chosen = nullptr;
    m_dismissed = nullptr;
    if (m_pMenu != nullptr)
        gtk_widget_destroy(m_pMenu);
    m_pMenu = nullptr;
}

GtkWidget* GtkContextMenu::BuildMenu(const std::vector<ContextMenuItem>& items)
{
    GtkWidget* menu = gtk_menu_new();
    for (const ContextMenuItem& entry : items) {
        GtkWidget* item = nullptr;
        if (entry.IsSeparator()) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_label(entry.text.c_str());
            if (!entry.items.empty()) {
                // An entry with children opens a submenu and its own nId is ignored: with nId 7
                // and two children, 7 is never reported.
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), BuildMenu(entry.items));
            } else {
                g_object_set_data(G_OBJECT(item), kIdKey, GINT_TO_POINTER(entry.nId));
                g_signal_connect(item, "activate", G_CALLBACK(Signals::OnActivate), this);
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    return menu;
}
