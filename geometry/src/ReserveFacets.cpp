#include "ReserveFacets.h"

#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"

#include <climits>

void ReserveFacets(CSTLModel& model, std::size_t nMore)
{
    if (model.m_SurfaceArray.GetSize() == 0 || nMore == 0)
        return;
    CFeatureSurface* pSurface = model.m_SurfaceArray[0];
    const int nOld = pSurface->GetSize();
    if (nMore > static_cast<std::size_t>(INT_MAX - nOld))
        return;
    const int nCount = static_cast<int>(nMore);
    // Growing allocates the room; removing the new elements again keeps it allocated.
    pSurface->SetSize(nOld + nCount);
    pSurface->RemoveAt(nOld, nCount);
}
