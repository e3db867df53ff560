/*
 * Runs the caption overlay against a real GTK window and checks its slide, its buttons and the
 * message channel to the main window. The fixture's receiver logs each message with its thread and
 * passes ShowCaption and HideCaption on to the overlay, while a slide observer collects the
 * heights. The slide advances in the GTK main loop, so tests send a message, pump the loop and
 * then compare. SetUp installs the receiver before it creates the overlay, and TearDown removes
 * what is shared across the process.
 */
#include "tests/support/GtkTestSupport.h"

#include "app/CaptionOverlay.h"
#include "base/GLibDispatchContext.h"
#include "base/MainWindowMessages.h"
#include "base/ScriptedShellDisplay.h"

#include <gtest/gtest.h>

#include <gdk/gdktestutils.h>

#include <mutex>
#include <thread>

namespace {

// A main window that records the messages it receives and, like the real one, slides the
// caption overlay in and out on ShowCaption and HideCaption.
class CaptionOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gtktest::Init())
            GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
        m_display.SetMonitor(IShellDisplay::MonitorRect{40, 1280, 800, 20});
        m_main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(m_main), FALSE);
        gtk_window_move(GTK_WINDOW(m_main), 40, 20);
        gtk_window_set_default_size(GTK_WINDOW(m_main), kClientWidth, 500);
        gtk_widget_show(m_main);
        // The overlay is owned by this window, so the window is on screen before the overlay is
        // created.
        ASSERT_TRUE(gtktest::PumpUntil([this] { return gtk_widget_get_mapped(m_main); }));
        m_context = utils::win::GLibDispatchContext::Create();
        utils::win::DispatchContext::Bind(m_main, m_context);
        InstallMainWindowReceiver(m_main, [this](std::uint32_t message, std::uintptr_t, std::intptr_t) {
            {
                // The lock covers the push only. std::mutex is not recursive, so holding it during
                // the overlay calls below would deadlock if they sent another message.
                std::lock_guard lock(m_mutex);
                m_received.push_back({message, std::this_thread::get_id()});
            }
            if (message == MainWindowMessage::ShowCaption)
                ShowCaptionOverlay();
            else if (message == MainWindowMessage::HideCaption)
                HideCaptionOverlay();
            // A recognisable result, which the worker test expects to read back through
            // SendMainWindowMessage.
            return std::intptr_t{7};
        });
        SetCaptionSlideObserver([this](int height) { m_heights.push_back(height); });
        ASSERT_TRUE(CreateCaptionOverlay(m_main, kClientWidth));
    }

    void TearDown() override
    {
        // The observer and the receiver both capture this fixture, so they must be gone before it
        // is destroyed. Some tests have already removed the overlay or the receiver, so these
        // calls also have to work a second time.
        SetCaptionSlideObserver({});
        DestroyCaptionOverlay();
        InstallMainWindowReceiver(nullptr, {});
        // Null when SetUp skipped the test before making the window.
        if (m_main != nullptr) {
            utils::win::DispatchContext::Unbind(m_main);
            gtk_widget_destroy(m_main);
        }
    }

    std::vector<std::uint32_t> Received()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::uint32_t> out;
        for (const auto& [message, thread] : m_received)
            out.push_back(message);
        return out;
    }

    // Slides the overlay in and waits until it stands.
    void SlideIn()
    {
        ASSERT_TRUE(SendMainWindowMessage(MainWindowMessage::ShowCaption));
        GtkWidget* overlay = CaptionOverlay();
        // The last reported height is not enough: tests go on to read the allocation and pixels,
        // so the widget must also be mapped and allocated at that height.
        ASSERT_TRUE(gtktest::PumpUntil([this, overlay] {
            return !m_heights.empty() && m_heights.back() == kCaptionHeight &&
                   gtk_widget_get_mapped(overlay) &&
                   gtk_widget_get_allocated_height(overlay) == kCaptionHeight;
        }));
        gtktest::PumpFor(std::chrono::milliseconds(100));
    }

    // The eleven heights of one slide, both ends included: Heights(0, 3) is 0, 3, ... 30 and
    // Heights(30, -3) is 30, 27, ... 0.
    static std::vector<int> Heights(int from, int step)
    {
        std::vector<int> out;
        for (int i = 0; i <= 10; ++i)
            out.push_back(from + i * step);
        return out;
    }

    static constexpr int kClientWidth = 600;
    // The first of the fixture's members, so it is destroyed last and the screen stays locked
    // while the others go.
    gtktest::ScreenLock m_screen;
    ScriptedShellDisplay m_display;
    GtkWidget* m_main = nullptr;
    std::shared_ptr<utils::win::GLibDispatchContext> m_context;
    // Guards m_received only. m_heights is used without a lock, so the slide observer has to run
    // on the test's thread.
    std::mutex m_mutex;
    std::vector<std::pair<std::uint32_t, std::thread::id>> m_received;
    std::vector<int> m_heights;
};

