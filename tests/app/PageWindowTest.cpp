/*
 * Drives a PageWindow the way GTK and the browser do, and checks what arrives on the screen, in
 * the page and in the view's hooks. TestPageWindow records what it is told and passes paints,
 * cursors and list rectangles on to PageWindow. PageWindowTest shows a page in it, sends events
 * and pumps the main loop until the page's log or the pixels show the result. PageWindowAloneTest
 * has no browser and calls OnPaint itself, PageWindowTasksTest adds the task queue, and the last
 * tests call static functions without a window.
 */
#include "tests/support/GtkTestSupport.h"
#include "tests/support/ScriptEvaluation.h"
#include "tests/support/WhitePageRenderer.h"

#include "BrowserStandInTest.h"
#include "TestMainWindow.h"

#include "base/MainWindowMessages.h"
#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefEventFlags.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/FunctionTask.h"
#include "platform/gl/GlxViewContext.h"
#include "workspace/PageWindow.h"

#include <gtest/gtest.h>

#include <gdk/gdktestutils.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The size of the page window in the tests with a browser. The elements of kPage and the points
// clicked on have to lie inside it.
constexpr int kWidth = 600;
constexpr int kHeight = 400;

const char* const kPage = R"(<!DOCTYPE html><html><body style='margin:0'>
<div id='red' style='position:absolute;left:100px;top:50px;width:40px;height:30px;background:#ff0000'></div>
<div id='hand' style='position:absolute;left:300px;top:50px;width:60px;height:60px;cursor:pointer'></div>
<input id='t' style='position:absolute;left:300px;top:200px;width:150px;height:24px'>
<select id='s' style='position:absolute;left:40px;top:150px;width:120px;height:24px'>
  <option>one</option><option>two</option><option>three</option></select>
<script>
  window.log = [];
  for (const type of ['mousedown', 'mouseup', 'dblclick', 'wheel'])
    document.addEventListener(type, e => log.push(type + ':' + e.clientX + ',' + e.clientY + ':' + e.detail));
  document.getElementById('s').addEventListener('change', e => log.push('change:' + e.target.value));
</script></body></html>)";

class TestApp : public CefApp {};

// Counts its frames and keeps the thread of the last one.
class CountingRenderer : public WhitePageRenderer {
public:
    void DrawFrame() override
    {
        ++m_nFrames;
        // Lets a test see that a frame requested by another thread was still drawn on the UI
        // thread.
        m_frameThread = std::this_thread::get_id();
        WhitePageRenderer::DrawFrame();
    }

    int m_nFrames = 0;
    std::thread::id m_frameThread;
};

// A page window whose browser is the test's, recording what it was told.
class TestPageWindow : public PageWindow {
public:
    TestPageWindow()
        : PageWindow(
              {.bForwardWheel = true, .bNoticeBeforeMove = true, .nDepthBits = 24, .bArrowKeysRedraw = false})
    {
    }

    void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                 const void* pBuffer, int nWidth, int nHeight) override
    {
        // Paints of the select list are counted apart, so the last entry of m_paints is the page's
        // own picture. The pixels are not recorded, since the buffer belongs to the caller.
        if (type == PET_VIEW)
            m_paints.push_back({nWidth, nHeight, dirtyRects});
        else
            ++m_nPopupPaints;
        PageWindow::OnPaint(browser, type, dirtyRects, pBuffer, nWidth, nHeight);
    }
    void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor) override
    {
        m_cursors.push_back(cursor);
        PageWindow::OnCursorChange(browser, cursor);
    }
    void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override
    {
        m_popupSizes.push_back(rect);
        PageWindow::OnPopupSize(browser, rect);
    }

    struct Paint {
        int nWidth;
        int nHeight;
        RectList rects;
    };

    // Set by TestClient once the browser exists. It stays null in the tests without a browser,
    // where PageWindow has to cope with that.
    CefRefPtr<CefBrowser> m_browser;
    std::vector<Paint> m_paints;
    int m_nPopupPaints = 0;
    std::vector<CefCursorHandle> m_cursors;
    std::vector<CefRect> m_popupSizes;

    int m_nContexts = 0;
    // Each release of the GL objects: whether the context was current.
    std::vector<bool> m_releases;
    CountingRenderer m_renderer;

