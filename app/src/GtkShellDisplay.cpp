/*
 * Shows file choosers and message boxes for callers on any thread, and answers each through a
 * callback. A request is posted to the thread that owns the main window. There a dialog is built
 * and given to ShowDialog, which keeps it in m_openDialogs until its response arrives and then
 * runs the stored answer. If the post fails, or the display or main window is gone, the callback
 * gets the same result as a cancelled dialog. Saving can alternate between chooser and replace
 * question until the user settles on a path. Detach ends the display's use: it uninstalls it and
 * closes what is open.
 */
#include "app/GtkShellDisplay.h"

#include "base/DispatchContext.h"
#include "base/IUIDispatch.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

namespace {

// Runs work on the main window's thread and waits for it; false when it could not run there.
bool RunOnMainThread(const void* window, std::function<void()> work)
{
    // Because Send waits, work may capture the caller's locals by reference.
    return utils::win::MakeUIDispatch(std::move(work))->Send(window);
}

// A GTK name pattern that matches like the Windows dialog does: without regard to case.
std::string CaseFreePattern(const std::string& pattern)
{
    std::string out;
    // Each ASCII letter becomes a two-letter set, so "*.stl" turns into "*.[sS][tT][lL]". Dots,
    // wildcards, digits and the bytes of multi-byte UTF-8 characters are copied unchanged, since
    // g_ascii_isalpha rejects them.
    for (const char c : pattern) {
        if (g_ascii_isalpha(c)) {
            out += '[';
            out += g_ascii_tolower(c);
            out += g_ascii_toupper(c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

GtkFileFilter* MakeFilter(const IShellDisplay::FileFilter& entry)
{
    // The new filter has a floating reference, which the chooser takes over in
    // gtk_file_chooser_add_filter, so callers don't release it.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, ToUtf8(entry.label).c_str());
    std::vector<std::string> patterns;
    // One entry can hold several patterns: "*.stl;*.obj" adds two, and a file matching either is
    // listed.
    SplitString(patterns, ToUtf8(entry.patterns), ";");
    for (const std::string& pattern : patterns)
        gtk_file_filter_add_pattern(filter, CaseFreePattern(pattern).c_str());
    return filter;
}

// The chosen files as one folder and names when they share a folder, else no folder and full
// paths.
void SplitChosen(GSList* files, std::wstring& folder, std::vector<std::wstring>& names)
{
    // The first file's folder is the candidate for all. For /a/x.stl and /a/y.stl it survives,
    // giving folder /a with names x.stl and y.stl; for /a/x.stl and /b/y.stl it is dropped and
    // both full paths are returned. An empty list gives an empty folder and no names.
    gchar* common = files != nullptr ? g_path_get_dirname(static_cast<const char*>(files->data)) : nullptr;
    for (GSList* item = files; item != nullptr && common != nullptr; item = item->next) {
        gchar* dir = g_path_get_dirname(static_cast<const char*>(item->data));
        const bool same = g_strcmp0(dir, common) == 0;
        g_free(dir);
        if (!same) {
            // A null common both ends this loop and tells the code below to use full paths.
            g_free(common);
            common = nullptr;
        }
    }
    folder = common != nullptr ? FromUtf8(common) : std::wstring();
    names.clear();
    for (GSList* item = files; item != nullptr; item = item->next) {
        const char* path = static_cast<const char*>(item->data);
        if (common == nullptr) {
            names.push_back(FromUtf8(path));
            continue;
        }
        gchar* base = g_path_get_basename(path);
        names.push_back(FromUtf8(base));
        g_free(base);
    }
    g_free(common);
}

GtkMessageType MessageTypeOf(std::uint32_t type)
{
    // Bits 4 to 7 of the type select the icon, while ShowMessageBox reads the low four for the
    // buttons. A type of 0x24 gives 0x20 here, the question icon.
    switch (type & 0xF0) {
    case 0x10:
        return GTK_MESSAGE_ERROR;
    case 0x20:
        return GTK_MESSAGE_QUESTION;
    case 0x30:
        return GTK_MESSAGE_WARNING;
    case 0x40:
        return GTK_MESSAGE_INFO;
    default:
        return GTK_MESSAGE_OTHER;
    }
}

} // namespace

std::shared_ptr<GtkShellDisplay> GtkShellDisplay::Create(GtkWidget* mainWindow)
{
    auto display = std::make_shared<GtkShellDisplay>(mainWindow);
    Install(display);
    return display;
}

// The window is kept twice. m_mainWindow becomes null when the window is destroyed and tells
// whether dialogs may still be shown; m_dispatchWindow stays as the key for finding the thread's
// dispatch context. m_alive holds this pointer for posted work, which keeps only a weak reference
// to it.
GtkShellDisplay::GtkShellDisplay(GtkWidget* mainWindow)
    : m_mainWindow(mainWindow), m_dispatchWindow(mainWindow),
      m_alive(std::make_shared<GtkShellDisplay*>(this))
{
    if (mainWindow != nullptr)
        m_destroyHandler = g_signal_connect(mainWindow, "destroy", G_CALLBACK(OnMainWindowDestroyed), this);
}

GtkShellDisplay::~GtkShellDisplay()
{
    // Detach resets m_alive, so an explicit Detach before destruction isn't repeated here.
    if (m_alive)
        Detach();
}

void GtkShellDisplay::Detach()
{
    // A display installed later must stay in place, so only this one is taken out.
    if (Current().get() == this)
        Install(nullptr);
    // Open dialogs hold raw pointers to this object, so they are dealt with before its state is
    // taken down.
    CloseDialogs();
    m_alive.reset();
    // The exchange yields the window only if its destroy handler hasn't cleared it yet, so a
    // handler is disconnected once and from a window that still exists.
    if (GtkWidget* window = m_mainWindow.exchange(nullptr))
        g_signal_handler_disconnect(window, m_destroyHandler);
}

bool GtkShellDisplay::OnDisplayThread()
{
    const std::shared_ptr<utils::win::DispatchContext> context =
        utils::win::DispatchContext::Of(m_dispatchWindow);
    // A window with no bound context counts as being on another thread.
    return context != nullptr && context->IsOwnerThread();
}

// Posts show to the window's thread and returns at once. When it runs, show receives the display,
// or null if Detach has reset m_alive in the meantime, so it must test the pointer before use.
// Callers take false to mean that show won't run and answer the request themselves.
bool GtkShellDisplay::PostToMainThread(std::function<void(GtkShellDisplay* self)> show)
{
    const std::weak_ptr<GtkShellDisplay*> alive = m_alive;
    return utils::win::MakeUIDispatch([alive, show = std::move(show)] {
               const std::shared_ptr<GtkShellDisplay*> self = alive.lock();
               show(self ? *self : nullptr);
           })
        ->Post(m_dispatchWindow);
}

// Takes over a dialog that has been built but not shown, and returns without waiting. It must run
// on the window's thread, as m_openDialogs has no lock.
void GtkShellDisplay::ShowDialog(GtkWidget* dialog,
                                 std::function<void(GtkWidget* dialog, int response)> answer)
{
    struct Pending {
        GtkShellDisplay* self;
        std::function<void(GtkWidget*, int)> answer;
    };
    const auto respond = +[](GtkDialog* answered, gint response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        GtkWidget* widget = GTK_WIDGET(answered);
        // Removed before the answer runs, because the answer may open another dialog and
        // CloseDialogs counts on the set shrinking with each response.
        pending->self->m_openDialogs.erase(widget);
        // The handler and its data go with the signal's disconnection; keep what is needed.
        std::function<void(GtkWidget*, int)> call = std::move(pending->answer);
        // With the handler gone, a further response on this widget can't run the answer a second
        // time.
        g_signal_handlers_disconnect_by_data(widget, data);
        // The answer comes before the destruction because the file choosers read the chosen names
        // from the widget.
        call(widget, response);
        gtk_widget_destroy(widget);
    };
    m_openDialogs.insert(dialog);
    // GLib calls the second lambda when the handler's closure is released, which frees the Pending
    // allocated here.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(respond), new Pending{this, std::move(answer)},
        [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
}

// Ends each open dialog as if its window had been closed. For that response the answers in this
// class report a cancelled result and open no new dialog, so the loop comes to an end.
void GtkShellDisplay::CloseDialogs()
{
    const auto close = [this] {
        // Each answer removes its dialog from the set.
        while (!m_openDialogs.empty())
            gtk_dialog_response(GTK_DIALOG(*m_openDialogs.begin()), GTK_RESPONSE_DELETE_EVENT);
    };
    // Widgets and the set belong to the window's thread: already there, close runs directly;
    // elsewhere the call waits for it.
    if (OnDisplayThread())
        close();
    else
        RunOnMainThread(m_dispatchWindow, close);
}

void GtkShellDisplay::OnMainWindowDestroyed(GtkWidget*, void* self)
{
    // Requests that reach the main thread after this see null and answer as cancelled instead of
    // building a dialog.
    static_cast<GtkShellDisplay*>(self)->m_mainWindow.store(nullptr);
}

// Fills rect with the bounds of the monitor showing the main window. On false, rect is left as the
// caller had it.
bool GtkShellDisplay::MainWindowMonitor(MonitorRect& rect)
{
    bool found = false;
    RunOnMainThread(m_dispatchWindow, [this, &rect, &found] {
        GtkWidget* window = m_mainWindow.load();
        // A widget has no GdkWindow until it is realized, so asking before that finds no monitor.
        GdkWindow* own = window != nullptr ? gtk_widget_get_window(window) : nullptr;
        if (own == nullptr)
            return;
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window), own);
        if (monitor == nullptr)
            return;
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        // Geometry gives origin and size, while rect wants edges. A monitor 1280 wide that starts
        // at x 1920 yields left 1920 and right 3200.
        rect.left = geometry.x;
        rect.right = geometry.x + geometry.width;
        rect.top = geometry.y;
        rect.bottom = geometry.y + geometry.height;
        found = true;
    });
    return found;
}

void GtkShellDisplay::OpenFiles(const OpenFilesRequest& request, OpenFilesDone done)
{
    // The callback is shared so that both the posted work and the failed-post branch below can
    // reach it. The request is copied into the work, which may run after the caller's own is gone.
    auto shared = std::make_shared<OpenFilesDone>(std::move(done));
    const bool posted = PostToMainThread([request, shared](GtkShellDisplay* self) {
        if (self == nullptr || self->m_mainWindow.load() == nullptr) {
            (*shared)(false, {}, {});
            return;
        }
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            ToUtf8(request.title).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, request.multiple);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        if (!request.initialFolder.empty())
            gtk_file_chooser_set_current_folder(chooser, ToUtf8(request.initialFolder).c_str());
        for (const FileFilter& entry : request.filters)
            gtk_file_chooser_add_filter(chooser, MakeFilter(entry));
        self->ShowDialog(dialog, [shared](GtkWidget* answered, int response) {
            std::wstring folder;
            std::vector<std::wstring> names;
            bool chosen = false;
            // Any response but accept leaves chosen false with an empty folder and no names.
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(answered));
                if (files != nullptr) {
                    SplitChosen(files, folder, names);
                    chosen = true;
                }
                g_slist_free_full(files, g_free);
            }
            (*shared)(chosen, folder, names);
        });
    });
    if (!posted)
        (*shared)(false, {}, {});
}

