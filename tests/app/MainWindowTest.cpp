/*
 * Runs the real main window with its two browsers against a page in a temporary folder and drives
 * it through window messages, dropped files and a second program start. The fixture follows the
 * order of a program start: scheme registration, CEF, scheme handlers, then the window, and it
 * waits until both browsers exist. Tests then watch state shared through the window, the client
 * handler, the configuration and the log file. Whatever window a test leaves open is closed in
 * TearDown before CEF shuts down. The hit test at the top is plain arithmetic and needs no
 * display.
 */
#include "AppTestSupport.h"
#include "PageSchemeTestSupport.h"
#include "tests/support/GtkTestSupport.h"

#include "Interface/BrowserObservers.h"
#include "app/AppShutdown.h"
#include "app/AppStart.h"
#include "app/ClientHandler.h"
#include "app/MainWindow.h"
#include "app/SchemeRegistration.h"
#include "app/SingleInstance.h"
#include "app/SplashWindow.h"
#include "base/Log.h"
#include "base/MainWindowMessages.h"
#include "base/TextUtils.h"
#include "platform/cef/CefApp.h"
#include "platform/cef/CefProcess.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

// In a window of 1000 by 800, x from 0 to 19 is the left border and x from 981 the right one, so
// 20 and 980 already move the window. The bottom border likewise starts at 781. A corner needs
// both coordinates inside the border.
TEST(MainWindowHitTest, BorderOfTwentyPixelsResizesAndTheRestMoves)
{
    struct Case {
        int x;
        int y;
        HitArea expected;
    };
    const Case cases[] = {
        {5, 5, HitArea::TopLeft},         {995, 5, HitArea::TopRight}, {5, 795, HitArea::BottomLeft},
        {995, 795, HitArea::BottomRight}, {5, 400, HitArea::Left},     {995, 400, HitArea::Right},
        {500, 5, HitArea::Top},           {500, 795, HitArea::Bottom}, {500, 400, HitArea::Caption},
        {20, 400, HitArea::Caption},      {19, 400, HitArea::Left},    {980, 400, HitArea::Caption},
        {981, 400, HitArea::Right},       {500, 20, HitArea::Caption}, {500, 781, HitArea::Bottom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowHitTest(c.x, c.y, 1000, 800), c.expected) << c.x << ", " << c.y;
}

// Handed to CefInitialize so that the program's own schemes are registered before a browser loads
// a page. The list of cookie schemes is not used further here.
class SchemeApp : public CefApp {
public:
    void OnRegisterCustomSchemes(CefSchemeRegistrar* pRegistrar) override
    {
        std::vector<CefString> cookieSchemes;
        RegisterCustomSchemes(pRegistrar, cookieSchemes);
    }
};

// Reads the file anew on each call, so entries written since the last call are included.
std::string LogText()
{
    std::wstring file;
    GetLogPath(file, true);
    return app_test::ReadBytes(ToUtf8(file));
}

// The main window of a started program, its pages given by the "url" switch.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gtktest::Init())
            GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
        app_test::WriteBytes(m_pages.Path() / "index.html",
                             app_test::PageFile("<!DOCTYPE html><html><head><title>page</title></head>"
                                                "<body>page</body></html>"));
        m_url = m_pages.Url("index.html");
        // Kept in a member because argv below points into its characters.
        m_urlSwitch = "--url=" + m_url;
        static char arg0[] = "app_tests";
        // The closing null pointer is not counted, hence the count of 2 passed to CEF.
        char* argv[] = {arg0, m_urlSwitch.data(), nullptr};
        ASSERT_TRUE(CefInitialize(CefMainArgs(2, argv), CefSettings(), new SchemeApp, nullptr));
        RegisterSchemeHandlers();
        // These timings are global and outlive a test, so each SetUp sets them again; one test
        // raises showDelay to a minute.
        ShellTimings().printerStatusPeriod = std::chrono::milliseconds(5);
        ShellTimings().otherStatusPeriod = std::chrono::milliseconds(5);
        // Long enough for a test to find the window still hidden, short enough to wait for it to
        // appear.
        MainWindowTiming().showDelay = std::chrono::milliseconds(500);
        MainWindowTiming().closePause = std::chrono::milliseconds(0);
        std::wstring logFile;
        GetLogPath(logFile, true);
        // Must be written before the window is created: the first test checks that this entry is
        // no longer in the current log after a start.
        app_test::WriteBytes(ToUtf8(logFile), "entry of an earlier run");
        RegisterMainWindowClass();
        ASSERT_TRUE(CreateMainWindow());
        m_window = MainWindow();
        ASSERT_NE(m_window, nullptr);
        m_client = GetClientHandler();
        // The browsers are not there as soon as the window is, so the main context has to run
        // until both have arrived.
        ASSERT_TRUE(gtktest::PumpUntilForView(
            [this] { return m_client->GetBrowser() && m_client->GetImageBrowser(); }));
    }

    void TearDown() override
    {
        // A test that closed the window itself has already run the loop to its end. Running it
        // again with no window to close could wait forever, as CefRunMessageLoop has no time
        // limit.
        if (MainWindow() != nullptr) {
            PostMainWindowMessage(MainWindowMessage::Close);
            CefRunMessageLoop();
        }
        CefShutdown();
        // The observer list is a single shared object, so entries left in it would reach the next
        // test.
        BrowserObservers::Get()->Clear();
    }

    // Closes the window with message and runs the loop until the last browser has closed.
    void CloseWith(std::uint32_t message)
    {
        // The message is posted, not sent, so that it is handled inside the loop started next.
        ASSERT_TRUE(PostMainWindowMessage(message));
        CefRunMessageLoop();
    }

    // The log and the printerconfig entry of the test land under this folder.
    app_test::ScopedAppData m_appData;
    app_test::ScopedBuiltPageFolder m_pages;
    std::string m_url;
    std::string m_urlSwitch;
    GtkWidget* m_window = nullptr;
    CefRefPtr<ClientHandler> m_client;
};

