/*
 * Tests the GTK status window with a real display, first alone and then as CUpdaterShell opens it
 * in update mode. Texts set on the dialog take effect only when the main context runs, so the
 * tests queue work, call RunPending and then look at the result. FindStatusWindow searches GTK's
 * own list of windows, which shows what is really on screen rather than what the dialog reports.
 */
#include "TempFolder.h"

#include "updater/CStatusDialog.h"
#include "updater/CUpdaterShell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

class StatusDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The accessibility bridge would reach out to a session bus the test does not need.
        setenv("NO_AT_BRIDGE", "1", 0);
        // A skip in SetUp also keeps the test body from running, so no test touches GTK without a
        // display.
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    }

    static void RunPending()
    {
        // Does not block: it handles sources that are ready and stops at the first pass that finds
        // none.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    static GtkWidget* FindStatusWindow()
    {
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* item = windows; item != nullptr; item = item->next) {
            GtkWindow* window = GTK_WINDOW(item->data);
            const char* title = gtk_window_get_title(window);
            if (title != nullptr && std::string(title) == "Varnholt" &&
                gtk_widget_get_visible(GTK_WIDGET(window)))
                found = GTK_WIDGET(window);
        }
        // Frees the list alone; the windows in it still belong to GTK.
        g_list_free(windows);
        return found;
    }
};

TEST_F(StatusDialogTest, ShowsTextsFromAnyThreadInOrderUntilClicked)
{
    CStatusDialog dialog;
    RunPending();
    EXPECT_TRUE(dialog.IsOpen());
    EXPECT_EQ(dialog.GetStatusText(), "Kestrune update");

    std::thread worker([&dialog] {
        dialog.SetStatusText("Connect server...");
        dialog.SetStatusText("Connect server ok");
    });
    // Both texts are queued once the worker has ended, so the next RunPending handles them
    // together and the later one must remain.
    worker.join();
    RunPending();
    EXPECT_EQ(dialog.GetStatusText(), "Connect server ok");

    GtkWidget* window = FindStatusWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window)));

    GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
    click->button.button = GDK_BUTTON_PRIMARY;
    // Freeing the event drops a reference to its window, so the event needs one of its own;
    // without it the dialog's window would lose a reference.
    click->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    gtk_widget_event(window, click);
    gdk_event_free(click);
    RunPending();
    EXPECT_FALSE(dialog.IsOpen());

    // The update goes on; its texts are dropped.
    dialog.SetStatusText("Decompression...");
    RunPending();
    EXPECT_EQ(dialog.GetStatusText(), "");
}

TEST_F(StatusDialogTest, TextsQueuedAfterTheDialogIsGoneAreDropped)
{
    auto dialog = std::make_unique<CStatusDialog>();
    dialog->SetStatusText("late");
    // The text is still queued here, so RunPending meets it after its dialog has been freed.
    dialog.reset();
    RunPending();
    EXPECT_EQ(FindStatusWindow(), nullptr);
}

TEST_F(StatusDialogTest, ShellShowsTheWindowInUpdateMode)
{
    TempFolder folder;
    ScopedLogFile log(folder / "Varnholt.log");
    std::ostringstream stream;
    CUpdaterShell shell({false, &stream});
    bool windowShown = false;
    CUpdaterShell::Flows flows;
    flows.update = [&shell] { shell.SetStatusText("Begin update..."); };
    // Looks for the window from the main loop, ahead of the worker's quit.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = FindStatusWindow() != nullptr;
            return G_SOURCE_REMOVE;
        },
        &windowShown, nullptr);
    CUpdaterCommandLine line =
        CUpdaterCommandLine::Parse({"/mode", "update", "/path", folder.Path().string()});
    EXPECT_EQ(shell.Run(line, flows), 0);
    EXPECT_TRUE(windowShown);
    // With a display nothing goes to the headless stream.
    EXPECT_EQ(stream.str(), "");
    // Handles what closing the window may have left in the queue before looking for it again.
    RunPending();
    EXPECT_EQ(FindStatusWindow(), nullptr);
}

} // namespace
