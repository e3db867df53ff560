#pragma once

#include "base/GLibDispatchContext.h"
#include "base/MainWindowMessages.h"

#include <gtk/gtk.h>

#include <memory>

namespace app_test {

// A shown, undecorated main window at the screen's top left with a GtkFixed for page windows, as
// the program's main window has, its thread's dispatch context bound and a message receiver
// installed; all undone, and the window destroyed, with the object. Tests that read its pixels
// hold the screen lock meanwhile.
class TestMainWindow {
public:
    // A size of zero leaves the window to its contents' size.
    explicit TestMainWindow(MainWindowReceiver receiver, int nWidth = 0, int nHeight = 0);
    ~TestMainWindow();
    TestMainWindow(const TestMainWindow&) = delete;
    TestMainWindow& operator=(const TestMainWindow&) = delete;

    GtkWidget* Window() const { return m_main; }
    GtkWidget* Fixed() const { return m_fixed; }

private:
    GtkWidget* m_main;
    GtkWidget* m_fixed;
    std::shared_ptr<utils::win::GLibDispatchContext> m_context;
};

} // namespace app_test
