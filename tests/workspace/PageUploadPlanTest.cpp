/*
 * Checks, with plain numbers and no drawing, which parts of a painted buffer have to be copied and
 * where they go. ForView takes the dirty rectangles with the new and the old size; ForPopup takes
 * the popup's rectangle, its buffer's size and the size of the view. A region's six numbers are
 * the target x, y, width and height, then the buffer column and row its data starts at.
 */
#include "workspace/PageUploadPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Region = PageUploadPlan::Region;

struct ViewCase {
    std::string name;
    CefRenderHandler::RectList dirty;
    int width, height, oldWidth, oldHeight;
    bool whole;
    std::vector<Region> regions;
};

TEST(PageUploadPlanTest, View)
{
    // In the clipped row, 640 - 630 and 480 - 470 leave 10 x 10 pixels; the second rectangle ends
    // left of column 0 and starts below row 480, so it yields no region.
    const std::vector<ViewCase> cases = {
        {"new size", {{0, 0, 10, 10}}, 640, 480, 0, 0, true, {}},
        {"one rectangle equal to the view", {{0, 0, 640, 480}}, 640, 480, 640, 480, true, {}},
        {"two rectangles, same size", {{10, 20, 30, 40}, {100, 5, 8, 9}}, 640, 480, 640, 480, false,
         {{10, 20, 30, 40, 10, 20}, {100, 5, 8, 9, 100, 5}}},
        {"rectangle past the buffer clipped", {{630, 470, 30, 40}, {-5, 700, 4, 4}}, 640, 480, 640, 480, false,
         {{630, 470, 10, 10, 630, 470}}},
        {"width 0", {{0, 0, 0, 480}}, 0, 480, 640, 480, false, {}},
    };
    for (const ViewCase& test : cases) {
        const PageUploadPlan plan =
            PageUploadPlan::ForView(test.dirty, test.width, test.height, test.oldWidth, test.oldHeight);
        EXPECT_EQ(plan.bWhole, test.whole) << test.name;
        EXPECT_EQ(plan.regions, test.regions) << test.name;
        if (test.whole) {
            EXPECT_EQ(plan.nWholeWidth, test.width) << test.name;
            EXPECT_EQ(plan.nWholeHeight, test.height) << test.name;
        }
        if (test.whole || !test.regions.empty()) {
            EXPECT_EQ(plan.nRowLength, test.width) << test.name;
        }
    }
}

struct PopupCase {
    std::string name;
    CefRect popup;
    int width, height;
    std::vector<Region> regions;
};

TEST(PageUploadPlanTest, Popup)
{
    // A popup at x -10 loses its first 10 columns: it lands at 0, is 100 - 10 = 90 wide and is
    // read from buffer column 10.
    const std::vector<PopupCase> cases = {
        {"inside the view", {50, 60, 100, 80}, 100, 80, {{50, 60, 100, 80, 0, 0}}},
        {"x -10", {-10, 60, 100, 80}, 100, 80, {{0, 60, 90, 80, 10, 0}}},
        {"y -7", {50, -7, 100, 80}, 100, 80, {{50, 0, 100, 73, 0, 7}}},
        {"wider than the room to the right", {600, 60, 100, 80}, 100, 80, {{600, 60, 40, 80, 0, 0}}},
        {"lower than the room below", {50, 450, 100, 80}, 100, 80, {{50, 450, 100, 30, 0, 0}}},
        {"empty popup rectangle", {50, 60, 0, 80}, 100, 80, {}},
        {"buffer width 0", {50, 60, 100, 80}, 0, 80, {}},
    };
    for (const PopupCase& test : cases) {
        const PageUploadPlan plan = PageUploadPlan::ForPopup(test.popup, test.width, test.height, 640, 480);
        EXPECT_FALSE(plan.bWhole) << test.name;
        EXPECT_EQ(plan.regions, test.regions) << test.name;
        if (!test.regions.empty()) {
            EXPECT_EQ(plan.nRowLength, test.width) << test.name;
        }
    }
}

}  // namespace
