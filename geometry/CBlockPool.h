#pragma once

#include "geometry/CBlockMemory.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <utility>
#include <vector>

// Storage for objects that must never move in memory while their owner lives (vertex nodes and
// facets, to which other objects keep plain pointers). Objects are made one after another in
// blocks that the pool owns: no allocation per object, objects made together lie side by side,
// and releasing the pool frees a few blocks instead of every object.
//
// Each block is twice as large as the one before until blocks reach the huge page size of
// CBlockMemory, so a small mesh stays small; an owner that knows how many objects follow (a
// file's facet count) has the next block made for all of them with Reserve.
template <class T> class CBlockPool {
public:
    explicit CBlockPool(int nFirstBlock) : m_nFirstBlock(nFirstBlock) {}
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;
    ~CBlockPool() { Release(); }

    // A new object made from args in the next free place.
    template <class... Args> T* Make(Args&&... args)
    {
        if (m_Blocks.empty() || m_Blocks.back().nUsed == m_Blocks.back().nCapacity) {
            m_nGrownBlock =
                m_nGrownBlock == 0 ? std::size_t(m_nFirstBlock) : std::min(2 * m_nGrownBlock, kLargestBlock);
            AddBlock(m_nGrownBlock);
        }
        Block& block = m_Blocks.back();
        T* pObject = new (block.pItems + block.nUsed) T(std::forward<Args>(args)...);
        ++block.nUsed;
        return pObject;
    }
    // Destroys the object Make returned last, whose place the next Make takes again.
    void DiscardLast()
    {
        Block& block = m_Blocks.back();
        --block.nUsed;
        block.pItems[block.nUsed].~T();
    }
    // Makes the next nMore objects fit in one block: when the block at hand has less room, a
    // block of nMore places follows it (the rest of the one at hand stays unused). Objects beyond
    // them go to blocks that grow from the first size again: a count a little short then costs
    // a small block, not a huge page.
    void Reserve(std::size_t nMore)
    {
        if (m_Blocks.empty() || m_Blocks.back().nCapacity - m_Blocks.back().nUsed < nMore)
            AddBlock(std::max(nMore, std::size_t(m_nFirstBlock)));
    }
    // Calls visit with every object, in the order they were made.
    template <class Visit> void ForEach(Visit visit)
    {
        for (Block& block : m_Blocks)
            for (std::size_t i = 0; i < block.nUsed; ++i)
                visit(block.pItems[i]);
    }
    // How many objects were made since the pool was last released.
    std::size_t Count() const
    {
        std::size_t nCount = 0;
        for (const Block& block : m_Blocks)
            nCount += block.nUsed;
        return nCount;
    }
    // The place of p in the order the objects were made (0 for the first), or Count() when p is
    // no object of this pool. Looks through the blocks: a pool has few.
    std::size_t IndexOf(const T* p) const
    {
        const std::less<const T*> before;
        std::size_t nSkipped = 0;
        for (const Block& block : m_Blocks) {
            if (!before(p, block.pItems) && before(p, block.pItems + block.nUsed))
                return nSkipped + static_cast<std::size_t>(p - block.pItems);
            nSkipped += block.nUsed;
        }
        return nSkipped;
    }
    // Destroys every object and frees the blocks.
    void Release()
    {
        for (Block& block : m_Blocks) {
            for (std::size_t i = 0; i < block.nUsed; ++i)
                block.pItems[i].~T();
            CBlockMemory::Free(block.pItems, block.nCapacity * sizeof(T));
        }
        m_Blocks.clear();
        m_nGrownBlock = 0;
    }

private:
    // Blocks grow up to one huge page.
    static constexpr std::size_t kLargestBlock = CBlockMemory::kHugeBytes / sizeof(T);

    struct Block {
        T* pItems;
        std::size_t nUsed;
        std::size_t nCapacity;
    };

    // A block of at least nCapacity places; a block of huge pages takes as many as they hold.
    void AddBlock(std::size_t nCapacity)
    {
        const std::size_t nBytes = nCapacity * sizeof(T);
        m_Blocks.reserve(m_Blocks.size() + 1);
        m_Blocks.push_back({static_cast<T*>(CBlockMemory::Allocate(nBytes)), 0,
                            CBlockMemory::RoundUp(nBytes) / sizeof(T)});
    }

    std::vector<Block> m_Blocks;
    int m_nFirstBlock;
    // Places asked for the last block that Make added (Reserve's blocks aside); 0 before the first.
    std::size_t m_nGrownBlock = 0;
};
