#include "app/AppShutdown.h"

#include "Interface/BrowserObservers.h"
#include "app/AppStart.h"
#include "base/AppSemaphores.h"
#include "base/ConfigStore.h"
#include "base/DispatchContext.h"
#include "base/IShellDisplay.h"
#include "base/Log.h"
#include "base/MainWindowMessages.h"
#include "base/ServiceRecordLists.h"
#include "base/WorkerCounter.h"
#include "platform/cef/CefProcess.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"
#include "workspace/ReliefEditorCommands.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// Counts given to the stop signal: one for every worker that may wait on it.
constexpr int kExitReleases = 30;
// How long the settings save waits for a writer still inside the store.
constexpr std::chrono::milliseconds kSaveLockWait{2000};

std::atomic<bool> g_bShutdownClean{false};

using Clock = std::chrono::steady_clock;

// Runs wait (a join) on a thread of its own and waits for it until deadline; true when it
// finished. A wait that does not finish is left to that thread, which is detached.
bool FinishBefore(std::function<void()> wait, Clock::time_point deadline)
{
    struct Finish {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto finish = std::make_shared<Finish>();
    std::thread([finish, wait = std::move(wait)] {
        wait();
        const std::lock_guard lock(finish->mutex);
        finish->done = true;
        finish->finished.notify_all();
    }).detach();
    std::unique_lock lock(finish->mutex);
    return finish->finished.wait_until(lock, deadline, [&finish] { return finish->done; });
}

// A join that gives up at deadline. The thread is handed over to the join, so its handle here is
// empty afterwards either way.
bool JoinBefore(std::thread& thread, Clock::time_point deadline)
{
    if (!thread.joinable())
        return true;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return true;
    }
    auto joined = std::make_shared<std::thread>(std::move(thread));
    return FinishBefore([joined] { joined->join(); }, deadline);
}

void CloseDispatchOf(utils::win::WindowHandle window)
{
    if (window == nullptr)
        return;
    if (const std::shared_ptr<utils::win::DispatchContext> context = utils::win::DispatchContext::Of(window))
        context->Stop();
}

void SaveSettings()
{
    if (!g_sem_config.Wait(kSaveLockWait)) {
        WriteLog(L"DestroyALL: settings are in use, not saved", L"");
        return;
    }
    if (!SaveConfigFile())
        WriteLog(L"DestroyALL: settings could not be saved", L"");
    g_sem_config.Release();
}

} // namespace

int DestroyALL()
{
    const Clock::time_point deadline = Clock::now() + ShellTimings().stopBound;
    // Open dialogs answer as cancelled while the page commands that wait for them can still
    // answer, and workers waiting for a box go on to their stop.
    if (const std::shared_ptr<IShellDisplay> display = IShellDisplay::Current())
        display->CloseDialogs();
    CModelProcess* process = CModelProcess::Instance();
    CloseDispatchOf(MainWindowHandle());
    if (process != nullptr)
        CloseDispatchOf(process->m_hWnd);

    for (int i = 0; i < kExitReleases; ++i)
        g_sem_app_exit.Release(1);

    CancelReliefSave();
    // No job thread starts any more, so the handles stay as they are while they are joined.
    CPrintModel::CloseJobStarts();
    bool clean = true;
    for (std::thread* thread :
         {&g_hThreadUpdatePrinterStatus, &g_hThreadUpdateOtherStatus, &g_hThreadLayerMonitor, &g_hThreadLayer,
          &g_hThreadPrintMonitor, &g_hThreadPrint, &g_hStatusThread}) {
        clean = JoinBefore(*thread, deadline) && clean;
    }
    if (process != nullptr)
        clean = JoinBefore(process->m_hLoadThread, deadline) && clean;
    // The statistics upload ends on the stop signal; its records are saved once it has.
    ServiceRecordLists* records = ServiceRecordLists::Instance();
    const bool uploadEnded = FinishBefore([records] { records->JoinBackService(); }, deadline);
    clean = WorkerCounter::Shell().WaitIdle(deadline) && uploadEnded && clean;
    if (!clean)
        WriteLog(L"DestroyALL: workers still run after the stop bound", L"");
    g_bShutdownClean = clean;

    SaveSettings();
    if (uploadEnded)
        records->SaveServiceRecords();
    else
        WriteLog(L"DestroyALL: the statistics upload still runs, its records are not saved", L"");
    return 0;
}

bool ShutdownWasClean()
{
    return g_bShutdownClean.load();
}

void ShutdownShell()
{
    CefShutdown();
    BrowserObservers::Get()->Clear();
    DestroySingletons();
}

bool DestroySingletons()
{
    if (!ShutdownWasClean()) {
        WriteLog(L"Shutdown: workers may still run, the process-wide objects are kept", L"");
        return false;
    }
    GLDraw::Destroy();
    CModelProcess::Destroy();
    CDrawOnGL::Destroy();
    CPrintConfig::Destroy();
    ImageModle::Destroy();
    CPrintModel::Destroy();
    return true;
}
