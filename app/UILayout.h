#pragma once

#include <cstdint>
#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;

// The panes of the main window (the main page's window, the image page's window) and how they
// are placed inside its client area on every resize. The list is ordered: items are laid out
// in list order, and an item placed later lies above the ones placed before it.
class UILayout {
public:
    // One pane. Sizes are given on each axis by a value, a unit, a maximum and a minimum
    // (0 = no bound): unit 0 pixels, 1 percent of the container, 2 fill (the rest of the row or
    // of the container's height when the value is 1, else 0). In absolute mode (2) the left and
    // top margins are the position, taken in the axis' unit and bounds.
    struct Item {
        GtkWidget* window = nullptr;
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        std::int32_t mode = 1; // 0 hidden, 1 flowing, 2 absolute; other values: left alone
        std::uint32_t widthValue = 0;
        std::int32_t widthUnit = 0;
        std::uint32_t widthMax = 0;
        std::uint32_t widthMin = 0;
        std::uint32_t heightValue = 0;
        std::int32_t heightUnit = 0;
        std::uint32_t heightMax = 0;
        std::uint32_t heightMin = 0;
        std::int32_t marginTop = 0;
        std::int32_t marginRight = 0;
        std::int32_t marginBottom = 0;
        std::int32_t marginLeft = 0;
    };

    struct Rect {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        bool operator==(const Rect&) const = default;
    };

    // What Arrange does to one item's window.
    struct Placement {
        enum class Action { Leave, Hide, Show };
        Action action = Action::Leave;
        Rect rect; // meaningful for Show only: moved and sized to it, raised, shown
    };

    using Items = std::vector<std::shared_ptr<Item>>;

    // The placement of every item (one per item, in list order) in a container of the given
    // size. Touches no window.
    static std::vector<Placement> Compute(const Items& items, std::int32_t width, std::int32_t height);

    // Lays the items out over the container rectangle: computes the placements, stores each
    // shown item's rectangle in the item and applies the placements to the windows, which must
    // be children of one GtkFixed whose origin is the container's top-left corner. Items
    // without a window only get their rectangle. Call on the UI thread.
    static void Arrange(const Items& items, const Rect& container);
};
