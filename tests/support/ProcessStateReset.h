#pragma once

// The program's process-wide state as a fresh process has it: the shell's semaphores back to
// their first counts (the exit signal closed again), every service singleton and the browser
// client forgotten, so that the next use makes a new one, the printing environment the program's
// own (system clock, g_sem_app_exit, no scene), the printer gate free, the Wi-Fi discovery service kept on loopback, and no browser list or
// statistics source installed. ctest runs each test in a process of its own; a developer who runs a
// whole test program at once (in a debugger, say) gets the same start for every test, because
// linking the ProcessStateReset library resets before each test.
void ResetProcessState();
