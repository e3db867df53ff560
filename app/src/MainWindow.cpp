/*
 * Builds the application's top-level GTK window, hosts two windowless browsers in it and runs its
 * life from start to shutdown. CreateMainWindow prepares state, dispatching and browsers while the
 * window is hidden; a timer or a message later shows it. GTK events, signals and posted messages
 * largely meet in MainWndProc, which resizes, shows, minimizes or destroys the window. Destruction
 * runs OnDestroy, which takes the parts down in a set order. The shared MainWindowState has no
 * lock and is meant for the GTK thread.
 */
#include "app/MainWindow.h"

#include "app/AppShutdown.h"
#include "app/AppStart.h"
#include "app/CaptionOverlay.h"
#include "app/ClientHandler.h"
#include "app/GtkShellDisplay.h"
#include "app/SettingsCommands.h"
#include "app/SplashWindow.h"
#include "base/DispatchContext.h"
#include "base/GLibDispatchContext.h"
#include "base/IShellDisplay.h"
#include "base/Log.h"
#include "base/MainWindowMessages.h"
#include "base/TextUtils.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefBrowserSettings.h"
#include "platform/cef/CefCommandLine.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/CefRect.h"
#include "platform/cef/CefWindowInfo.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"
#include "workspace/ImageWindow.h"
#include "workspace/OSRWindow.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// The main window and what lives as long as it does.
struct MainWindowState {
    GtkWidget* window = nullptr;
    std::shared_ptr<utils::win::GLibDispatchContext> context;
    std::shared_ptr<GtkShellDisplay> display;
    // Zero means that no timer is pending; a nonzero id must be cleared once its source is gone,
    // since it would otherwise be removed twice.
    guint showTimer = 0;
    bool bShown = false;
    // Last known size, which lets OnConfigure tell a resize from a move.
    int nWidth = 0;
    int nHeight = 0;
};

MainWindowState& State()
{
    static MainWindowState state;
    return state;
}

void ClientSize(GtkWidget* window, int& width, int& height)
{
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
}

gboolean OnShowTimer(gpointer)
{
    // Returning G_SOURCE_REMOVE ends this source, so the id is cleared first; otherwise
    // ShowMainWindow would remove it as well.
    State().showTimer = 0;
    ShowMainWindow();
    return G_SOURCE_REMOVE;
}

// The window is going: the workers stop and the settings are saved, then the browsers close; the
// message loop ends with the last of them.
void OnDestroy(GtkWidget* window, gpointer)
{
    MainWindowState& state = State();
    // A timer left running would fire after the window is gone.
    if (state.showTimer != 0) {
        g_source_remove(state.showTimer);
        state.showTimer = 0;
    }
    DestroyALL();
    // Blocks this thread for closePause after DestroyALL and before the windows and dispatching
    // are taken down.
    std::this_thread::sleep_for(MainWindowTiming().closePause);
    DestroyCaptionOverlay();
    CloseLoadingWindow();
    // The receiver holds the raw window pointer, so it is removed along with the binding before
    // the window's memory can go.
    InstallMainWindowReceiver(nullptr, {});
    utils::win::DispatchContext::Unbind(window);
    if (state.context)
        state.context->Stop();
    CModelProcess* models = CModelProcess::Instance();
    // Cleared only if it still names this window, so another window's handle is left alone.
    if (models->m_hWnd == window)
        models->m_hWnd = nullptr;

    CefRefPtr<ClientHandler> client = GetClientHandler();
    // Read before closing starts, because CloseAllBrowsers may change what the client reports.
    const bool bAnyBrowser = client->GetBrowser() || client->GetImageBrowser();
    client->CloseAllBrowsers(true);
    client->SetMainWindowHandle(nullptr);
    // Without a browser nothing would end the loop.
    if (!bAnyBrowser)
        CefQuitMessageLoop();

    // The display's own destroy handler was connected after this one, so it hasn't run yet; Detach
    // disconnects it while the window pointer is still valid.
    if (state.display)
        state.display->Detach();
    state.display.reset();
    state.context.reset();
    // From here MainWindow() returns null, and a later close signal only sets a flag.
    state.window = nullptr;
    state.bShown = false;
}

