#include "base/IShellDisplay.h"

#include <atomic>

namespace {

std::atomic<IShellDisplay*> g_display{nullptr};

} // namespace

IShellDisplay* IShellDisplay::Current()
{
    return g_display.load();
}

std::int32_t IShellDisplay::ShowMessageBox(const MessageBoxRequest&)
{
    return 0;
}

void IShellDisplay::Install(IShellDisplay* display)
{
    g_display.store(display);
}

bool GetMonitorRect(std::int32_t& left, std::int32_t& right, std::int32_t& bottom, std::int32_t& top)
{
    IShellDisplay::MonitorRect rect;
    IShellDisplay* display = IShellDisplay::Current();
    if (display == nullptr || !display->MainWindowMonitor(rect))
        rect = {};
    left = rect.left;
    right = rect.right;
    bottom = rect.bottom;
    top = rect.top;
    return true;
}

bool SelectModelFiles(std::vector<std::wstring>& out, const std::wstring& initialFolder,
                      const std::wstring& title)
{
    out.clear();
    IShellDisplay* display = IShellDisplay::Current();
    if (display == nullptr)
        return true;
    IShellDisplay::OpenFilesRequest request;
    request.title = title;
    request.initialFolder = initialFolder;
    request.filters = {
        {L"ALL (*.stl*.qv3)", L"*.qv3;*.stl"}, {L"STL (*.stl)", L"*.stl"}, {L"QV3 (*.qv3)", L"*.qv3"}};
    request.multiple = true;
    request.existingOnly = true;
    std::wstring folder;
    std::vector<std::wstring> names;
    if (!display->OpenFiles(request, folder, names))
        return true;
    if (!folder.empty() && folder.back() != L'/')
        folder += L'/';
    for (const std::wstring& name : names)
        out.push_back(folder + name);
    return true;
}
