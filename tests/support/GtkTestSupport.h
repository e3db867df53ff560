#pragma once

#include <gtk/gtk.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

// Helpers for tests that open real GTK windows on the test command's X server.
namespace gtktest {

// Initialises GTK once; false when there is no display.
inline bool Init()
{
    // The accessibility bridge would reach out to a session bus the tests do not need.
    setenv("NO_AT_BRIDGE", "1", 0);
    // Pointer events made with gdk_test_simulate_button travel through the X server as core
    // events, which GDK reads only when it does not select XInput 2 events.
    setenv("GDK_CORE_DEVICE_EVENTS", "1", 0);
    // With many test processes connecting to one X server at once, a connection is sometimes
    // refused; a display that is set is tried again for a while before the test gives up on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gtk_init_check(nullptr, nullptr)) {
        if (g_getenv("DISPLAY") == nullptr || std::chrono::steady_clock::now() > deadline)
            return false;
        g_usleep(100000);
    }
    return true;
}

// Held by a test that reads pixels from the screen or sends pointer events: ctest runs test
// processes in parallel on one X server, and windows of another test would cover this one's.
// Serialises those tests across processes on the same display.
class ScreenLock {
public:
    ScreenLock()
    {
        std::string display = g_getenv("DISPLAY") != nullptr ? g_getenv("DISPLAY") : "";
        for (char& c : display) {
            if (c == '/' || c == ':')
                c = '_';
        }
        const std::string path = std::string(g_get_tmp_dir()) + "/kestrune-screen" + display + ".lock";
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            flock(m_fd, LOCK_EX);
    }
    ~ScreenLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    ScreenLock(const ScreenLock&) = delete;
    ScreenLock& operator=(const ScreenLock&) = delete;

private:
    int m_fd = -1;
};

// Runs the default main context until done answers true or the time is up; answers done().
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return done();
}

// PumpUntil with room for a web view's own processes to start on a loaded machine; the bound only
// turns a hang into a failure.
inline bool PumpUntilForView(const std::function<bool()>& done)
{
    return PumpUntil(done, std::chrono::seconds(30));
}

// Runs the default main context for a while.
inline void PumpFor(std::chrono::milliseconds span)
{
    PumpUntil([] { return false; }, span);
}

// The pixel at (x, y) of a mapped widget's window as the X server holds it: 0xRRGGBB.
inline guint32 PixelAt(GtkWidget* widget, int x, int y)
{
    gdk_display_sync(gtk_widget_get_display(widget));
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gtk_widget_get_window(widget), x, y, 1, 1);
    if (pixbuf == nullptr)
        return 0xFFFFFFFFu;
    const guint8* p = gdk_pixbuf_read_pixels(pixbuf);
    const guint32 rgb = guint32{p[0]} << 16 | guint32{p[1]} << 8 | p[2];
    g_object_unref(pixbuf);
    return rgb;
}

} // namespace gtktest
