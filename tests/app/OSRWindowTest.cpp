#include "tests/support/GtkTestSupport.h"

#include "AppTestSupport.h"
#include "OSRWindowFixture.h"
#include "TestMainWindow.h"

#include "Interface/ImgBrowserProvider.h"
#include "Interface/MainBrowserProvider.h"
#include "app/ClientHandler.h"
#include "base/MainWindowMessages.h"
#include "base/MessageTable.h"
#include "base/ScriptedShellDisplay.h"
#include "platform/gl/IGLContext.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"
#include "workspace/ImageWindow.h"
#include "workspace/OSRWindow.h"
#include "workspace/WorkspaceCommands.h"

#include <GL/gl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

// The GL_VERSION text glGetString answers in this process instead of the driver's; none: the
// driver's own.
const char* g_pForcedGLVersion = nullptr;

} // namespace

// No driver answers GL_VERSION with a text that is not a version, so this program's own
// glGetString stands before the GL library's for the calls of the code linked into it; GLEW looks
// up the driver's own.
extern "C" const GLubyte* glGetString(GLenum name)
{
    using GetString = const GLubyte* (*)(GLenum);
    static const auto driver = reinterpret_cast<GetString>(dlsym(RTLD_NEXT, "glGetString"));
    if (name == GL_VERSION && g_pForcedGLVersion != nullptr)
        return reinterpret_cast<const GLubyte*>(g_pForcedGLVersion);
    return driver(name);
}

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

const char* const kPage = R"(<!DOCTYPE html><html><body style='margin:0;height:3000px'>
<div style='position:absolute;left:100px;top:50px;width:40px;height:30px;background:#ff0000'></div>)";

// The program's two page windows in a test main window, each showing kPage.
class OSRWindowTest : public app_test::OSRWindowFixture {
protected:
    void SetUp() override
    {
        OSRWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(ShowMainPage(kPage, CefRect(0, 0, kWidth, kHeight)));
        ASSERT_NO_FATAL_FAILURE(ShowReliefPage(kPage, CefRect(0, kHeight + 10, kWidth, kHeight)));
        ASSERT_TRUE(gtktest::PumpUntilForView([this] {
            return gtktest::PixelAt(m_osr->GetWindowHandle(), 110, 60) == 0xFF0000 &&
                   gtktest::PixelAt(m_image->GetWindowHandle(), 110, 60) == 0xFF0000;
        }));
        ASSERT_TRUE(MainBrowserProvider::Shared().GetBrowser());
        ASSERT_TRUE(ImgBrowserProvider::Shared().GetBrowser());
    }

