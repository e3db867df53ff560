#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

// The program's main window "Kestrune": a borderless top-level window covering its monitor whose
// client area is a GtkFixed holding the main page's window and the image page's window. It is
// hidden until the main page has loaded or ShowMainWindowLater's delay has passed, whichever
// comes first. Everything here runs on the UI thread.

// The window class: the program's window class and application id.
constexpr const char* kMainWindowClass = "KESTRUNE";
constexpr const char* kMainWindowTitle = "Kestrune";
// The page addresses used when the "url" switch gives none.
constexpr const char* kMainPageUrl = "kestrune://crypte/scheme2/printf.html";
constexpr const char* kImagePageUrl = "kestrune://crypte/scheme2/3d.html";
// How far from each edge of the client area a press resizes instead of moving the window.
constexpr int kResizeBorder = 20;

// The waits of the main window. The product keeps the defaults; tests shorten them before
// CreateMainWindow.
struct MainWindowTimings {
    // From creation until the hidden window is shown even though the page has not loaded.
    std::chrono::milliseconds showDelay{10000};
    // Between the stop of the workers and the closing of the browsers.
    std::chrono::milliseconds closePause{1000};
};
MainWindowTimings& MainWindowTiming();

// What a press at a point of the client area does.
enum class HitArea { Caption, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// Where (x, y) lies in a client area of width x height: within kResizeBorder of an edge ("left"
// is x < 20, "right" x > width - 20, likewise top and bottom) it is that edge, or the corner
// where two meet; anywhere else it is the caption, which moves the window.
HitArea MainWindowHitTest(int x, int y, int width, int height);

// Sets the program's window class and default icon; call once after gtk_init.
void RegisterMainWindowClass();

// Deletes the log of the last run, then creates the main window hidden over its monitor with its message entry, hands it to the
// browser client and to CModelProcess, creates the browsers, the caption overlay and the splash
// window, arms ShowMainWindowLater and runs AppStart. False when the window cannot be created.
bool CreateMainWindow();

// The main window; null before CreateMainWindow and once it has been destroyed.
GtkWidget* MainWindow();
// The GtkFixed that is the main window's client area.
GtkWidget* MainWindowClientArea(GtkWidget* window);

// Creates the browser client when there is none, then the main page's and the image page's
// browsers (identifiers 1 and 2), each in its page window over the whole client area.
void CreateBrowsers(GtkWidget* window);
void CreateMainBrowser(GtkWidget* window);
void CreateImageBrowser(GtkWidget* window);
// The page address: the "url" switch when it is not empty, else fallback.
std::string PageUrl(const char* fallback);

// Lays the client's panes out over the client area, once the main page's browser exists.
void ResizeMainBrowser(GtkWidget* window);

// The main window's message entry (MainWindowMessages.h): Size, Close, the caption overlay's
// messages, Minimize, MinimizeClose, Raise and ShowMaximized (the page has loaded). Other messages answer 0 and do nothing.
std::intptr_t MainWndProc(GtkWidget* window, std::uint32_t message, std::uintptr_t wParam,
                          std::intptr_t lParam);

// Shows the main window maximised after MainWindowTiming().showDelay, on the UI loop, unless it
// has been shown or destroyed before.
void ShowMainWindowLater();
// Shows the main window maximised and closes the splash window; does nothing once it is shown.
void ShowMainWindow();

// Dropped files, as "text/uri-list" entries: each local file goes to OpenDroppedPaths; other
// entries are logged and skipped. Answers the files queued.
std::vector<std::string> DropFiles(const std::vector<std::string>& uris);
// Files to open as dropped ones (UTF-8 paths): each readable regular file is logged as
// "WM_DROPFILES " and its path and queued in CPrintConfig; others are logged and skipped. When
// any was queued, CPrintConfig::OpenDragFiles opens them. Answers the files queued. UI thread.
std::vector<std::string> OpenDroppedPaths(const std::vector<std::string>& paths);

// SIGTERM and SIGINT close the main window as its Close message does (the settings are saved);
// one that comes before the window exists closes it once it has been created. The signals are
// taken from the moment of the call; they are acted on in the UI loop.
void InstallCloseSignals();
