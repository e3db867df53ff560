/*
 * Checks the frames an offscreen browser delivers: their pixels, their changed rectangles and
 * their size. A test opens its page through Open, which puts the browser into m_browser, and then
 * pumps until a pixel or the paint count shows that the awaited frame has come. The harness
 * browser keeps its paints in a growing list, so a count taken before an action is also the index
 * of the first paint after it.
 */
#include "BrowserHarness.h"
#include "HarnessBrowser.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefLog.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Bgra = std::array<uint8_t, 4>;

class OffscreenPaintTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BrowserHarness::Start()); }

    void TearDown() override
    {
        if (m_browser) {
            m_browser->Close();
        }
    }

    void Open(const std::string& strPath, const std::string& strBody, int nWidth = 800, int nHeight = 600)
    {
        BrowserHarness::AddPage(strPath, "<html><body style='margin:0;background:transparent'>" + strBody +
                                             "</body></html>");
        m_browser = HarnessBrowser::Open(BrowserHarness::Url(strPath), nWidth, nHeight);
        ASSERT_TRUE(m_browser);
    }

    // Pumps until the last frame shows bgra at (x, y).
    bool WaitForPixel(int nX, int nY, Bgra bgra)
    {
        return BrowserHarness::PumpUntil([&] { return m_browser->Pixel(nX, nY) == bgra; });
    }

    // Pumps until no paint has come for half a second: a settling wait, never a measure.
    bool WaitForQuiet()
    {
        int nCount = m_browser->PaintCount();
        auto last = std::chrono::steady_clock::now();
        // The count and the time live across polls: each new paint seen restarts the half second,
        // and with no paint at all the wait ends half a second after the call.
        return BrowserHarness::PumpUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            if (m_browser->PaintCount() != nCount) {
                nCount = m_browser->PaintCount();
                last = now;
            }
            return now - last > std::chrono::milliseconds(500);
        });
    }

    CefRefPtr<HarnessBrowser> m_browser;
};

TEST_F(OffscreenPaintTest, PixelsArePremultipliedBgraOverTransparency)
{
    Open("/boxes.html", "<div style='position:absolute;left:100px;top:50px;width:40px;height:20px;"
                        "background:#ff0000'></div>"
                        "<div style='position:absolute;left:300px;top:50px;width:40px;height:20px;"
                        "background:rgba(51,102,153,0.5)'></div>");
    ASSERT_TRUE(WaitForPixel(100, 50, Bgra{0, 0, 255, 255}));
    EXPECT_EQ(m_browser->Pixel(139, 69), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(m_browser->Pixel(120, 60), (Bgra{0, 0, 255, 255}));
    // The red box covers x 100 to 139 and y 50 to 69, so 99, 140, 49 and 70 are the first
    // coordinates outside it; the last two points are the corners of the view.
    for (const auto& [nX, nY] : {std::pair{99, 50}, {140, 60}, {120, 49}, {120, 70}, {0, 0}, {799, 599}}) {
        EXPECT_EQ(m_browser->Pixel(nX, nY)[3], 0) << nX << "," << nY;
    }
    // Alpha 0.5 becomes 128, and each colour is scaled by 128/255: blue 153 gives 77, green 102
    // gives 51 and red 51 gives 26, stored blue first.
    EXPECT_EQ(m_browser->Pixel(320, 60), (Bgra{77, 51, 26, 128}));
    const HarnessBrowser::Paint& last = m_browser->Paints().back();
    EXPECT_EQ(last.nWidth, 800);
    EXPECT_EQ(last.nHeight, 600);
}

TEST_F(OffscreenPaintTest, ChangingTextPaintsOnlyItsRectangle)
{
    Open("/text.html", "<div id='t' style='position:absolute;left:200px;top:300px;width:300px;height:30px;"
                       "overflow:hidden;font:20px sans-serif;color:#000'>0</div>");
    // The first frames are whole; wait until the text shows, then change it.
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] {
        // The glyph's exact place depends on the font, so a pixel that is not transparent anywhere
        // in the left 30 x 30 of the box counts as text.
        for (int nX = 200; nX < 230; ++nX) {
            for (int nY = 300; nY < 330; ++nY) {
                if (m_browser->Pixel(nX, nY)[3] != 0) {
                    return true;
                }
            }
        }
        return false;
    }));
    // The load's whole-view draws are mended by fresh frames of the whole view; let them end.
    ASSERT_TRUE(WaitForQuiet());
    // Taken only after the quiet wait, so that late frames of the load are not checked against the
    // text's rectangle.
    const int nBefore = m_browser->PaintCount();
    m_browser->Evaluate("document.getElementById('t').textContent = '12345 changed text'");
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return m_browser->PaintCount() > nBefore; }));
    // One change may come as several paints; all of them should be in the list before it is
    // walked.
    ASSERT_TRUE(WaitForQuiet());
    for (std::size_t i = static_cast<std::size_t>(nBefore); i < m_browser->Paints().size(); ++i) {
        const HarnessBrowser::Paint& paint = m_browser->Paints()[i];
        // An empty list would pass the loop below without a check.
        ASSERT_FALSE(paint.rects.empty());
        // The box ends at 200 + 300 = 500 and 300 + 30 = 330; x + width is one past the last
        // pixel, so equality is allowed.
        for (const CefRect& rect : paint.rects) {
            EXPECT_GE(rect.x, 200);
            EXPECT_GE(rect.y, 300);
            EXPECT_LE(rect.x + rect.width, 500);
            EXPECT_LE(rect.y + rect.height, 330);
        }
    }
}