void GtkShellDisplay::SaveFile(const SaveFileRequest& request, SaveFileDone done)
{
    auto shared = std::make_shared<SaveFileDone>(std::move(done));
    const bool posted = PostToMainThread([request, shared](GtkShellDisplay* self) {
        if (self == nullptr || self->m_mainWindow.load() == nullptr) {
            (*shared)({});
            return;
        }
        // The first round has no path to preselect.
        self->ShowSaveChooser(request, {}, shared);
    });
    if (!posted)
        (*shared)({});
}

void GtkShellDisplay::ShowSaveChooser(const SaveFileRequest& request, const std::wstring& path,
                                      const std::shared_ptr<SaveFileDone>& done)
{
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(ToUtf8(request.title).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // GTK's own overwrite question would test the name as typed. AskReplace is used instead, after
    // the default extension has been applied, so the question is about the file that will really
    // be written.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    for (const FileFilter& entry : request.filters)
        gtk_file_chooser_add_filter(chooser, MakeFilter(entry));
    // Set when the user has refused to replace a file, so the chooser comes back with that name.
    if (!path.empty())
        gtk_file_chooser_set_filename(chooser, ToUtf8(path).c_str());
    ShowDialog(dialog, [this, request, done](GtkWidget* answered, int response) {
        gchar* name = response == GTK_RESPONSE_ACCEPT
                          ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(answered))
                          : nullptr;
        const std::wstring chosen =
            name != nullptr ? WithDefaultExtension(FromUtf8(name), request.defaultExtension) : std::wstring();
        g_free(name);
        std::error_code error;
        // The error_code overload doesn't throw: a path that can't be examined counts as absent
        // and goes to the caller unasked. An empty path means the user cancelled.
        if (chosen.empty() || !std::filesystem::exists(ToUtf8(chosen), error))
            (*done)(chosen);
        else
            AskReplace(request, chosen, done);
    });
}

