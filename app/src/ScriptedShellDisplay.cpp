/*
 * Plays the shell display from a script: monitor, file choices and messages are kept in memory,
 * with no real screen or user. The constructor installs the object as the current display. A
 * caller sets the monitor and queues choices first, then reads back the recorded requests and
 * messages; one mutex guards all of this.
 */
#include "app/ScriptedShellDisplay.h"

ScriptedShellDisplay::ScriptedShellDisplay()
{
    Install(this);
}

ScriptedShellDisplay::~ScriptedShellDisplay()
{
    // If another display has been installed since, it must stay in place.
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
    // The request is recorded even when no choice is queued. In that case folder and names stay
    // untouched and the caller gets false; otherwise choices are used up in the order they were
    // queued.
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (m_choices.empty())
        return false;
    folder = m_choices.front().folder;
    names = m_choices.front().names;
    m_choices.pop_front();
    return true;
}

std::vector<std::string> ScriptedShellDisplay::Messages() const
{
    const std::lock_guard lock(m_mutex);
    return m_messages;
}

void ScriptedShellDisplay::ShowMessage(const std::string& text)
{
    const std::lock_guard lock(m_mutex);
    m_messages.push_back(text);
}
