#pragma once

#include "workspace/ViewChangePlan.h"

#include <cstdint>

// A change of view in two stages, the first to the right view: the changes between the back view
// and the bottom or top view go this way.
struct ViewChangePair {
    ViewChangePlan first;
    ViewChangePlan second;
    // The preset reached at the end, 1..6.
    std::int32_t nTarget = 0;
};
