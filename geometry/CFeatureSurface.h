#pragma once

#include "geometry/CBoundBox3D.h"
#include "geometry/CEdge3D.h"
#include "geometry/CFacet.h"
#include "geometry/CPoint3D.h"
#include "geometry/KS_CArray.h"
#include "geometry/KS_CList.h"
#include "geometry/tagVertexNode.h"

// One patch of a mesh's facets. The surface owns its facets and deletes them with itself; to
// hand facets to another surface, take them out of this array first (RemoveAll keeps them).
class CFeatureSurface : public KS_CArray<CFacet*, CFacet*> {
public:
    // An empty surface; its display colour is the next entry of the colour table.
    CFeatureSurface();
    CFeatureSurface(const CFeatureSurface&) = delete;
    CFeatureSurface& operator=(const CFeatureSurface&) = delete;
    virtual ~CFeatureSurface();

    // Appends a facet like Add, but once the surface is large the storage grows by half its size
    // instead of the array's capped step, so that a surface built facet by facet stays linear.
    int AppendFacet(CFacet* pFacet);
    // Deletes every facet and empties the array.
    void RemoveAllFacet();
    // Sum of the facet areas, stored in m_dArea.
    double CalArea();
    // The cached area, computed first while the cache is not positive.
    double Area();
    // Empties the extruded-point list and clears the links of this surface's vertices into it.
    // Call it before the facets leave the surface, while their vertices can still be reached.
    void ClearUsedPoint();

    // Display colour (0xBBGGRR).
    int m_nColor;
    // Boundary edges of the surface.
    KS_CList<CEdge3D, CEdge3D&> m_EdgeList;
    // The boundary edges as pairs of vertices.
    KS_CList<tagVertexNode*, tagVertexNode*> m_VergeList;
    int m_nSpare;
    // Cached area; -1 until computed.
    double m_dArea;
    // Cached area of the facets projected on the XY plane; -1 until computed.
    double m_dProjectArea;
    // Offset points of the surface's vertices; each vertex's pExtrude points into this list.
    KS_CList<CPoint3D, CPoint3D&> m_ExtrudePoints;
    CBoundBox3D m_Box;
};
