#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A counting semaphore with a maximum count and timed waits, shared by the threads of the
// process.
//
// A latching semaphore is a stop signal: once it has been released, every wait on it succeeds at
// once and consumes nothing, however many threads wait and however often.
class CSemaphore {
public:
    CSemaphore(long initialCount, long maximumCount, bool latching = false);
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Adds count (at least 1) and wakes waiters. False, and nothing changes, when the count would
    // pass the maximum.
    bool Release(long count = 1);

    // Takes one count, waiting at most timeout for one; true when it was obtained.
    bool Wait(std::chrono::milliseconds timeout);
    // The same without a time limit.
    void Wait();

    // A latching semaphore that has been released (never true for one that does not latch).
    // Takes nothing, so it may be asked as often as a caller likes.
    bool IsOpen();

    // Back to the count it was made with and, when latching, closed again. Only for test
    // programs that run many tests in one process, between tests, while no thread waits on it.
    void ResetForTests();

private:
    bool Available() const { return m_open || m_count > 0; }
    void Take();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_count;
    const long m_initial;
    const long m_maximum;
    const bool m_latching;
    bool m_open = false;
};
