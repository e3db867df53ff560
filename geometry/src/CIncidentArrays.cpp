/*
 * Carves the facet pointer arrays of mesh vertices out of large blocks. Append moves a full array
 * to the next capacity through Take and returns the old one through Give, which keeps it for reuse
 * in the free list of its capacity class. Release frees the blocks together, so a ppFacets still
 * pointing into them dangles.
 */
#include "geometry/CIncidentArrays.h"

#include "geometry/CBlockMemory.h"
#include "geometry/tagVertexNode.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Bytes of the first block; each further block is twice as large up to a huge page, so that a
// small mesh stays small.
constexpr std::size_t kFirstBlockBytes = 4096;

// The class of a capacity of tagVertexNode::IncidentCapacity: 4, 6, ... 16 are classes 0 to 6,
// the powers of two from 32 on the classes from 7 on.
int CapacityClass(unsigned nCapacity)
{
    // Capacity 16 gives class 6; 32 has bit width 6 and gives 7, 64 gives 8.
    if (nCapacity <= 16)
        return static_cast<int>(nCapacity / 2) - 2;
    return 7 + std::bit_width(nCapacity) - 6;
}

} // namespace

CIncidentArrays::~CIncidentArrays()
{
    Release();
}

void CIncidentArrays::Append(tagVertexNode* pNode, CFacet* pFacet)
{
    const auto nCount = static_cast<unsigned>(pNode->nFacetCount);
    // The capacity is not stored: a count equal to its own capacity means full, so a fifth facet
    // moves the first four.
    if (nCount == 0 || tagVertexNode::IncidentCapacity(nCount) == nCount) {
        CFacet** ppGrown = Take(tagVertexNode::IncidentCapacity(nCount + 1));
        if (nCount > 0) {
            std::copy(pNode->ppFacets, pNode->ppFacets + nCount, ppGrown);
            // Must follow the copy, since Give overwrites the first element with its link.
            Give(pNode->ppFacets, nCount);
        }
        pNode->ppFacets = ppGrown;
    }
    pNode->ppFacets[pNode->nFacetCount++] = pFacet;
}

void CIncidentArrays::Release()
{
    for (const Block& block : m_Blocks)
        CBlockMemory::Free(block.pBytes, block.nBytes);
    m_Blocks.clear();
    m_pNext = nullptr;
    m_pEnd = nullptr;
    m_nGrownBytes = 0;
    std::fill(std::begin(m_pFree), std::end(m_pFree), nullptr);
}

CFacet** CIncidentArrays::Take(unsigned nCapacity)
{
    CFacet**& ppFree = m_pFree[CapacityClass(nCapacity)];
    if (ppFree != nullptr) {
        CFacet** ppArray = ppFree;
        // A free array's first bytes hold the link to the next one.
        std::memcpy(&ppFree, ppArray, sizeof(ppFree));
        return ppArray;
    }
    const std::size_t nBytes = std::size_t{nCapacity} * sizeof(CFacet*);
    if (static_cast<std::size_t>(m_pEnd - m_pNext) < nBytes) {
        m_nGrownBytes =
            m_nGrownBytes == 0 ? kFirstBlockBytes : std::min(2 * m_nGrownBytes, CBlockMemory::kHugeBytes);
        // The unused tail of the previous block stays idle until Release.
        AddBlock(std::max(m_nGrownBytes, nBytes));
    }
    auto* ppArray = reinterpret_cast<CFacet**>(m_pNext);
    m_pNext += nBytes;
    return ppArray;
}

void CIncidentArrays::Reserve(std::size_t nPlaces)
{
    const std::size_t nBytes = nPlaces * sizeof(CFacet*);
    if (static_cast<std::size_t>(m_pEnd - m_pNext) < nBytes)
        AddBlock(nBytes);
}

void CIncidentArrays::AddBlock(std::size_t nBytes)
{
    const std::size_t nBlock = CBlockMemory::RoundUp(nBytes);
    // Growing the vector first keeps push_back from throwing after the allocation, which would
    // leak the block.
    m_Blocks.reserve(m_Blocks.size() + 1);
    m_Blocks.push_back({CBlockMemory::Allocate(nBytes), nBlock});
    m_pNext = static_cast<char*>(m_Blocks.back().pBytes);
    m_pEnd = m_pNext + nBlock;
}

void CIncidentArrays::Give(CFacet** ppArray, unsigned nCapacity)
{
    CFacet**& ppFree = m_pFree[CapacityClass(nCapacity)];
    std::memcpy(ppArray, &ppFree, sizeof(ppFree));
    ppFree = ppArray;
}
