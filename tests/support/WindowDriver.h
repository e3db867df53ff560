#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gtktest {

// Acts on the first mapped top-level window of a kind once it has been shown for a few turns of
// the UI loop, from that loop. act is called on every turn until it answers true, and again while
// the window stays: a click sent through the X server can land on a window of another test
// program that covers this one. A window still shown after the time is up is answered by the
// driver itself (as closed), so that a test fails rather than waits in the window's loop for ever.
// The driver may be made and destroyed on any thread: act runs on the UI loop only, and never
// again once the destructor has returned.
class WindowDriver {
public:
    using Kind = bool (*)(GtkWidget*);

    WindowDriver(Kind kind, std::function<bool(GtkWidget*)> act);
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    // Whether act has answered true on some turn.
    bool Acted() const;

private:
    struct Turns;
    static gboolean Tick(gpointer data);

    std::shared_ptr<Turns> m_turns;
    GSource* m_source;
};

// The kinds of window the program shows.
bool IsMessageBox(GtkWidget* window);
bool IsFileChooser(GtkWidget* window);

// The labelled buttons inside a window, in their order, and their labels.
std::vector<GtkWidget*> Buttons(GtkWidget* widget);
std::vector<std::string> ButtonLabels(GtkWidget* window);
// The button labelled label, or null.
GtkWidget* ButtonLabelled(GtkWidget* window, const std::string& label);
// All the text of a window's labels, joined by line ends (a message box's question).
std::string WindowText(GtkWidget* window);

// Presses and releases the first mouse button over the middle of a shown widget, through the X
// server. False when there is no widget or the press could not be sent. UI thread.
bool ClickWidget(GtkWidget* widget);

} // namespace gtktest
