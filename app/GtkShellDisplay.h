#pragma once

#include "base/IShellDisplay.h"

#include <atomic>

typedef struct _GtkWidget GtkWidget;

// The display of the running program on GTK 3: the main window's monitor, the file-open dialog
// and message boxes. Every call may come from any thread: the work runs on the main window's
// thread through the dispatch context bound to the main window (DispatchContext::Bind) and the
// caller waits for it; on that thread it runs inline. Once that context has stopped (the UI loop
// is closing) nothing is shown: the monitor is none, dialogs are cancelled and boxes answer 0 at
// once. Installs itself while it lives; made and destroyed on the main window's thread.
class GtkShellDisplay : public IShellDisplay {
public:
    // mainWindow: the program's top-level window. It may be destroyed before this object; from
    // then on the display has no monitor and shows nothing.
    explicit GtkShellDisplay(GtkWidget* mainWindow);
    ~GtkShellDisplay() override;
    GtkShellDisplay(const GtkShellDisplay&) = delete;
    GtkShellDisplay& operator=(const GtkShellDisplay&) = delete;

    bool MainWindowMonitor(MonitorRect& rect) override;
    // Several files may come from different folders (recent files, search): the folder is then
    // empty and each name a full path.
    bool OpenFiles(const OpenFilesRequest& request, std::wstring& folder,
                   std::vector<std::wstring>& names) override;
    // Types OK (0), OK and Cancel (1) and Yes and No (4) show the request's buttons; any other
    // type, or a request without buttons, shows one OK button (id 1). The icon follows the type's
    // icon bits. Closing the box without a button answers 0.
    std::int32_t ShowMessageBox(const MessageBoxRequest& request) override;

private:
    static void OnMainWindowDestroyed(GtkWidget* window, void* self);

    // Written on the main window's thread only; the handle the dispatches are sent to stays.
    std::atomic<GtkWidget*> m_mainWindow;
    const void* const m_dispatchWindow;
    unsigned long m_destroyHandler = 0;
};
