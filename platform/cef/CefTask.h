#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefTypes.h"

#include <cstdint>

// Work posted to a thread. Execute runs once on that thread; a task that can no longer run
// (posted before CefInitialize or after CefShutdown, or pending at CefShutdown) is released
// without running.
class CefTask : public virtual CefBaseRefCounted {
public:
    virtual void Execute() = 0;
};

// Posts a task to a thread from any thread. Tasks of equal delay run in the order posted.
// False when the task cannot run: no UI thread (CefInitialize not called, or CefShutdown done)
// or a thread this stand-in does not have (every id but TID_UI).
bool CefPostTask(cef_thread_id_t threadId, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(cef_thread_id_t threadId, CefRefPtr<CefTask> task, int64_t nDelayMs);
// True on the thread that called CefInitialize, until CefShutdown.
bool CefCurrentlyOn(cef_thread_id_t threadId);
