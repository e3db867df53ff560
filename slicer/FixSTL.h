#pragma once

class CSTLModel;

// Repairs a closed mesh whose surfaces are partly inside out, in place: the facets are regrouped
// into surfaces of consistent orientation, each surface is judged by rays cast through slices of
// the mesh (up to twenty sampled facets voting, decided once five votes lead), the surfaces that
// face inwards are turned over, and the surfaces are finally rebuilt for display
// (CSTLModel::ExtractSurfaceAndEdge). A surface whose votes stay even is left as it is.
//
// Before judging surface i of n it stores 100 * i / n into *pProgress (when not null) as an
// atomic store, for a monitor on another thread; the last value is 100 * (n - 1) / n, never 100.
// A null mesh, or one without facets, is left unchanged and no progress is written. The mesh's
// facet marks are used as scratch.
void FixSTL(CSTLModel* pModel, int* pProgress);
