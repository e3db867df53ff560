#pragma once

#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"
#include "slicer/CSTLSlicer.h"

#include <memory>

// One finding of the support and skin analyses (CSupportGenerator, CSTLPathBuilder): a group of
// the analysed mesh's facets, and a small auxiliary mesh, the slab, built from it, with a slicer
// of its own that the slicing pipeline moves along with the model's to learn, layer by layer,
// where the finding lies.
//
// The group lists facets of the analysed mesh without owning them: the entry empties it before
// destroying it, so the mesh keeps its facets. The slab and its slicer belong to the entry.
// The group's facets must outlive the entry (release the entries before the mesh changes).
class CSlabEntry {
public:
    // What the slab stands for.
    static constexpr int TYPE_EDGE_WALL = 0;    // wall around an overhang edge
    static constexpr int TYPE_SUPPORT = 0;      // below a support surface (CSupportGenerator)
    static constexpr int TYPE_TOP_SKIN = 16;    // below an upward-facing skin surface
    static constexpr int TYPE_BOTTOM_SKIN = 32; // above a downward-facing skin surface

    explicit CSlabEntry(int nType);
    CSlabEntry(const CSlabEntry&) = delete;
    CSlabEntry& operator=(const CSlabEntry&) = delete;
    virtual ~CSlabEntry();

    // The facet group (never null; empty for edge walls). Facets added to it stay the mesh's.
    CFeatureSurface* GetGroup() const { return m_pGroup.get(); }
    int GetType() const { return m_nType; }
    // The slab mesh (never null).
    CSTLModel* GetSlab() const { return m_pSlab.get(); }
    // The slicer of the slab (never null; bound to the slab once the slab is built). It keeps
    // the default solid flag; set m_bSolid to 0 for raw chains.
    CSTLSlicer* GetSlicer() const { return m_pSlicer.get(); }
    // Frees the slab's facets and vertices once no height left to slice can cut it: the slicer
    // is unbound first (its slices then come back empty) and the slab stays empty. The group is
    // kept.
    void ReleaseSlab();

private:
    // Empties the group without deleting its facets; the group's offset points go too.
    struct GroupRelease {
        void operator()(CFeatureSurface* pGroup) const;
    };

    int m_nType;
    // Destroyed in reverse order: slicer, slab, then the emptied group.
    std::unique_ptr<CFeatureSurface, GroupRelease> m_pGroup;
    std::unique_ptr<CSTLModel> m_pSlab;
    std::unique_ptr<CSTLSlicer> m_pSlicer;
};
