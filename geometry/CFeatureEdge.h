#pragma once

#include "geometry/KS_CList.h"
#include "geometry/tagVertexNode.h"

// One polyline of mesh vertices (an overhang or rim edge), in order. The vertices belong to the
// mesh's vertex tree; the edge only lists them.
class CFeatureEdge : public KS_CList<tagVertexNode*, tagVertexNode*> {
public:
    CFeatureEdge() : KS_CList<tagVertexNode*, tagVertexNode*>(10) {}
    CFeatureEdge(const CFeatureEdge&) = delete;
    CFeatureEdge& operator=(const CFeatureEdge&) = delete;
    virtual ~CFeatureEdge() = default;
};
