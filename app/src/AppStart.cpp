/*
 * Brings the program up in a fixed order: settings and messages first, then the language, then the
 * background work. Two one-shot jobs go to the shared worker counter, while two polling threads
 * are kept in globals so that DestroyALL can join them. Both polling threads use g_sem_app_exit as
 * their pause and as their stop signal.
 */
#include "app/AppStart.h"

#include "app/UpdateInfo.h"
#include "base/AppSemaphores.h"
#include "base/ConfigStore.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/MouseBlockRegions.h"
#include "base/TextUtils.h"
#include "base/WorkerCounter.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrintingEnvironment.h"
#include "workspace/CModelProcess.h"
#include "workspace/WorkspacePrintScene.h"

#include <gtk/gtk.h>

#include <string>

std::thread g_hThreadUpdatePrinterStatus;
std::thread g_hThreadUpdateOtherStatus;

namespace {

std::atomic<std::uint64_t> g_nPrinterStatusPasses{0};
std::atomic<std::uint64_t> g_nOtherStatusPasses{0};

std::uint32_t Milliseconds(std::chrono::milliseconds period)
{
    return static_cast<std::uint32_t>(period.count());
}

// Waits before it works, so the first pass comes one period after the start and a pass's own
// duration adds to the interval. The exit signal is seen only between passes: a long pass delays
// the join in DestroyALL. The counter rises after the pass, so it tells finished passes.
template <class Pass>
void PollUntilExit(std::chrono::milliseconds period, Pass pass, std::atomic<std::uint64_t>& passes)
{
    while (WaitForHandle(g_sem_app_exit, Milliseconds(period)) != kWaitObtained) {
        pass();
        ++passes;
    }
}

// The client rectangle of the 3D view's window (a GtkWidget, or none yet).
MouseBlockRegion ViewClientRect()
{
    // Without a view window the region goes back with its default values.
    MouseBlockRegion region;
    CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr || process->m_hWnd == nullptr)
        return region;
    GtkWidget* view = GTK_WIDGET(const_cast<void*>(process->m_hWnd));
    region.width = gtk_widget_get_allocated_width(view);
    region.height = gtk_widget_get_allocated_height(view);
    return region;
}

// Starting through WorkerCounter::Shell() lets DestroyALL wait for these jobs with WaitIdle, as no
// thread handle is kept here. The body's result is dropped.
void StartWorker(int (*body)(), const wchar_t* name)
{
    if (!WorkerCounter::Shell().Start([body] { body(); }))
        WriteLog(L"AppStart: cannot start ", name);
}

// Settings are saved when the program ends; a folder that cannot be written would lose them
// silently then, so the user hears of it once, now, while nothing has been changed yet.
void WarnIfSettingsCannotBeSaved()
{
    std::wstring reason;
    if (CanSaveConfigFile(reason))
        return;
    WriteLog(L"AppStart: settings cannot be saved: ", reason);
    ShowMessageBox(kMessageBoxOk, TranslateText(L"ERROR: Settings cannot be saved"), TranslateText(L"ERROR"));
}

} // namespace

// Handed out by reference, so a caller can change the timings. The polling threads read their
// period once as they start, so a later change does not reach them.
AppTimings& ShellTimings()
{
    static AppTimings timings;
    return timings;
}

int AppStart()
{
    // The semaphores are made with the program: g_sem_app_exit, g_sem_status_cancel,
    // g_sem_printer_changed, g_sem_config and g_sem_model_loaded are ready here.
    LoadConfigFile();
    InitMessageTable();

    std::string language;
    GetLanguage(language, true);
    SetLanguage(language);
    // Comes after SetLanguage because the warning's texts go through TranslateText.
    WarnIfSettingsCannotBeSaved();

    // A missing or empty value counts as "1".
    std::string autoPlace;
    // Only the exact text "1" switches it on when a value is present: "0", "true" and "01" all
    // give 0.
    const bool bAutoPlace = !GetConfigValue(autoPlace, "Global", "AutoPlace") || autoPlace == "1";
    CModelProcess::Instance()->m_bAutoPlace = bAutoPlace ? 1 : 0;
    PrintingEnvironment::Install({.pScene = &WorkspacePrintScene::Shared()});

    StartWorker(&Thread_CheckUpdate, L"Thread_CheckUpdate");
    g_MouseBlockRegions[0] = ViewClientRect();
    StartWorker(&ConnectLastedPrinter, L"ConnectLastedPrinter");

    // Assigning to a std::thread that is still joinable ends the program, so a second call keeps
    // the running thread.
    if (!g_hThreadUpdatePrinterStatus.joinable())
        g_hThreadUpdatePrinterStatus = std::thread(&Thread_UpdatePrinterStatus);
    if (!g_hThreadUpdateOtherStatus.joinable())
        g_hThreadUpdateOtherStatus = std::thread(&Thread_UpdateOtherStatus);
    CPrintConfig::Instance()->StartSendPrivacy();
    return 0;
}

int Thread_UpdatePrinterStatus()
{
    PollUntilExit(
        ShellTimings().printerStatusPeriod, [] { CPrintConfig::Instance()->UpdatePrinterStatus(); },
        g_nPrinterStatusPasses);
    return 0;
}

int Thread_UpdateOtherStatus()
{
    PollUntilExit(
        ShellTimings().otherStatusPeriod, [] { CPrintConfig::Instance()->UpdateOtherStatus(); },
        g_nOtherStatusPasses);
    return 0;
}

std::uint64_t PrinterStatusPasses()
{
    return g_nPrinterStatusPasses.load();
}

std::uint64_t OtherStatusPasses()
{
    return g_nOtherStatusPasses.load();
}

int Thread_CheckUpdate()
{
    // BeginUpdate can block on the network and on questions to the user, hence a worker; false
    // marks the start-up check.
    UpdateInfo::Instance()->BeginUpdate(false);
    return 0;
}

int ConnectLastedPrinter()
{
    CPrintModel::Instance()->ConnectLastedPrinterFromConfig();
    CPrintConfig* config = CPrintConfig::Instance();
    // Without printer information the plane size stays as it is.
    if (!config->GetPrinterInformation())
        return 0;
    CPrintConfig::ApplyPrinterPlaneSize(config->GetPrinterInfoCopy(), L"SetPlaneSize1 ", L" ");
    return 0;
}