protected:
    CefRefPtr<CefBrowser> GetPageBrowser() override { return m_browser; }
    PageRenderer& Renderer() override { return m_renderer; }
    // Gives true on each call and counts the calls; SetUp expects one.
    bool CreateGLContext() override { return ++m_nContexts > 0; }
    // GL objects can be deleted only while their context is current, so the state at the moment of
    // the release is what counts.
    void ReleaseGLObjects() override { m_releases.push_back(m_pContext->IsCurrent()); }

    // The hooks below end here without calling PageWindow's own, so the view does nothing with the
    // input but list it in order of arrival.
    void OnViewKeyPress(int nVirtualKey, std::uint32_t) override { Record("key", nVirtualKey); }
    void OnViewKeyRelease(int nVirtualKey) override { Record("keyup", nVirtualKey); }
    void OnViewButtonPress(int nButton, int x, int y, std::uint32_t, std::uint32_t) override
    {
        Record("press", nButton, x, y);
    }
    void OnViewButtonRelease(int nButton, int x, int y, std::uint32_t, std::uint32_t) override
    {
        Record("release", nButton, x, y);
    }
    void OnViewWheel(int x, int y, int nDelta, std::uint32_t, std::uint32_t) override
    {
        Record("wheel", nDelta, x, y);
    }

public:
    // What reached the view's hooks: "kind value" or "kind value x,y".
    std::vector<std::string> m_viewInput;

private:
    void Record(const char* kind, int nValue)
    {
        // The brackets make a std::string first; without them two character pointers would be
        // added, which does not compile.
        m_viewInput.push_back(kind + (" " + std::to_string(nValue)));
    }
    void Record(const char* kind, int nValue, int x, int y)
    {
        Record(kind, nValue);
        // Completes the entry just added: wheel, -120, 200, 340 gives "wheel -120 200,340".
        m_viewInput.back() += " " + std::to_string(x) + "," + std::to_string(y);
    }
};

// Joins browser and page window: it names the window as render handler, so the browser paints into
// it, and hands the window its browser. The window takes input to the page through that reference.
class TestClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
public:
    explicit TestClient(CefRefPtr<TestPageWindow> window) : m_window(window) {}

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return m_window; }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { m_window->m_browser = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override { m_bClosed = true; }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override { ++m_nLoads; }

    CefRefPtr<TestPageWindow> m_window;
    bool m_bClosed = false;
    int m_nLoads = 0;
};

// A main window with a GtkFixed, a page window in it showing kPage, and the main window's
// message entry recording what it is sent.
class PageWindowTest : public app_test::BrowserStandInTest {
protected:
    void SetUp() override
    {
        BrowserStandInTest::SetUp();
        // A skip or a fatal failure in the base ends only the base's SetUp, so it has to be asked
        // for here before anything is built on it.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_main.emplace(
            [this](std::uint32_t message, std::uintptr_t, std::intptr_t) {
                m_messages.push_back(message);
                return std::intptr_t{0};
            },
            kWidth + 20, kHeight + 20);

