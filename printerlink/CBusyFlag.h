#pragma once

#include "printerlink/ILinkClock.h"

#include <atomic>
#include <chrono>
#include <thread>

// The busy flag of the printer link: it keeps two callers from interleaving their writes and
// reads on the one channel to the printer. It is taken by an atomic compare-and-swap and
// remembers the taking thread, so that a thread that holds it for a sequence of exchanges (a
// command answered by several replies) passes through its own exchanges while every other thread
// waits and, after its attempts, fails.
class CBusyFlag {
public:
    CBusyFlag() = default;
    CBusyFlag(const CBusyFlag&) = delete;
    CBusyFlag& operator=(const CBusyFlag&) = delete;

    // Tries up to nAttempts times, sleeping `interval` between attempts. True when the calling
    // thread now holds the flag (again, when it held it already: every successful Take needs
    // its Release).
    bool Take(int nAttempts, std::chrono::milliseconds interval, ILinkClock& clock);
    // Gives back one Take of the calling thread; the flag is free after the outermost one. A
    // thread that does not hold the flag changes nothing.
    void Release();
    bool IsHeldByCaller() const;

private:
    std::atomic<std::thread::id> m_owner{};
    int m_nDepth = 0; // touched only by the owner
};
