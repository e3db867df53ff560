/*
 * Searches the two halves of a cell, skipping both when the ray misses the cell's box.
 */
#include "workspace/ADT_Split.h"

#include <algorithm>
#include <utility>

ADT_Split::ADT_Split(const float* pCellLow, const float* pCellHigh)
{
    std::copy_n(pCellLow, m_cellLow.size(), m_cellLow.begin());
    std::copy_n(pCellHigh, m_cellHigh.size(), m_cellHigh.begin());
}

void ADT_Split::SetChildren(std::unique_ptr<ADT_Node> pLow, std::unique_ptr<ADT_Node> pHigh)
{
    m_pLow = std::move(pLow);
    m_pHigh = std::move(pHigh);
}

void ADT_Split::RayTest(ADT_RaySearch& search) const
{
    // Coordinates 0 to 2 are triangle minima and 3 to 5 maxima, so these two corners enclose the
    // cell's triangles completely.
    if (!RayMeetsBox(search, m_cellLow.data(), m_cellHigh.data() + 3))
        return;
    // The high child is fetched from memory while the low subtree is searched.
    __builtin_prefetch(m_pHigh.get());
    if (m_pLow)
        m_pLow->RayTest(search);
    if (m_pHigh)
        m_pHigh->RayTest(search);
}
