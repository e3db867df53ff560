#pragma once

#include "geometry/CLayer.h"

// Offsets the loops of a layer as polygons, for grids too coarse to scan. Returns a new layer at
// dZ (loops at dZ too, no hatches), owned by the caller, holding a copy of every loop of pSource
// as a root. Each closed loop of three points or more is first simplified (tolerance 0.05,
// tagLoopTreeNode::Optimize), then every vertex moves by d along its angle bisector, outward for
// nSide 0 and inward for nSide 1 on a counter-clockwise loop; the move is limited to 5 d at
// sharp spikes. Loops of two points or fewer and open polylines are copied unchanged; a loop
// that simplification leaves with fewer than three points is dropped, and so is a loop with a
// point that is not finite (counted in the log). A null source gives an empty layer.
CLayer* OffsetLoopLayer(const CLayer* pSource, double d, int nSide, double dZ);