        m_window = new TestPageWindow;
        ASSERT_TRUE(m_window->CreateChildWindow(m_main->Fixed(), CefRect(0, 0, kWidth, kHeight)));
        // A hidden page window reports a view of 1 x 1, so the browser is made only after the area
        // is mapped.
        ASSERT_TRUE(gtktest::PumpUntilForView([this] { return gtk_widget_get_mapped(Area()); }));
        m_client = new TestClient(m_window);
        CefWindowInfo info;
        info.SetAsWindowless(Area(), true);
        ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, m_client, DataUrl(kPage), CefBrowserSettings(), nullptr));
        // A finished load does not mean a picture yet, and a paint does not mean that it is on the
        // screen. The waits go through all three, the last with a point inside the red box, so
        // that a test starts with the page shown.
        ASSERT_TRUE(gtktest::PumpUntilForView(
            [this] { return m_client->m_nLoads > 0 && !m_window->m_paints.empty(); }));
        ASSERT_TRUE(
            gtktest::PumpUntilForView([this] { return gtktest::PixelAt(Area(), 110, 60) == 0xFF0000; }));
        EXPECT_EQ(m_window->m_nContexts, 1);
    }

    void TearDown() override
    {
        // SetUp may have stopped early. The client is made after the window, so a client means
        // that there is a window too.
        if (m_client && m_window->m_browser) {
            m_window->m_browser->GetHost()->CloseBrowser(true);
            // The close is finished by the main loop, so it has to be pumped before the objects
            // go.
            gtktest::PumpUntilForView([this] { return m_client->m_bClosed; });
            // The browser's reference goes first, while the window that holds it is still there.
            m_window->m_browser = nullptr;
        }
        m_main.reset();
        m_client = nullptr;
        m_window = nullptr;
        BrowserStandInTest::TearDown();
    }

    GtkWidget* Area() { return m_window->GetWindowHandle(); }

    // Runs the script in the page and pumps the main loop until the answer is there. The answer is
    // text, so a boolean compares with "true" or "false".
    std::string Evaluate(const std::string& script)
    {
        return webtest::EvaluateScriptText(m_window->m_browser->GetHost()->GetWebView(), script,
                                           gtktest::PumpUntilForView);
    }

    bool WaitForLog(const std::string& expected)
    {
        // Input reaches the page some time after its delivery, so the log is asked again until it
        // fits. The whole log is compared: an entry too many fails as well as a missing one.
        return gtktest::PumpUntilForView([&] { return Evaluate("log.join(' ')") == expected; });
    }

    // A GDK event of the pointer on the page window, at (x, y), some milliseconds after the
    // last one.
    GdkEvent* PointerEvent(GdkEventType type, int x, int y, guint state, guint32 nAfterMs = 10)
    {
        GdkEvent* event = gdk_event_new(type);
        GdkWindow* window = gtk_widget_get_window(Area());
        // gdk_event_free gives back a reference to the window, so the event needs one of its own.
        event->any.window = GDK_WINDOW(g_object_ref(window));
        event->any.send_event = TRUE;
        // The clock of the events is the test's, which makes the gaps between clicks exact and
        // independent of how fast the test runs.
        m_nTime += nAfterMs;
        // An event made by hand has no device, and GTK asks pointer events for theirs.
        gdk_event_set_device(
            event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
        // GdkEvent is a union whose members have layouts of their own, so the fields are set
        // through the member of the type. The last branch serves press and release.
        if (type == GDK_MOTION_NOTIFY) {
            event->motion.time = m_nTime;
            event->motion.x = x;
            event->motion.y = y;
            event->motion.state = state;
        } else if (type == GDK_SCROLL) {
            event->scroll.time = m_nTime;
            event->scroll.x = x;
            event->scroll.y = y;
            event->scroll.state = state;
        } else {
            event->button.time = m_nTime;
            event->button.x = x;
            event->button.y = y;
            event->button.state = state;
        }
        return event;
    }

    void Deliver(GdkEvent* event)
    {
        // Goes straight to GTK and not through the X server, so the window's handlers have run
        // when this returns. The event is freed here and must not be used afterwards.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    // A press and a release of a button (1 left, 2 middle, 3 right) at (x, y).
    void Click(int x, int y, guint button = 1, guint state = 0, guint32 nAfterMs = 10)
    {
        GdkEvent* press = PointerEvent(GDK_BUTTON_PRESS, x, y, state, nAfterMs);
        press->button.button = button;
        Deliver(press);
        GdkEvent* release =
            PointerEvent(GDK_BUTTON_RELEASE, x, y, state | (GDK_BUTTON1_MASK << (button - 1)));
        release->button.button = button;
        Deliver(release);
    }

    void Move(int x, int y) { Deliver(PointerEvent(GDK_MOTION_NOTIFY, x, y, 0)); }

    void WheelDown(int x, int y)
    {
        GdkEvent* event = PointerEvent(GDK_SCROLL, x, y, 0);
        event->scroll.direction = GDK_SCROLL_DOWN;
        Deliver(event);
    }

    // These keys travel through the X server, unlike the pointer events, and arrive once the main
    // loop is pumped. A caller has to wait for their effect.
    void Type(guint keyval, GdkModifierType modifiers = GdkModifierType(0))
    {
        GdkWindow* window = gtk_widget_get_window(Area());
        ASSERT_TRUE(gdk_test_simulate_key(window, -1, -1, keyval, modifiers, GDK_KEY_PRESS));
        ASSERT_TRUE(gdk_test_simulate_key(window, -1, -1, keyval, modifiers, GDK_KEY_RELEASE));
    }

    guint32 m_nTime = 1000;
    std::optional<app_test::TestMainWindow> m_main;
    std::vector<std::uint32_t> m_messages;
    CefRefPtr<TestPageWindow> m_window;
    CefRefPtr<TestClient> m_client;
};

TEST_F(PageWindowTest, DrawsThePageOverTheWindowColour)
{
    // The box starts at 100,50 and is 40 x 30, so 139,79 is its last pixel and 99,50 the first one
    // outside on the left.
    EXPECT_EQ(gtktest::PixelAt(Area(), 100, 50), 0xFF0000u);
    EXPECT_EQ(gtktest::PixelAt(Area(), 139, 79), 0xFF0000u);
    EXPECT_EQ(gtktest::PixelAt(Area(), 99, 50), 0xFFFFFFu);
    EXPECT_EQ(gtktest::PixelAt(Area(), 500, 350), 0xFFFFFFu);
}

TEST_F(PageWindowTest, SizeChangeGivesAFullPaintOfTheNewSize)
{
    gtk_widget_set_size_request(Area(), 500, 300);
    ASSERT_TRUE(gtktest::PumpUntilForView([this] {
        const auto& paint = m_window->m_paints.back();
        return paint.nWidth == 500 && paint.nHeight == 300;
    }));
    // Taken after the wait, because a paint that arrives during pumping can move the vector's
    // entries.
    const TestPageWindow::Paint& paint = m_window->m_paints.back();
    ASSERT_EQ(paint.rects.size(), 1u);
    EXPECT_EQ(paint.rects[0], CefRect(0, 0, 500, 300));
    CefRect view;
    EXPECT_TRUE(m_window->GetViewRect(m_window->m_browser, view));
    EXPECT_EQ(view, CefRect(0, 0, 500, 300));
}

// A hidden page window (the relief pane while closed) keeps its page at 1 x 1, so neither the
// browser nor the web process holds a full-size picture; shown again it has its size and pixels.
TEST_F(PageWindowTest, HiddenWindowHoldsItsPageAtOnePixel)
{
    gtk_widget_hide(Area());
    CefRect view;
    // The view's size changes at once with the hiding, while the small paint comes later from the
    // browser.
    EXPECT_TRUE(m_window->GetViewRect(m_window->m_browser, view));
    EXPECT_EQ(view, CefRect(0, 0, 1, 1));
    ASSERT_TRUE(gtktest::PumpUntilForView([this] {
        const auto& paint = m_window->m_paints.back();
        return paint.nWidth == 1 && paint.nHeight == 1;
    }));

    gtk_widget_show(Area());
    ASSERT_TRUE(gtktest::PumpUntilForView([this] {
        const auto& paint = m_window->m_paints.back();
        return paint.nWidth == kWidth && paint.nHeight == kHeight;
    }));
    EXPECT_TRUE(m_window->GetViewRect(m_window->m_browser, view));
    EXPECT_EQ(view, CefRect(0, 0, kWidth, kHeight));
    // The right size alone is not enough: the picture has to be back on the screen too.
    EXPECT_TRUE(gtktest::PumpUntilForView([this] { return gtktest::PixelAt(Area(), 110, 60) == 0xFF0000; }));
}

TEST_F(PageWindowTest, PressAndReleaseReachThePageAtTheirPoint)
{
    Click(200, 340);
    EXPECT_TRUE(WaitForLog("mousedown:200,340:1 mouseup:200,340:1")) << Evaluate("log.join(' ')");
    Evaluate("log = []");
    // The presses fall at 1010, 1030 and 1060 on the test's clock. The second is 10 pixels away
    // from the first and so begins a new click in spite of the short time. The third is one pixel
    // and 30 ms from the second and counts as its double click, also with a move in between.
    Click(210, 330);
    Move(211, 331);
    Click(211, 331);
    EXPECT_TRUE(WaitForLog("mousedown:210,330:1 mouseup:210,330:1 mousedown:211,331:2 mouseup:211,331:2 "
                           "dblclick:211,331:2"))
        << Evaluate("log.join(' ')");
    // A press later than the double-click time begins a new click.
    Evaluate("log = []");
    Click(211, 331, 1, 0, 2000);
    EXPECT_TRUE(WaitForLog("mousedown:211,331:1 mouseup:211,331:1")) << Evaluate("log.join(' ')");
}

TEST_F(PageWindowTest, ShiftPressForwardsNothingButReachesTheView)
{
    Click(200, 340, 1, GDK_SHIFT_MASK);
    // This click follows the one with Shift in order. Once its entries are in the log and stand
    // there alone, the earlier click was held back and is not just late.
    Click(220, 300);
    EXPECT_TRUE(WaitForLog("mousedown:220,300:1 mouseup:220,300:1")) << Evaluate("log.join(' ')");
    // The view gets both clicks, and it counts the left button as 0 where GDK has 1.
    EXPECT_EQ(m_window->m_viewInput, (std::vector<std::string>{"press 0 200,340", "release 0 200,340",
                                                               "press 0 220,300", "release 0 220,300"}));
}

TEST_F(PageWindowTest, WheelReachesTheMainPageAndThenTheView)
{
    WheelDown(200, 340);
    EXPECT_TRUE(gtktest::PumpUntilForView([this] {
        // Looks for the beginning of the entry, so its detail value does not matter.
        return Evaluate("log.join(' ')").find("wheel:200,340") != std::string::npos;
    })) << Evaluate("log.join(' ')");
    // One notch down is -120.
    EXPECT_EQ(m_window->m_viewInput, std::vector<std::string>{"wheel -120 200,340"});
}

TEST_F(PageWindowTest, KeysWithAVirtualKeyReachTheView)
{
    Click(500, 380);
    // The click that gave the window the focus was recorded as well; without this the list would
    // begin with its press and release.
    m_window->m_viewInput.clear();
    Type(GDK_KEY_Up);
    Type(GDK_KEY_KP_Delete);
    Type(GDK_KEY_Menu);
    // The keys come through the X server, in order: the last one shows that the menu key came.
    Type(GDK_KEY_Left);
    // Three of the four keys have a virtual key, with a press and a release each: 3 x 2 = 6.
    EXPECT_TRUE(gtktest::PumpUntilForView([this] { return m_window->m_viewInput.size() >= 6; }));
    EXPECT_EQ(m_window->m_viewInput,
              (std::vector<std::string>{"key 38", "keyup 38", "key 46", "keyup 46", "key 37", "keyup 37"}));
}

TEST_F(PageWindowTest, MovesTellTheMainWindowAboutTheCaption)
{
    // Height 10 asks for the caption, 20 hides it and 14 asks for it again, so the border lies
    // between 14 and 20. The messages are checked without pumping: they have to be sent during the
    // delivery.
    Move(50, 10);
    Move(50, 20);
    Move(50, 14);
    EXPECT_EQ(m_messages,
              (std::vector<std::uint32_t>{MainWindowMessage::ShowCaption, MainWindowMessage::HideCaption,
                                          MainWindowMessage::ShowCaption}));
}

TEST_F(PageWindowTest, PointerCursorIsSetOnTheWindow)
{
    // The point lies in the box from 300,50 to 359,109. The browser finds the cursor out and
    // reports it later, and a null cursor there does not count as the hand.
    Move(330, 80);
    ASSERT_TRUE(gtktest::PumpUntilForView(
        [this] { return !m_window->m_cursors.empty() && m_window->m_cursors.back() != nullptr; }));
    EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(Area())), m_window->m_cursors.back());
}

