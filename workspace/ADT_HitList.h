#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The hits a ray search keeps: at most its capacity of {t, index} pairs in ascending t. Of equal
// t the hit found first stays ahead, so with capacity 1 it is the one kept.
class ADT_HitList {
public:
    struct Entry {
        float fT;
        std::int32_t nIndex;
    };

    explicit ADT_HitList(std::int32_t nCapacity);

    // Places the hit after every kept hit of smaller or equal t; a hit pushed past the capacity
    // is dropped.
    void Insert(float fT, std::int32_t nIndex);
    std::int32_t Count() const { return m_nCount; }
    // The i-th nearest kept hit, i below Count().
    const Entry& At(std::int32_t i) const { return m_entries[static_cast<std::size_t>(i)]; }

private:
    std::int32_t m_nCapacity;
    std::int32_t m_nCount;
    // One place more than the capacity: an insertion shifts the farthest kept hit into it.
    std::vector<Entry> m_entries;
};
