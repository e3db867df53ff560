#pragma once

#include "geometry/CSTLModel.h"
#include "slicer/CSlabEntry.h"

#include <memory>
#include <vector>

// Finds the overhang surfaces of a mesh that need support and builds under each a slab as thick
// as the support contact layers; the slab's slices, taken at the layers of the model, are the
// support contact regions from which the support columns grow down.
//
// The analyses write into the analysed mesh: CFacet::nMark (1 for a candidate not yet grouped,
// 0 otherwise), CFacet::nFlag bit CFacet::kOverhangDown (0x10: overhang facet of a support
// surface; FindSupportEdges sets it for every facet within the support angle of straight down,
// FindSupportSurfaces then keeps it only on the facets of its entries) and the mesh's feature
// edges. No slicer may walk the mesh during a call, and the mesh must not be drawn or edited
// meanwhile. The entries list facets of the mesh: Release them before the mesh goes.
//
// The slicing pipeline calls, in this order: Release, FindSupportEdges, FindSupportSurfaces, its
// own filter (RemoveEntry), the mesh's Z compensation, FindEdges, then BuildSupportSlab for each
// entry on helper threads while its other analyses go on.
class CSupportGenerator {
public:
    static constexpr double kDefaultAreaThreshold = 5.0;
    static constexpr double kDefaultSupportAngle = 50.0;
    static constexpr double kDefaultSlabThickness = 0.6;
    static constexpr double kDefaultSupportSpacing = 0.5;
    static constexpr int kDefaultSupportInterval = 3;
    // Overhang edges shorter than this are left empty.
    static constexpr double kMinEdgeLength = 5.0;

    CSupportGenerator();
    CSupportGenerator(const CSupportGenerator&) = delete;
    CSupportGenerator& operator=(const CSupportGenerator&) = delete;
    virtual ~CSupportGenerator();

    // Sets the support angle in degrees and the normal limit -cos of it: a facet needs support
    // when its normal lies within this angle of straight down.
    void SetSupportAngle(double dDegrees);
    double GetSupportAngle() const { return m_dSupportAngle; }
    // -cos(support angle): facets whose normal z lies below it are overhangs.
    double GetNormalLimit() const { return m_dNormalLimit; }

    // Replaces the mesh's feature edges by its overhang edges (CSTLModel::FindSuspendEdge in
    // mode -1 with the support angle, edges under kMinEdgeLength left empty) and sets the
    // overhang bits 0x10 and 0x20 of the mesh's facets that FindSupportSurfaces consults.
    // Always 1 (nothing done without a mesh).
    int FindSupportEdges();
    // Groups the overhang facets (normal z below GetNormalLimit()) that share edges and appends
    // one entry per group whose projected area exceeds m_dAreaThreshold or that hangs free
    // (CFeatureSurface::IsSuspendSurface, which reads the overhang bits of FindSupportEdges);
    // the facets of the other groups lose CFacet::kOverhangDown. Returns 0, with nothing done,
    // without a mesh; else 1. Grouping keeps its own queue: overhangs of any size. Writes nMark
    // and bit 0x10 of the mesh's facets (see above).
    int FindSupportSurfaces();
    // Deletes entry i; its facets lose CFacet::kOverhangDown first. False for an index out of
    // range.
    bool RemoveEntry(int i);
    // Collects every entry's boundary edges (CFeatureSurface::FindSurfaceEdge); run it after the
    // mesh is Z-compensated, before BuildSupportSlabs.
    void FindEdges();
    // Rebuilds every entry's slab from the facets and edges found: the group's facets as the
    // top, a copy m_dSlabThickness lower as the bottom, joined by a skirt along the boundary; a
    // thickness of 0 or less leaves the slab empty. The entry's slicer is reset and unbound
    // before its old slab is emptied, then bound to the new slab.
    void BuildSupportSlabs();
    // Rebuilds entry i's slab alone, as BuildSupportSlabs does. It writes only to the entry and
    // reads of the mesh only the vertices and normals of the group's facets, so several entries
    // may be built on several threads at once, also while the analyses write facet marks and
    // flags or a slicer walks the mesh, but not while the mesh's vertices move.
    void BuildSupportSlab(int i);
    // Deletes every entry; the mesh keeps its facets.
    void Release();

    int GetEntryCount() const { return static_cast<int>(m_Entries.size()); }
    // Entry i (0 <= i < GetEntryCount()), in the order found.
    CSlabEntry* GetEntry(int i) const { return m_Entries[static_cast<std::size_t>(i)].get(); }

    // The analysed mesh; not owned.
    CSTLModel* m_pModel = nullptr;
    // Smallest projected area (mm^2) of an overhang that gets support without hanging free.
    double m_dAreaThreshold = kDefaultAreaThreshold;
    // Thickness of the support slabs (the contact layers).
    double m_dSlabThickness = kDefaultSlabThickness;
    // Line spacing and grid interval of the support, kept for the slicing pipeline.
    double m_dSupportSpacing = kDefaultSupportSpacing;
    int m_nSupportInterval = kDefaultSupportInterval;

private:
    double m_dSupportAngle = kDefaultSupportAngle;
    double m_dNormalLimit;
    std::vector<std::unique_ptr<CSlabEntry>> m_Entries;
};