// Yes hands over the path, No returns to the chooser with the path filled in, and closing the box
// cancels the save with an empty path.
void GtkShellDisplay::AskReplace(const SaveFileRequest& request, const std::wstring& path,
                                 const std::shared_ptr<SaveFileDone>& done)
{
    const std::string name = std::filesystem::path(ToUtf8(path)).filename().string();
    // The name is passed as an argument of the format, so a percent sign in it stays plain text.
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                            "%s already exists.\nDo you want to replace it?", name.c_str());
    gtk_window_set_title(GTK_WINDOW(box), ToUtf8(request.title).c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), "_Yes", GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(box), "_No", GTK_RESPONSE_NO);
    ShowDialog(box, [this, request, path, done](GtkWidget*, int response) {
        if (response == GTK_RESPONSE_YES)
            (*done)(path);
        else if (response == GTK_RESPONSE_NO)
            ShowSaveChooser(request, path, done);
        else
            (*done)({});
    });
}

void GtkShellDisplay::ShowMessageBox(const MessageBoxRequest& request, MessageBoxDone done)
{
    auto shared = std::make_shared<MessageBoxDone>(std::move(done));
    const bool posted = PostToMainThread([request, shared](GtkShellDisplay* self) {
        if (self == nullptr || self->m_mainWindow.load() == nullptr) {
            (*shared)(0);
            return;
        }
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageTypeOf(request.type),
                                                   GTK_BUTTONS_NONE, "%s", ToUtf8(request.text).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(request.caption).c_str());
        const std::uint32_t buttons = request.type & 0x0F;
        // Only button sets 0, 1 and 4 use the caller's labels and ids. A type of 0x24 has set 4
        // and shows them; 0x22 has set 2 and gets a single OK with id 1, as does a request without
        // buttons.
        if ((buttons == 0 || buttons == 1 || buttons == 4) && !request.buttons.empty()) {
            for (const MessageBoxButton& button : request.buttons)
                gtk_dialog_add_button(GTK_DIALOG(dialog), ToUtf8(button.label).c_str(), button.id);
        } else {
            gtk_dialog_add_button(GTK_DIALOG(dialog), ToUtf8(TranslateText(L"OK")).c_str(), 1);
        }
        // GTK's built-in responses are negative, such as the one for closing the window, so they
        // become 0, while a positive button id is passed on.
        self->ShowDialog(dialog,
                         [shared](GtkWidget*, int response) { (*shared)(response > 0 ? response : 0); });
    });
    if (!posted)
        (*shared)(0);
}
