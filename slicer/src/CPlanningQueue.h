#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Tasks that one thread hands to helper threads, which run them while it goes on: the layer
// compiler's planning tasks (while it goes on with the layer's plan) and the slicer's slab builds
// (while it goes on analysing the mesh). The helpers are started by the first batch and joined by
// Stop, or kept waiting by Drain for the next call of the same job. Tasks are staged by the
// owning thread and published a batch at a time, since a wake-up costs more than a short task.
// The first exception of a task is kept (TakeError) and drops the tasks still queued; a dropped
// task is simply never run, and its owner does the work itself.
class CPlanningQueue {
public:
    using Task = std::function<void()>;

    CPlanningQueue() = default;
    CPlanningQueue(const CPlanningQueue&) = delete;
    CPlanningQueue& operator=(const CPlanningQueue&) = delete;
    ~CPlanningQueue();

    // Prepares a call with this many helpers (0 or less: none; tasks are then never staged) and
    // forgets the last call's error.
    void Start(int nHelpers);
    // Stages a task; once nBatch are staged, starts the helpers still missing and publishes.
    // False, and the task is not kept, when the call has no helpers.
    bool Submit(Task task, std::size_t nBatch);
    // Hands the staged tasks to the helpers; without running helpers they stay staged.
    void Publish();
    // With bDrain, publishes and runs what is still queued on this thread as well; then closes
    // the queue and joins the helpers. Staged tasks that were not run are dropped. Never throws.
    void Stop(bool bDrain);
    // Publishes and runs what is still queued on this thread as well, and returns once no helper
    // runs a task; the helpers stay for the next Start. Staged tasks that were not run (no
    // helpers) are dropped.
    void Drain();
    // Whether helpers were started (by this call or, kept by Drain, an earlier one); until they
    // are stopped, tasks submitted in a full batch run on them.
    bool HasHelpers() const { return !m_helpers.empty(); }
    // The first exception a task threw since Start, taken out (null when none).
    std::exception_ptr TakeError();

private:
    // Takes one queued task and runs it; false when the queue is empty. A helper passes bWakeNext
    // to wake another waiting helper when more tasks are queued behind the one it took.
    bool RunNext(bool bWakeNext);
    void HelperLoop();

    int m_nHelpers = 0;
    std::vector<std::thread> m_helpers;
    std::vector<Task> m_staged;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_idle;
    std::deque<Task> m_queue;
    int m_nWaiting = 0;
    int m_nRunning = 0;
    bool m_bClosed = false;
    std::exception_ptr m_error;
};
