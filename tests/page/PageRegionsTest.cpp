/*
 * Checks which rectangles the main page reports as blocking the mouse, how transparent it is
 * outside its panels, and the notice it sends when a text field gains or loses focus. The page
 * sends one call per region index, ten at its start and later those that changed, so the region
 * tests note how many calls have come, change the page, and compare exactly the calls after that
 * number. The expected calls are built as text from rectangles measured in the page or computed
 * from known positions.
 */
#include "PageTest.h"

#include "Interface/PageReply.h"

#include <array>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PageRegionsTest : public PageTest {
protected:
    // The main page with the screens' own panels taken out, so that only what a test adds blocks
    // the mouse; answers the number of region calls sent by then (0 when the page did not open).
    std::size_t OpenBare(int nWidth, int nHeight)
    {
        if (!OpenMain(nWidth, nHeight) || !WaitForCalls("async_set_mouse_block_region", 10)) {
            return 0;
        }
        // Regions in use are those whose width is not "0". Removing the panels frees them with one
        // further call each: with 3 in use, 13 calls must have come before a test may start
        // counting.
        std::size_t nUsed = 0;
        for (const Call& call : CallsOf("async_set_mouse_block_region")) {
            nUsed += call.params.find("\"width\":\"0\"") == std::string::npos ? 1 : 0;
        }
        Evaluate("document.getElementById('screens').replaceChildren()");
        return WaitForCalls("async_set_mouse_block_region", 10 + nUsed) ? 10 + nUsed : 0;
    }
};

// The result is compared as text with the recorded parameters, so the order of the keys, the
// quoted numbers and the absence of spaces all matter.
std::string Region(int nIndex, int nX, int nY, int nWidth, int nHeight)
{
    return "{\"index\":\"" + std::to_string(nIndex) + "\",\"x\":\"" + std::to_string(nX) + "\",\"y\":\"" +
           std::to_string(nY) + "\",\"width\":\"" + std::to_string(nWidth) + "\",\"height\":\"" +
           std::to_string(nHeight) + "\"}";
}

// Skips the first nFrom calls, which belong to earlier steps; the list is empty when no more than
// that have come.
std::vector<std::string> RegionParams(const std::vector<PageTest::Call>& calls, std::size_t nFrom)
{
    std::vector<std::string> params;
    for (std::size_t i = nFrom; i < calls.size(); ++i) {
        params.push_back(calls[i].params);
    }
    return params;
}

// The rectangle of the first element matching the selector as "x,y,width,height" in whole pixels.
std::string RectOf(const std::string& strSelector)
{
    // Gives the script and not its answer; the caller passes it to Evaluate. Left and top are
    // rounded down, right and bottom up, so the whole pixels cover the element: left 10.4 and
    // right 50.2 give x 10 and width 51 - 10 = 41.
    return "(() => { const r = document.querySelector('" + strSelector +
           "').getBoundingClientRect();"
           " return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right) - Math.floor(r.left),"
           " Math.ceil(r.bottom) - Math.floor(r.top)].join(','); })()";
}

std::string RegionOfRect(int nIndex, const std::string& strRect)
{
    int v[4] = {};
    std::size_t nStart = 0;
    // Cuts "590,40,200,60" at its commas into four numbers. After the last one find gives npos,
    // and the substring then runs to the end of the text. Text that does not start with a number
    // makes stoi throw.
    for (int& n : v) {
        const std::size_t nComma = strRect.find(',', nStart);
        n = std::stoi(strRect.substr(nStart, nComma - nStart));
        nStart = nComma + 1;
    }
    return Region(nIndex, v[0], v[1], v[2], v[3]);
}

TEST_F(PageRegionsTest, PanelsModalsAndResizeSendOnlyTheRegionsThatChanged)
{
    const std::size_t n = OpenBare(1000, 700);
    ASSERT_NE(n, 0u);

    ShowPopupTips(0, 0, L"Note", L"a panel");
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", n + 1));
    // The wait above ends as soon as one call has come. Further calls would arrive in this time
    // and make the exact comparison of the list fail.
    Pump(200);
    std::vector<Call> calls = CallsOf("async_set_mouse_block_region");
    EXPECT_EQ(RegionParams(calls, n), std::vector<std::string>{RegionOfRect(0, Evaluate(RectOf(".popup")))});
    const std::string strBefore = Evaluate(RectOf(".popup"));

    Resize(800, 600);
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", n + 2));
    Pump(200);
    calls = CallsOf("async_set_mouse_block_region");
    const std::string strAfter = Evaluate(RectOf(".popup"));
    EXPECT_NE(strAfter, strBefore);
    EXPECT_EQ(RegionParams(calls, n + 1), std::vector<std::string>{RegionOfRect(0, strAfter)});
    // The part after the first comma begins with the y value, and stoi stops at the next comma:
    // "590,40,200,60" gives 40.
    EXPECT_GE(std::stoi(strAfter.substr(strAfter.find(',') + 1)), 30) << "the caption's 30 px hold no panel";

    // An open modal takes the whole window as region 0; the popup's region is freed.
    Evaluate("const m = document.createElement('div'); m.className = 'modal'; m.id = 'dialog';"
             " m.appendChild(document.createElement('div')).className = 'panel';"
             " document.getElementById('screens').appendChild(m)");
    // Index 0 passes from the popup to the dialog and no other index was in use, so a single call
    // is due.
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", n + 3));
    Pump(200);
    calls = CallsOf("async_set_mouse_block_region");
    EXPECT_EQ(RegionParams(calls, n + 2), std::vector<std::string>{Region(0, 0, 0, 800, 600)});

    // Closed again, region 0 is the popup's once more.
    Evaluate("dialog.hidden = true");
    // The dialog was hidden through the global variable that its id gives it in the page. The
    // popup has not moved since the resize, so its earlier rectangle is expected again.
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", n + 4));
    Pump(200);
    calls = CallsOf("async_set_mouse_block_region");
    EXPECT_EQ(RegionParams(calls, n + 3), std::vector<std::string>{RegionOfRect(0, strAfter)});
}