gboolean OnConfigure(GtkWidget* window, GdkEventConfigure* event, gpointer)
{
    MainWindowState& state = State();
    // Moving the window also sends configure events, and the layout needs work only when the size
    // differs.
    if (event->width != state.nWidth || event->height != state.nHeight) {
        state.nWidth = event->width;
        state.nHeight = event->height;
        MainWndProc(window, MainWindowMessage::Size, 0, 0);
    }
    // FALSE lets GTK go on with its own handling of the event.
    return FALSE;
}

// A press reaches the main window itself only where no page window covers its client area.
gboolean OnButtonPress(GtkWidget* window, GdkEventButton* event, gpointer)
{
    // Only a single press of the left button on the window's own surface counts; the extra event
    // of a double click has another type and is left to others.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1 ||
        event->window != gtk_widget_get_window(window))
        return FALSE;
    int nWidth = 0;
    int nHeight = 0;
    ClientSize(window, nWidth, nHeight);
    // Window coordinates serve the hit test, while the window manager needs root coordinates to
    // follow the drag.
    const int x = static_cast<int>(event->x);
    const int y = static_cast<int>(event->y);
    const int nRootX = static_cast<int>(event->x_root);
    const int nRootY = static_cast<int>(event->y_root);
    GdkWindowEdge edge = GDK_WINDOW_EDGE_NORTH_WEST;
    switch (MainWindowHitTest(x, y, nWidth, nHeight)) {
    case HitArea::Caption:
        // The window has no system frame, so a press away from the edges is handed to the window
        // manager as a move, and one near an edge as a resize.
        gtk_window_begin_move_drag(GTK_WINDOW(window), 1, nRootX, nRootY, event->time);
        return TRUE;
    case HitArea::TopLeft:
        edge = GDK_WINDOW_EDGE_NORTH_WEST;
        break;
    case HitArea::TopRight:
        edge = GDK_WINDOW_EDGE_NORTH_EAST;
        break;
    case HitArea::BottomLeft:
        edge = GDK_WINDOW_EDGE_SOUTH_WEST;
        break;
    case HitArea::BottomRight:
        edge = GDK_WINDOW_EDGE_SOUTH_EAST;
        break;
    case HitArea::Left:
        edge = GDK_WINDOW_EDGE_WEST;
        break;
    case HitArea::Right:
        edge = GDK_WINDOW_EDGE_EAST;
        break;
    case HitArea::Top:
        edge = GDK_WINDOW_EDGE_NORTH;
        break;
    case HitArea::Bottom:
        edge = GDK_WINDOW_EDGE_SOUTH;
        break;
    }
    gtk_window_begin_resize_drag(GTK_WINDOW(window), edge, 1, nRootX, nRootY, event->time);
    return TRUE;
}

void OnDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                        guint time, gpointer)
{
    std::vector<std::string> uris;
    // Null when the dropped data isn't a URI list; the drop is then finished as unsuccessful.
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** uri = list; *uri != nullptr; ++uri)
            uris.emplace_back(*uri);
        g_strfreev(list);
    }
    // The source is told of success if at least one file was accepted. It is never asked to delete
    // its data, since the drop only copies.
    const bool bAny = !DropFiles(uris).empty();
    gtk_drag_finish(context, bAny, FALSE, time);
}

// A signal that comes before the main window exists closes it as soon as it has been created.
bool g_bCloseRequested = false;

gboolean OnCloseSignal(gpointer)
{
    // GLib delivers the signal through the main loop, not inside a signal handler, so GTK can be
    // called here. The source stays installed for further signals.
    if (GtkWidget* window = State().window)
        MainWndProc(window, MainWindowMessage::Close, 0, 0);
    else
        g_bCloseRequested = true;
    return G_SOURCE_CONTINUE;
}