TEST_F(MainWindowTest, CreatesBothPagesHiddenUntilTheTimerAndLaysThePanesOut)
{
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(m_window)), "Kestrune");
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(m_window)));
    EXPECT_STREQ(gdk_get_program_class(), "KESTRUNE");
    // Checked before the main context runs again, so the show timer has had no chance to fire.
    EXPECT_FALSE(gtk_widget_get_visible(m_window));
    EXPECT_EQ(m_client->GetMainWindowHandle(), m_window);

    // The main page must be created first and the image page second.
    EXPECT_EQ(m_client->GetBrowser()->GetIdentifier(), 1);
    EXPECT_EQ(m_client->GetImageBrowser()->GetIdentifier(), 2);
    ASSERT_TRUE(gtktest::PumpUntilForView([this] {
        return m_client->GetBrowser()->GetMainFrame()->GetURL().ToString() == m_url &&
               m_client->GetImageBrowser()->GetMainFrame()->GetURL().ToString() == m_url;
    }));
    EXPECT_NE(LogText().find("url==" + m_url), std::string::npos);
    // The entry that SetUp wrote must not be in the log of this run.
    EXPECT_EQ(LogText().find("earlier run"), std::string::npos);

    // The main page's window is the 3D view's window, inside the main window's client area.
    GtkWidget* view = GTK_WIDGET(const_cast<void*>(CModelProcess::Instance()->m_hWnd));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, m_client->GetBrowser()->GetHost()->GetWindowHandle());
    EXPECT_EQ(gtk_widget_get_parent(view), MainWindowClientArea(m_window));

    // Item 0 is the main page's pane and item 1 the image page's. The second is hidden by a later
    // step, so its state needs a wait of its own.
    ASSERT_TRUE(gtktest::PumpUntilForView([this] { return m_client->GetLayoutItems().size() == 2; }));
    const UILayout::Items items = m_client->GetLayoutItems();
    ASSERT_TRUE(gtktest::PumpUntilForView([&] { return !gtk_widget_get_visible(items[1]->window); }));
    EXPECT_EQ(items[0]->window, view);
    // This flag belongs to the widget alone and can be set while the window around it is still
    // hidden.
    EXPECT_TRUE(gtk_widget_get_visible(view));
    int nWidth = 0;
    int nHeight = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &nWidth, &nHeight);
    // With the image pane hidden, the main pane covers the full window size.
    EXPECT_EQ(items[0]->right - items[0]->left, nWidth);
    EXPECT_EQ(items[0]->bottom - items[0]->top, nHeight);

    EXPECT_TRUE(gtktest::PumpUntilForView([this] { return gtk_widget_get_visible(m_window); }));
}

TEST_F(MainWindowTest, ThePagesLoadNoticeShowsTheWindowAtOnceAndClosesTheSplash)
{
    // With a minute to go, the timer cannot be what shows the window.
    MainWindowTiming().showDelay = std::chrono::minutes(1);
    ShowMainWindowLater();
    EXPECT_FALSE(gtk_widget_get_visible(m_window));

    // A sent message is handled before the call returns, so the checks below need no pumping.
    EXPECT_TRUE(SendMainWindowMessage(MainWindowMessage::ShowMaximized));

    EXPECT_TRUE(gtk_widget_get_visible(m_window));
    EXPECT_EQ(LoadingWindow(), nullptr);
}

