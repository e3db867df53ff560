/*
 * Checks ApplyColorTheme through its effects: the script run in two pages, the flags of GLDraw and
 * ImageModle, the colour in CPrintConfig and the stored Global/Color value. The fixture installs a
 * browser list of two recording browsers that write into one shared record, so the order across
 * the pages can be compared. Flags, configuration and browser list are process-wide, so SetUp puts
 * them into a known state before a test. The redraw test swaps in a list whose image page has a
 * real widget and counts draw signals.
 */
#include "AppTestSupport.h"
#include "tests/support/GtkTestSupport.h"

#include "Interface/IBrowserList.h"
#include "app/ColorTheme.h"
#include "base/ConfigStore.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefFrame.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Scripts run in either page, in the order they ran, each as "<browser id>:<script>".
class ScriptRecord {
public:
    void Add(int browser, const std::string& script)
    {
        const std::lock_guard lock(m_mutex);
        m_scripts.push_back(std::to_string(browser) + ":" + script);
    }
    // Returns a copy made under the lock, so a comparison works on a stable list.
    std::vector<std::string> Scripts() const
    {
        const std::lock_guard lock(m_mutex);
        return m_scripts;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_scripts;
};

class RecordingFrame : public CefFrame {
public:
    RecordingFrame(int browser, std::shared_ptr<ScriptRecord> record)
        : CefFrame(nullptr, browser), m_browser(browser), m_record(std::move(record))
    {
    }
    void ExecuteJavaScript(const CefString& code, const CefString&, int) override
    {
        m_record->Add(m_browser, code.ToString());
    }

private:
    int m_browser;
    std::shared_ptr<ScriptRecord> m_record;
};

class RecordingBrowser : public CefBrowser {
public:
    // The id serves twice: it identifies the browser and prefixes the scripts its frame records.
    RecordingBrowser(int id, std::shared_ptr<ScriptRecord> record, CefRefPtr<CefBrowserHost> host)
        : CefBrowser(id, false, std::move(host)), m_frame(new RecordingFrame(id, std::move(record)))
    {
    }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_frame.get(); }

private:
    CefRefPtr<RecordingFrame> m_frame;
};

// The two pages as the reply operations reach them: the main page, then the image page.
class TwoPages : public IBrowserList {
public:
    // imageWindow: the window the image page's browser was created in (may be null).
    explicit TwoPages(GtkWidget* imageWindow = nullptr)
        : m_image(new RecordingBrowser(2, record, HostIn(imageWindow)))
    {
    }
    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override { return {m_main, m_image}; }
    // Must stay declared above m_main and m_image. Members are initialised in declaration order,
    // and both browsers copy this pointer while they are built.
    std::shared_ptr<ScriptRecord> record = std::make_shared<ScriptRecord>();

private:
    // With the default null window the image page still gets a host, but one that names no widget.
    static CefRefPtr<CefBrowserHost> HostIn(GtkWidget* window)
    {
        CefWindowInfo info;
        info.SetAsWindowless(window, false);
        return new CefBrowserHost(info, nullptr, CefBrowserSettings());
    }

    CefRefPtr<CefBrowser> m_main = new RecordingBrowser(1, record, nullptr);
    CefRefPtr<CefBrowser> m_image;
};

class ColorTheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        IBrowserList::Install(m_pages);
        // An empty object removes an earlier Global/Color, so StoredColor starts out empty.
        ConfigStore::Instance()->Parse("{}");
        CPrintConfig::Instance()->m_strSysColor.clear();
        // 5 differs from the flags the known themes give, 1 for color-one and 0 for color-default,
        // so a flag still at 5 was not written.
        SetFlags(5);
    }
    void TearDown() override
    {
        IBrowserList::Install(nullptr);
        ConfigStore::Instance()->Parse("{}");
        // The redraw test's widget is destroyed with its CountedView, so the pointer must not stay
        // for the next test.
        CModelProcess::Instance()->m_hWnd = nullptr;
    }
    static void SetFlags(std::int32_t flag)
    {
        GLDraw::Instance()->m_nColorTheme = flag;
        ImageModle::Instance()->m_nColorTheme = flag;
    }
    static std::string StoredColor()
    {
        std::string value;
        GetConfigValue(value, "Global", "Color");
        return value;
    }

    std::shared_ptr<TwoPages> m_pages = std::make_shared<TwoPages>();
};