TEST_F(OffscreenPaintTest, ResizeAndInvalidatePaintTheWholeView)
{
    Open("/plain.html", "<p>plain</p>", 640, 480);
    // front() and back() below need at least one paint in the list.
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return m_browser->PaintCount() > 0; }));
    EXPECT_EQ(m_browser->Paints().front().nWidth, 640);

    const int nBefore = m_browser->PaintCount();
    // WasResized carries no size, so the new one must be in place before the call.
    m_browser->SetViewSize(800, 600);
    m_browser->GetHost()->WasResized();
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return m_browser->Paints().back().nWidth == 800; }));
    // Frames of the old width may still follow the count, so they are passed over; the first one
    // 800 wide must report the whole view as its single rectangle.
    for (std::size_t i = static_cast<std::size_t>(nBefore); i < m_browser->Paints().size(); ++i) {
        const HarnessBrowser::Paint& paint = m_browser->Paints()[i];
        if (paint.nWidth == 800) {
            EXPECT_EQ(paint.nHeight, 600);
            EXPECT_EQ(paint.rects, (CefRenderHandler::RectList{CefRect(0, 0, 800, 600)}));
            break;
        }
    }

    const int nAfterResize = m_browser->PaintCount();
    m_browser->GetHost()->Invalidate(PET_VIEW);
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return m_browser->PaintCount() > nAfterResize; }));
    EXPECT_EQ(m_browser->Paints()[static_cast<std::size_t>(nAfterResize)].rects,
              (CefRenderHandler::RectList{CefRect(0, 0, 800, 600)}));
}

// On a transparent page, what goes away must leave transparency behind, not its old pixels,
// whether the box is hidden, removed or recoloured to a see-through colour.
TEST_F(OffscreenPaintTest, VanishedContentLeavesNoPixelsBehind)
{
    struct Case {
        const char* pName;
        const char* pScript;
        // The premultiplied pixel expected where the box was: all zero when it is gone, and {128,
        // 0, 0, 128} for blue at half alpha.
        Bgra after;
    };
    const Case cases[] = {
        {"hidden", "document.getElementById('box').style.display = 'none'", Bgra{0, 0, 0, 0}},
        {"removed", "document.getElementById('box').remove()", Bgra{0, 0, 0, 0}},
        {"recoloured", "document.getElementById('box').style.background = 'rgba(0,0,255,0.5)'",
         Bgra{128, 0, 0, 128}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pName);
        Open(std::string("/vanish-") + test.pName + ".html",
             "<div id='box' style='position:absolute;left:100px;top:100px;width:200px;height:150px;"
             "background:#00ff00'></div><div id='mark' "
             "style='position:absolute;left:500px;top:100px;width:20px;"
             "height:20px;background:#ff0000'></div>");
        ASSERT_TRUE(WaitForPixel(150, 150, Bgra{0, 255, 0, 255}));
        ASSERT_TRUE(WaitForPixel(510, 110, Bgra{0, 0, 255, 255}));
        // The mark changes in the same script as the box but lies outside it, so its new colour
        // tells that a frame drawn after the script has come.
        m_browser->Evaluate(std::string(test.pScript) +
                            "; document.getElementById('mark').style.background = '#0000ff'");
        ASSERT_TRUE(WaitForPixel(510, 110, Bgra{255, 0, 0, 255}));
        // Frames come until the box's old pixels are gone; they never leave.
        EXPECT_TRUE(WaitForPixel(150, 150, test.after));
        // The box covers x 100 to 299 and y 100 to 249, so (100, 100) and (299, 249) are its first
        // and last pixels.
        for (const auto& [nX, nY] : {std::pair{100, 100}, {150, 150}, {299, 249}, {200, 175}}) {
            EXPECT_EQ(m_browser->Pixel(nX, nY), test.after) << nX << "," << nY;
        }
        // Open replaces m_browser and TearDown closes only the one held last, so each case closes
        // its own; the null keeps TearDown from closing it twice.
        m_browser->Close();
        m_browser = nullptr;
    }
}

TEST_F(OffscreenPaintTest, OutOfRangeViewSizeIsClampedAndLogged)
{
    std::vector<std::string> lines;
    CefLog::SetSink([&](cef_log_severity_t, std::string_view, std::string_view strMessage) {
        lines.emplace_back(strMessage);
    });
    // One value lies below the range and one above: width 0 is raised to 1 and height 20000 is
    // lowered to 16384.
    Open("/clamp.html", "<p>clamp</p>", 0, 20000);
    // The sink refers to the local lines, so it is removed before an assertion below can leave the
    // test.
    CefLog::SetSink({});
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return m_browser->PaintCount() > 0; }));
    EXPECT_EQ(m_browser->Paints().back().nWidth, 1);
    EXPECT_EQ(m_browser->Paints().back().nHeight, 16384);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("0 x 20000 is clamped to 1 x 16384"), std::string::npos) << lines.front();
}

} // namespace
