#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the shell's utilities need of the display: the monitor of the main window, the file
// dialog and message boxes. The windowing code installs its implementation once the main window
// exists; tests install a scripted one. Without an implementation the display answers as if there
// were no monitor and the user cancelled every dialog.
class IShellDisplay {
public:
    struct MonitorRect {
        std::int32_t left = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        std::int32_t top = 0;
    };

    // One entry of a file dialog's type list: its label and its ";"-separated name patterns.
    struct FileFilter {
        std::wstring label;
        std::wstring patterns;
    };

    struct OpenFilesRequest {
        std::wstring title;
        std::wstring initialFolder;
        std::vector<FileFilter> filters;
        bool multiple = false;
        bool existingOnly = false;
    };

    virtual ~IShellDisplay() = default;

    // The whole rectangle (not the work area) of the monitor that shows the main window, in
    // screen coordinates; false when the window lies on no monitor.
    virtual bool MainWindowMonitor(MonitorRect& rect) = 0;

    // Dialogs never run a loop of their own: each is shown on the thread that owns the main window
    // and answers through a function called on that thread once the user has answered, so no
    // caller there ever waits for the user, and shutdown can close every open dialog.

    // chosen is false when the user cancelled, the dialog was closed by CloseDialogs or it could
    // not be shown; else folder holds the folder of the chosen files and names their names in the
    // dialog's order.
    using OpenFilesDone =
        std::function<void(bool chosen, const std::wstring& folder, const std::vector<std::wstring>& names)>;
    // Shows the open dialog and returns at once. done runs exactly once: on the main window's
    // thread when the dialog is answered, or at once on the calling thread when it cannot be
    // shown.
    virtual void OpenFiles(const OpenFilesRequest& request, OpenFilesDone done) = 0;

    struct SaveFileRequest {
        std::wstring title;
        std::vector<FileFilter> filters;
        // Added to a chosen name that has no extension of its own (".qv3").
        std::wstring defaultExtension;
    };

    // path: the chosen file, the default extension added; empty when the user cancelled, the
    // dialog was closed by CloseDialogs or it could not be shown.
    using SaveFileDone = std::function<void(const std::wstring& path)>;
    // Shows the save dialog and returns at once; done runs as OpenFiles describes. Before an
    // existing file is chosen the user is asked whether to replace it. A display that cannot
    // show dialogs answers empty at once.
    virtual void SaveFile(const SaveFileRequest& request, SaveFileDone done);

    // One button of a message box: its label and the number the box answers when it is pressed
    // (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No).
    struct MessageBoxButton {
        std::wstring label;
        std::int32_t id = 0;
    };

    struct MessageBoxRequest {
        std::wstring text;
        std::wstring caption;
        // The caller's type flags as given (buttons in the low four bits, icon and modality above).
        std::uint32_t type = 0;
        std::vector<MessageBoxButton> buttons;
        // Windows language identifier of the box's own texts: 1033, 2052 or 1040.
        std::uint16_t language = 1033;
    };

    // id: the button pressed; 0 when the box was closed without a button, closed by CloseDialogs
    // or could not be shown.
    using MessageBoxDone = std::function<void(std::int32_t id)>;
    // Shows a box above every other window, without an owner, and returns at once; done runs as
    // OpenFiles describes. A display that cannot show boxes answers 0 at once.
    virtual void ShowMessageBox(const MessageBoxRequest& request, MessageBoxDone done);

    // Closes every open dialog and box; each answers as cancelled. Shutdown calls it before the
    // browsers go, so a page command waiting for a dialog answers while its router still exists.
    virtual void CloseDialogs() {}
    // True on the thread that shows the dialogs, where nobody may wait for an answer.
    virtual bool OnDisplayThread() { return false; }

    // The display the utilities use; null until one is installed. A caller keeps the pointer for
    // as long as it uses the display, so a display removed meanwhile (the main window going while
    // a worker asks) stays alive until that use ends.
    static std::shared_ptr<IShellDisplay> Current();
    // Installs display; null removes the installed one.
    static void Install(std::shared_ptr<IShellDisplay> display);
};

// The monitor rectangle of the main window; all four 0 when it lies on no monitor. Always true.
bool GetMonitorRect(std::int32_t& left, std::int32_t& right, std::int32_t& bottom, std::int32_t& top);

// Shows the box of the installed display and waits for its answer, for worker threads; 0 when
// there is no display. On the display's own thread the box is shown and 0 answered at once: the
// thread that runs the dialogs never waits for one.
std::int32_t ShowMessageBoxAndWait(const IShellDisplay::MessageBoxRequest& request);

// path with extension (".qv3") added when its file name has no extension of its own.
std::wstring WithDefaultExtension(const std::wstring& path, const std::wstring& extension);

// folder + "/" + name; no "/" is added to a folder that ends with one (the root folder) or is
// empty.
std::wstring PathInFolder(const std::wstring& folder, const std::wstring& name);

// The multi-select open dialog for model files ("All models (*.stl; *.qv3)", "STL (*.stl)",
// "QV3 (*.qv3)"), existing files only, shown as IShellDisplay::OpenFiles describes; its title
// and the first filter's label in the user-interface language. done receives folder + "/" +
// name for every chosen file in the dialog's order; nothing when the user cancels or there is no
// display.
void SelectModelFiles(const std::wstring& initialFolder, const std::wstring& title,
                      std::function<void(const std::vector<std::wstring>& files)> done);
