/*
 * Sends mouse, wheel, key and focus events to a browser through its host and checks what a test
 * page made of them. The page's script collects events in log, keys and lastMove, and the tests
 * poll these with WaitForValue because input arrives asynchronously. SetUp opens a new browser for
 * each test, so the logs start empty. Tests that check that something did not happen first wait
 * for a later event or task, which shows that the earlier ones are through.
 */
#include "BrowserHarness.h"
#include "HarnessBrowser.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefTask.h"
#include "platform/cef/VirtualKeyMap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

// Keeps a reference to the caller's flag, so the flag must live until the task has run.
class FlagTask : public CefTask {
public:
    explicit FlagTask(bool& bFlag) : m_bFlag(bFlag) {}
    void Execute() override { m_bFlag = true; }

private:
    bool& m_bFlag;
};

// The elements sit at fixed places so that tests can aim by number: (100, 100) is in the scroller,
// (450, 50) in the area and (650, 50) in the hand box. The body is taller than the scroller's
// content, so a wheel event that missed the scroller could move the page instead.
const char* const kPage = R"(<html><body style='margin:0;height:3000px'>
<div id='scroller' style='position:absolute;left:0;top:0;width:300px;height:200px;overflow:auto'>
  <div style='height:2000px'>tall</div></div>
<div id='area' style='position:absolute;left:400px;top:0;width:100px;height:100px'></div>
<div id='hand' style='position:absolute;left:600px;top:0;width:100px;height:100px;cursor:pointer'></div>
<input id='t' style='position:absolute;left:400px;top:300px;width:200px;height:30px'>
<script>
  window.log = [];
  window.keys = [];
  window.lastMove = '';
  document.addEventListener('click', e => log.push('click:' + e.clientX + ',' + e.clientY + ':' + e.detail));
  document.addEventListener('dblclick', e => log.push('dblclick'));
  document.addEventListener('mousemove', e => lastMove = e.clientX + ',' + e.clientY);
  document.getElementById('area').addEventListener('mouseleave', e => log.push('leave'));
  document.addEventListener('keydown', e => keys.push(e.key));
</script></body></html>)";

class BrowserInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(BrowserHarness::Start());
        BrowserHarness::AddPage("/input.html", kPage);
        m_browser = HarnessBrowser::Open(BrowserHarness::Url("/input.html"));
        ASSERT_TRUE(m_browser);
    }

    void TearDown() override
    {
        // Empty when SetUp failed before opening the browser, or when a test has closed and
        // released it itself.
        if (m_browser) {
            m_browser->Close();
        }
    }

    CefRefPtr<CefBrowserHost> Host() { return m_browser->GetHost(); }

    void Move(int nX, int nY, bool bLeave = false)
    {
        CefMouseEvent event;
        event.x = nX;
        event.y = nY;
        Host()->SendMouseMoveEvent(event, bLeave);
    }

    // Waits until the page's last mouse move was at (x, y), so every move before has arrived
    // (WebKit may merge moves that queue up).
    bool SyncMove(int nX, int nY)
    {
        return m_browser->WaitForValue("lastMove", std::to_string(nX) + "," + std::to_string(nY));
    }

    CefRefPtr<HarnessBrowser> m_browser;
};

// The last number in each entry is the event's detail, the click count. Counts 1 and 2 at one
// point must give two clicks followed by one dblclick.
TEST_F(BrowserInputTest, ClicksReachThePageWithTheirPointAndCount)
{
    m_browser->Click(200, 340);
    EXPECT_TRUE(m_browser->WaitForValue("log.join(' ')", "click:200,340:1"));
    m_browser->Evaluate("log = []");
    m_browser->Click(250, 350, 1);
    m_browser->Click(250, 350, 2);
    EXPECT_TRUE(m_browser->WaitForValue("log.join(' ')", "click:250,350:1 click:250,350:2 dblclick"));
}

TEST_F(BrowserInputTest, WheelScrollsDownAndBack)
{
    CefMouseEvent event;
    event.x = 100;
    event.y = 100;
    // Puts the pointer over the scroller before the wheel turns. A negative delta scrolls down,
    // and the opposite one brings it back to 0.
    Host()->SendMouseMoveEvent(event, false);
    Host()->SendMouseWheelEvent(event, 0, -120);
    ASSERT_TRUE(m_browser->WaitForValue("document.getElementById('scroller').scrollTop > 0", "true"));
    // The scroller has taken the wheel, so the page itself must not have moved.
    EXPECT_EQ(m_browser->Evaluate("window.scrollY"), "0");
    Host()->SendMouseWheelEvent(event, 0, 120);
    EXPECT_TRUE(m_browser->WaitForValue("document.getElementById('scroller').scrollTop", "0"));
}

TEST_F(BrowserInputTest, MoveWithMouseLeaveFiresMouseleave)
{
    Move(450, 50);
    // The page fires mouseleave only for an element the pointer has entered, so the first move
    // must have arrived. The second has the same coordinates, which leaves the leave flag as the
    // only cause.
    ASSERT_TRUE(SyncMove(450, 50));
    Move(450, 50, true);
    EXPECT_TRUE(m_browser->WaitForValue("log.join(' ')", "leave"));
}

TEST_F(BrowserInputTest, TypingRightAfterAClickLandsInTheInput)
{
    ASSERT_TRUE(m_browser->ClickElement("#t"));
    // The first key event after the click types: no Shift key event before it.
    m_browser->PressKey('H', EVENTFLAG_SHIFT_DOWN);
    m_browser->Type("i");
    EXPECT_TRUE(m_browser->WaitForValue("document.getElementById('t').value", "Hi"));
}

