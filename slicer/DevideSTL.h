#pragma once

class CSTLModel;

// Cuts a closed mesh at the height z into two closed meshes, each cut face capped with a
// triangulation of the section (corners on a 0.01 mm grid). On success returns 1 with
// ppOut[0] the upper mesh ("Up.QV3", its cap facing down) and ppOut[1] the lower one
// ("Down.QV3"), both new and owned by the caller. Returns 0, creating nothing and leaving ppOut
// untouched, for a null mesh or ppOut and when z is not strictly between the mesh's lowest and
// highest z. The mesh's geometry is not changed (its facet marks are used as scratch).
//
// A section the triangulation cannot fill completely leaves the caps partly open; that is not
// reported.
int DevideSTL(CSTLModel* pModel, double z, CSTLModel** ppOut);