// The program's icon: the start picture, scaled into a square.
void SetDefaultIcon()
{
    GBytes* bytes = g_resource_lookup_data(KestruneResources(), kSplashResourcePath,
                                           G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr)
        return;
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The aspect ratio is kept, so the picture fits inside the square without filling it: 400 by
    // 200 becomes 128 by 64.
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream_at_scale(stream, 128, 128, TRUE, nullptr, nullptr);
    if (icon != nullptr) {
        gtk_window_set_default_icon(icon);
        // GTK holds its own reference to the icon, so this one is given up.
        g_object_unref(icon);
    }
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Shared by both pages; bMainPage decides which handler slot of the common client the page window
// takes.
void CreatePageBrowser(GtkWidget* window, CefRefPtr<PageWindow> pageWindow, const char* fallbackUrl,
                       bool bMainPage)
{
    int nWidth = 0;
    int nHeight = 0;
    ClientSize(window, nWidth, nHeight);
    // The child window must exist first, because its handle becomes the browser's parent below.
    pageWindow->CreateChildWindow(MainWindowClientArea(window), CefRect(0, 0, nWidth, nHeight));

    CefWindowInfo windowInfo;
    windowInfo.SetAsWindowless(pageWindow->GetWindowHandle(), true);
    windowInfo.width = nWidth;
    windowInfo.height = nHeight;
    CefBrowserSettings settings;
    // Lets a page loaded from a file URL read other file URLs.
    settings.file_access_from_file_urls = STATE_ENABLED;

    CefRefPtr<ClientHandler> client = GetClientHandler();
    // Set before the browser is created, as a windowless browser needs its render handler to learn
    // its size and to paint.
    if (bMainPage)
        client->SetOSRHandler(pageWindow);
    else
        client->SetImageOSRHandler(pageWindow);

    const std::string url = PageUrl(fallbackUrl);
    if (bMainPage)
        WriteLog(L"url==", FromUtf8(url));
    CefBrowserHost::CreateBrowser(windowInfo, client.get(), url, settings, nullptr);
}

} // namespace

MainWindowTimings& MainWindowTiming()
{
    static MainWindowTimings timings;
    return timings;
}

// Corners are tested before edges, since a corner point also satisfies both edge tests. If the
// border were 5 and the width 800, x 4 would be left, x 796 right, and x 5 or 795 neither. In a
// window narrower than two borders, left wins over right and top over bottom. Whatever is left
// over counts as caption.
HitArea MainWindowHitTest(int x, int y, int width, int height)
{
    const bool bLeft = x < kResizeBorder;
    const bool bRight = x > width - kResizeBorder;
    const bool bTop = y < kResizeBorder;
    const bool bBottom = y > height - kResizeBorder;
    if (bLeft && bTop)
        return HitArea::TopLeft;
    if (bRight && bTop)
        return HitArea::TopRight;
    if (bLeft && bBottom)
        return HitArea::BottomLeft;
    if (bRight && bBottom)
        return HitArea::BottomRight;
    if (bLeft)
        return HitArea::Left;
    if (bRight)
        return HitArea::Right;
    if (bTop)
        return HitArea::Top;
    if (bBottom)
        return HitArea::Bottom;
    return HitArea::Caption;
}

// Must run before the window is realized, because GTK hands the program class and default icon to
// the window system then.
void RegisterMainWindowClass()
{
    g_set_prgname(kMainWindowClass);
    gdk_set_program_class(kMainWindowClass);
    SetDefaultIcon();
}

