#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Progress, result and questions of one print job, shared between the thread that sends the job
// and the caller's monitor thread. Every field is an atomic of the plain field's size and
// alignment, so the record keeps its layout and either side may read or write any field at any
// time; the record is not copied.
struct PrintProgress {
    // nAsk values.
    static constexpr std::int32_t kAskNever = 0;     // shortages end the job; nobody answers
    static constexpr std::int32_t kAskAllowed = 1;   // the caller answers questions
    static constexpr std::int32_t kAskMaterial = 2;  // material for nozzle 1 runs short
    static constexpr std::int32_t kAskSupport = 3;   // support material runs short
    static constexpr std::int32_t kAskReconnect = 4; // the Wi-Fi link must be restored

    // 0 while running, then the job's result code.
    std::atomic<std::int32_t> nResult{0};
    // Set by the caller to cancel.
    std::atomic<std::int32_t> bCancel{0};
    // Set by the caller: compile and estimate only.
    std::atomic<std::int32_t> bEstimateOnly{0};
    std::atomic<std::int32_t> nTotalLayer{0};
    std::atomic<std::int32_t> nCurLayer{0};
    std::atomic<std::int32_t> nReserved{0};
    // Material of nozzle 1 and 2 in grams, print time in seconds.
    std::atomic<double> dMaterial{0.0};
    std::atomic<double> dSupportMaterial{0.0};
    std::atomic<double> dTotalTime{0.0};
    // The question state (the k-Ask values): a question waits while the value stays the one the
    // job set; the caller answers by changing it.
    std::atomic<std::int32_t> nAsk{0};
};

static_assert(std::atomic<std::int32_t>::is_always_lock_free && sizeof(std::atomic<std::int32_t>) == 4);
static_assert(std::atomic<double>::is_always_lock_free && sizeof(std::atomic<double>) == 8);
static_assert(offsetof(PrintProgress, bCancel) == 4);
static_assert(offsetof(PrintProgress, nReserved) == 20);
static_assert(offsetof(PrintProgress, dMaterial) == 24);
static_assert(offsetof(PrintProgress, dTotalTime) == 40);
static_assert(offsetof(PrintProgress, nAsk) == 48);
static_assert(sizeof(PrintProgress) == 56);
