#pragma once

#include <cstddef>
#include <cstdint>

// Progress, result and questions of one print job, shared between the thread that sends the job
// and the caller's monitor thread. The int32 fields that both sides write (bCancel, nAsk) are
// plain fields of the record; this library reads and writes them through std::atomic_ref, and
// a caller on another thread should do the same.
struct PrintProgress {
    // nAsk values.
    static constexpr std::int32_t kAskNever = 0;     // shortages end the job; nobody answers
    static constexpr std::int32_t kAskAllowed = 1;   // the caller answers questions
    static constexpr std::int32_t kAskMaterial = 2;  // material for nozzle 1 runs short
    static constexpr std::int32_t kAskSupport = 3;   // support material runs short
    static constexpr std::int32_t kAskReconnect = 4; // the Wi-Fi link must be restored

    // 0 while running, then the job's result code.
    std::int32_t nResult = 0;
    // Set by the caller to cancel.
    std::int32_t bCancel = 0;
    // Set by the caller: compile and estimate only.
    std::int32_t bEstimateOnly = 0;
    std::int32_t nTotalLayer = 0;
    std::int32_t nCurLayer = 0;
    std::int32_t nReserved = 0;
    // Material of nozzle 1 and 2 in grams, print time in seconds.
    double dMaterial = 0.0;
    double dSupportMaterial = 0.0;
    double dTotalTime = 0.0;
    // The question state (the k-Ask values): a question waits while the value stays the one the
    // job set; the caller answers by changing it.
    std::int32_t nAsk = 0;
};

static_assert(offsetof(PrintProgress, bCancel) == 4);
static_assert(offsetof(PrintProgress, nReserved) == 20);
static_assert(offsetof(PrintProgress, dMaterial) == 24);
static_assert(offsetof(PrintProgress, dTotalTime) == 40);
static_assert(offsetof(PrintProgress, nAsk) == 48);
static_assert(sizeof(PrintProgress) == 56);