bool CreateMainWindow()
{
    // The log is this run's from here on; moving it later would lose the browsers' entries.
    KeepPreviousLog();
    MainWindowState& state = State();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr)
        return false;
    gtk_window_set_title(GTK_WINDOW(window), kMainWindowTitle);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // The fixed container is the window's only child; MainWindowClientArea finds it that way and
    // the page windows are placed in it.
    GtkWidget* clientArea = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), clientArea);
    gtk_widget_show(clientArea);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_STRUCTURE_MASK);
    static GtkTargetEntry uriList = {const_cast<gchar*>("text/uri-list"), 0, 0};
    // With all defaults on, GTK handles motion, highlighting and the request for the data, so only
    // the received data needs a handler.
    gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uriList, 1, GDK_ACTION_COPY);
    // Connected before GtkShellDisplay::Create adds its own destroy handler, so OnDestroy runs
    // first and can detach the display in time.
    g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), nullptr);
    g_signal_connect(window, "configure-event", G_CALLBACK(OnConfigure), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(OnButtonPress), nullptr);
    g_signal_connect(window, "drag-data-received", G_CALLBACK(OnDragDataReceived), nullptr);

    // Bound before the display is created, because the display finds the window's thread through
    // this binding.
    state.context = utils::win::GLibDispatchContext::Create();
    utils::win::DispatchContext::Bind(window, state.context);
    InstallMainWindowReceiver(window,
                              [window](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
                                  return MainWndProc(window, message, wParam, lParam);
                              });

    GetClientHandler()->SetMainWindowHandle(window);
    CModelProcess::Instance()->m_hWnd = window;
    state.window = window;
    state.bShown = false;

    state.display = GtkShellDisplay::Create(window);
    // Creates the native window without showing it. The monitor lookup in GtkShellDisplay needs
    // it.
    gtk_widget_realize(window);
    std::int32_t nLeft = 0;
    std::int32_t nRight = 0;
    std::int32_t nBottom = 0;
    std::int32_t nTop = 0;
    // The arguments go left, right, bottom, top; they share one type, so the compiler won't notice
    // a swap.
    GetMonitorRect(nLeft, nRight, nBottom, nTop);
    gtk_window_move(GTK_WINDOW(window), nLeft, nTop);
    // GTK refuses sizes below 1, and a rectangle left at zeros would ask for 0 by 0.
    gtk_window_resize(GTK_WINDOW(window), std::max(1, nRight - nLeft), std::max(1, nBottom - nTop));
    // Recorded in advance, so a configure event that only confirms this size causes no resize.
    state.nWidth = nRight - nLeft;
    state.nHeight = nBottom - nTop;

    CreateBrowsers(window);
    CreateCaptionOverlay(window, state.nWidth);
    ShowLoadingWindow(window);
    ShowMainWindowLater();
    AppStart();
    // Posted rather than carried out here, so the window isn't destroyed while it is still being
    // set up.
    if (g_bCloseRequested)
        PostMainWindowMessage(MainWindowMessage::Close);
    return true;
}

GtkWidget* MainWindow()
{
    return State().window;
}

GtkWidget* MainWindowClientArea(GtkWidget* window)
{
    return gtk_bin_get_child(GTK_BIN(window));
}

void CreateBrowsers(GtkWidget* window)
{
    GetClientHandler();
    CreateMainBrowser(window);
    CreateImageBrowser(window);
}

void CreateMainBrowser(GtkWidget* window)
{
    // The lambda reads g_bFocusDisc when it is called, so later changes to the flag are seen.
    CreatePageBrowser(window,
                      OSRWindow::Create(MainBrowserProvider::Shared(), [] { return g_bFocusDisc; }).get(),
                      kMainPageUrl, true);
}

void CreateImageBrowser(GtkWidget* window)
{
    CreatePageBrowser(window, ImageWindow::Create().get(), kImagePageUrl, false);
}

std::string PageUrl(const char* fallback)
{
    // The "url" switch replaces the address of both pages, since both are created through this
    // function. An absent or empty switch gives the fallback.
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
    const std::string url = commandLine ? commandLine->GetSwitchValue("url").ToString() : std::string();
    return url.empty() ? std::string(fallback) : url;
}

// Does nothing until the main browser exists; a resize before that has no layout to arrange.
void ResizeMainBrowser(GtkWidget* window)
{
    CefRefPtr<ClientHandler> client = GetClientHandler();
    if (!client->GetBrowser())
        return;
    int nWidth = 0;
    int nHeight = 0;
    ClientSize(window, nWidth, nHeight);
    UILayout::Arrange(client->GetLayoutItems(), UILayout::Rect{0, 0, nWidth, nHeight});
}

