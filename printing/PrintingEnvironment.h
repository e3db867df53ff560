#pragma once

#include "base/CSemaphore.h"
#include "printerlink/ILinkClock.h"

#include <chrono>

class IPrintScene;

// What printing works with besides its own objects, one set for the whole process: the printing
// clock, the program's exit signal and the scene. The program installs its own at start-up (the
// system clock, g_sem_app_exit and the workspace's scene); a test installs a clock that takes no
// time, an exit signal of its own and a scene of real meshes.
//
// Every long wait of printing (the gate's retries, idle polls, the job's monitors) sleeps on
// Clock() or, where the program's end must cut it short, through WaitAppExit.
struct PrintingEnvironment {
    // The printing clock; null: the system clock. The slicing engine's job driver gets it too.
    ILinkClock* pClock = nullptr;
    // The exit signal, a latching semaphore; null: g_sem_app_exit.
    CSemaphore* pExitSignal = nullptr;
    // The scene printing works on; null: none (every scene operation is skipped).
    IPrintScene* pScene = nullptr;

    // Replaces the installed environment as a whole (the engine's clock included). The caller
    // keeps the objects alive until it installs another; no printing thread may be running.
    static void Install(const PrintingEnvironment& environment);

    static ILinkClock& Clock();
    static CSemaphore& ExitSignal();
    static IPrintScene* Scene();

    // Waits at most pause for the exit signal; true once it is open. On the system clock this is
    // a wait on the signal (it ends as soon as the signal opens); on a test clock it is that
    // clock's sleep, after which the signal is looked at. An open signal answers at once.
    static bool WaitAppExit(std::chrono::milliseconds pause);
};
