#pragma once

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"
#include "geometry/tagFACET.h"
#include "geometry/tagVertexNode.h"

// Facet helpers shared by the support and skin analyses.

namespace slab {

// Calls visit with every facet of every surface of the mesh, in surface order.
template <class Visit> void ForEachFacet(const CSTLModel& mesh, Visit visit)
{
    for (int s = 0; s < mesh.m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = mesh.m_SurfaceArray[s];
        for (int f = 0; f < pSurface->GetSize(); ++f)
            visit(pSurface->GetAt(f));
    }
}

// Adds to pSlab the triangle on the facet's corners a, b, c (indexes 0 to 2), every corner
// lowered by dDrop; bFlipNormal passes the facet's normal negated (the mesh computes its own).
inline void AddFacetCopy(CSTLModel* pSlab, const CFacet& facet, int a, int b, int c, double dDrop,
                         bool bFlipNormal)
{
    auto corner = [&](int i) {
        const tagVertexNode* v = facet.pVertex[i];
        return CPoint3D(v->x, v->y, v->z - dDrop);
    };
    const float sign = bFlipNormal ? -1.0f : 1.0f;
    const float normal[3] = {sign * facet.fNormal[0], sign * facet.fNormal[1], sign * facet.fNormal[2]};
    tagFACET record(corner(a), corner(b), corner(c), normal);
    pSlab->AddFacet(record);
}

// Makes room in pSlab, before it is built, for a slab of the group: two triangles per boundary
// edge (its skirt) and two copies of every facet. The slab's blocks are then made once, for
// what it will hold, instead of growing by doubling: slabs live while the sweep crosses them.
inline void ReserveSlab(CSTLModel* pSlab, const CFeatureSurface& group)
{
    pSlab->ReserveFacets(2 * (group.m_EdgeList.GetCount() + group.GetSize()));
}

} // namespace slab
