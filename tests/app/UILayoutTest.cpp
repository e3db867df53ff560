/*
 * Checks the layout in two stages: Compute, which turns items and a container size into placements
 * without any window, and Arrange, which applies them to real GTK widgets. Tables cover rows and
 * wrapping, units with bounds and margins, and the modes: 0 hides, 1 flows, 2 is placed by its
 * margins, and other values leave the window as it is. Rectangles hold left, top, right and bottom
 * edges, not sizes. The fixture at the end shows two coloured panes and reads screen pixels to see
 * which one is on top.
 */
#include "tests/support/GtkTestSupport.h"

#include "app/UILayout.h"

#include <gtest/gtest.h>

namespace {

using Action = UILayout::Placement::Action;
using Item = UILayout::Item;
using Rect = UILayout::Rect;

// Mode and units keep their defaults, so the item flows and both numbers are pixels.
std::shared_ptr<Item> Pixels(std::uint32_t w, std::uint32_t h)
{
    auto item = std::make_shared<Item>();
    item->widthValue = w;
    item->heightValue = h;
    return item;
}

std::shared_ptr<Item> Percent(std::int32_t mode, std::uint32_t w, std::uint32_t h)
{
    auto item = Pixels(w, h);
    item->mode = mode;
    // Unit 1 reads the value as a percentage of the container.
    item->widthUnit = 1;
    item->heightUnit = 1;
    return item;
}

// The image pane over the main pane: 50 % wide, 95 % high, 5 % down.
UILayout::Items SplitLayout(GtkWidget* main = nullptr, GtkWidget* image = nullptr)
{
    auto mainPane = Percent(1, 100, 100);
    mainPane->window = main;
    auto imagePane = Percent(2, 50, 95);
    // The margin is a percentage too, as the height is: 5 gives 40 in a container 800 high. In an
    // item sized in pixels it would be pixels.
    imagePane->marginTop = 5;
    imagePane->window = image;
    return {mainPane, imagePane};
}

std::vector<Rect> Rects(const std::vector<UILayout::Placement>& placements)
{
    std::vector<Rect> out;
    for (const auto& p : placements)
        out.push_back(p.rect);
    return out;
}

TEST(UILayoutTest, NewItemIsZeroButFlowingMode)
{
    const Item item;
    EXPECT_EQ(item.window, nullptr);
    EXPECT_EQ(item.mode, 1);
    EXPECT_EQ(item.widthValue + item.widthMax + item.widthMin + item.heightValue, 0u);
    EXPECT_EQ(item.widthUnit + item.heightUnit + item.left + item.top + item.right + item.bottom +
                  item.marginTop + item.marginRight + item.marginBottom + item.marginLeft,
              0);
}

TEST(UILayoutTest, SplitLayoutOverThousandByEightHundred)
{
    const auto placements = UILayout::Compute(SplitLayout(), 1000, 800);
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[0].action, Action::Show);
    EXPECT_EQ(placements[1].action, Action::Show);
    // The image pane is 95 % of 800, or 760, high; from its top at 40 it reaches 800. Its right
    // edge is 50 % of 1000.
    EXPECT_EQ(Rects(placements), (std::vector<Rect>{{0, 0, 1000, 800}, {0, 40, 500, 800}}));
}

struct FlowCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    // Widths and heights in pixels, in the order of the items; the expected values are edges.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::vector<Rect> expected;
};

class UILayoutFlowTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(UILayoutFlowTest, PlacesRowsAndWraps)
{
    const FlowCase& c = GetParam();
    UILayout::Items items;
    for (const auto& [w, h] : c.sizes)
        items.push_back(Pixels(w, h));
    EXPECT_EQ(Rects(UILayout::Compute(items, c.width, c.height)), c.expected);
}

