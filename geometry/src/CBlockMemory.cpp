#include "geometry/CBlockMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

bool IsHuge(std::size_t nBytes)
{
    return nBytes >= CBlockMemory::kHugeBytes / 2;
}

} // namespace

std::size_t CBlockMemory::RoundUp(std::size_t nBytes)
{
    if (!IsHuge(nBytes))
        return nBytes;
    return (nBytes + kHugeBytes - 1) / kHugeBytes * kHugeBytes;
}

void* CBlockMemory::Allocate(std::size_t nBytes)
{
    if (!IsHuge(nBytes))
        return ::operator new(nBytes);
    const std::size_t nSize = RoundUp(nBytes);
    // Mapped with one huge page to spare, so that an aligned run of nSize bytes lies inside;
    // the spare ends are given back at once.
    void* pMapped =
        mmap(nullptr, nSize + kHugeBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto nStart = reinterpret_cast<std::uintptr_t>(pMapped);
    const std::uintptr_t nAligned = (nStart + kHugeBytes - 1) & ~std::uintptr_t{kHugeBytes - 1};
    if (nAligned > nStart)
        munmap(pMapped, nAligned - nStart);
    const std::size_t nTail = nStart + kHugeBytes - nAligned;
    if (nTail > 0)
        munmap(reinterpret_cast<void*>(nAligned + nSize), nTail);
    void* pBlock = reinterpret_cast<void*>(nAligned);
    // Only advice: without huge pages the block is ordinary memory. A last huge page that the
    // asked bytes fill by less than seven eighths stays in small pages, which cost memory only
    // as they are used: a block made for a known count (a file's facets) ends part way into its
    // last huge page, and growing blocks fill theirs.
    const std::size_t nAdvised = std::min(nSize, (nBytes + kHugeBytes / 8) / kHugeBytes * kHugeBytes);
    if (nAdvised > 0)
        madvise(pBlock, nAdvised, MADV_HUGEPAGE);
    return pBlock;
}

void CBlockMemory::Free(void* pBlock, std::size_t nBytes)
{
    if (!IsHuge(nBytes))
        ::operator delete(pBlock);
    else
        munmap(pBlock, RoundUp(nBytes));
}