// Runs on the GTK thread, called directly by events and through the installed receiver for posted
// messages. Unknown messages are ignored, and the result is 0 in every case.
std::intptr_t MainWndProc(GtkWidget* window, std::uint32_t message, std::uintptr_t, std::intptr_t)
{
    switch (message) {
    case MainWindowMessage::Size:
        ResizeMainBrowser(window);
        break;
    case MainWindowMessage::Close:
        // Runs OnDestroy before it returns, so the window must not be used afterwards.
        gtk_widget_destroy(window);
        break;
    case MainWindowMessage::ShowCaption:
        ShowCaptionOverlay();
        break;
    case MainWindowMessage::HideCaption:
        HideCaptionOverlay();
        break;
    case MainWindowMessage::Minimize:
        gtk_window_iconify(GTK_WINDOW(window));
        break;
    case MainWindowMessage::MinimizeClose:
        gtk_window_iconify(GTK_WINDOW(window));
        // Posted so that the minimize request goes out before the window is destroyed.
        PostMainWindowMessage(MainWindowMessage::Close);
        break;
    case MainWindowMessage::ShowMaximized:
        ShowMainWindow();
        gtk_window_present(GTK_WINDOW(window));
        break;
    case MainWindowMessage::Raise:
        ShowMainWindow();
        gtk_window_present(GTK_WINDOW(window));
        // Switching keep-above on and off again asks for the window to come to the front without
        // pinning it there.
        gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
        gtk_window_set_keep_above(GTK_WINDOW(window), FALSE);
        break;
    default:
        break;
    }
    return 0;
}

void ShowMainWindowLater()
{
    MainWindowState& state = State();
    // A second call restarts the wait instead of adding a timer, so only one is pending. A
    // negative delay counts as 0, which fires at the loop's next turn.
    if (state.showTimer != 0)
        g_source_remove(state.showTimer);
    const auto delay = static_cast<guint>(std::max<std::int64_t>(0, MainWindowTiming().showDelay.count()));
    state.showTimer = g_timeout_add(delay, OnShowTimer, nullptr);
}

void ShowMainWindow()
{
    MainWindowState& state = State();
    // The window may be shown by a message before the timer fires, which makes the timer
    // pointless.
    if (state.showTimer != 0) {
        g_source_remove(state.showTimer);
        state.showTimer = 0;
    }
    // Repeated calls are harmless: once shown, or without a window, nothing more happens.
    if (state.window == nullptr || state.bShown)
        return;
    state.bShown = true;
    // Asked for before showing, so the window appears maximized at once. The loading window closes
    // last, to cover the gap until then.
    gtk_window_maximize(GTK_WINDOW(state.window));
    gtk_widget_show(state.window);
    CloseLoadingWindow();
}

std::vector<std::string> DropFiles(const std::vector<std::string>& uris)
{
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (path == nullptr) {
            WriteLog(L"WM_DROPFILES not a local file: ", FromUtf8(uri));
            continue;
        }
        paths.emplace_back(path);
        g_free(path);
    }
    return OpenDroppedPaths(paths);
}

// Queues the readable regular files and returns just those, so an empty result means nothing was
// accepted. Folders, missing files and unreadable ones are logged and passed over.
std::vector<std::string> OpenDroppedPaths(const std::vector<std::string>& paths)
{
    std::vector<std::string> queued;
    CPrintConfig* config = CPrintConfig::Instance();
    for (const std::string& strPath : paths) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(strPath, error) || access(strPath.c_str(), R_OK) != 0) {
            WriteLog(L"WM_DROPFILES cannot read ", FromUtf8(strPath));
            continue;
        }
        WriteLog(L"WM_DROPFILES ", FromUtf8(strPath));
        config->m_vecDragFiles.push_back(FromUtf8(strPath));
        queued.push_back(strPath);
    }
    // Called once for the whole drop, after all its files have been queued.
    if (!queued.empty())
        config->OpenDragFiles();
    return queued;
}

// May be called before the window exists, as OnCloseSignal remembers an early signal for
// CreateMainWindow.
void InstallCloseSignals()
{
    g_unix_signal_add(SIGTERM, OnCloseSignal, nullptr);
    g_unix_signal_add(SIGINT, OnCloseSignal, nullptr);
}