TEST_F(PageWindowTest, TypedTextReachesTheFocusedInput)
{
    Click(350, 210);
    // Keys sent before the field has the focus would go elsewhere in the page.
    ASSERT_TRUE(gtktest::PumpUntilForView([this] { return Evaluate("document.activeElement.id") == "t"; }));
    Type(GDK_KEY_H, GDK_SHIFT_MASK);
    Type(GDK_KEY_i);
    EXPECT_TRUE(gtktest::PumpUntilForView([this] {
        return Evaluate("document.getElementById('t').value") == "Hi";
    })) << Evaluate("document.getElementById('t').value");
}

TEST_F(PageWindowTest, PageHasTheFocusWhileTheWindowHasIt)
{
    GtkWidget* entry = gtk_entry_new();
    // Placed at height 402, just below the page window; the main window is 20 pixels higher than
    // the page window to make room for it.
    gtk_fixed_put(GTK_FIXED(m_main->Fixed()), entry, 0, kHeight + 2);
    gtk_widget_show(entry);
    gtk_window_present(GTK_WINDOW(m_main->Window()));
    // A page has the focus only in an active window, so the main window has to be active before
    // the click can show anything.
    ASSERT_TRUE(
        gtktest::PumpUntilForView([this] { return gtk_window_is_active(GTK_WINDOW(m_main->Window())); }));
    Click(200, 340);
    EXPECT_TRUE(gtktest::PumpUntilForView([this] { return Evaluate("document.hasFocus()") == "true"; }));
    // Takes the focus away inside the same window, which stays active, so the page has to lose it
    // through the widget's focus alone.
    gtk_widget_grab_focus(entry);
    EXPECT_TRUE(gtktest::PumpUntilForView([this] { return Evaluate("document.hasFocus()") == "false"; }));
}

