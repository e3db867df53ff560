/*
 * Shows a strip with an X and an underscore mark over the main window and slides it in and out by
 * changing its height on a GLib timer. One global state holds the window, its owner, the height
 * and the slide direction, so there is at most one overlay. Showing and hiding only start a slide;
 * the timer tick moves the height and ends it. Destroying the window, by whatever route, clears
 * the state through its destroy signal. Nothing here locks, so calls belong on the GTK main
 * thread.
 */
#include "app/CaptionOverlay.h"

#include "base/IShellDisplay.h"
#include "base/MainWindowMessages.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSlideStep = 3;
constexpr guint kSlideIntervalMs = 10;

struct OverlayState {
    GtkWidget* overlay = nullptr;
    GtkWidget* owner = nullptr;
    // True from the start of the slide in until the slide out has reached 0, so it is still true
    // on the way out.
    bool shown = false;
    guint timer = 0;
    int height = 0;
    int direction = 0; // +1 sliding in, -1 sliding out
    std::int32_t monitorLeft = 0;
    std::int32_t monitorTop = 0;
    std::function<void(int)> observer;
};

OverlayState g_state;

void StopSlide()
{
    // A finished slide has already set the id to 0, so GLib is not asked to remove a source it has
    // dropped.
    if (g_state.timer != 0)
        g_source_remove(g_state.timer);
    g_state.timer = 0;
    g_state.direction = 0;
}

// Places the overlay at the current height, topmost at the monitor's top-left corner. A window
// cannot be 0 px high: at 0 it is 1 px high (hidden right after on the way out).
void Place()
{
    GtkWindow* window = GTK_WINDOW(g_state.overlay);
    int width = g_state.owner != nullptr ? gtk_widget_get_allocated_width(g_state.owner) : 0;
    // GTK reports a width of 1 until the owner has been laid out; the overlay then keeps its own
    // width.
    if (width <= 1)
        gtk_window_get_size(window, &width, nullptr);
    gtk_window_move(window, g_state.monitorLeft, g_state.monitorTop);
    gtk_window_resize(window, std::max(width, 1), std::max(g_state.height, 1));
    if (GdkWindow* own = gtk_widget_get_window(g_state.overlay))
        gdk_window_raise(own);
    if (g_state.observer)
        g_state.observer(g_state.height);
}

gboolean SlideTick(gpointer)
{
    // The clamp shortens the last step: if kCaptionHeight were 32, the heights would run 3, 6 and
    // so on to 30, then 32 instead of 33.
    g_state.height = std::clamp(g_state.height + g_state.direction * kSlideStep, 0, kCaptionHeight);
    Place();
    if (g_state.direction > 0 && g_state.height >= kCaptionHeight) {
        g_state.timer = 0;
        g_state.direction = 0;
        return G_SOURCE_REMOVE;
    }
    if (g_state.direction < 0 && g_state.height <= 0) {
        gtk_widget_hide(g_state.overlay);
        g_state.shown = false;
        g_state.timer = 0;
        g_state.direction = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void StartSlide(int direction)
{
    StopSlide();
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    GetMonitorRect(g_state.monitorLeft, right, bottom, g_state.monitorTop);
    g_state.direction = direction;
    Place();
    g_state.timer = g_timeout_add(kSlideIntervalMs, SlideTick, nullptr);
}

void ForgetOverlay(GtkWidget* window, gpointer)
{
    // A late destroy signal from another window must not clear the state of the current one.
    if (g_state.overlay != window)
        return;
    // The timer has to stop before the pointer is cleared, because the tick uses the overlay
    // without a null check. The observer is kept for the next overlay.
    StopSlide();
    g_state.overlay = nullptr;
    g_state.owner = nullptr;
    g_state.shown = false;
    g_state.height = 0;
}

} // namespace

bool CreateCaptionOverlay(GtkWidget* mainWindow, int clientWidth)
{
    DestroyCaptionOverlay();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr)
        return false;
    gtk_widget_set_name(window, "TitleBarWindow");
    gtk_window_set_title(GTK_WINDOW(window), "");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    if (GTK_IS_WINDOW(mainWindow))
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(mainWindow));
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_resize(GTK_WINDOW(window), std::max(clientWidth, 1), kCaptionHeight);
    gtk_widget_set_opacity(window, kCaptionOpacity);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    // Connected after the default handler, so the marks are painted over the window's own
    // background.
    g_signal_connect_after(window, "draw", G_CALLBACK(CaptionOverlayPaint), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(CaptionOverlayWndProc), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(ForgetOverlay), nullptr);
    g_state.overlay = window;
    g_state.owner = mainWindow;
    g_state.height = kCaptionHeight;
    return true;
}

GtkWidget* CaptionOverlay()
{
    return g_state.overlay;
}

GtkWidget* CaptionOverlayOwner()
{
    return g_state.owner;
}

void DestroyCaptionOverlay()
{
    if (g_state.overlay != nullptr)
        gtk_widget_destroy(g_state.overlay);
}

int CaptionOverlayPaint(GtkWidget* window, cairo_t* cr, void*)
{
    const int right = gtk_widget_get_allocated_width(window);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    // The positions are those of the text's top-left corner; cairo places the baseline.
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // In a window 400 px wide the marks start at 372 and 344. Presses from 371 on count for the X,
    // those from 341 to 369 for the underscore.
    cairo_move_to(cr, right - 28, 5 + font.ascent);
    cairo_show_text(cr, "X");
    cairo_move_to(cr, right - 56, 5 + font.ascent);
    cairo_show_text(cr, "_");
    cairo_restore(cr);
    return FALSE;
}

int CaptionOverlayWndProc(GtkWidget* window, GdkEvent* event, void*)
{
    // GTK also delivers double and triple presses through this signal; passing them on keeps a
    // double click from sending one message more.
    if (event == nullptr || event->type != GDK_BUTTON_PRESS)
        return FALSE;
    const int x = static_cast<int>(std::floor(event->button.x));
    const int right = gtk_widget_get_allocated_width(window);
    if (x > right - 30)
        SendMainWindowMessage(MainWindowMessage::MinimizeClose);
    else if (x > right - 60 && x < right - 30)
        SendMainWindowMessage(MainWindowMessage::Minimize);
    return TRUE;
}

void ShowCaptionOverlay()
{
    // A call during the slide out gets past this test and turns the slide round at the height it
    // has reached; only a hidden overlay starts from 0.
    if (g_state.overlay == nullptr || (g_state.shown && g_state.direction >= 0))
        return;
    if (!g_state.shown)
        g_state.height = 0;
    g_state.shown = true;
    gtk_window_set_keep_above(GTK_WINDOW(g_state.overlay), TRUE);
    gtk_widget_show(g_state.overlay);
    StartSlide(+1);
}

void HideCaptionOverlay()
{
    if (g_state.overlay == nullptr || !g_state.shown || g_state.direction < 0)
        return;
    StartSlide(-1);
}

bool CaptionOverlayShown()
{
    return g_state.shown;
}

void SetCaptionSlideObserver(std::function<void(int height)> observer)
{
    g_state.observer = std::move(observer);
}