TEST_F(CaptionOverlayTest, CreatedHiddenUndecoratedAndOwned)
{
    GtkWidget* overlay = CaptionOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(CaptionOverlayOwner(), m_main);
    EXPECT_STREQ(gtk_widget_get_name(overlay), "TitleBarWindow");
    EXPECT_FALSE(gtk_widget_get_visible(overlay));
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(overlay)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(overlay)), GTK_WINDOW(m_main));
    // 140 of 255 steps, about 55 percent opaque.
    EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(overlay), 140.0 / 255.0);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(overlay), &width, &height);
    EXPECT_EQ(width, kClientWidth);
    EXPECT_EQ(height, kCaptionHeight);
}

TEST_F(CaptionOverlayTest, ShowTwiceSlidesInOnceAtTheMonitorCorner)
{
    SlideIn();
    ASSERT_TRUE(SendMainWindowMessage(MainWindowMessage::ShowCaption));
    // Time for a wrongly started second slide to add heights; the comparison below allows exactly
    // one run from 0 to 30.
    gtktest::PumpFor(std::chrono::milliseconds(200));

    EXPECT_EQ(m_heights, Heights(0, 3));
    EXPECT_TRUE(CaptionOverlayShown());
    GtkWidget* overlay = CaptionOverlay();
    EXPECT_EQ(gtk_widget_get_allocated_width(overlay), kClientWidth);
    EXPECT_EQ(gtk_widget_get_allocated_height(overlay), kCaptionHeight);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(overlay), &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 20);
    EXPECT_TRUE(gtk_widget_get_mapped(overlay));
}

TEST_F(CaptionOverlayTest, SecondShowDuringTheSlideDoesNothing)
{
    ASSERT_TRUE(SendMainWindowMessage(MainWindowMessage::ShowCaption));
    ASSERT_TRUE(SendMainWindowMessage(MainWindowMessage::ShowCaption));
    EXPECT_TRUE(CaptionOverlayShown());
    // Eleven heights complete one slide. The extra pumping afterwards would let a restarted or
    // doubled slide show itself as further entries.
    ASSERT_TRUE(gtktest::PumpUntil([this] { return m_heights.size() >= 11; }));
    gtktest::PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(m_heights, Heights(0, 3));
}

TEST_F(CaptionOverlayTest, HideWithoutShowDoesNothing)
{
    ASSERT_TRUE(SendMainWindowMessage(MainWindowMessage::HideCaption));
    gtktest::PumpFor(std::chrono::milliseconds(150));
    EXPECT_TRUE(m_heights.empty());
    EXPECT_FALSE(gtk_widget_get_visible(CaptionOverlay()));
    EXPECT_FALSE(CaptionOverlayShown());
}

TEST_F(CaptionOverlayTest, HideSlidesOutAndHides)
{
    SlideIn();
    // Drops the heights of the slide in, so the list below holds the slide out alone.
    m_heights.clear();
    ASSERT_TRUE(SendMainWindowMessage(MainWindowMessage::HideCaption));
    // Nothing is pumped after this wait, so by the time CaptionOverlayShown turns false the last
    // height must have been reported and the widget hidden.
    ASSERT_TRUE(gtktest::PumpUntil([] { return !CaptionOverlayShown(); }));
    EXPECT_EQ(m_heights, Heights(30, -3));
    EXPECT_FALSE(gtk_widget_get_visible(CaptionOverlay()));
}

