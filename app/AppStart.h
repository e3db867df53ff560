#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// The start routine of the main program and the workers it starts.

// The waits of the start-up and shutdown. The product keeps the defaults; tests shorten them
// before AppStart.
struct AppTimings {
    // Pause of the printer-status thread between two passes.
    std::chrono::milliseconds printerStatusPeriod{2000};
    // Pause of the other-status thread between two passes.
    std::chrono::milliseconds otherStatusPeriod{1000};
    // How long DestroyALL waits, in all, for the workers to end.
    std::chrono::milliseconds stopBound{10000};
};
AppTimings& ShellTimings();

// Runs on the UI thread once the main window and its browsers exist (the main window's creation
// has deleted the log of the last run), in this order: makes sure the semaphores exist, loads the
// settings, fills the message table, sets the language, sets automatic placement
// (Global/"AutoPlace": missing or empty counts as "1"; on only for "1"), installs the workspace
// as the scene printing works on (WorkspacePrintScene, with the system clock and g_sem_app_exit
// as the printing environment), starts the update check,
// stores the 3D view's client rectangle as mouse-block region 0, starts the reconnection of the
// last printer, the two status threads and the usage statistics upload
// (CPrintConfig::StartSendPrivacy). Returns 0.
int AppStart();

// The status threads: each waits on g_sem_app_exit for its period and makes one pass of
// CPrintConfig on every time-out; both end when the stop signal comes. DestroyALL joins them.
extern std::thread g_hThreadUpdatePrinterStatus;
extern std::thread g_hThreadUpdateOtherStatus;
int Thread_UpdatePrinterStatus();
int Thread_UpdateOtherStatus();
// Passes each status thread has made so far.
std::uint64_t PrinterStatusPasses();
std::uint64_t OtherStatusPasses();

// Worker bodies started through the shell's worker counter. The update check runs the update
// launcher's start-up check; the reconnection reconnects the printer used last and, when its
// description can be read, sets the 3D view's build volume from it.
int Thread_CheckUpdate();
int ConnectLastedPrinter();
