#pragma once

#include "geometry/CSTLModel.h"
#include "slicer/CSlabEntry.h"

#include <functional>
#include <memory>
#include <vector>

// Finds the skin surfaces of a mesh (near-horizontal, facing up or down) and its overhang edges,
// and builds under or above each a slab of skin thickness whose slices, taken at the layers of
// the model, are the regions that get solid fill. A second builder with a small angle and one
// layer serves the flat bottom-facing surfaces of the bottom-surface fill.
//
// The analyses write into the analysed mesh: CFacet::nMark (1 for a candidate not yet grouped,
// 0 otherwise), CFacet::nFlag bit CFacet::kOverhangUp (0x20: top-facing skin facet) and, through
// CSTLModel::FindSuspendEdge, the overhang bits and the mesh's feature edges. No slicer may walk
// the mesh during a call, and the mesh must not be drawn or edited meanwhile. The entries list
// facets of the mesh: Release them before the mesh changes or goes.
//
// In the slicing pipeline the skin builder runs, after the support analysis and with the mesh
// Z-compensated: Release, FindSkinSurfaces(1), FindEdgeWalls; the bottom-surface builder
// (angle 5, one layer): Release, FindSkinSurfaces(0). The slabs are then built (BuildSlab) on
// helper threads while the later analyses go on.
class CSTLPathBuilder {
public:
    static constexpr double kDefaultSkinAngle = 30.0;
    static constexpr int kDefaultSkinLayers = 3;
    // Half-width of the wall around an overhang edge.
    static constexpr double kEdgeWallHalfWidth = 1.0;
    // Overhang edges shorter than this get no wall.
    static constexpr double kMinEdgeLength = 5.0;

    CSTLPathBuilder();
    CSTLPathBuilder(const CSTLPathBuilder&) = delete;
    CSTLPathBuilder& operator=(const CSTLPathBuilder&) = delete;
    virtual ~CSTLPathBuilder();

    // Groups the skin facets and appends one entry per group, in the order found: a facet whose
    // normal lies within the skin angle of straight up (down) is a top (bottom) skin facet, and
    // skin facets of one kind that share a corner vertex form one group. Each group's slab
    // reaches m_nSkinLayers x m_dLayerThick up into the model from a bottom skin, and
    // (nExtra + m_nSkinLayers) x m_dLayerThick down into it from a top skin: the group's facets
    // as one face, a copy moved by that thickness as the other, joined by a skirt along the
    // group's boundary. Every new entry's slicer is bound to its slab and reset. Returns 0, with
    // nothing done, without a mesh; else 1. Grouping keeps its own queue: groups of any size.
    // Writes nMark and bit 0x20 of the mesh's facets (see above).
    int BuildSkinSlabs(int nExtra);
    // BuildSkinSlabs in two steps: FindSkinSurfaces groups the facets and finds each new group's
    // boundary (same result and marks), SlabBuild or BuildSlab then builds one entry's slab.
    // onFound, when set, is called with each new entry's index as soon as its group and boundary
    // are complete, while the grouping goes on.
    int FindSkinSurfaces(int nExtra, const std::function<void(int)>& onFound = {});
    // Replaces the mesh's feature edges by its rim edges (CSTLModel::FindSuspendEdge in mode 1
    // with the skin angle, edges under kMinEdgeLength left empty) and appends, for every edge of
    // two vertices or more, an entry of TYPE_EDGE_WALL whose slab is a wall kEdgeWallHalfWidth
    // to either side of the edge reaching m_nSkinLayers x m_dLayerThick above and below it
    // (CFeatureEdge::GenSTL); its slicer bound and reset. Nothing without a mesh. Rewrites the
    // mesh's feature edges and the overhang bits 0x10 and 0x20 of its facets.
    void BuildEdgeWalls();
    // BuildEdgeWalls in two steps: FindEdgeWalls replaces the feature edges and appends the
    // entries, BuildSlab then builds one wall from its edge, which must still be the mesh's.
    void FindEdgeWalls();
    // The build of the slab of entry i, found by FindSkinSurfaces or FindEdgeWalls and not built
    // yet, which binds and resets its slicer. It holds what it needs and not the builder's lists,
    // writes only to the entry and reads of the mesh only vertices, the normals of the group's
    // facets and the wall's feature edge. So builds may run on several threads at once, also while
    // the analyses add entries and write facet marks and flags or a slicer walks the mesh, but
    // not while the mesh's vertices move or its feature edges are replaced, and never after the
    // entry is released.
    std::function<void()> SlabBuild(int i) const;
    // Runs SlabBuild(i) at once.
    void BuildSlab(int i);
    // Deletes every entry; the mesh keeps its facets.
    void Release();

    int GetEntryCount() const { return static_cast<int>(m_Entries.size()); }
    // Entry i (0 <= i < GetEntryCount()), in the order found.
    CSlabEntry* GetEntry(int i) const { return m_Entries[static_cast<std::size_t>(i)].get(); }

    // The analysed mesh; not owned.
    CSTLModel* m_pModel = nullptr;
    // Layer thickness t of the print.
    double m_dLayerThick = 0.1;
    // Largest angle in degrees between a skin facet's normal and the vertical.
    double m_dSkinAngle = kDefaultSkinAngle;
    // Skin thickness in layers.
    int m_nSkinLayers = kDefaultSkinLayers;

private:
    // What the build of an entry's slab needs besides its group.
    struct SlabPlan {
        // How far the skin slab reaches from its group, down when positive.
        double dDepth = 0.0;
        // The edge a wall goes around; null for a skin slab.
        const CFeatureEdge* pEdge = nullptr;
    };

    void AddEntry(std::unique_ptr<CSlabEntry> pEntry, const SlabPlan& plan);

    std::vector<std::unique_ptr<CSlabEntry>> m_Entries;
    // One per entry.
    std::vector<SlabPlan> m_Plans;
};
