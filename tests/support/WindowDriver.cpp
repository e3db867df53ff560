/*
 * Finds windows of the running GTK program, reads their buttons and text and clicks in them, so
 * that a test can answer a dialog. A timer source on the default main context calls Tick about
 * every 20 ms, which looks for a mapped window of the wanted kind and hands it to act. Counters in
 * the state shared by driver and source decide when act runs, when it is tried again and when the
 * window is closed by force.
 */
#include "WindowDriver.h"

#include <gdk/gdktestutils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace gtktest {

namespace {

constexpr guint kTurnMs = 20;
// Counted in turns: the first try comes on the 4th turn that finds the window, about 80 ms in, and
// a retry 25 turns (500 ms) after act answered true.
constexpr int kFirstTry = 4;
constexpr int kRetryTurns = 25;
// 15000 / 20 gives 750 turns, about 15 s of finding a window on turn after turn.
constexpr int kGiveUpTurns = 15000 / kTurnMs;

void CollectButtons(GtkWidget* widget, std::vector<GtkWidget*>& buttons)
{
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr)
        buttons.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* item = children; item != nullptr; item = item->next)
            CollectButtons(GTK_WIDGET(item->data), buttons);
        g_list_free(children);
    }
}

// Labels directly inside a button are left out, so button captions do not mix with the message.
void CollectText(GtkWidget* widget, std::string& text)
{
    if (GTK_IS_LABEL(widget) && !GTK_IS_BUTTON(gtk_widget_get_parent(widget))) {
        text += text.empty() ? "" : "\n";
        text += gtk_label_get_text(GTK_LABEL(widget));
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* item = children; item != nullptr; item = item->next)
            CollectText(GTK_WIDGET(item->data), text);
        g_list_free(children);
    }
}

} // namespace

// Shared by the driver and its UI-loop source; the mutex keeps act and the destructor apart.
struct WindowDriver::Turns {
    std::mutex mutex;
    Kind kind;
    std::function<bool(GtkWidget*)> act;
    bool stopped = false;
    int shownTurns = 0;
    int nextTry = kFirstTry;
    std::atomic<bool> acted{false};
};

WindowDriver::WindowDriver(Kind kind, std::function<bool(GtkWidget*)> act)
    : m_turns(std::make_shared<Turns>()), m_source(g_timeout_source_new(kTurnMs))
{
    m_turns->kind = kind;
    m_turns->act = std::move(act);
    // The source owns a shared_ptr of its own, freed by the destroy notifier, so a Tick still
    // running keeps the state when the driver goes.
    g_source_set_callback(m_source, Tick, new std::shared_ptr<Turns>(m_turns),
                          [](gpointer data) { delete static_cast<std::shared_ptr<Turns>*>(data); });
    g_source_attach(m_source, nullptr);
}

WindowDriver::~WindowDriver()
{
    {
        // Waits for an act in progress to return; a later Tick sees stopped and leaves. For this
        // reason act must not destroy the driver itself.
        const std::lock_guard<std::mutex> lock(m_turns->mutex);
        m_turns->stopped = true;
    }
    g_source_destroy(m_source);
    g_source_unref(m_source);
}

bool WindowDriver::Acted() const
{
    return m_turns->acted;
}

gboolean WindowDriver::Tick(gpointer data)
{
    Turns& turns = **static_cast<std::shared_ptr<Turns>*>(data);
    const std::lock_guard<std::mutex> lock(turns.mutex);
    if (turns.stopped)
        return G_SOURCE_REMOVE;
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
        if (turns.kind(GTK_WIDGET(item->data)) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(windows);
    if (found == nullptr) {
        // The count starts again for the next window. Once act has succeeded, a vanished window
        // ends the source; before that it goes on waiting.
        turns.shownTurns = 0;
        return turns.acted ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
    ++turns.shownTurns;
    if (turns.shownTurns > kGiveUpTurns) {
        ADD_FAILURE() << "the window was still shown after " << kGiveUpTurns * kTurnMs / 1000
                      << " s; the driver closed it";
        if (GTK_IS_DIALOG(found))
            gtk_dialog_response(GTK_DIALOG(found), GTK_RESPONSE_DELETE_EVENT);
        else
            gtk_window_close(GTK_WINDOW(found));
        return G_SOURCE_REMOVE;
    }
    // While act answers false it is called again on the next turn. If it succeeds on turn 4,
    // nextTry becomes 29, which gives the click time to work.
    if (turns.shownTurns >= turns.nextTry && turns.act(found)) {
        turns.acted = true;
        turns.nextTry = turns.shownTurns + kRetryTurns;
    }
    return G_SOURCE_CONTINUE;
}

bool IsMessageBox(GtkWidget* window)
{
    return GTK_IS_MESSAGE_DIALOG(window);
}

bool IsFileChooser(GtkWidget* window)
{
    return GTK_IS_FILE_CHOOSER_DIALOG(window);
}

std::vector<GtkWidget*> Buttons(GtkWidget* widget)
{
    std::vector<GtkWidget*> buttons;
    CollectButtons(widget, buttons);
    return buttons;
}

std::vector<std::string> ButtonLabels(GtkWidget* window)
{
    std::vector<std::string> labels;
    for (GtkWidget* button : Buttons(window))
        labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
    return labels;
}

GtkWidget* ButtonLabelled(GtkWidget* window, const std::string& label)
{
    for (GtkWidget* button : Buttons(window)) {
        if (label == gtk_button_get_label(GTK_BUTTON(button)))
            return button;
    }
    return nullptr;
}

std::string WindowText(GtkWidget* window)
{
    std::string text;
    CollectText(window, text);
    return text;
}

bool ClickWidget(GtkWidget* widget)
{
    if (widget == nullptr)
        return false;
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    GdkWindow* window = gtk_widget_get_window(widget);
    const int x = area.x + area.width / 2;
    const int y = area.y + area.height / 2;
    // Lets the X server finish earlier requests before the click is sent.
    gdk_display_sync(gtk_widget_get_display(widget));
    return gdk_test_simulate_button(window, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS) &&
           gdk_test_simulate_button(window, x, y, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
}

} // namespace gtktest