// An item wraps when its right edge would pass the container's, unless it is the first of its row.
// Ending exactly at the edge still fits: 40 and 60 fill 100. The next row then starts at 30, below
// the taller of the two, not at 10.
INSTANTIATE_TEST_SUITE_P(
    Rows, UILayoutFlowTest,
    ::testing::Values(
        // B does not fit beside A and moves down by A's row; C, wider than the rest of B's
        // row, moves down too and overflows its own row; D starts a new row after it.
        FlowCase{"WrapsWhenNotFirstOfRow",
                 100,
                 100,
                 {{60, 20}, {50, 10}, {150, 5}, {10, 10}},
                 {{0, 0, 60, 20}, {0, 20, 50, 30}, {0, 30, 150, 35}, {0, 35, 10, 45}}},
        // A tall item that wraps starts right below the row it leaves, with no gap above it.
        FlowCase{"TallWrappedItemStartsBelowTheRowItLeaves",
                 100,
                 100,
                 {{60, 20}, {50, 80}, {10, 10}},
                 {{0, 0, 60, 20}, {0, 20, 50, 100}, {50, 20, 60, 30}}},
        FlowCase{"FirstOfRowNeverWraps", 100, 100, {{150, 20}}, {{0, 0, 150, 20}}},
        FlowCase{"FillsRowExactly",
                 100,
                 100,
                 {{40, 10}, {60, 30}, {10, 10}},
                 {{0, 0, 40, 10}, {40, 0, 100, 30}, {0, 30, 10, 40}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    std::uint32_t value;
    std::int32_t unit;
    // Zero in either bound means that there is no bound.
    std::uint32_t maximum;
    std::uint32_t minimum;
    std::int32_t marginLeft;
    std::int32_t marginRight;
    Rect expected; // in a 200 x 100 container, height 10 pixels
};

class UILayoutSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(UILayoutSizeTest, WidthByUnitAndBounds)
{
    const SizeCase& c = GetParam();
    auto item = Pixels(c.value, 10);
    item->widthUnit = c.unit;
    item->widthMax = c.maximum;
    item->widthMin = c.minimum;
    item->marginLeft = c.marginLeft;
    item->marginRight = c.marginRight;
    EXPECT_EQ(UILayout::Compute({item}, 200, 100)[0].rect, c.expected);
}

// Unit 2 with the value 1 takes the width left between the margins: 200 less 10 and 5 is 185, from
// 10 to 195. With another value, or with an unknown unit, the width is 0. The minimum applies
// after that, so it can still raise a zero width to 7.
INSTANTIATE_TEST_SUITE_P(
    Units, UILayoutSizeTest,
    ::testing::Values(SizeCase{"Pixels", 50, 0, 0, 0, 0, 0, {0, 0, 50, 10}},
                      SizeCase{"PixelsRaisedToMinimum", 50, 0, 0, 70, 0, 0, {0, 0, 70, 10}},
                      SizeCase{"Percent", 50, 1, 0, 0, 0, 0, {0, 0, 100, 10}},
                      SizeCase{"PercentLoweredToMaximum", 50, 1, 80, 0, 0, 0, {0, 0, 80, 10}},
                      SizeCase{"PercentRaisedToMinimum", 50, 1, 0, 120, 0, 0, {0, 0, 120, 10}},
                      SizeCase{"FillLessMargins", 1, 2, 0, 0, 10, 5, {10, 0, 195, 10}},
                      SizeCase{"FillOtherValueIsZero", 2, 2, 0, 0, 0, 0, {0, 0, 0, 10}},
                      SizeCase{"FillZeroRaisedToMinimum", 0, 2, 0, 7, 0, 0, {0, 0, 7, 10}},
                      SizeCase{"UnknownUnitIsZero", 50, 3, 0, 0, 0, 0, {0, 0, 0, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UILayoutTest, HeightFillsWhatIsLeftBelowTheRow)
{
    auto item = Pixels(10, 1);
    // Filling works for heights as for widths: 100 less the margins 4 and 6 leaves 90, so the item
    // runs from 4 to 94.
    item->heightUnit = 2;
    item->marginTop = 4;
    item->marginBottom = 6;
    EXPECT_EQ(UILayout::Compute({item}, 200, 100)[0].rect, (Rect{0, 4, 10, 94}));
}

TEST(UILayoutTest, ZeroPercentOfNothing)
{
    // An empty container is valid input: any percentage of 0 is 0, and both items stay at the
    // origin.
    const auto placements = UILayout::Compute({Percent(1, 0, 0), Percent(1, 50, 50)}, 0, 0);
    EXPECT_EQ(Rects(placements), (std::vector<Rect>{{0, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST(UILayoutTest, HiddenAbsoluteAndUnknownModesLeaveTheFlowAlone)
{
    auto hidden = Pixels(30, 10);
    hidden->mode = 0;
    auto absolute = Pixels(30, 10);
    absolute->mode = 2;
    absolute->marginLeft = 5;
    absolute->marginTop = 7;
    auto unknown = Pixels(30, 10);
    unknown->mode = 7;
    const auto placements =
        UILayout::Compute({Pixels(40, 10), hidden, absolute, unknown, Pixels(40, 10)}, 100, 100);
    ASSERT_EQ(placements.size(), 5u);
    EXPECT_EQ(placements[1].action, Action::Hide);
    EXPECT_EQ(placements[2].action, Action::Show);
    // The margins give the corner and the size is added: 5 + 30 is 35 and 7 + 10 is 17.
    EXPECT_EQ(placements[2].rect, (Rect{5, 7, 35, 17}));
    EXPECT_EQ(placements[3].action, Action::Leave);
    // Starts at 40, right behind the first item, so the three between them took no room in the
    // row.
    EXPECT_EQ(placements[4].rect, (Rect{40, 0, 80, 10}));
}

// Two coloured panes in a GtkFixed, the image pane put in first so that it starts below; with
// the parameter true each pane has a native X window (as the GL panes have).
class UILayoutFixedTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!gtktest::Init())
            GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
        gtk_window_move(GTK_WINDOW(m_window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 400, 300);
        m_fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
        m_image = Pane(0.0, 0.0, 1.0);
        m_main = Pane(1.0, 0.0, 0.0);
        gtk_widget_show_all(m_window);
        // Wait for the map, because the panes need their GDK windows before these can be made
        // native.
        gtktest::PumpUntil([this] { return gtk_widget_get_mapped(m_window); });
        if (GetParam()) {
            ASSERT_TRUE(gdk_window_ensure_native(gtk_widget_get_window(m_image)));
            ASSERT_TRUE(gdk_window_ensure_native(gtk_widget_get_window(m_main)));
        }
    }

    void TearDown() override
    {
        // Destroys the panes along with the window. The pointer is still null when SetUp skipped
        // for want of a display.
        if (m_window != nullptr)
            gtk_widget_destroy(m_window);
    }

    GtkWidget* Pane(double r, double g, double b)
    {
        GtkWidget* pane = gtk_drawing_area_new();
        auto* colour = new GdkRGBA{r, g, b, 1.0};
        // The pane owns its colour and deletes it through this callback when its data is released.
        g_object_set_data_full(G_OBJECT(pane), "colour", colour,
                               [](gpointer p) { delete static_cast<GdkRGBA*>(p); });
        // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
        g_signal_connect(pane, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer) {
                             gdk_cairo_set_source_rgba(
                                 cr, static_cast<GdkRGBA*>(g_object_get_data(G_OBJECT(w), "colour")));
                             cairo_paint(cr);
                             return FALSE;
                         }),
                         nullptr);
        gtk_widget_set_size_request(pane, 10, 10);
        // Both panes start far from where any test expects them, so finding them in place proves
        // that Arrange moved them.
        gtk_fixed_put(GTK_FIXED(m_fixed), pane, 300, 200);
        return pane;
    }

    // Arranges, then waits until the panes have their new sizes and are painted.
    void ArrangeAndSettle(const UILayout::Items& items)
    {
        UILayout::Arrange(items, {0, 0, 400, 300});
        // Arrange stores the computed edges in the items, and GTK allocates later, so this
        // compares the two. Hidden panes are passed over, as they get no new allocation to wait
        // for.
        gtktest::PumpUntil([&] {
            for (const auto& item : items) {
                GtkAllocation a;
                gtk_widget_get_allocation(item->window, &a);
                if (gtk_widget_get_visible(item->window) &&
                    (a.x != item->left || a.y != item->top || a.width != item->right - item->left))
                    return false;
            }
            return true;
        });
        // An allocation says nothing about painting; the extra time lets the draw handlers reach
        // the screen before pixels are read.
        gtktest::PumpFor(std::chrono::milliseconds(150));
    }

    // Held for the fixture's whole life, from before the window appears until after TearDown has
    // destroyed it.
    gtktest::ScreenLock m_screen;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_fixed = nullptr;
    GtkWidget* m_main = nullptr;
    GtkWidget* m_image = nullptr;
};

TEST_P(UILayoutFixedTest, PlacesPanesAndPutsTheAbsoluteOneOnTop)
{
    const UILayout::Items items = SplitLayout(m_main, m_image);
    ArrangeAndSettle(items);

    EXPECT_EQ((Rect{items[0]->left, items[0]->top, items[0]->right, items[0]->bottom}),
              (Rect{0, 0, 400, 300}));
    // The percentages now apply to 400 by 300: 5 % of 300 is 15, and 95 % of it, 285, reaches down
    // to 300.
    EXPECT_EQ((Rect{items[1]->left, items[1]->top, items[1]->right, items[1]->bottom}),
              (Rect{0, 15, 200, 300}));
    GtkAllocation a;
    gtk_widget_get_allocation(m_main, &a);
    EXPECT_EQ((Rect{a.x, a.y, a.x + a.width, a.y + a.height}), (Rect{0, 0, 400, 300}));
    gtk_widget_get_allocation(m_image, &a);
    EXPECT_EQ((Rect{a.x, a.y, a.x + a.width, a.y + a.height}), (Rect{0, 15, 200, 300}));

    EXPECT_EQ(gtktest::PixelAt(m_window, 100, 150), 0x0000FFu); // the image pane, on top
    EXPECT_EQ(gtktest::PixelAt(m_window, 100, 5), 0xFF0000u);   // the main pane above it
    EXPECT_EQ(gtktest::PixelAt(m_window, 300, 150), 0xFF0000u); // the main pane beside it
}

TEST_P(UILayoutFixedTest, HiddenModeHidesAndUnknownModeLeavesTheWindow)
{
    UILayout::Items items = SplitLayout(m_main, m_image);
    ArrangeAndSettle(items);
    items[1]->mode = 0;
    ArrangeAndSettle(items);
    EXPECT_FALSE(gtk_widget_get_visible(m_image));
    // The same point showed the image pane's blue before; with that pane hidden the red main pane
    // appears.
    EXPECT_EQ(gtktest::PixelAt(m_window, 100, 150), 0xFF0000u);

    // The pane is already hidden, so a mode wrongly taken as visible would show it again. Nothing
    // is due to move, so there is no settling to wait for.
    items[1]->mode = 5;
    UILayout::Arrange(items, {0, 0, 400, 300});
    EXPECT_FALSE(gtk_widget_get_visible(m_image));
}

INSTANTIATE_TEST_SUITE_P(Windows, UILayoutFixedTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Native" : "ClientSide"; });

} // namespace
