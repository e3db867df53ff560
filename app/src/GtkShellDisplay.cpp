#include "app/GtkShellDisplay.h"

#include "base/IUIDispatch.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"

#include <gtk/gtk.h>

#include <functional>

namespace {

// Runs work on the main window's thread and waits for it; false when it could not run there.
bool RunOnMainThread(const void* window, std::function<void()> work)
{
    return utils::win::MakeUIDispatch(std::move(work))->Send(window);
}

// A GTK name pattern that matches like the Windows dialog does: without regard to case.
std::string CaseFreePattern(const std::string& pattern)
{
    std::string out;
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
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, ToUtf8(entry.label).c_str());
    std::vector<std::string> patterns;
    SplitString(patterns, ToUtf8(entry.patterns), ";");
    for (const std::string& pattern : patterns)
        gtk_file_filter_add_pattern(filter, CaseFreePattern(pattern).c_str());
    return filter;
}

// The chosen files as one folder and names when they share a folder, else no folder and full
// paths.
void SplitChosen(GSList* files, std::wstring& folder, std::vector<std::wstring>& names)
{
    gchar* common = files != nullptr ? g_path_get_dirname(static_cast<const char*>(files->data)) : nullptr;
    for (GSList* item = files; item != nullptr && common != nullptr; item = item->next) {
        gchar* dir = g_path_get_dirname(static_cast<const char*>(item->data));
        const bool same = g_strcmp0(dir, common) == 0;
        g_free(dir);
        if (!same) {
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

GtkShellDisplay::GtkShellDisplay(GtkWidget* mainWindow)
    : m_mainWindow(mainWindow), m_dispatchWindow(mainWindow)
{
    if (mainWindow != nullptr)
        m_destroyHandler = g_signal_connect(mainWindow, "destroy", G_CALLBACK(OnMainWindowDestroyed), this);
    Install(this);
}

GtkShellDisplay::~GtkShellDisplay()
{
    if (Current() == this)
        Install(nullptr);
    if (GtkWidget* window = m_mainWindow.load())
        g_signal_handler_disconnect(window, m_destroyHandler);
}

void GtkShellDisplay::OnMainWindowDestroyed(GtkWidget*, void* self)
{
    static_cast<GtkShellDisplay*>(self)->m_mainWindow.store(nullptr);
}

bool GtkShellDisplay::MainWindowMonitor(MonitorRect& rect)
{
    bool found = false;
    RunOnMainThread(m_dispatchWindow, [this, &rect, &found] {
        GtkWidget* window = m_mainWindow.load();
        GdkWindow* own = window != nullptr ? gtk_widget_get_window(window) : nullptr;
        if (own == nullptr)
            return;
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window), own);
        if (monitor == nullptr)
            return;
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        rect.left = geometry.x;
        rect.right = geometry.x + geometry.width;
        rect.top = geometry.y;
        rect.bottom = geometry.y + geometry.height;
        found = true;
    });
    return found;
}

bool GtkShellDisplay::OpenFiles(const OpenFilesRequest& request, std::wstring& folder,
                                std::vector<std::wstring>& names)
{
    bool chosen = false;
    RunOnMainThread(m_dispatchWindow, [this, &request, &folder, &names, &chosen] {
        if (m_mainWindow.load() == nullptr)
            return;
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
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            if (files != nullptr) {
                SplitChosen(files, folder, names);
                chosen = true;
            }
            g_slist_free_full(files, g_free);
        }
        gtk_widget_destroy(dialog);
    });
    return chosen;
}

std::int32_t GtkShellDisplay::ShowMessageBox(const MessageBoxRequest& request)
{
    std::int32_t answer = 0;
    RunOnMainThread(m_dispatchWindow, [this, &request, &answer] {
        if (m_mainWindow.load() == nullptr)
            return;
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageTypeOf(request.type),
                                                   GTK_BUTTONS_NONE, "%s", ToUtf8(request.text).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(request.caption).c_str());
        const std::uint32_t buttons = request.type & 0x0F;
        if ((buttons == 0 || buttons == 1 || buttons == 4) && !request.buttons.empty()) {
            for (const MessageBoxButton& button : request.buttons)
                gtk_dialog_add_button(GTK_DIALOG(dialog), ToUtf8(button.label).c_str(), button.id);
        } else {
            gtk_dialog_add_button(GTK_DIALOG(dialog), ToUtf8(TranslateText(L"OK")).c_str(), 1);
        }
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        answer = response > 0 ? response : 0;
    });
    return answer;
}
