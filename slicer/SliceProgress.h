#pragma once

#include <cstddef>
#include <cstdint>

// Progress and cancellation of one slicing call (SlicerSTL). Owned by the caller; the engine
// writes the progress fields while it slices, and another thread may read them and set bCancel
// meanwhile (single words, read and written whole). The layout is fixed: 32 bytes.
struct SliceProgress {
    // Set by the caller to stop slicing; read before every layer starts.
    std::int32_t bCancel;
    // Number of layers of the model being sliced.
    std::int32_t nTotalLayer;
    // Layers finished, counted from the top.
    std::int32_t nCurLayer;
    // Height of the last layer finished.
    double dCurHeight;
    // The caller's own flag; the engine never touches it.
    std::int32_t bFinished;
};

static_assert(sizeof(SliceProgress) == 32);
static_assert(offsetof(SliceProgress, bCancel) == 0);
static_assert(offsetof(SliceProgress, nTotalLayer) == 4);
static_assert(offsetof(SliceProgress, nCurLayer) == 8);
static_assert(offsetof(SliceProgress, dCurHeight) == 16);
static_assert(offsetof(SliceProgress, bFinished) == 24);
