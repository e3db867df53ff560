#pragma once

#include "geometry/CBoundBox2D.h"
#include "geometry/CLayerModel.h"
#include "geometry/CSTLModel.h"
#include "slicer/SliceParam.h"
#include "slicer/SliceProgress.h"
#include "slicer/SlicedModels.h"

// Slices one mesh into the layers of a print and hands the result out twice: a full copy
// (loops, model hatches, support and raft hatches, bottom layer first) is appended to the
// engine's list g_SlicedModels, from which the print-job driver compiles the job, and a reduced
// copy (loops and hatches of id 1000 and above only) is appended to pOut for the preview; pOut is
// never emptied. Every hatch is clipped to clip.
//
// Append mode: a dLayerThick above 1000 marks a preview slice; 1000 is subtracted in the caller's
// record and the list keeps what it holds. A call that is not an append call and follows one
// empties the list first; a non-append call after a non-append call keeps the list, so a job of
// several models is sliced by non-append calls in a row. Appending to a list filled for a job is
// not how a job is made: the print-job driver only estimates a list whose last call appended.
//
// The mesh's geometry is left as given; its feature edges and the facets' nMark and nFlag are
// rewritten by the analyses.
//
// Returns 1 when the mesh was sliced and copied (also for a mesh without facets, which adds
// nothing); -1 when pProgress->bCancel was set, with nothing copied; 0 with nothing changed for a
// null pointer, a thickness, line width, fill or support spacing that is not a positive number
// (or a width or spacing beyond 1000 mm), another setting that is not a number, or a mesh whose box is not
// finite or would need more than a million layers, more than a million scanlines across x or y,
// more than 1e8 cells of the slicing grid (CPartSlice::kGridStep apart, kGridMargin beyond the
// mesh) or more than 1e8 scanlines across x and y over all layers; 0 as well when the work runs
// out of memory
// (the mesh is put back, nothing is added). SlicerSTL, ReleaseAllSlicedModels and the print-job driver never
// run at the same time.
int SlicerSTL(CSTLModel* pModel, CLayerModel* pOut, SliceParam* pParam, SliceProgress* pProgress,
              CBoundBox2D clip);

// Number of threads a slicing call uses for its layers: 1 does everything on the caller's
// thread; 0 or less, the default, uses one per hardware thread. The result is the same for every
// count. Threads live only inside a slicing call.
void SetSlicerThreadCount(int nThreads);
// The count in force (0 for the hardware default).
int GetSlicerThreadCount();