TEST_F(CaptionOverlayTest, PressesOnTheButtonsAskTheMainWindow)
{
    SlideIn();
    GtkWidget* overlay = CaptionOverlay();
    GdkWindow* window = gtk_widget_get_window(overlay);
    const int right = gtk_widget_get_allocated_width(overlay);
    // SlideIn has already logged its ShowCaption, so only messages after this count belong to the
    // presses.
    const std::uint32_t before = static_cast<std::uint32_t>(Received().size());
    // With the overlay 600 wide the presses land at x = 555, 590 and 570. Three presses may yield
    // only two messages, so one of them falls where no button responds.
    for (const int x : {right - 45, right - 10, right - 30}) {
        ASSERT_TRUE(gdk_test_simulate_button(window, x, 10, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
        ASSERT_TRUE(gdk_test_simulate_button(window, x, 10, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE));
        gtktest::PumpFor(std::chrono::milliseconds(100));
    }
    const std::vector<std::uint32_t> all = Received();
    EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + before, all.end()),
              (std::vector<std::uint32_t>{MainWindowMessage::Minimize, MainWindowMessage::MinimizeClose}));
}

TEST_F(CaptionOverlayTest, DrawsItsButtonsInBlack)
{
    SlideIn();
    GtkWidget* overlay = CaptionOverlay();
    const int right = gtk_widget_get_allocated_width(overlay);
    int black = 0;
    // Covers x from 572 to 589 and y from 5 to 24, 360 pixels in all, of which more than 20 must
    // be pure black.
    for (int x = right - 28; x < right - 10; ++x) {
        for (int y = 5; y < 25; ++y)
            black += gtktest::PixelAt(overlay, x, y) == 0 ? 1 : 0;
    }
    EXPECT_GT(black, 20);
    // A point far from the buttons must not be black, or a wholly black overlay would pass the
    // count above.
    EXPECT_NE(gtktest::PixelAt(overlay, 10, 15), 0u);
}

TEST_F(CaptionOverlayTest, MessagesFromWorkersRunOnTheWindowThread)
{
    std::intptr_t result = 0;
    bool sent = false;
    bool posted = false;
    std::thread worker([&] {
        sent = SendMainWindowMessage(MainWindowMessage::Size, 0, 0, &result);
        posted = PostMainWindowMessage(MainWindowMessage::Close);
    });
    // The loop must run before the join: the worker's send waits for a result that the receiver
    // produces on this thread, so joining first would hang. The plain locals are read only after
    // the join, when the worker can no longer write them.
    ASSERT_TRUE(gtktest::PumpUntil([this] { return Received().size() == 2; }));
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(posted);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(Received(), (std::vector<std::uint32_t>{MainWindowMessage::Size, MainWindowMessage::Close}));
    std::lock_guard lock(m_mutex);
    for (const auto& [message, thread] : m_received)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(CaptionOverlayTest, NoReceiverNoMessage)
{
    // Removing the receiver also clears the main window handle. Send and post then both report
    // failure, so a post is not held for a later receiver.
    InstallMainWindowReceiver(nullptr, {});
    EXPECT_FALSE(SendMainWindowMessage(MainWindowMessage::Raise));
    EXPECT_FALSE(PostMainWindowMessage(MainWindowMessage::Raise));
    EXPECT_EQ(MainWindowHandle(), nullptr);
}

TEST_F(CaptionOverlayTest, WithoutAnOverlayShowAndHideDoNothing)
{
    DestroyCaptionOverlay();
    EXPECT_EQ(CaptionOverlay(), nullptr);
    // Called directly rather than by message, so the missing overlay is the only thing that can
    // stop the slide.
    ShowCaptionOverlay();
    HideCaptionOverlay();
    EXPECT_FALSE(CaptionOverlayShown());
    EXPECT_TRUE(m_heights.empty());
}

} // namespace
