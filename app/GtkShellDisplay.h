#pragma once

#include "base/IShellDisplay.h"

#include <atomic>
#include <functional>
#include <memory>
#include <set>

typedef struct _GtkWidget GtkWidget;

// The display of the running program on GTK 3: the main window's monitor, the file-open dialog
// and message boxes. Every call may come from any thread. The monitor is read on the main
// window's thread through the dispatch context bound to the main window (DispatchContext::Bind),
// the caller waiting; dialogs and boxes are posted there and answer from their response signal,
// never from a loop of their own. Once that context has stopped (the UI loop is closing) nothing
// is shown: the monitor is none, and dialogs and boxes answer as cancelled at once.
class GtkShellDisplay : public IShellDisplay {
public:
    // Makes the display of mainWindow, the program's top-level window, and installs it. Main
    // window's thread. The window may be destroyed before the display; from then on the display
    // has no monitor and shows nothing.
    static std::shared_ptr<GtkShellDisplay> Create(GtkWidget* mainWindow);
    explicit GtkShellDisplay(GtkWidget* mainWindow);
    // Detaches, on the main window's thread, unless Detach ran before.
    ~GtkShellDisplay() override;
    // Ends the display on the main window's thread: removes its installation, closes the open
    // dialogs (they answer as cancelled) and lets go of the main window. A worker that still holds
    // the display gets no monitor and cancelled dialogs from then on, and the last holder frees
    // it on any thread.
    void Detach();
    GtkShellDisplay(const GtkShellDisplay&) = delete;
    GtkShellDisplay& operator=(const GtkShellDisplay&) = delete;

    bool MainWindowMonitor(MonitorRect& rect) override;
    // Several files may come from different folders (recent files, search): the folder is then
    // empty and each name a full path.
    void OpenFiles(const OpenFilesRequest& request, OpenFilesDone done) override;
    // GTK's own question before replacing a file would run a loop of its own, and would come
    // before the default extension is added: the display asks itself, once the path is final.
    // Answering no shows the save dialog again at that path.
    void SaveFile(const SaveFileRequest& request, SaveFileDone done) override;
    // Types OK (0), OK and Cancel (1) and Yes and No (4) show the request's buttons; any other
    // type, or a request without buttons, shows one OK button (id 1). The icon follows the type's
    // icon bits. Closing the box without a button answers 0.
    void ShowMessageBox(const MessageBoxRequest& request, MessageBoxDone done) override;
    void CloseDialogs() override;
    bool OnDisplayThread() override;

private:
    static void OnMainWindowDestroyed(GtkWidget* window, void* self);
    // Posts show to the main window's thread; it gets null there when this display has gone
    // meanwhile. False when it could not be posted.
    bool PostToMainThread(std::function<void(GtkShellDisplay* self)> show);
    // Shows dialog (main window's thread) and calls answer with its response once, when the user
    // answers or CloseDialogs closes it; the dialog is destroyed before answer runs.
    void ShowDialog(GtkWidget* dialog, std::function<void(GtkWidget* dialog, int response)> answer);
    // The save dialog (main window's thread), at path when it is not empty, and the question
    // before an existing file is replaced.
    void ShowSaveChooser(const SaveFileRequest& request, const std::wstring& path,
                         const std::shared_ptr<SaveFileDone>& done);
    void AskReplace(const SaveFileRequest& request, const std::wstring& path,
                    const std::shared_ptr<SaveFileDone>& done);

    // Written on the main window's thread only; the handle the dispatches are sent to stays.
    std::atomic<GtkWidget*> m_mainWindow;
    const void* const m_dispatchWindow;
    unsigned long m_destroyHandler = 0;
    // The dialogs shown and not answered yet (main window's thread only).
    std::set<GtkWidget*> m_openDialogs;
    // Expires with this object, so that work posted before it went finds it gone.
    std::shared_ptr<GtkShellDisplay*> m_alive;
};
