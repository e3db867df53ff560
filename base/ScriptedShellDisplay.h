#pragma once

#include "base/IShellDisplay.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// A display without a screen for tests: answers with a scripted monitor and scripted dialog
// choices, and keeps every dialog request it was given. Dialogs answer at once, on the calling
// thread. Installs itself while it lives (the test owns it and keeps it alive while used).
class ScriptedShellDisplay : public IShellDisplay {
public:
    struct Choice {
        std::wstring folder;
        std::vector<std::wstring> names;
    };

    ScriptedShellDisplay();
    ~ScriptedShellDisplay() override;
    ScriptedShellDisplay(const ScriptedShellDisplay&) = delete;
    ScriptedShellDisplay& operator=(const ScriptedShellDisplay&) = delete;

    // The monitor of the main window; none (the default) means the window lies on no monitor.
    void SetMonitor(std::optional<MonitorRect> rect);
    // The answer of the next dialog; a dialog without a queued answer is cancelled.
    void QueueChoice(Choice choice);
    // The dialog requests received so far.
    std::vector<OpenFilesRequest> Requests() const;
    // The texts (UTF-8) of the message boxes shown so far.
    std::vector<std::string> Messages() const;

    bool MainWindowMonitor(MonitorRect& rect) override;
    void OpenFiles(const OpenFilesRequest& request, OpenFilesDone done) override;

    // The path the next save dialog answers (as given: no extension is added); a dialog without
    // a queued path is cancelled.
    void QueueSavePath(std::wstring path);
    // The save dialog requests received so far.
    std::vector<SaveFileRequest> SaveRequests() const;

    void SaveFile(const SaveFileRequest& request, SaveFileDone done) override;

    // The button id the next message box answers; a box without a queued answer answers 0 (it
    // could not be shown).
    void QueueMessageBoxAnswer(std::int32_t id);
    // The message boxes shown so far.
    std::vector<MessageBoxRequest> MessageBoxes() const;
    // Runs for every message box, on the calling thread, before it answers: a test changes the
    // world the box asks about (closes a door, brings a printer back). Set before boxes are shown.
    void SetMessageBoxHook(std::function<void(const MessageBoxRequest&)> hook);

    void ShowMessageBox(const MessageBoxRequest& request, MessageBoxDone done) override;

private:
    mutable std::mutex m_mutex;
    std::optional<MonitorRect> m_monitor;
    std::deque<Choice> m_choices;
    std::vector<OpenFilesRequest> m_requests;
    std::deque<std::wstring> m_savePaths;
    std::vector<SaveFileRequest> m_saveRequests;
    std::deque<std::int32_t> m_messageBoxAnswers;
    std::vector<MessageBoxRequest> m_messageBoxes;
    std::function<void(const MessageBoxRequest&)> m_messageBoxHook;
};