// All rows type into the same input, which is clicked once and emptied by script before each row.
// In the left arrow row the caret steps back between a and b, so X gives "aXb"; in the last row
// Ctrl+A selects "abc" and z replaces it.
TEST_F(BrowserInputTest, EditingKeysActAsTyped)
{
    struct Case {
        const char* pName;
        std::function<void(HarnessBrowser&)> keys;
        const char* pValue;
    };
    const Case cases[] = {
        {"backspace", [](HarnessBrowser& b) { b.Type("abc"), b.PressKey(VK_BACK); }, "ab"},
        {"left arrow", [](HarnessBrowser& b) { b.Type("ab"), b.PressKey(VK_LEFT), b.Type("X"); }, "aXb"},
        {"home", [](HarnessBrowser& b) { b.Type("ab"), b.PressKey(VK_HOME), b.Type("Y"); }, "Yab"},
        {"shift+A", [](HarnessBrowser& b) { b.PressKey('A', EVENTFLAG_SHIFT_DOWN); }, "A"},
        {"shift+1", [](HarnessBrowser& b) { b.PressKey('1', EVENTFLAG_SHIFT_DOWN); }, "!"},
        {"character without a key down",
         [](HarnessBrowser& b) {
             CefKeyEvent event;
             // Sent alone, without a key down before it; the character must still be inserted.
             event.type = KEYEVENT_CHAR;
             event.character = u'\u00e9';
             b.GetHost()->SendKeyEvent(event);
         },
         "\u00e9"},
        {"ctrl+A",
         [](HarnessBrowser& b) { b.Type("abc"), b.PressKey('A', EVENTFLAG_CONTROL_DOWN), b.Type("z"); }, "z"},
    };
    ASSERT_TRUE(m_browser->ClickElement("#t"));
    for (const Case& c : cases) {
        m_browser->Evaluate("document.getElementById('t').value = ''");
        c.keys(*m_browser);
        EXPECT_TRUE(m_browser->WaitForValue("document.getElementById('t').value", c.pValue))
            << c.pName << ": " << m_browser->Evaluate("document.getElementById('t').value");
    }
    // Enter adds no text to a single-line input, so it is checked through the keydown log, cleared
    // here of the keys from the rows above.
    m_browser->Evaluate("keys = []");
    m_browser->PressKey(VK_RETURN);
    EXPECT_TRUE(m_browser->WaitForValue("keys.join(' ')", "Enter"));
}

TEST_F(BrowserInputTest, FocusEventFocusesThePage)
{
    Host()->SendFocusEvent(true);
    EXPECT_TRUE(m_browser->WaitForValue("document.hasFocus()", "true"));
    Host()->SendFocusEvent(false);
    EXPECT_TRUE(m_browser->WaitForValue("document.hasFocus()", "false"));
}

TEST_F(BrowserInputTest, PointerCursorIsReportedOnce)
{
    Move(500, 500);
    ASSERT_TRUE(SyncMove(500, 500));
    // Cursors may have been reported before this point, so only the growth of the list counts.
    const std::size_t nBefore = m_browser->Cursors().size();
    Move(650, 50);
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return m_browser->Cursors().size() > nBefore; }));
    Move(660, 60);
    Move(670, 70);
    // Once the last move has arrived, both moves inside the hand box are done, and a repeated
    // report would show in the count.
    ASSERT_TRUE(SyncMove(670, 70));
    EXPECT_EQ(m_browser->Cursors().size(), nBefore + 1);
    EXPECT_NE(m_browser->Cursors().back(), nullptr);
}

TEST_F(BrowserInputTest, CallsFromAWorkerKeepTheirOrder)
{
    ASSERT_TRUE(m_browser->ClickElement("#t"));
    m_browser->Type("a");
    // The worker is joined before "e" is typed, so the calls are made in the order a, bcd, e. The
    // result shows that calls from another thread are not overtaken by those from this one.
    std::thread worker([&] { m_browser->Type("bcd"); });
    worker.join();
    m_browser->Type("e");
    EXPECT_TRUE(m_browser->WaitForValue("document.getElementById('t').value", "abcde"));
}

TEST_F(BrowserInputTest, EventsForAClosedBrowserAreDropped)
{
    // Keeps the host alive beyond Close, so that events can still be sent to it.
    CefRefPtr<CefBrowserHost> host = Host();
    m_browser->Close();
    CefMouseEvent event;
    host->SendMouseClickEvent(event, MBT_LEFT, false, 1);
    host->SendKeyEvent(CefKeyEvent());
    host->SendFocusEvent(true);
    host->Invalidate(PET_VIEW);
    // Taken after the Invalidate call; a repaint caused by it would raise the count by the time
    // the flag task has run.
    const int nPaints = m_browser->PaintCount();
    bool bRunOnView = false;
    host->RunOnView([&](WebKitWebView*) { bRunOnView = true; });
    // Tasks run in the order posted: once this one has run, so have the host's.
    bool bFlushed = false;
    ASSERT_TRUE(CefPostTask(TID_UI, new FlagTask(bFlushed)));
    ASSERT_TRUE(BrowserHarness::PumpUntil([&] { return bFlushed; }));
    EXPECT_FALSE(bRunOnView);
    EXPECT_EQ(m_browser->PaintCount(), nPaints);
    EXPECT_EQ(host->GetWebView(), nullptr);
    // Released here so that TearDown does not close the browser a second time.
    m_browser = nullptr;
}

} // namespace
