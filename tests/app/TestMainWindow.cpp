/*
 * Shows the complete widget tree before binding the dispatch context and installing the receiver;
 * the destructor takes these back in reverse, so neither refers to the window when it is
 * destroyed.
 */
#include "TestMainWindow.h"

namespace app_test {

TestMainWindow::TestMainWindow(MainWindowReceiver receiver, int nWidth, int nHeight)
    : m_main(gtk_window_new(GTK_WINDOW_TOPLEVEL)), m_fixed(gtk_fixed_new()),
      m_context(utils::win::GLibDispatchContext::Create())
{
    gtk_window_set_decorated(GTK_WINDOW(m_main), FALSE);
    gtk_window_move(GTK_WINDOW(m_main), 0, 0);
    // Both sizes must be positive to count: 300 and 0 sets neither.
    if (nWidth > 0 && nHeight > 0)
        gtk_window_set_default_size(GTK_WINDOW(m_main), nWidth, nHeight);
    gtk_container_add(GTK_CONTAINER(m_main), m_fixed);
    gtk_widget_show_all(m_main);
    utils::win::DispatchContext::Bind(m_main, m_context);
    InstallMainWindowReceiver(m_main, std::move(receiver));
}

TestMainWindow::~TestMainWindow()
{
    InstallMainWindowReceiver(nullptr, {});
    utils::win::DispatchContext::Unbind(m_main);
    gtk_widget_destroy(m_main);
}

} // namespace app_test
