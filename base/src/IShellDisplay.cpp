/*
 * Keeps the one installed display and gives code without a window of its own message boxes, file
 * dialogs and the monitor's rectangle through it. Callers take a shared reference from Current, so
 * a display replaced in the meantime lives until their call is over. Answers arrive through a done
 * callback, which ShowMessageBoxAndWait turns into a blocking call. With no display installed, the
 * helpers answer at once with a neutral result.
 */
#include "base/IShellDisplay.h"

#include "base/MessageTable.h"

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace {

std::mutex g_displayMutex;
std::shared_ptr<IShellDisplay> g_display;

} // namespace

std::shared_ptr<IShellDisplay> IShellDisplay::Current()
{
    const std::lock_guard lock(g_displayMutex);
    return g_display;
}

void IShellDisplay::ShowMessageBox(const MessageBoxRequest&, MessageBoxDone done)
{
    // A display that does not override this still has to answer, or ShowMessageBoxAndWait would
    // block for good.
    done(0);
}

void IShellDisplay::SaveFile(const SaveFileRequest&, SaveFileDone done)
{
    done({});
}

void IShellDisplay::Install(std::shared_ptr<IShellDisplay> display)
{
    // Outlives the lock, so the old display's destructor does not run under g_displayMutex, where
    // a call to Current would deadlock.
    std::shared_ptr<IShellDisplay> previous;
    {
        const std::lock_guard lock(g_displayMutex);
        previous = std::move(g_display);
        g_display = std::move(display);
    }
}

bool GetMonitorRect(std::int32_t& left, std::int32_t& right, std::int32_t& bottom, std::int32_t& top)
{
    IShellDisplay::MonitorRect rect;
    const std::shared_ptr<IShellDisplay> display = IShellDisplay::Current();
    // Without a usable monitor the caller gets the default rectangle, and the result is still
    // true.
    if (display == nullptr || !display->MainWindowMonitor(rect))
        rect = {};
    left = rect.left;
    right = rect.right;
    bottom = rect.bottom;
    top = rect.top;
    return true;
}

std::int32_t ShowMessageBoxAndWait(const IShellDisplay::MessageBoxRequest& request)
{
    const std::shared_ptr<IShellDisplay> display = IShellDisplay::Current();
    if (display == nullptr)
        return 0;
    // Waiting on the display's own thread could block the very thread that has to deliver the
    // answer, so the box is only shown and 0 is returned without the user's choice.
    if (display->OnDisplayThread()) {
        display->ShowMessageBox(request, [](std::int32_t) {});
        return 0;
    }
    // A promise cannot be copied, so the callback shares it. The callback must be called once: a
    // second set_value throws.
    auto answer = std::make_shared<std::promise<std::int32_t>>();
    std::future<std::int32_t> answered = answer->get_future();
    display->ShowMessageBox(request, [answer](std::int32_t id) { answer->set_value(id); });
    return answered.get();
}

std::wstring WithDefaultExtension(const std::wstring& path, const std::wstring& extension)
{
    // "part" with ".stl" becomes "part.stl", but "part.v2" stays, because ".v2" already counts as
    // an extension.
    if (path.empty() || std::filesystem::path(path).has_extension())
        return path;
    return path + extension;
}

std::wstring PathInFolder(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || folder.back() == L'/')
        return folder + name;
    return folder + L'/' + name;
}

namespace {

// The model dialog's own texts: the titles its callers give in English, and the label of the
// filter of every model file.
struct DialogText {
    std::wstring_view english;
    std::wstring_view chinese;
    std::wstring_view italian;
};

// Rows are found by their exact English text, so a title changed at a caller must be changed here
// too, or it stays untranslated.
constexpr DialogText kDialogTexts[] = {
    {L"Select models", L"选择模型", L"Seleziona i modelli"},
    {L"Open Model Files", L"打开模型文件", L"Apri i file dei modelli"},
    {L"All models (*.stl; *.qv3)", L"所有模型 (*.stl; *.qv3)", L"Tutti i modelli (*.stl; *.qv3)"},
};

// text in the user-interface language; a text the table lacks stays as it is.
std::wstring DialogTextOf(std::wstring_view text)
{
    const std::string language = CurrentLanguage();
    for (const DialogText& row : kDialogTexts) {
        // Languages other than "zh" and "it" get the English text.
        if (row.english == text)
            return std::wstring(language == "zh" ? row.chinese : language == "it" ? row.italian : row.english);
    }
    return std::wstring(text);
}

} // namespace

void SelectModelFiles(const std::wstring& initialFolder, const std::wstring& title,
                      std::function<void(const std::vector<std::wstring>& files)> done)
{
    const std::shared_ptr<IShellDisplay> display = IShellDisplay::Current();
    if (display == nullptr) {
        done({});
        return;
    }
    IShellDisplay::OpenFilesRequest request;
    request.title = DialogTextOf(title);
    request.initialFolder = initialFolder;
    request.filters = {{DialogTextOf(L"All models (*.stl; *.qv3)"), L"*.qv3;*.stl"},
                       {L"STL (*.stl)", L"*.stl"},
                       {L"QV3 (*.qv3)", L"*.qv3"}};
    request.multiple = true;
    request.existingOnly = true;
    // The callback owns done, since the dialog may answer after this function has returned.
    // Cancelling gives an empty list, the same as having no display.
    display->OpenFiles(request, [done = std::move(done)](bool chosen, const std::wstring& folder,
                                                         const std::vector<std::wstring>& names) {
        std::vector<std::wstring> files;
        if (chosen) {
            for (const std::wstring& name : names)
                files.push_back(PathInFolder(folder, name));
        }
        done(files);
    });
}
