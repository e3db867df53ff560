#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

// Counts the worker threads the shell starts and does not join one by one (start-up checks,
// reconnection, page-command workers), so that the shutdown can wait until every one of them
// has ended before the objects they use are destroyed. A worker is counted from Start until its
// body returns; a body that ends early on the stop signal ends the count just the same.
class WorkerCounter {
public:
    WorkerCounter() = default;
    WorkerCounter(const WorkerCounter&) = delete;
    WorkerCounter& operator=(const WorkerCounter&) = delete;

    // The counter of the shell's workers, which DestroyALL waits for.
    static WorkerCounter& Shell();

    // Runs body on a new detached thread, counted until it returns. False, nothing counted and
    // body not run, when no thread could be started.
    bool Start(std::function<void()> body);

    // Waits until no counted worker runs or deadline has passed; true when none runs.
    bool WaitIdle(std::chrono::steady_clock::time_point deadline);

    std::size_t Running() const;

private:
    void Leave();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_running = 0;
};
