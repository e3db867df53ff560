#pragma once

#include <cstddef>

// Bytes that tcmalloc's per-thread caches may hold together. With the library's default
// (32 MB) the slicing workers kept 20-25 MB of freed memory between layers; with this the peak
// of an eight-thread slice was 16-18 MB lower, at no measurable cost in time.
inline constexpr std::size_t kThreadCacheBytes = std::size_t{8} << 20;

// Sets the allocator up for the program; called once at start, before any thread is made. A
// limit given in the environment (TCMALLOC_MAX_TOTAL_THREAD_CACHE_BYTES) is left as it is.
void ApplyAllocatorSettings();
