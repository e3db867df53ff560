#pragma once

#include "geometry/CBoundBox2D.h"

class CLayerModel;
struct SliceProgress;

// The slicing thread's argument: the job's layer model, the progress it shares with its monitor,
// and the printer's build area every model is clipped to (the empty box until a job starts).
struct LayerThreadParam {
    CLayerModel* pLayerModel = nullptr;
    SliceProgress* pProgress = nullptr;
    CBoundBox2D clipBox;
};
