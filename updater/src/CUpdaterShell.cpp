/*
 * Runs an update or download flow on a worker thread while the calling thread iterates the default
 * GLib main loop. Run picks the mode, creates the status view for an update, starts the worker,
 * and returns once the loop has ended and the worker is joined. Work for the main thread goes
 * through RunOnMainThread, which waits for it; Quit ends the loop. m_mutex guards the exit code,
 * the list of waiting calls and the flag that the loop has ended.
 */
#include "updater/CUpdaterShell.h"

#include "updater/CHeadlessStatus.h"
#include "updater/CStatusDialog.h"
#include "updater/CUpdaterLog.h"
#include "updater/UpdaterUtils.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <iostream>
#include <memory>
#include <thread>

namespace {

// Attaches fn to the default main context, to run once on the thread that iterates it.
void PostToMainLoop(std::function<void()> fn)
{
    GSource* source = g_idle_source_new();
    // Idle sources start with a lower priority than ordinary events, so it is raised to keep
    // steady event work from holding the call back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source owns the heap copy of fn: the second function frees it when the source is
    // destroyed, whether or not the first ever ran.
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
    // The context holds its own reference since the attach, so this one can go.
    g_source_unref(source);
}

} // namespace

CUpdaterShell::CUpdaterShell(Options options)
    : m_options(options), m_loop(g_main_loop_new(g_main_context_default(), FALSE))
{
    if (m_options.statusStream == nullptr)
        m_options.statusStream = &std::cout;
}

CUpdaterShell::~CUpdaterShell()
{
    m_statusView.reset();
    g_main_loop_unref(m_loop);
}

int CUpdaterShell::Run(const CUpdaterCommandLine& commandLine, const Flows& flows)
{
    const Mode mode = ChooseMode(commandLine);
    InitInstance(mode);
    // commandLine and flows are captured by reference, which holds because Run joins the worker
    // before it returns.
    std::thread worker([this, mode, &commandLine, &flows] { UpdateWorker(mode, commandLine, flows); });
    g_main_loop_run(m_loop);
    // Must come before the join: a worker waiting in RunOnMainThread for a loop that no longer
    // runs would never finish.
    AbandonPendingCalls();
    worker.join();
    // Texts queued for the status window after the loop ended must find no window.
    m_statusView.reset();
    std::lock_guard lock(m_mutex);
    return m_exitCode.value_or(0);
}

CUpdaterShell::Mode CUpdaterShell::ChooseMode(const CUpdaterCommandLine& commandLine)
{
    // "update" with a path that does not exist falls through to None, which the worker logs as an
    // argument error.
    if (commandLine.m_strMode == L"update" && IsFileExist(commandLine.m_strInstallPath))
        return Mode::Update;
    if (commandLine.m_strMode == L"download")
        return Mode::Download;
    return Mode::None;
}

// Runs before the worker starts, so the view is in place when SetStatusText reads it without a
// lock. In the other modes it stays null and status texts are dropped.
void CUpdaterShell::InitInstance(Mode mode)
{
    if (mode != Mode::Update)
        return;
    WriteLog("update mode,show process dialog");
    if (m_options.headless)
        m_statusView = std::make_unique<CHeadlessStatus>(*m_options.statusStream);
    else
        m_statusView = std::make_unique<CStatusDialog>();
}

void CUpdaterShell::UpdateWorker(Mode mode, const CUpdaterCommandLine& commandLine, const Flows& flows)
{
    switch (mode) {
    case Mode::Update:
        if (flows.update)
            flows.update();
        break;
    case Mode::Download:
        if (flows.download)
            flows.download();
        break;
    case Mode::None:
        WriteLog("arg error:", WideToUtf8(commandLine.m_strMode) + " exit");
        break;
    }
    Quit(0);
}

void CUpdaterShell::SetStatusText(const std::string& text)
{
    if (m_statusView)
        m_statusView->SetStatusText(text);
}

void CUpdaterShell::ShowMessageBox(const std::wstring& text, const std::wstring& caption)
{
    // Headless, the message goes to the log and the call returns at once; otherwise the caller
    // waits until the dialog is closed.
    if (m_options.headless) {
        WriteLog(WideToUtf8(caption) + ": ", WideToUtf8(text));
        return;
    }
    // The task holds its own copies of the texts, because after an abandoned call it can outlive
    // the arguments. The "%s" keeps a percent sign in the message from being read as a format.
    RunOnMainThread([message = WideToUtf8(text), title = WideToUtf8(caption)] {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                   GTK_BUTTONS_OK, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    });
}

void CUpdaterShell::Quit(int exitCode)
{
    {
        std::lock_guard lock(m_mutex);
        // The first code wins: after Quit(3) inside a flow, the worker's closing Quit(0) leaves 3.
        if (!m_exitCode)
            m_exitCode = exitCode;
    }
    // Posted, not called: a quit before the loop has started must still end it. The posted quit
    // keeps the loop alive: it may be dispatched after this shell is gone, by a later loop on the
    // same context, and then ends nothing.
    std::shared_ptr<GMainLoop> loop(g_main_loop_ref(m_loop), g_main_loop_unref);
    PostToMainLoop([loop] { g_main_loop_quit(loop.get()); });
}

void CUpdaterShell::RunOnMainThread(std::function<void()> task)
{
    // The thread that owns the context runs the task directly; posting it and waiting would block
    // the very thread that must dispatch it.
    if (g_main_context_is_owner(g_main_context_default())) {
        task();
        return;
    }
    auto call = std::make_shared<PendingCall>();
    {
        // Checking the flag and adding the call under one lock leaves no gap: AbandonPendingCalls
        // either finds the call in the list or has already set the flag.
        std::lock_guard lock(m_mutex);
        if (m_loopEnded)
            return;
        m_pendingCalls.push_back(call);
    }
    PostToMainLoop([call, task = std::move(task)] {
        {
            // The lock covers the check alone and is released before the task, which may keep a
            // dialog open for long.
            std::lock_guard lock(call->mutex);
            if (call->abandoned)
                return;
        }
        task();
        std::lock_guard lock(call->mutex);
        call->finished = true;
        call->changed.notify_all();
    });
    {
        std::unique_lock lock(call->mutex);
        // The condition also catches a call that finished or was abandoned before the wait began.
        call->changed.wait(lock, [&call] { return call->finished || call->abandoned; });
    }
    std::lock_guard lock(m_mutex);
    std::erase(m_pendingCalls, call);
}

void CUpdaterShell::AbandonPendingCalls()
{
    // Lock order is m_mutex, then the call's mutex; RunOnMainThread never holds both at once.
    std::lock_guard lock(m_mutex);
    m_loopEnded = true;
    for (const std::shared_ptr<PendingCall>& call : m_pendingCalls) {
        std::lock_guard callLock(call->mutex);
        call->abandoned = true;
        call->changed.notify_all();
    }
}
