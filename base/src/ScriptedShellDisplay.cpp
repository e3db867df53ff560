/*
 * Answers file dialogs and message boxes from queues filled beforehand and records each request
 * for later inspection. Queues are used up from the front, one entry per request, and an empty
 * queue gives a fixed default answer. One mutex guards the queues and records, and completion
 * callbacks run after it is released, so they may call this object again.
 */
#include "base/ScriptedShellDisplay.h"

#include "base/TextUtils.h"

ScriptedShellDisplay::ScriptedShellDisplay()
{
    // The test owns the object; the installation only points at it.
    Install(std::shared_ptr<IShellDisplay>(this, [](IShellDisplay*) {}));
}

ScriptedShellDisplay::~ScriptedShellDisplay()
{
    // The installed pointer does not own the object, so it must go before the object does. If
    // another display has been installed since, that one stays.
    if (Current().get() == this)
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
    // Without a monitor, rect keeps its value.
    if (!m_monitor)
        return false;
    rect = *m_monitor;
    return true;
}

void ScriptedShellDisplay::OpenFiles(const OpenFilesRequest& request, OpenFilesDone done)
{
    std::optional<Choice> choice;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (!m_choices.empty()) {
            choice = std::move(m_choices.front());
            m_choices.pop_front();
        }
    }
    // An empty queue acts like a cancelled dialog.
    if (choice)
        done(true, choice->folder, choice->names);
    else
        done(false, {}, {});
}

void ScriptedShellDisplay::QueueSavePath(std::wstring path)
{
    const std::lock_guard lock(m_mutex);
    m_savePaths.push_back(std::move(path));
}

std::vector<IShellDisplay::SaveFileRequest> ScriptedShellDisplay::SaveRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_saveRequests;
}

void ScriptedShellDisplay::SaveFile(const SaveFileRequest& request, SaveFileDone done)
{
    // Stays empty when no path is queued, and done receives it that way.
    std::wstring path;
    {
        const std::lock_guard lock(m_mutex);
        m_saveRequests.push_back(request);
        if (!m_savePaths.empty()) {
            path = std::move(m_savePaths.front());
            m_savePaths.pop_front();
        }
    }
    done(path);
}

void ScriptedShellDisplay::QueueMessageBoxAnswer(std::int32_t id)
{
    const std::lock_guard lock(m_mutex);
    m_messageBoxAnswers.push_back(id);
}

// Only the texts, in the order the boxes were recorded; MessageBoxes gives the full requests.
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

void ScriptedShellDisplay::SetMessageBoxHook(std::function<void(const MessageBoxRequest&)> hook)
{
    const std::lock_guard lock(m_mutex);
    m_messageBoxHook = std::move(hook);
}

void ScriptedShellDisplay::ShowMessageBox(const MessageBoxRequest& request, MessageBoxDone done)
{
    std::function<void(const MessageBoxRequest&)> hook;
    {
        const std::lock_guard lock(m_mutex);
        // Copied so that the hook runs without the lock and may use this object. It runs before
        // the box is recorded and before an answer is taken, so it can still queue the answer to
        // this box but does not find it in MessageBoxes.
        hook = m_messageBoxHook;
    }
    if (hook)
        hook(request);
    // With no answer queued, 0 is reported, which is no button's id.
    std::int32_t id = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_messageBoxes.push_back(request);
        if (!m_messageBoxAnswers.empty()) {
            id = m_messageBoxAnswers.front();
            m_messageBoxAnswers.pop_front();
        }
    }
    done(id);
}
