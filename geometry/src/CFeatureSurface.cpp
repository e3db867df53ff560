/*
 * Collects facet pointers into a surface, with a display colour, a cached area and a list of
 * extrusion points that vertices may point into. The array growth is tuned for large surfaces, and
 * the points are detached from the vertices before they are dropped.
 */
#include "geometry/CFeatureSurface.h"

#include <climits>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace {

constexpr int kColorTable[8] = {0x509614, 0xC89664, 0xC85014, 0x32C8C8,
                                0xC8C832, 0x0078FF, 0x642896, 0x6464C8};

// From this size on the array's own growth step stays at its cap of 1024 elements.
constexpr int kCappedGrowthSize = 8192;

// Surfaces are built on the loading, slicing and UI threads alike.
std::atomic<unsigned> g_nSurfaceCounter{0};

} // namespace

// Colours repeat after eight surfaces. The areas start at -1 to mark them as not yet worked out.
CFeatureSurface::CFeatureSurface()
    : m_nColor(kColorTable[g_nSurfaceCounter.fetch_add(1, std::memory_order_relaxed) % 8]), m_nSpare(0),
      m_dArea(-1.0), m_dProjectArea(-1.0)
{
}

CFeatureSurface::~CFeatureSurface()
{
    // Must come first: it reaches the vertices through the facet list, so facets and vertices must
    // still exist here.
    ClearUsedPoint();
    RemoveAllFacet();
}

int CFeatureSurface::AppendFacet(CFacet* pFacet)
{
    if (m_nSize < kCappedGrowthSize || m_nSize < m_nCapacity)
        return Add(pFacet);
    const int nIndex = m_nSize;
    const int nGrowBy = m_nGrowBy;
    // Grows by half the size, so at 10000 facets the step is 5000 and long runs of appends copy
    // less often. The usual step is put back afterwards.
    SetSize(nIndex + 1, nIndex / 2);
    m_nGrowBy = nGrowBy;
    m_pData[nIndex] = pFacet;
    return nIndex;
}

void CFeatureSurface::ReserveFacets(int nMore)
{
    const int nSize = m_nSize;
    // The second test keeps the sum below from overflowing an int.
    if (nMore <= m_nCapacity - nSize || nMore > INT_MAX - nSize)
        return;
    SetSize(nSize + nMore);
    // Only the capacity was wanted, so the size goes back and the next append lands right after
    // the existing facets.
    m_nSize = nSize;
}

void CFeatureSurface::RemoveAllFacet()
{
    RemoveAll();
}

double CFeatureSurface::CalArea()
{
    double dSum = 0.0;
    for (int i = 0; i < GetSize(); ++i)
        dSum += GetAt(i)->Area();
    m_dArea = dSum;
    return dSum;
}

double CFeatureSurface::Area()
{
    // Only a positive sum is reused; a surface whose area is 0 is summed again on each call.
    return m_dArea > 0.0 ? m_dArea : CalArea();
}

void CFeatureSurface::ClearUsedPoint()
{
    if (m_ExtrudePoints.GetCount() == 0)
        return;
    std::vector<const CPoint3D*> points;
    points.reserve(static_cast<size_t>(m_ExtrudePoints.GetCount()));
    for (KS__POSITION pos = m_ExtrudePoints.GetHeadPosition(); pos != nullptr;)
        points.push_back(&m_ExtrudePoints.GetNext(pos));
    // Sorted once so that each corner costs a binary search. Only pointers to this surface's own
    // points are cleared; a shared vertex pointing to another surface's point keeps it.
    std::sort(points.begin(), points.end(), std::less<const CPoint3D*>());
    for (int i = 0; i < GetSize(); ++i) {
        for (tagVertexNode* pVertex : GetAt(i)->pVertex) {
            if (pVertex->pExtrude != nullptr &&
                std::binary_search(points.begin(), points.end(), pVertex->pExtrude,
                                   std::less<const CPoint3D*>()))
                pVertex->pExtrude = nullptr;
        }
    }
    // Last, since removing the points earlier would leave vertices pointing to freed ones.
    m_ExtrudePoints.RemoveAll();
}
