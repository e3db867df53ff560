/*
 * Shows a small borderless window with one status text, which a primary-button click closes. The
 * dialog and its queued text changes share one block of widget pointers, and the window's
 * destruction sets these to null. SetStatusText may therefore come from a worker thread and even
 * outlast the window, while the other methods use GTK or its pointers directly and belong on the
 * main loop's thread.
 */
#include "updater/CStatusDialog.h"

#include "updater/UpdaterUtils.h"

#include <gtk/gtk.h>

namespace {

// The window's size in pixels: 183 x 46 dialog units of an 8-point dialog font.
constexpr int kWidth = 275;
constexpr int kHeight = 75;

} // namespace

// Both pointers are set together and become null together, so either one tells whether the window
// still exists.
struct CStatusDialog::Widgets {
    GtkWidget* window = nullptr;
    GtkWidget* label = nullptr;
};

CStatusDialog::CStatusDialog() : m_widgets(std::make_shared<Widgets>())
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Varnholt");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);

    GtkWidget* label = gtk_label_new(WideToUtf8(TranslateText(L"Kestrune update")).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_margin_start(label, 25);
    gtk_widget_set_margin_end(label, 25);
    gtk_container_add(GTK_CONTAINER(window), label);

    m_widgets->window = window;
    m_widgets->label = label;

    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "button-press-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* event, gpointer) -> gboolean {
                         if (event->button != GDK_BUTTON_PRIMARY)
                             return FALSE;
                         gtk_widget_destroy(widget);
                         return TRUE;
                     }),
                     nullptr);
    // The handler gets a raw pointer, not a share. That holds because the destructor destroys the
    // window before the dialog releases its share.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* widgets = static_cast<Widgets*>(data);
                         widgets->window = nullptr;
                         widgets->label = nullptr;
                     }),
                     m_widgets.get());
    gtk_widget_show_all(window);
}

CStatusDialog::~CStatusDialog()
{
    // After a click the pointer is already null, and destroying the window again would use a dead
    // widget.
    if (m_widgets->window != nullptr)
        gtk_widget_destroy(m_widgets->window);
}

void CStatusDialog::SetStatusText(const std::string& text)
{
    struct Update {
        std::shared_ptr<Widgets> widgets;
        std::string text;
    };
    // Queued on the main loop rather than waited for, even from the main thread: the worker never
    // blocks on a main loop that may already be ending, and the texts keep their order.
    GSource* source = g_idle_source_new();
    // An idle source would by default wait behind GTK's redraws.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
            auto* update = static_cast<Update*>(data);
            // Checked when the update runs, not when it is queued: the window may close in
            // between.
            if (update->widgets->label != nullptr)
                gtk_label_set_text(GTK_LABEL(update->widgets->label), update->text.c_str());
            // Runs once; removing the source also deletes the Update and its share of the widgets.
            return G_SOURCE_REMOVE;
        },
        new Update{m_widgets, text}, +[](gpointer data) { delete static_cast<Update*>(data); });
    g_source_attach(source, g_main_context_default());
    // The context keeps its own reference until the source is removed.
    g_source_unref(source);
}

std::string CStatusDialog::GetStatusText() const
{
    // Text still waiting in the queue is not seen here; a closed window gives an empty string.
    if (m_widgets->label == nullptr)
        return {};
    return gtk_label_get_text(GTK_LABEL(m_widgets->label));
}

bool CStatusDialog::IsOpen() const
{
    return m_widgets->window != nullptr;
}
