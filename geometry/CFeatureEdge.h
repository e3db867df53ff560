#pragma once

#include "geometry/KS_CList.h"
#include "geometry/tagVertexNode.h"

class CSTLModel;

// One polyline of mesh vertices (an overhang or rim edge), in order. The vertices belong to the
// mesh's vertex tree; the edge only lists them.
class CFeatureEdge : public KS_CList<tagVertexNode*, tagVertexNode*> {
public:
    CFeatureEdge() : KS_CList<tagVertexNode*, tagVertexNode*>(10) {}
    CFeatureEdge(const CFeatureEdge&) = delete;
    CFeatureEdge& operator=(const CFeatureEdge&) = delete;
    virtual ~CFeatureEdge() = default;

    // Length of the polyline through the vertices; 0 below two vertices.
    double GetLength() const;
    // Adds to pMesh a closed wall along the polyline: reaching dHalfWidth to either side of it,
    // dUp above and dDown below the vertices, its faces pointing outward. At every vertex the
    // wall is square to the horizontal direction of the polyline there (the bisector at a bend,
    // also where a closed chain meets its start); vertical and zero-length segments borrow the
    // direction of their neighbours. Nothing below two vertices.
    void GenSTL(CSTLModel* pMesh, double dHalfWidth, double dUp, double dDown) const;
};
