/*
 * Keeps the hits with the smallest fT in rising order, up to a fixed capacity.
 */
#include "workspace/ADT_HitList.h"

// The one extra slot lets Insert shift entries while the list is full.
ADT_HitList::ADT_HitList(std::int32_t nCapacity)
    : m_nCapacity(nCapacity), m_nCount(0), m_entries(static_cast<std::size_t>(nCapacity) + 1)
{
}

void ADT_HitList::Insert(float fT, std::int32_t nIndex)
{
    std::size_t i = static_cast<std::size_t>(m_nCount);
    while (i > 0 && m_entries[i - 1].fT > fT) {
        m_entries[i] = m_entries[i - 1];
        --i;
    }
    m_entries[i] = Entry{fT, nIndex};
    if (m_nCount < m_nCapacity)
        ++m_nCount;
}
