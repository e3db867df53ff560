#pragma once

#include "platform/cef/CefTask.h"

#include <functional>
#include <utility>

// A task running a function, with a hook that tells when the task is released.
class LambdaTask : public CefTask {
public:
    explicit LambdaTask(std::function<void()> work, std::function<void()> onRelease = {})
        : m_work(std::move(work)), m_onRelease(std::move(onRelease))
    {
    }
    ~LambdaTask() override
    {
        if (m_onRelease) {
            m_onRelease();
        }
    }

    void Execute() override { m_work(); }

private:
    std::function<void()> m_work;
    std::function<void()> m_onRelease;
};
