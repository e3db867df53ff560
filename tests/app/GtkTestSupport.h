#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>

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
    return gtk_init_check(nullptr, nullptr);
}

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
