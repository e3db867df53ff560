#pragma once

#include "updater/CUpdaterCommandLine.h"
#include "updater/IStatusView.h"

#include <condition_variable>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _GMainLoop GMainLoop;

// The frame of the updater program: chooses the mode from the command line, shows the status
// view in update mode, runs the chosen mode on a worker thread and the GLib/GTK main loop on the
// calling thread until the run ends.
//
// Run on the thread that owns the default GLib main context (the program's main thread); with a
// display, gtk_init must have succeeded before.
class CUpdaterShell {
public:
    struct Options {
        // No display: status texts become log entries and lines on statusStream, and message
        // boxes become log entries.
        bool headless = true;
        std::ostream* statusStream = nullptr;
    };

    // The two modes, run on the worker thread. A mode may end the process itself; one that
    // returns ends the run with exit code 0 (unless Quit gave another code before).
    struct Flows {
        std::function<void()> update;
        std::function<void()> download;
    };

    explicit CUpdaterShell(Options options);
    ~CUpdaterShell();
    CUpdaterShell(const CUpdaterShell&) = delete;
    CUpdaterShell& operator=(const CUpdaterShell&) = delete;

    // Update mode ("/mode" "update" with an existing "/path") logs "update mode,show process
    // dialog", shows the status view and runs flows.update; download mode runs flows.download;
    // anything else logs "arg error:" + mode + " exit". Returns the exit code once the main loop
    // has ended and the worker has returned.
    int Run(const CUpdaterCommandLine& commandLine, const Flows& flows);

    // Shows a status text in update mode; dropped in download mode and once the user closed the
    // status window. Any thread.
    void SetStatusText(const std::string& text);

    // Shows an error message to the user and waits until it is closed (logged when headless, and
    // dropped once the main loop has ended). Any thread.
    void ShowMessageBox(const std::wstring& text, const std::wstring& caption);

    // Ends the main loop; Run then returns exitCode. The first call's code holds. Any thread.
    void Quit(int exitCode);

private:
    enum class Mode { None, Update, Download };

    // Decided once per run: the install folder is looked up only here.
    static Mode ChooseMode(const CUpdaterCommandLine& commandLine);
    void InitInstance(Mode mode);
    void UpdateWorker(Mode mode, const CUpdaterCommandLine& commandLine, const Flows& flows);
    // Runs task on the main loop's thread and waits for it; gives up once the loop has ended.
    void RunOnMainThread(std::function<void()> task);
    // Releases every RunOnMainThread still waiting: their tasks will never run.
    void AbandonPendingCalls();

    struct PendingCall {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
        bool abandoned = false;
    };

    Options m_options;
    GMainLoop* m_loop = nullptr;
    std::unique_ptr<IStatusView> m_statusView;

    std::mutex m_mutex;
    std::optional<int> m_exitCode;
    bool m_loopEnded = false;
    std::vector<std::shared_ptr<PendingCall>> m_pendingCalls;
};