TEST_F(ColorTheme, RunsInTheMainPageThenTheImagePageAndStoresTheTheme)
{
    ApplyColorTheme("color-one");
    EXPECT_EQ(m_pages->record->Scripts(),
              (std::vector<std::string>{"1:Color.change('color-one');", "2:Color.change('color-one');"}));
    EXPECT_EQ(GLDraw::Instance()->m_nColorTheme, 1);
    EXPECT_EQ(ImageModle::Instance()->m_nColorTheme, 1);
    EXPECT_EQ(CPrintConfig::Instance()->m_strSysColor, "color-one");
    EXPECT_EQ(StoredColor(), "color-one");

    // Starting from 1, the change to 0 shows that the default theme writes the flags too.
    ApplyColorTheme("color-default");
    EXPECT_EQ(GLDraw::Instance()->m_nColorTheme, 0);
    EXPECT_EQ(ImageModle::Instance()->m_nColorTheme, 0);
    EXPECT_EQ(StoredColor(), "color-default");
}

TEST_F(ColorTheme, AnUnknownThemeIsPassedOnAndStoredWithTheFlagsKept)
{
    ApplyColorTheme("color-it's");
    // An unescaped apostrophe would end the script's string literal. The script therefore carries
    // a backslash before it, while the configuration gets the plain text.
    EXPECT_EQ(m_pages->record->Scripts(), (std::vector<std::string>{"1:Color.change('color-it\\'s');",
                                                                    "2:Color.change('color-it\\'s');"}));
    EXPECT_EQ(GLDraw::Instance()->m_nColorTheme, 5);
    EXPECT_EQ(ImageModle::Instance()->m_nColorTheme, 5);
    EXPECT_EQ(CPrintConfig::Instance()->m_strSysColor, "color-it's");
    EXPECT_EQ(StoredColor(), "color-it's");
}

TEST_F(ColorTheme, AnEmptyThemeChangesNothing)
{
    ApplyColorTheme("");
    EXPECT_TRUE(m_pages->record->Scripts().empty());
    EXPECT_EQ(GLDraw::Instance()->m_nColorTheme, 5);
    EXPECT_EQ(CPrintConfig::Instance()->m_strSysColor, "");
    EXPECT_EQ(StoredColor(), "");
}

// A shown widget that counts its draws.
class CountedView {
public:
    CountedView()
    {
        gtk_widget_set_size_request(m_view, 64, 48);
        gtk_container_add(GTK_CONTAINER(m_window), m_view);
        // The handler counts through the address of m_draws, so the object must stay where it is;
        // hence no copying. Returning FALSE lets the normal drawing go on.
        g_signal_connect(m_view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
                             ++*static_cast<int*>(count);
                             return FALSE;
                         }),
                         &m_draws);
        gtk_widget_show_all(m_window);
    }
    ~CountedView() { gtk_widget_destroy(m_window); }
    CountedView(const CountedView&) = delete;
    CountedView& operator=(const CountedView&) = delete;

    GtkWidget* View() const { return m_view; }
    int Draws() const { return m_draws; }

private:
    // These initialisers create widgets, so GTK must be initialised before a CountedView is built.
    GtkWidget* m_window = gtk_offscreen_window_new();
    GtkWidget* m_view = gtk_drawing_area_new();
    int m_draws = 0;
};

TEST_F(ColorTheme, RedrawsTheImagePageAndThe3DView)
{
    ASSERT_TRUE(gtktest::Init());
    CountedView image;
    CountedView view;
    ASSERT_TRUE(gtktest::PumpUntil([&] { return image.Draws() > 0 && view.Draws() > 0; }));
    // Lets redraws that follow the first showing run out, so they are not counted as the theme's.
    gtktest::PumpFor(std::chrono::milliseconds(50));
    const int imageBefore = image.Draws();
    const int viewBefore = view.Draws();
    // Replaces the fixture's list, whose image page has no window to redraw.
    IBrowserList::Install(std::make_shared<TwoPages>(image.View()));
    CModelProcess::Instance()->m_hWnd = view.View();

    ApplyColorTheme("color-one");
    // Draw signals arrive from the main loop, so it has to run before the counts can rise.
    EXPECT_TRUE(gtktest::PumpUntil([&] { return image.Draws() > imageBefore && view.Draws() > viewBefore; }));
}

} // namespace
