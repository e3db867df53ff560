#pragma once

#include "geometry/CBoundBox3D.h"
#include "geometry/CEdge3D.h"
#include "geometry/CFacet.h"
#include "geometry/CPoint3D.h"
#include "geometry/KS_CArray.h"
#include "geometry/KS_CList.h"
#include "geometry/tagVertexNode.h"

class CLayer;
class CSTLModel;

// One patch of a mesh's facets. The facets belong to the mesh that made them (CSTLModel keeps
// them in blocks of its own until it is emptied or deleted); a surface only lists them, so
// emptying or deleting a surface never ends a facet, and a facet may move to another surface.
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
    // Makes room for nMore further facets at once (a reader that knows how many follow), so
    // that appending them never copies the array; the size stays.
    void ReserveFacets(int nMore);
    // Empties the array; the facets stay with their mesh.
    void RemoveAllFacet();
    // Sum of the facet areas, stored in m_dArea.
    double CalArea();
    // The cached area, computed first while the cache is not positive.
    double Area();
    // Empties the extruded-point list and clears the links of this surface's vertices into it.
    // Call it before the facets leave the surface, while their vertices can still be reached.
    void ClearUsedPoint();

    // Feature algorithms. Operations that add facets put them into the given mesh through
    // CSTLModel::AddFacet; give them a mesh other than the one that holds this surface's facets.
    //
    // Sum of the facets' areas projected on the XY plane, stored in m_dProjectArea.
    double CalProjectArea();
    // Box of the corners of all facets, stored in m_Box; the empty box for an empty surface.
    CBoundBox3D GetBoundBox();
    // Refills m_EdgeList with the boundary edges: every facet edge, in the facet's corner order,
    // whose neighbour across it is missing or belongs to no facet of this surface. Returns 1.
    // With bUnmark it also clears the facets' marks; without, it writes nothing but m_EdgeList,
    // so it may run beside an analysis that marks the mesh's facets.
    int FindSurfaceEdge(bool bUnmark = true);
    // Refills m_VergeList with the same edges as pairs of vertices (start, end).
    void FindSurfaceVerge();
    // Empties m_EdgeList.
    void ClearVergeArray();
    // Kept for callers; removes nothing.
    void ClearSmallVerge(double dLength);
    // 1 when no edge of the surface rests on a neighbouring facet that lies below it and is not
    // itself an overhang (flag CFacet::kOverhangDown, set by CSTLModel::FindSuspendEdge).
    int IsSuspendSurface() const;
    // Computes afresh the offset point of every vertex of the surface: the vertex moved by
    // dDistance along its angle-weighted normal, kept in m_ExtrudePoints and linked from the
    // vertex (replacing a link another surface left there).
    void CalExtrudePoint(double dDistance);
    // CalExtrudePoint, then adds for every facet the reversed facet on the offset points.
    void ExtrudeSurface(CSTLModel* pMesh, double dDistance);
    // AddExtrudeEdge for every boundary edge of the surface, in facet order.
    void ExtrudeSurfaceVerge(CSTLModel* pMesh, double dDistance);
    // Two facets joining the edge a-b to its offset a'-b', facing away from the surface for
    // either sign of dDistance. A vertex without an offset point gets one computed here.
    void AddExtrudeEdge(CSTLModel* pMesh, double dDistance, tagVertexNode* a, tagVertexNode* b);
    // Adds a skirt that hangs dDepth below every edge of m_EdgeList (FindSurfaceEdge first; a
    // negative depth raises it), facing outward around a downward-facing surface. A null pMesh
    // is replaced by a new mesh named "extend.stl", which the caller then owns. Returns the mesh
    // the skirt went into.
    CSTLModel* ExtendEdge(double dDepth, CSTLModel* pMesh);
    // Like ExtendEdge, with the skirt reaching down (or up) to the height dHeight.
    CSTLModel* ExtendEdgeTo(double dHeight, CSTLModel* pMesh);
    // Shape queries that no caller relies on: they answer 0 (null) for every surface.
    int IsBelow(const tagVertexNode* pVertex) const;
    int IsPlane(double dTolerance) const;
    int IsPrism(double dTolerance) const;
    int IsSphere(double dTolerance) const;
    int JudgeSurfaceType() const;
    CLayer* GetProjectCounter() const;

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
