#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Progress and cancellation of one slicing call (SlicerSTL). Owned by the caller; the engine
// writes the progress fields while it slices, and another thread may read them and set bCancel
// meanwhile: every field is an atomic of the plain field's size and alignment, so the layout
// stays fixed at 32 bytes.
struct SliceProgress {
    // Set by the caller to stop slicing; read before every layer starts.
    std::atomic<std::int32_t> bCancel{0};
    // Number of layers of the model being sliced, set before the first layer is worked on.
    std::atomic<std::int32_t> nTotalLayer{0};
    // Layers finished, counted from the top; it moves on as each layer is finished.
    std::atomic<std::int32_t> nCurLayer{0};
    // Height of the lowest layer finished, in order from the top.
    std::atomic<double> dCurHeight{0.0};
    // The caller's own flag; the engine never touches it.
    std::atomic<std::int32_t> bFinished{0};
};

static_assert(std::atomic<std::int32_t>::is_always_lock_free && sizeof(std::atomic<std::int32_t>) == 4);
static_assert(std::atomic<double>::is_always_lock_free && sizeof(std::atomic<double>) == 8);
static_assert(sizeof(SliceProgress) == 32);
static_assert(offsetof(SliceProgress, bCancel) == 0);
static_assert(offsetof(SliceProgress, nTotalLayer) == 4);
static_assert(offsetof(SliceProgress, nCurLayer) == 8);
static_assert(offsetof(SliceProgress, dCurHeight) == 16);
static_assert(offsetof(SliceProgress, bFinished) == 24);