TEST_F(PageWindowTest, SelectListShowsAtItsRectangleAndTakesAClick)
{
    // Inside the select element, which covers 40 to 160 across and 150 to 174 down. The list
    // therefore has to start at 40 and at 174 or lower.
    Click(100, 160);
    ASSERT_TRUE(gtktest::PumpUntilForView(
        [this] { return !m_window->m_popupSizes.empty() && m_window->m_nPopupPaints > 0; }));
    const CefRect list = m_window->m_popupSizes.back();
    EXPECT_EQ(list.x, 40);
    EXPECT_GE(list.y, 174);
    // The list's text is drawn in the window at the list's place.
    ASSERT_TRUE(gtktest::PumpUntilForView([&] {
        // Looks at every second pixel in both directions. More than five dark ones are taken as
        // text, so a stray dark pixel does not pass for a list.
        int dark = 0;
        for (int x = list.x; x < list.x + list.width; x += 2) {
            for (int y = list.y; y < list.y + list.height; y += 2)
                dark += gtktest::PixelAt(Area(), x, y) < 0x404040 ? 1 : 0;
        }
        return dark > 5;
    }));
    // With three rows of equal height the third reaches from 4/6 to 6/6 of the list, and 5/6 is
    // its middle.
    Click(list.x + 20, list.y + list.height * 5 / 6);
    EXPECT_TRUE(gtktest::PumpUntilForView(
        [this] { return Evaluate("document.getElementById('s').value") == "three"; }));
}

