/*
 * Owns the full models of finished slicing runs in one global list and deletes them on request.
 */
#include "slicer/SlicedModels.h"

#include "geometry/CLayerModel.h"

KS_CList<void*, void*> g_SlicedModels(10);
int g_bAppendSlice = 0;

void ReleaseAllSlicedModels()
{
    KS__POSITION pos = g_SlicedModels.GetHeadPosition();
    while (pos)
        delete static_cast<CLayerModel*>(g_SlicedModels.GetNext(pos));
    g_SlicedModels.RemoveAll();
}
