#pragma once

#include "Interface/CallbackProxy.h"
#include "platform/cef/CefRefPtr.h"

// The printer page commands that read status and parameters (the handlers themselves are
// ChromeBrowserCallback functions named after their commands, defined beside this header's
// source).
//
// Every status query runs its loop on a worker of WorkerCounter::Shell(), which the shutdown
// waits for, so g_hStatusThread is never used: a loop ends on g_sem_status_cancel (one loop per
// release) or on the exit signal, and sends no closing answer. A cancel while no loop runs
// leaves the semaphore set, and the next loop ends after its first answer.

// The loop of one status query: waits 2000 ms on the printing environment's exit signal, answers
// a status snapshot, ends when it takes g_sem_status_cancel within 1 ms or the exit signal opens
// within the next 2000 ms, else answers again.
void RunPrinterStatusLoop(const CefRefPtr<CallbackProxy>& proxy);
