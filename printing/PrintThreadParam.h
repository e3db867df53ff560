#pragma once

#include "geometry/KS_CList.h"

#include <atomic>
#include <cstdint>

struct PrintMode;
struct PrintProgress;
struct tag_KSPrint;

// The sending thread's argument. pModels stays null: the engine prints its own list of sliced
// models. nSetIndex is the printer profile BuildSliceParam chose, 0 until it first runs; the page
// writes it while a job may read it.
struct PrintThreadParam {
    KS_CList<void*, void*>* pModels = nullptr;
    tag_KSPrint* pPrinter = nullptr;
    std::atomic<std::int32_t> nSetIndex{0};
    PrintMode* pMode = nullptr;
    PrintProgress* pProgress = nullptr;
};
