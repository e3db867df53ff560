#pragma once

#include "base/CSemaphore.h"

#include <cstdint>

// The semaphores through which the main program's threads coordinate. They exist from program
// load on and are never destroyed.

// Stop signal (latching, maximum 50): the shutdown releases it and from then on every wait on it
// returns at once, so every polling worker ends at its next wait.
extern CSemaphore g_sem_app_exit;
// Ends the worker of the persistent printer-status query (maximum 1).
extern CSemaphore g_sem_status_cancel;
// Printer-changed signal of the printer status code (maximum 1).
extern CSemaphore g_sem_printer_changed;
// Lock of the settings store (initially free, maximum 1), taken with a time-out of 200 ms.
extern CSemaphore g_sem_config;
// Released by the model loader when a model has been read (maximum 1).
extern CSemaphore g_sem_model_loaded;

// Results of WaitForHandle, with the values the print monitor compares against.
inline constexpr std::uint32_t kWaitObtained = 0;
inline constexpr std::uint32_t kWaitTimeout = 0x102;
// A time-out that never ends.
inline constexpr std::uint32_t kWaitInfinite = 0xFFFFFFFF;

// Waits at most milliseconds for one count of the semaphore: kWaitObtained when it was obtained,
// else kWaitTimeout.
std::uint32_t WaitForHandle(CSemaphore& semaphore, std::uint32_t milliseconds);
