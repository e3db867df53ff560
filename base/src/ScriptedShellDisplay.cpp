#include "base/ScriptedShellDisplay.h"

#include "base/TextUtils.h"

ScriptedShellDisplay::ScriptedShellDisplay()
{
    Install(this);
}

ScriptedShellDisplay::~ScriptedShellDisplay()
{
    if (Current() == this)
        Install(nullptr);
}

void ScriptedShellDisplay::SetMonitor(std::optional<MonitorRect> rect)
{
    const std::lock_guard lock(m_mutex);
    m_monitor = rect;
}

void ScriptedShellDisplay::QueueChoice(Choice choice)
{
    const std::lock_guard lock(m_mutex);
    m_choices.push_back(std::move(choice));
}

std::vector<IShellDisplay::OpenFilesRequest> ScriptedShellDisplay::Requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

bool ScriptedShellDisplay::MainWindowMonitor(MonitorRect& rect)
{
    const std::lock_guard lock(m_mutex);
    if (!m_monitor)
        return false;
    rect = *m_monitor;
    return true;
}

bool ScriptedShellDisplay::OpenFiles(const OpenFilesRequest& request, std::wstring& folder,
                                     std::vector<std::wstring>& names)
{
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (m_choices.empty())
        return false;
    folder = m_choices.front().folder;
    names = m_choices.front().names;
    m_choices.pop_front();
    return true;
}

void ScriptedShellDisplay::QueueMessageBoxAnswer(std::int32_t id)
{
    const std::lock_guard lock(m_mutex);
    m_messageBoxAnswers.push_back(id);
}

std::vector<std::string> ScriptedShellDisplay::Messages() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : m_messageBoxes)
        texts.push_back(ToUtf8(box.text));
    return texts;
}

std::vector<IShellDisplay::MessageBoxRequest> ScriptedShellDisplay::MessageBoxes() const
{
    const std::lock_guard lock(m_mutex);
    return m_messageBoxes;
}

std::int32_t ScriptedShellDisplay::ShowMessageBox(const MessageBoxRequest& request)
{
    const std::lock_guard lock(m_mutex);
    m_messageBoxes.push_back(request);
    if (m_messageBoxAnswers.empty())
        return 0;
    const std::int32_t id = m_messageBoxAnswers.front();
    m_messageBoxAnswers.pop_front();
    return id;
}
