#pragma once

#include <cstdint>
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

    // Shows the open dialog on the thread that owns the main window. Answers false when the user
    // cancels; else true with the folder of the chosen files and their names in the dialog's order.
    virtual bool OpenFiles(const OpenFilesRequest& request, std::wstring& folder,
                           std::vector<std::wstring>& names) = 0;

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

    // Shows a modal box above every other window, without an owner, and answers the id of the
    // button pressed, or 0 when the box could not be shown or was closed without a button. A
    // display that cannot show boxes answers 0.
    virtual std::int32_t ShowMessageBox(const MessageBoxRequest& request);

    // The display the utilities use; null until one is installed. Install(nullptr) removes it.
    // The caller keeps the object alive while it is installed.
    static IShellDisplay* Current();
    static void Install(IShellDisplay* display);
};

// The monitor rectangle of the main window; all four 0 when it lies on no monitor. Always true.
bool GetMonitorRect(std::int32_t& left, std::int32_t& right, std::int32_t& bottom, std::int32_t& top);

// The multi-select open dialog for model files ("ALL (*.stl*.qv3)", "STL (*.stl)", "QV3 (*.qv3)"),
// existing files only. out is cleared, then receives folder + "/" + name for every chosen file in
// the dialog's order; it stays empty when the user cancels. Always true.
bool SelectModelFiles(std::vector<std::wstring>& out, const std::wstring& initialFolder,
                      const std::wstring& title);
