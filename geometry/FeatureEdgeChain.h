#pragma once

#include "geometry/CFeatureEdge.h"
#include "geometry/KS_CArray.h"

// Joins the overhang edges of CSTLModel::FindSuspendEdge into polylines. Taking the edges in
// array order, each edge E absorbs, one at a time, the first later edge Q that shares an end
// with it: Q's other end is put in front of E or after it, Q is deleted and removed from the
// array, and the search starts again from E's new ends; an edge that no later edge touches is
// final. The order of the array is kept.
//
// Later edges are expected to hold two vertices each (Q contributes only its far end); edges
// without vertices are left as they are. Ends are looked up in an index, so the cost grows with
// the number of edges, not with its square.
void ChainFeatureEdges(KS_CArray<CFeatureEdge*, CFeatureEdge*>& edges);
