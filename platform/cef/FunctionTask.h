#pragma once

#include "platform/cef/CefTask.h"

#include <functional>
#include <utility>

// A task that runs a function; what the stand-in itself posts to the UI thread.
class FunctionTask : public CefTask {
public:
    explicit FunctionTask(std::function<void()> work) : m_work(std::move(work)) {}

    void Execute() override { m_work(); }

    // Posts work to the UI thread; false when there is none (it is then dropped unrun).
    static bool Post(std::function<void()> work, int64_t nDelayMs = 0)
    {
        return CefPostDelayedTask(TID_UI, new FunctionTask(std::move(work)), nDelayMs);
    }

private:
    std::function<void()> m_work;
};
