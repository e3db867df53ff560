/*
 * Accepts tasks for the UI thread and hands them to the browser context; an immediate task is a
 * delayed one with no delay. Another thread id is refused with a log line, and the task is not
 * run.
 */
#include "platform/cef/CefTask.h"

#include "platform/cef/CefLog.h"
#include "platform/cef/src/CefContext.h"

bool CefPostTask(cef_thread_id_t threadId, CefRefPtr<CefTask> task)
{
    return CefPostDelayedTask(threadId, std::move(task), 0);
}

bool CefPostDelayedTask(cef_thread_id_t threadId, CefRefPtr<CefTask> task, int64_t nDelayMs)
{
    if (threadId != TID_UI) {
        CefLog::Write(LOGSEVERITY_ERROR, "CefTask",
                      "only the UI thread takes tasks; thread " + std::to_string(threadId) +
                          " does not exist here");
        return false;
    }
    return CefContext::PostTask(std::move(task), nDelayMs);
}

bool CefCurrentlyOn(cef_thread_id_t threadId)
{
    return threadId == TID_UI && CefContext::IsUiThread();
}