// A page window without a browser, painted by the test.
class PageWindowAloneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a display the test is skipped here, before any widget is made.
        if (!gtktest::Init())
            GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
        m_main.emplace(MainWindowReceiver{});
        m_window = new TestPageWindow;
        ASSERT_TRUE(m_window->CreateChildWindow(m_main->Fixed(), CefRect(0, 0, 200, 100)));
        ASSERT_TRUE(
            gtktest::PumpUntilForView([this] { return gtk_widget_get_mapped(m_window->GetWindowHandle()); }));
    }

    // Paints a buffer of one colour (B, G, R, A bytes).
    void Paint(CefRenderHandler::PaintElementType type, int width, int height, std::uint32_t bgra,
               const CefRenderHandler::RectList& rects)
    {
        // On a little-endian machine 0xFFFF0000 lies in memory as 00 00 FF FF, which is B, G, R, A
        // of an opaque red. The buffer ends with this method, so OnPaint must have taken its copy
        // by then.
        const std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, bgra);
        m_window->OnPaint(nullptr, type, rects, pixels.data(), width, height);
    }

    // Waits until every pixel (x, y, 0xRRGGBB) shows its colour, then checks them.
    void ExpectPixels(std::initializer_list<std::array<guint32, 3>> pixels)
    {
        GtkWidget* area = m_window->GetWindowHandle();
        const auto shown = [&] {
            for (const auto& pixel : pixels) {
                if (gtktest::PixelAt(area, static_cast<int>(pixel[0]), static_cast<int>(pixel[1])) !=
                    pixel[2])
                    return false;
            }
            return true;
        };
        // The result of the wait is not used: after a timeout the loop below names the pixels that
        // are wrong.
        gtktest::PumpUntil(shown);
        for (const auto& pixel : pixels) {
            EXPECT_EQ(gtktest::PixelAt(area, static_cast<int>(pixel[0]), static_cast<int>(pixel[1])),
                      pixel[2])
                << pixel[0] << "," << pixel[1];
        }
    }

    // Declared first, so it is taken before the windows below are made and let go after they are
    // destroyed.
    const gtktest::ScreenLock m_screen;
    std::optional<app_test::TestMainWindow> m_main;
    CefRefPtr<TestPageWindow> m_window;
};

TEST_F(PageWindowAloneTest, MadeOnlyOnceAndOnlyInAFixed)
{
    // SetUp has already made this window's area, so a second call is refused.
    EXPECT_FALSE(m_window->CreateChildWindow(m_main->Fixed(), CefRect(0, 0, 10, 10)));
    CefRefPtr<TestPageWindow> other = new TestPageWindow;
    // The parent has to be a GtkFixed, and the main window itself is not one. The refused call
    // must leave no widget behind.
    EXPECT_FALSE(other->CreateChildWindow(m_main->Window(), CefRect(0, 0, 10, 10)));
    EXPECT_EQ(other->GetWindowHandle(), nullptr);
}

