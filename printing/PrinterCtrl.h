#pragma once

#include "printerlink/ILinkClock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

// The printer gate: every call of the main program into the printer link, and the print job's
// call into the slicing engine, passes through the one process-wide instance, so that calls
// never overlap. A call takes the busy bit in at most 20 attempts 100 ms apart; when it cannot,
// the library function is not called and the wrapper returns its failure value (so a caller
// waits about 2 s at most and treats that like a failed printer call).
//
// The gate is not re-entrant and records no owner: a thread that holds it and calls a wrapper
// fails after its wait, and any thread may release it with Unlock (the print monitor frees it
// while the sending thread waits for the user).
class PrinterCtrl {
public:
    static constexpr int kAttempts = 20;
    static constexpr std::chrono::milliseconds kCallRetry{100};
    static constexpr std::chrono::milliseconds kLockRetry{10};
    static constexpr std::chrono::milliseconds kIdlePoll{1000};

    explicit PrinterCtrl(ILinkClock& clock = ILinkClock::System());
    PrinterCtrl(const PrinterCtrl&) = delete;
    PrinterCtrl& operator=(const PrinterCtrl&) = delete;

    // The process-wide gate, created on first use and never destroyed.
    static PrinterCtrl& Instance();

    // Calls fn() once while holding the gate and returns its result; returns failValue without
    // calling fn when the gate cannot be taken. The gate is freed also when fn throws.
    template <class Result, class Function> Result Call(Result failValue, Function&& fn)
    {
        if (!Take(kCallRetry))
            return failValue;
        const Release release{*this};
        return std::forward<Function>(fn)();
    }
    // The same for a function without a result: it is called, or nothing happens.
    template <class Function> void CallVoid(Function&& fn)
    {
        if (!Take(kCallRetry))
            return;
        const Release release{*this};
        std::forward<Function>(fn)();
    }

    // Wrappers of the printer link's exports: the same parameters and result, 0 when the gate
    // is not obtained.
    int GetSystemVar(int nIndex, int& nValue);
    int SetSystemVar(int nIndex, int nValue);
    int IsSystemIdle(int* pIdle);

    // Takes the gate for a caller that then calls the printer link itself: 20 attempts 10 ms
    // apart. A true result must be followed by Unlock.
    bool TryLock();
    // Frees the gate, whoever holds it.
    void Unlock();
    // True when the gate was obtained (as TryLock) and the printer reports its system idle.
    bool IsIdle();
    // Polls the printer's idle state once a second: true once it has reported idle (about a
    // second after that report), false when more than nTimeoutSeconds whole seconds have passed
    // at a reading, or when the gate or the printer fails a reading.
    bool WaitUntilIdle(int nTimeoutSeconds);

    // True while some caller holds the gate.
    bool IsHeld() const { return (m_nBusy.load() & 1u) != 0; }

private:
    // Frees the gate when a call taken with Take leaves its scope.
    struct Release {
        PrinterCtrl& gate;
        ~Release() { gate.Unlock(); }
    };

    // One locked test-and-set of bit 0 per attempt, sleeping `retry` after each failed one.
    bool Take(std::chrono::milliseconds retry);

    ILinkClock& m_clock;
    std::atomic<std::uint32_t> m_nBusy{0};
};
