#include "app/UILayout.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {

// One axis of the size rule. total is the container's extent, left the room left on that axis,
// margins the sum of the axis' two margins. The arithmetic is unsigned 32-bit throughout, so a
// fill larger than the room left wraps exactly as the layout has always computed it.
std::uint32_t AxisSize(std::uint32_t value, std::int32_t unit, std::uint32_t maximum, std::uint32_t minimum,
                       std::int32_t total, std::int32_t left, std::int32_t margins)
{
    std::uint32_t size = 0;
    switch (unit) {
    case 0:
        size = value;
        break;
    case 1:
        size = value * static_cast<std::uint32_t>(total) / 100u;
        break;
    case 2:
        size = value == 1 ? static_cast<std::uint32_t>(left) - static_cast<std::uint32_t>(margins) : 0;
        break;
    default:
        break;
    }
    if (minimum != 0 && size < minimum)
        size = minimum;
    if (maximum != 0 && size > maximum)
        size = maximum;
    return size;
}

// Signed 32-bit results wrap as the unsigned arithmetic above does, never overflow.
std::int32_t Wrap(std::int64_t v)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

bool HasNativeWindow(GtkWidget* window)
{
    GdkWindow* own = gtk_widget_get_has_window(window) ? gtk_widget_get_window(window) : nullptr;
    return own != nullptr && gdk_window_has_native(own);
}

// Puts the shown panes on top of their siblings, later ones above earlier ones. A pane with a
// native window of its own is stacked by the X server: it is raised there. Every other pane is
// drawn in its GtkFixed's child order, so the shown panes must end that list in layout order;
// they are put in again only when they do not already, since putting a pane in again
// unrealizes it.
void Stack(const std::vector<GtkWidget*>& shown)
{
    std::vector<GtkWidget*> drawn;
    for (GtkWidget* pane : shown) {
        if (HasNativeWindow(pane))
            gdk_window_raise(gtk_widget_get_window(pane));
        else if (GTK_IS_FIXED(gtk_widget_get_parent(pane)))
            drawn.push_back(pane);
    }
    if (drawn.empty())
        return;
    GtkWidget* fixed = gtk_widget_get_parent(drawn.front());
    std::erase_if(drawn, [fixed](GtkWidget* pane) { return gtk_widget_get_parent(pane) != fixed; });
    GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
    std::vector<GtkWidget*> order;
    for (GList* child = children; child != nullptr; child = child->next) {
        auto* widget = static_cast<GtkWidget*>(child->data);
        if (!HasNativeWindow(widget))
            order.push_back(widget);
    }
    g_list_free(children);
    if (order.size() >= drawn.size() && std::equal(drawn.begin(), drawn.end(), order.end() - drawn.size()))
        return;
    for (GtkWidget* pane : drawn) {
        int x = 0;
        int y = 0;
        gtk_container_child_get(GTK_CONTAINER(fixed), pane, "x", &x, "y", &y, nullptr);
        g_object_ref(pane);
        gtk_container_remove(GTK_CONTAINER(fixed), pane);
        gtk_fixed_put(GTK_FIXED(fixed), pane, x, y);
        g_object_unref(pane);
    }
}

} // namespace

std::vector<UILayout::Placement> UILayout::Compute(const Items& items, std::int32_t width,
                                                   std::int32_t height)
{
    std::vector<Placement> out(items.size());
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t rw = width;
    std::int32_t rh = height;
    std::int32_t rowH = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = *items[i];
        Placement& placement = out[i];
        if (rw <= 0) {
            y = Wrap(std::int64_t{y} + rowH);
            x = 0;
            rw = width;
            rh = Wrap(std::int64_t{height} - y);
            rowH = 0;
        }
        const std::int32_t marginsX = Wrap(std::int64_t{item.marginLeft} + item.marginRight);
        const std::int32_t marginsY = Wrap(std::int64_t{item.marginTop} + item.marginBottom);
        const std::uint32_t w =
            AxisSize(item.widthValue, item.widthUnit, item.widthMax, item.widthMin, width, rw, marginsX);
        const std::uint32_t h =
            AxisSize(item.heightValue, item.heightUnit, item.heightMax, item.heightMin, height, rh, marginsY);
        switch (item.mode) {
        case 0:
            placement.action = Placement::Action::Hide;
            break;
        case 1: {
            const std::int32_t ow = Wrap(std::int64_t{marginsX} + w);
            const std::int32_t oh = Wrap(std::int64_t{marginsY} + h);
            // A wrapped item starts its new row; its height counts only there.
            if (ow > rw && x != 0) {
                y = Wrap(std::int64_t{y} + rowH);
                rh = Wrap(std::int64_t{height} - y);
                rowH = 0;
                x = 0;
            }
            rowH = std::max(rowH, oh);
            placement.action = Placement::Action::Show;
            placement.rect.left = Wrap(std::int64_t{item.marginLeft} + x);
            placement.rect.top = Wrap(std::int64_t{item.marginTop} + y);
            placement.rect.right = Wrap(std::int64_t{placement.rect.left} + w);
            placement.rect.bottom = Wrap(std::int64_t{placement.rect.top} + h);
            x = Wrap(std::int64_t{x} + ow);
            rw = Wrap(std::int64_t{width} - x);
            break;
        }
        case 2: {
            const std::uint32_t left = AxisSize(static_cast<std::uint32_t>(item.marginLeft), item.widthUnit,
                                                item.widthMax, item.widthMin, width, rw, marginsX);
            const std::uint32_t top = AxisSize(static_cast<std::uint32_t>(item.marginTop), item.heightUnit,
                                               item.heightMax, item.heightMin, height, rh, marginsY);
            placement.action = Placement::Action::Show;
            placement.rect.left = static_cast<std::int32_t>(left);
            placement.rect.top = static_cast<std::int32_t>(top);
            placement.rect.right = Wrap(std::int64_t{placement.rect.left} + w);
            placement.rect.bottom = Wrap(std::int64_t{placement.rect.top} + h);
            break;
        }
        default:
            break;
        }
    }
    return out;
}

void UILayout::Arrange(const Items& items, const Rect& container)
{
    const std::vector<Placement> placements =
        Compute(items, container.right - container.left, container.bottom - container.top);
    std::vector<GtkWidget*> shown;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& item = *items[i];
        const Placement& placement = placements[i];
        if (placement.action == Placement::Action::Show) {
            item.left = placement.rect.left;
            item.top = placement.rect.top;
            item.right = placement.rect.right;
            item.bottom = placement.rect.bottom;
        }
        GtkWidget* window = item.window;
        if (window == nullptr || placement.action == Placement::Action::Leave)
            continue;
        if (placement.action == Placement::Action::Hide) {
            if (gtk_widget_get_visible(window))
                gtk_widget_hide(window);
            continue;
        }
        GtkWidget* parent = gtk_widget_get_parent(window);
        if (GTK_IS_FIXED(parent))
            gtk_fixed_move(GTK_FIXED(parent), window, placement.rect.left, placement.rect.top);
        // A rectangle turned inside out by the unsigned arithmetic gets no size, not GTK's
        // "natural size" that -1 would ask for.
        gtk_widget_set_size_request(window, std::max(0, placement.rect.right - placement.rect.left),
                                    std::max(0, placement.rect.bottom - placement.rect.top));
        gtk_widget_show(window);
        shown.push_back(window);
    }
    Stack(shown);
}
