/*
 * Ties a group of facets to the slab built from it and to the slicer that cuts this slab.
 */
#include "slicer/CSlabEntry.h"

CSlabEntry::CSlabEntry(int nType)
    : m_nType(nType), m_pGroup(new CFeatureSurface()), m_pSlab(std::make_unique<CSTLModel>()),
      m_pSlicer(std::make_unique<CSTLSlicer>())
{
}

CSlabEntry::~CSlabEntry() = default;

void CSlabEntry::ReleaseSlab()
{
    // The slicer's chains point into the slab's facets, so it lets go first.
    m_pSlicer->SetModel(nullptr);
    m_pSlab->ReleaseAllFacet();
}

void CSlabEntry::GroupRelease::operator()(CFeatureSurface* pGroup) const
{
    pGroup->ClearUsedPoint();
    pGroup->RemoveAll();
    delete pGroup;
}
