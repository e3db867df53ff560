#pragma once

#include <cstddef>

// Memory for the blocks of a CBlockPool. A block of at least half of kHugeBytes is mapped on its
// own, in whole pages of kHugeBytes aligned to their size, and the kernel is asked to back it with huge
// pages: filling the block of a large mesh then takes a few page faults instead of one per
// 4 kB page, and those faults are most of the time a model takes to load. Where the kernel has
// no huge page at hand the block works as ordinary memory. Smaller blocks come from the
// allocator.
class CBlockMemory {
public:
    static constexpr std::size_t kHugeBytes = std::size_t{2} << 20;

    // The bytes a block of at least nBytes is given: nBytes rounded up to whole huge pages from
    // half a huge page on, else nBytes.
    static std::size_t RoundUp(std::size_t nBytes);
    // A block of RoundUp(nBytes) bytes; throws std::bad_alloc when there is no memory. Pass the
    // bytes that will be used: huge pages are asked for where they will be filled.
    static void* Allocate(std::size_t nBytes);
    // Frees a block that Allocate gave for the same nBytes.
    static void Free(void* pBlock, std::size_t nBytes);
};
