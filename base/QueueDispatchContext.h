#pragma once

#include "base/DispatchContext.h"

#include <chrono>
#include <condition_variable>

namespace utils::win {

// A dispatch context without a main loop, for tests: the owner thread (the creator) works the
// queue off by calling RunPending, or WaitAndRun to wait for work first.
class QueueDispatchContext : public DispatchContext {
public:
    static std::shared_ptr<QueueDispatchContext> Create();

    // Waits at most timeout until something is queued (or the context stops), then runs what is
    // queued; answers how many ran.
    int WaitAndRun(std::chrono::milliseconds timeout);

protected:
    void Wake() override;

private:
    QueueDispatchContext() = default;

    std::mutex m_wakeMutex;
    std::condition_variable m_woken;
    bool m_wakePending = false;
};

} // namespace utils::win