TEST_F(MainWindowTest, AFileOfALaterStartIsOpenedAsADroppedFile)
{
    app_test::TempFolder runtime;
    const std::filesystem::path model = m_appData.Path() / "later.stl";
    app_test::WriteBytes(model, "solid a\nendsolid a\n");
    // Two objects on one runtime folder play the parts of two running programs.
    SingleInstance first(runtime.Path());
    ASSERT_TRUE(first.CheckSingleInstance());
    // The later start names the file relative to its own folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(m_appData.Path());
    SingleInstance later(runtime.Path());
    const bool bRuns = later.CheckSingleInstance({"later.stl"});
    // Restored before the assertion, because a failing ASSERT leaves the test at once and the
    // process would stay in a temporary folder.
    std::filesystem::current_path(before);
    ASSERT_FALSE(bRuns);

    std::wstring recent;
    // The file name reaches the first instance through the main context, so the recent list is
    // polled until it is filled.
    EXPECT_TRUE(gtktest::PumpUntil([&recent] {
        CPrintConfig::Instance()->GetRecentFiles(recent);
        return !recent.empty();
    }));
    // The relative name must have been made absolute against the later start's folder, not that of
    // the first.
    EXPECT_EQ(recent, FromUtf8(model.string()));
    EXPECT_NE(LogText().find("WM_DROPFILES " + model.string()), std::string::npos);
}

TEST_F(MainWindowTest, DroppedFilesAreLoggedQueuedAndOpenedTogether)
{
    const std::string first = (m_appData.Path() / "first.stl").string();
    // Paths are kept whole, also beyond 260 characters.
    const std::filesystem::path deep = m_appData.Path() / std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::string second = (deep / (std::string(100, 's') + ".stl")).string();
    ASSERT_GT(second.size(), 300u);
    app_test::WriteBytes(first, "solid a\nendsolid a\n");
    app_test::WriteBytes(second, "solid b\nendsolid b\n");
    // Of the four, one is not a local file and one does not exist. Both are logged and skipped,
    // without stopping the file after them.
    const std::vector<std::string> uris = {"file://" + first, "http://127.0.0.1/model.stl",
                                           "file://" + (m_appData.Path() / "missing.stl").string(),
                                           "file://" + second};

    EXPECT_EQ(DropFiles(uris), (std::vector<std::string>{first, second}));

    const std::string log = LogText();
    EXPECT_NE(log.find("WM_DROPFILES " + first), std::string::npos);
    EXPECT_NE(log.find("WM_DROPFILES " + second), std::string::npos);
    EXPECT_NE(log.find("WM_DROPFILES not a local file: http://127.0.0.1/model.stl"), std::string::npos);
    EXPECT_NE(log.find("WM_DROPFILES cannot read "), std::string::npos);
    // OpenDragFiles took both: the list is empty and both are recent files.
    CPrintConfig* config = CPrintConfig::Instance();
    EXPECT_TRUE(config->m_vecDragFiles.empty());
    std::wstring recent;
    config->GetRecentFiles(recent);
    // The newest file comes first and "|" separates the paths, so the order is the reverse of the
    // drop.
    EXPECT_EQ(recent, FromUtf8(second + "|" + first));
}

TEST_F(MainWindowTest, MinimiseIconifiesTheWindow)
{
    GdkWindow* own = gtk_widget_get_window(m_window);
    // The window has a GdkWindow although it has not been shown yet; its state is read from there.
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(gdk_window_get_state(own) & GDK_WINDOW_STATE_ICONIFIED);

    EXPECT_TRUE(SendMainWindowMessage(MainWindowMessage::Minimize));

    // The test's X server has no window manager: the hidden window carries the state until it is
    // mapped.
    EXPECT_TRUE(gdk_window_get_state(own) & GDK_WINDOW_STATE_ICONIFIED);
    EXPECT_NE(MainWindow(), nullptr);
}

TEST_F(MainWindowTest, MinimiseAndCloseStopsTheWorkersClosesBothBrowsersAndEndsTheLoop)
{
    CloseWith(MainWindowMessage::MinimizeClose);

    EXPECT_TRUE(ShutdownWasClean());
    // This also tells TearDown that there is nothing left to close.
    EXPECT_EQ(MainWindow(), nullptr);
    // The fixture's own reference keeps the client alive after the window has gone, so it can
    // still be asked.
    EXPECT_FALSE(m_client->GetBrowser());
    EXPECT_FALSE(m_client->GetImageBrowser());
    EXPECT_EQ(m_client->GetMainWindowHandle(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(m_appData.Path() / "Kestrune" / "printerconfig"));
}

} // namespace