    // A GDK pointer event on a window at (x, y).
    static void Deliver(GtkWidget* widget, GdkEventType type, int x, int y, guint detail)
    {
        GdkEvent* event = gdk_event_new(type);
        GdkWindow* window = gtk_widget_get_window(widget);
        event->any.window = GDK_WINDOW(g_object_ref(window));
        event->any.send_event = TRUE;
        gdk_event_set_device(
            event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
        if (type == GDK_SCROLL) {
            event->scroll.x = x;
            event->scroll.y = y;
            event->scroll.direction = GDK_SCROLL_DOWN;
        } else {
            event->button.x = x;
            event->button.y = y;
            event->button.button = detail;
        }
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
};

TEST_F(OSRWindowTest, MainPageWindowIsTheViewWindowAndTakesItsDispatches)
{
    EXPECT_EQ(CModelProcess::Instance()->m_hWnd, m_osr->GetWindowHandle());
    // The program's own cursors, from the program folder.
    EXPECT_NE(m_osr->Cursor(OSRWindow::kRotateCursor), nullptr);
    EXPECT_NE(m_osr->Cursor(OSRWindow::kPanCursor), nullptr);
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        utils::win::MakeUIDispatch([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        })->Post(CModelProcess::Instance()->m_hWnd);
    });
    worker.join();
    EXPECT_TRUE(gtktest::PumpUntilForView([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(OSRWindowTest, EachWindowDrivesItsOwnPageAndOnlyTheMainPageTakesTheWheel)
{
    Deliver(m_osr->GetWindowHandle(), GDK_BUTTON_PRESS, 200, 140, 1);
    Deliver(m_osr->GetWindowHandle(), GDK_BUTTON_RELEASE, 200, 140, 1);
    Deliver(m_osr->GetWindowHandle(), GDK_SCROLL, 210, 150, 0);
    Deliver(m_image->GetWindowHandle(), GDK_SCROLL, 210, 150, 0);
    Deliver(m_image->GetWindowHandle(), GDK_BUTTON_PRESS, 220, 160, 1);
    Deliver(m_image->GetWindowHandle(), GDK_BUTTON_RELEASE, 220, 160, 1);
    EXPECT_TRUE(gtktest::PumpUntilForView([] {
        return EventLog(MainBrowserProvider::Shared().GetBrowser()) == "mousedown:200,140 wheel:210,150";
    })) << EventLog(MainBrowserProvider::Shared().GetBrowser());
    EXPECT_TRUE(gtktest::PumpUntilForView([] {
        return EventLog(ImgBrowserProvider::Shared().GetBrowser()) == "mousedown:220,160";
    })) << EventLog(ImgBrowserProvider::Shared().GetBrowser());
}

TEST_F(OSRWindowTest, ClosingTheBrowserDestroysItsWindow)
{
    GetClientHandler()->CloseAllBrowsers(true);
    EXPECT_TRUE(gtktest::PumpUntilForView([] { return !MainBrowserProvider::Shared().GetBrowser(); }));
    m_osr->OnBeforeClose(nullptr);
    EXPECT_EQ(m_osr->GetWindowHandle(), nullptr);
    EXPECT_EQ(CModelProcess::Instance()->m_hWnd, nullptr);
    // The view's GL objects went with the context, which the view no longer draws in.
    GLDraw& view = *GLDraw::Instance();
    EXPECT_EQ(view.m_aTextures[0], 0u);
    EXPECT_EQ(view.m_pViewContext, nullptr);
    EXPECT_FALSE(view.m_bGLInitialised);
    m_image->OnBeforeClose(nullptr);
    const tagPreviewTextures* pTextures = ImageModle::Instance()->m_pPreviewTextures;
    ASSERT_NE(pTextures, nullptr);
    EXPECT_EQ(pTextures->nCount, 0);
}

TEST_F(OSRWindowTest, TheMainWindowsContextIsRealWithBufferObjectsAndFramesShowTheScene)
{
    GLDraw& view = *GLDraw::Instance();
    ASSERT_NE(view.m_pViewContext, nullptr);
    ASSERT_TRUE(view.m_pViewContext->MakeCurrent());
    EXPECT_GE(OSRWindow::GLMajorVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION))), 2);
    view.m_pViewContext->Release(false);
    EXPECT_EQ(CModelProcess::Instance()->m_bUseBuffers, 1);
    // Where the page is transparent the scene's theme colour shows; the relief page's window
    // shows its own near-black background there.
    GtkWidget* osr = m_osr->GetWindowHandle();
    EXPECT_TRUE(gtktest::PumpUntilForView([osr] { return gtktest::PixelAt(osr, 2, 2) == 0x414141; }))
        << std::hex << gtktest::PixelAt(osr, 2, 2);
    const std::array<float, 4> relief =
        ImageModle::Instance()->ThemeClearColour().value_or(std::array<float, 4>{0.02777f, 0.0294f, 0.0294f, 1.0f});
    const guint32 reliefPixel = std::lround(relief[0] * 255) << 16 | std::lround(relief[1] * 255) << 8 |
                                std::lround(relief[2] * 255);
    EXPECT_EQ(gtktest::PixelAt(m_image->GetWindowHandle(), 2, 2), reliefPixel);

    view.m_nColorTheme = 1;
    std::thread worker([] { GLDraw::Instance()->RequestRedraw(); });
    worker.join();
    EXPECT_TRUE(gtktest::PumpUntilForView([osr] { return gtktest::PixelAt(osr, 2, 2) == 0x40425B; }))
        << std::hex << gtktest::PixelAt(osr, 2, 2);
    EXPECT_EQ(gtktest::PixelAt(osr, 110, 60), 0xFF0000u);
    view.m_nColorTheme = 0;
    RedrawModelView();
    EXPECT_TRUE(gtktest::PumpUntilForView([osr] { return gtktest::PixelAt(osr, 2, 2) == 0x414141; }))
        << std::hex << gtktest::PixelAt(osr, 2, 2);
}

TEST(OSRWindowVersion, MajorVersionOfTheGLVersionText)
{
    const struct {
        const char* text;
        int major;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4},
        {"1.4", 1},
        {"garbage", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(OSRWindow::GLMajorVersion(entry.text), entry.major) << (entry.text ? entry.text : "null");
}

// An X server of a scenario's own, without the GLX extension, on a display number it picks
// itself; DISPLAY names it while the object lives. It listens on its local socket only and also
// ends when its last client goes.
class ServerWithoutGLX {
public:
    ServerWithoutGLX()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* const args[] = {"Xvfb", "-displayfd", "3",       "-extension", "GLX",        "-nolisten",
                                    "tcp",  "-terminate", "-screen", "0",          "640x480x24", nullptr};
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, const_cast<char* const*>(args), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c = 0;
        pollfd ready{fds[0], POLLIN, 0};
        while (m_pid > 0 && poll(&ready, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (m_pid > 0 && !number.empty())
            m_bReady = setenv("DISPLAY", (":" + number).c_str(), 1) == 0;
    }
    ~ServerWithoutGLX()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ServerWithoutGLX(const ServerWithoutGLX&) = delete;
    ServerWithoutGLX& operator=(const ServerWithoutGLX&) = delete;

    bool Ready() const { return m_bReady; }

private:
    pid_t m_pid = -1;
    bool m_bReady = false;
};

// A driver the view cannot draw with: the user is told once, and the main window is asked once to
// close. Mesa and the GL dispatch library read their environment when GDK first opens the display,
// so each driver is set up in a fresh copy of this program before GTK starts.
TEST(OSRWindowUnusableGL, OneBoxAndOneCloseOfTheMainWindow)
{
    enum Fault { kLowVersion, kNoContext, kNoVisual };
    const struct {
        const char* what;
        Fault fault;
        const char* variable;
        const char* value;
        const char* forcedVersion;
    } drivers[] = {
        {"version 1.4", kLowVersion, "MESA_GL_VERSION_OVERRIDE", "1.4", nullptr},
        {"a version text without a number", kLowVersion, nullptr, nullptr, "garbage"},
        // The test server makes no indirect contexts.
        {"no context", kNoContext, "LIBGL_ALWAYS_INDIRECT", "1", nullptr},
        {"a server without GLX", kNoVisual, nullptr, nullptr, nullptr},
    };
    for (const auto& driver : drivers) {
        SCOPED_TRACE(driver.what);
        app_test::RunInFreshProcess([&driver](app_test::Scenario& s) {
            if (driver.variable != nullptr)
                setenv(driver.variable, driver.value, 1);
            g_pForcedGLVersion = driver.forcedVersion;
            std::optional<ServerWithoutGLX> server;
            if (driver.fault == kNoVisual)
                s.Check(server.emplace().Ready(), "a server of its own");
            s.Check(gtktest::Init(), "display");
            InitMessageTable();
            ScriptedShellDisplay display;
            int nCloses = 0;
            app_test::TestMainWindow main([&nCloses](std::uint32_t message, std::uintptr_t, std::intptr_t) {
                if (message == MainWindowMessage::Close)
                    ++nCloses;
                return std::intptr_t{0};
            });
            CModelProcess::Instance()->m_hWnd = main.Window();
            const CefRefPtr<OSRWindow> osr = OSRWindow::Create();
            s.Check(osr->CreateChildWindow(main.Fixed(), CefRect(0, 0, kWidth, kHeight)), "window");
            s.Check(gtktest::PumpUntil([&nCloses] { return nCloses > 0; }), "close asked");
            // Later frames do not try the driver again.
            osr->DrawFrame();
            osr->DrawFrame();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            const std::vector<IShellDisplay::MessageBoxRequest> boxes = display.MessageBoxes();
            s.Check(boxes.size() == 1, "one box");
            s.Check(!boxes.empty() &&
                        boxes[0].text == L"OpenGL Version Too Low! Check your Graphic Drivers!" &&
                        boxes[0].caption == L"ERROR",
                    "the box's text and caption");
            s.Check(nCloses == 1, "one close");

            // The fault is the one the case names: a low version still gives the view a context.
            IGLContext* context = GLDraw::Instance()->m_pViewContext;
            if (driver.fault == kLowVersion) {
                const bool bCurrent = context != nullptr && context->MakeCurrent();
                const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
                s.Check(bCurrent && OSRWindow::GLMajorVersion(version) < 2, "a context below version 2");
                if (bCurrent)
                    context->Release(false);
            } else {
                s.Check(context == nullptr, "no context");
            }
            GtkWidget* area = osr->GetWindowHandle();
            const bool bSystemVisual =
                gtk_widget_get_visual(area) == gdk_screen_get_system_visual(gtk_widget_get_screen(area));
            s.Check(bSystemVisual == (driver.fault == kNoVisual),
                    "a GLX visual only where the server has GLX");
        });
    }
}

} // namespace
