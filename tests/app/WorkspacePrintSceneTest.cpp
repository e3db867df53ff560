#include "tests/support/GtkTestSupport.h"

#include "base/DispatchContext.h"
#include "base/GLibDispatchContext.h"
#include "workspace/CModelProcess.h"
#include "workspace/WorkspacePrintScene.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>

namespace {

// The busy cursor is changed on the view's own thread: a worker only posts it. While busy the
// view keeps the mouse and shows the wait cursor; afterwards both are let go.
TEST(WorkspacePrintScene, BusyCursorIsPostedToTheView)
{
    if (!gtktest::Init())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    WorkspacePrintScene& scene = WorkspacePrintScene::Shared();
    CModelProcess* process = CModelProcess::Instance();
    process->m_hWnd = nullptr;
    scene.SetBusyCursor(true);

    // A window on the screen, as the main window is (an off-screen window takes no grab); it must
    // not cover the windows of tests that read the screen meanwhile.
    const gtktest::ScreenLock screen;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    ASSERT_TRUE(gtktest::PumpUntil([&] { return gtk_widget_get_realized(view) != 0; }));
    const auto context = utils::win::GLibDispatchContext::Create();
    utils::win::DispatchContext::Bind(view, context);
    process->m_hWnd = view;

    std::thread worker([&] { scene.SetBusyCursor(true); });
    worker.join();
    EXPECT_FALSE(gtk_widget_has_grab(view)) << "nothing changes before the view's thread runs";
    EXPECT_TRUE(gtktest::PumpUntil([&] { return gtk_widget_has_grab(view) != 0; }));
    EXPECT_NE(gdk_window_get_cursor(gtk_widget_get_window(view)), nullptr);

    std::thread([&] { scene.SetBusyCursor(false); }).join();
    EXPECT_TRUE(gtktest::PumpUntil([&] {
        return gtk_widget_has_grab(view) == 0 &&
               gdk_window_get_cursor(gtk_widget_get_window(view)) == nullptr;
    }));

    process->m_hWnd = nullptr;
    utils::win::DispatchContext::Unbind(view);
    context->Stop();
    gtk_widget_destroy(window);
}

} // namespace