TEST_F(PageWindowAloneTest, InputBeforeABrowserIsDropped)
{
    GtkWidget* area = m_window->GetWindowHandle();
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    press->button.button = 1;
    press->button.x = 10;
    press->button.y = 10;
    gdk_event_set_device(press,
                         gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(area))));
    // The event counts as handled, yet neither the page nor the view's hook gets it while there is
    // no browser.
    EXPECT_TRUE(gtk_widget_event(area, press));
    gdk_event_free(press);
    EXPECT_EQ(m_window->m_browser, nullptr);
    EXPECT_TRUE(m_window->m_viewInput.empty());
}

TEST_F(PageWindowAloneTest, PaintsAndListsAreClippedToTheView)
{
    Paint(PET_VIEW, 200, 100, 0xFFFF0000u, {CefRect(0, 0, 200, 100)});
    ExpectPixels({{100, 50, 0xFF0000u}});
    // Rectangles reaching past the buffer copy only what lies inside it.
    Paint(PET_VIEW, 200, 100, 0xFF0000FFu, {CefRect(150, 50, 400, 400), CefRect(-20, -20, 30, 30)});
    // The first rectangle is cut to 150..199 by 50..99 and the second to 0..9 by 0..9. The points
    // 199,99 and 5,5 turn blue, and 100,50 lies in neither and stays red.
    ExpectPixels({{199, 99, 0x0000FFu}, {5, 5, 0x0000FFu}, {100, 50, 0xFF0000u}});
    // A list reaching out of the view moves inside it.
    m_window->OnPopupSize(nullptr, CefRect(-10, 80, 50, 40));
    Paint(PET_POPUP, 50, 40, 0xFF00FF00u, {CefRect(0, 0, 50, 40)});
    // The left edge moves from -10 to 0. The bottom would be at 80 + 40 = 120, so the list goes up
    // by 20 to 60. It covers 0..49 by 60..99, and 50,99 beside it is still red.
    ExpectPixels({{0, 60, 0x00FF00u}, {49, 99, 0x00FF00u}, {50, 99, 0xFF0000u}});
    // The list lies in the page texture until the browser paints the view again, which closing it
    // asks for.
    m_window->OnPopupShow(nullptr, false);
    Paint(PET_VIEW, 200, 100, 0xFFFF0000u, {CefRect(0, 0, 200, 100)});
    ExpectPixels({{0, 60, 0xFF0000u}});
}

// The same with the UI thread's task queue running.
class PageWindowTasksTest : public PageWindowAloneTest {
protected:
    void SetUp() override
    {
        PageWindowAloneTest::SetUp();
        // A skip in the base's SetUp does not end this one.
        if (IsSkipped())
            return;
        static char arg0[] = "app_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), new TestApp, nullptr));
        m_bInitialized = true;
    }
    void TearDown() override
    {
        // TearDown also runs after a skip or a failed start, when there is nothing to shut down.
        if (m_bInitialized)
            CefShutdown();
    }

    bool m_bInitialized = false;
};

TEST_F(PageWindowTasksTest, RequestsBeforeTheTaskGiveOneFrameOnTheUIThread)
{
    Paint(PET_VIEW, 200, 100, 0xFFFF0000u, {CefRect(0, 0, 200, 100)});
    ExpectPixels({{100, 50, 0xFF0000u}});
    // The area's own repaints since it was shown are done.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const CountingRenderer& renderer = m_window->m_renderer;
    // Read after the main loop has run dry, so frames that GTK asked for itself are not counted
    // below.
    const int nFrames = renderer.m_nFrames;
    m_window->RequestRedraw();
    m_window->RequestRedraw();
    ASSERT_TRUE(gtktest::PumpUntil([&] { return renderer.m_nFrames > nFrames; }));
    bool bLater = false;
    // A frame too many would come later than the first, so the loop runs another 20 ms before the
    // count is compared.
    FunctionTask::Post([&bLater] { bLater = true; }, 20);
    ASSERT_TRUE(gtktest::PumpUntil([&] { return bLater; }));
    EXPECT_EQ(renderer.m_nFrames, nFrames + 1);

    // The worker only asks for a frame and has ended before the loop is pumped again, so the
    // drawing is left to the UI thread.
    std::thread worker([this] { m_window->RequestRedraw(); });
    worker.join();
    ASSERT_TRUE(gtktest::PumpUntil([&] { return renderer.m_nFrames > nFrames + 1; }));
    EXPECT_EQ(renderer.m_frameThread, std::this_thread::get_id());
}