TEST_F(PageRegionsTest, MoreThanTenPanelsMergeIntoTheLastRegion)
{
    const std::size_t n = OpenBare(1000, 700);
    ASSERT_NE(n, 0u);
    // Twelve panels of 40 x 20 in a row at y 100, 50 px apart; panels 9 to 11 become one region.
    Evaluate("for (let i = 0; i < 12; ++i) { const p = document.createElement('div'); p.className = 'panel';"
             " p.style.position = 'fixed'; p.style.left = (50 * i) + 'px'; p.style.top = '100px';"
             " p.style.width = '40px'; p.style.height = '20px'; document.body.appendChild(p); }");
    // None of the ten indexes was in use before, so all of them change and ten calls are due.
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", n + 10));
    Pump(200);
    std::vector<std::string> expected;
    for (int i = 0; i < 9; ++i) {
        expected.push_back(Region(i, 50 * i, 100, 40, 20));
    }
    // The merged region reaches from the left of panel 9 at 9 * 50 = 450 to the right of panel 11
    // at 11 * 50 + 40 = 590, which is 140 wide.
    expected.push_back(Region(9, 450, 100, 140, 20));
    EXPECT_EQ(RegionParams(CallsOf("async_set_mouse_block_region"), n), expected);
}

TEST_F(PageRegionsTest, TransparentOutsidePanelsOpaqueInside)
{
    ASSERT_TRUE(OpenMain(1000, 700));
    ShowPopupTips(2, 0, L"ERROR", L"opaque");
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup').length", "1"));
    const std::array<int, 2> centre = CentreOf(".popup-text");
    // A point below the caption that no panel of the screens covers.
    const std::string strFree = Evaluate(
        "(() => { const rs = Regions.current(); for (let y = 40; y < innerHeight; y += 10)"
        " for (let x = 0; x < innerWidth; x += 10) if (!rs.some(r => x >= r.x - 2 && x <= r.x + r.width + 2"
        " && y >= r.y - 2 && y <= r.y + r.height + 2)) return x + ',' + y; return ''; })()");
    // The search goes over a grid of 10 px, starting at y 40 and keeping 2 px away from any
    // region. It answers an empty text when no such point exists, and then there is nothing to
    // measure.
    ASSERT_NE(strFree.find(','), std::string::npos);
    const int nFreeX = std::stoi(strFree);
    const int nFreeY = std::stoi(strFree.substr(strFree.find(',') + 1));
    // Element 3 of a pixel is its alpha: 255 is opaque, 0 lets what lies behind the page show
    // through.
    EXPECT_EQ(Pixel(centre[0], centre[1])[3], 255);
    EXPECT_EQ(Pixel(nFreeX, nFreeY)[3], 0);
    EXPECT_EQ(Pixel(5, 5)[3], 0);
    // The themes keep panels opaque.
    RunJSFunc(L"Color.change", L"color-one");
    // The same two points are read again, since the theme changes colours and must leave the alpha
    // of both as it was.
    EXPECT_EQ(Pixel(centre[0], centre[1])[3], 255);
    EXPECT_EQ(Pixel(nFreeX, nFreeY)[3], 0);
}

TEST_F(PageRegionsTest, FocusNoticeFollowsTextFields)
{
    ASSERT_TRUE(OpenMain(1000, 700));
    Evaluate(
        "const f = document.createElement('input'); f.id = 'field'; f.className = 'panel';"
        " f.style.position = 'fixed'; f.style.left = '100px'; f.style.top = '100px';"
        " const b = document.createElement('button'); b.id = 'plain'; b.className = 'panel';"
        " b.textContent = 'b'; b.style.position = 'fixed'; b.style.left = '300px'; b.style.top = '100px';"
        " document.body.append(f, b)");
    ASSERT_TRUE(ClickElement("#field"));
    ASSERT_TRUE(WaitForCalls("async_setfocus_disc", 1));
    Type("ab");
    EXPECT_TRUE(WaitForValue("field.value", "ab"));
    ASSERT_TRUE(ClickElement("#plain"));
    ASSERT_TRUE(WaitForCalls("async_setfocus_disc", 2));
    // A click on the bare page after the field has already lost focus must send nothing more, and
    // neither must the typing before; the exact count of 2 below covers both.
    Click(600, 500);
    Pump(200);
    const std::vector<Call> calls = CallsOf("async_setfocus_disc");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].params, "{\"set\":\"1\"}");
    EXPECT_EQ(calls[1].params, "{\"set\":\"0\"}");
}

} // namespace
