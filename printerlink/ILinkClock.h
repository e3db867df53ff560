#pragma once

#include <chrono>

// Time as the printer link sees it: the monotonic clock and sleeping. The link's waits (the busy
// flag's retries, transport time limits) go through this interface so that tests can run them
// without waiting.
class ILinkClock {
public:
    virtual ~ILinkClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;

    // The process-wide clock backed by std::chrono::steady_clock and std::this_thread.
    static ILinkClock& System();
};