TEST_F(PageWindowTasksTest, DestroyingTheAreaReleasesTheContextFirstAndDrawsNoMore)
{
    Paint(PET_VIEW, 200, 100, 0xFFFF0000u, {CefRect(0, 0, 200, 100)});
    const int nFrames = m_window->m_renderer.m_nFrames;
    gtk_widget_destroy(m_window->GetWindowHandle());
    // One entry that is true: the GL objects were released once, with the context still current.
    EXPECT_EQ(m_window->m_releases, std::vector<bool>{true});
    // Neither a direct call nor a late paint from the browser may reach the renderer once the area
    // is gone.
    m_window->DrawFrame();
    Paint(PET_VIEW, 200, 100, 0xFFFF0000u, {CefRect(0, 0, 200, 100)});
    EXPECT_EQ(m_window->m_renderer.m_nFrames, nFrames);
}

TEST(PageWindowFlags, KeysCarryTheKeyPadAndHandFlags)
{
    // A key pad key and its twin on the main block differ in nothing but the flag, as with the two
    // Enter keys. Num Lock counts as part of the key pad, and the modifier keys tell their side.
    const struct {
        guint keyval;
        std::uint32_t flags;
    } cases[] = {
        {GDK_KEY_KP_Up, EVENTFLAG_IS_KEY_PAD},    {GDK_KEY_Up, 0},
        {GDK_KEY_KP_Enter, EVENTFLAG_IS_KEY_PAD}, {GDK_KEY_Return, 0},
        {GDK_KEY_KP_5, EVENTFLAG_IS_KEY_PAD},     {GDK_KEY_Num_Lock, EVENTFLAG_IS_KEY_PAD},
        {GDK_KEY_Shift_L, EVENTFLAG_IS_LEFT},     {GDK_KEY_Shift_R, EVENTFLAG_IS_RIGHT},
        {GDK_KEY_Control_R, EVENTFLAG_IS_RIGHT},  {GDK_KEY_Super_L, EVENTFLAG_IS_LEFT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageWindow::KeyStateToEventFlags(c.keyval, 0, 0), c.flags) << gdk_keyval_name(c.keyval);
    // The third argument carries the lock keys and comes out unchanged beside the flags made from
    // the GDK state.
    EXPECT_EQ(PageWindow::KeyStateToEventFlags(GDK_KEY_a, GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK,
                                               EVENTFLAG_CAPS_LOCK_ON),
              std::uint32_t{EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN |
                            EVENTFLAG_CAPS_LOCK_ON});
}

TEST(PageWindowFlags, PointerStateGivesModifierAndButtonFlags)
{
    const struct {
        guint state;
        std::uint32_t flags;
    } cases[] = {
        {GDK_CONTROL_MASK, EVENTFLAG_CONTROL_DOWN},
        {GDK_SHIFT_MASK, EVENTFLAG_SHIFT_DOWN},
        {GDK_MOD1_MASK, EVENTFLAG_ALT_DOWN},
        {GDK_BUTTON1_MASK, EVENTFLAG_LEFT_MOUSE_BUTTON},
        {GDK_BUTTON2_MASK, EVENTFLAG_MIDDLE_MOUSE_BUTTON},
        {GDK_BUTTON3_MASK, EVENTFLAG_RIGHT_MOUSE_BUTTON},
    };
    // Num Lock is handed in for each case, so a result that lost it or replaced it would show.
    for (const auto& c : cases)
        EXPECT_EQ(PageWindow::MouseFlagsToEventFlags(c.state, EVENTFLAG_NUM_LOCK_ON),
                  c.flags | EVENTFLAG_NUM_LOCK_ON)
            << c.state;
}

TEST(PageWindowPopup, FitsIntoTheView)
{
    // In a view of 600 x 400 a list at 550 that is 100 wide would end at 650, so it moves left by
    // 50 to 500; one at 380 that is 50 high moves up to 350. A list larger than the view goes to
    // 0,0 and keeps its size, and one that fits stays where it is.
    const struct {
        CefRect rect;
        CefRect fitted;
    } cases[] = {
        {{-10, 20, 100, 50}, {0, 20, 100, 50}},   {{550, 20, 100, 50}, {500, 20, 100, 50}},
        {{10, 380, 100, 50}, {10, 350, 100, 50}}, {{10, 10, 700, 500}, {0, 0, 700, 500}},
        {{10, 10, 100, 50}, {10, 10, 100, 50}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageWindow::FitPopupRect(c.rect, kWidth, kHeight), c.fitted);
}

} // namespace
