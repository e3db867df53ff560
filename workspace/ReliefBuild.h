#pragma once

#include <atomic>
#include <cstdint>

// The page's record of one relief commit: the page sets cancel to stop it (from any thread);
// the build sets done once a relief model is made.
struct ReliefBuild {
    std::atomic<std::uint8_t> cancel{0};
    std::atomic<std::uint8_t> done{0};
};
