#pragma once

#include "geometry/CBoundBox2D.h"
#include "printing/PrintJobInputs.h"
#include "slicer/ProgCmd.h"
#include "slicer/SliceProgress.h"

#include <cstdint>
#include <functional>
#include <vector>

// Slices the scene onto the engine's list as the job did; answers the layers made.
using SliceAgain = std::function<std::int32_t(SliceProgress* pProgress, CBoundBox2D clip)>;

// The program's scene sliced as a real (not preview) job slices it: its SliceAll over the clip.
// On the driver thread once the program's job has ended, while the program still runs.
std::int32_t SliceProgramScene(SliceProgress* pProgress, CBoundBox2D clip);

// The records a printer's job slot holds after the job, as the engine's own output: the scene
// sliced again (slice), then the engine's job driver run on the same inputs (for the program's
// job, CPrintModel::LastJobInputs) into a recording sink
// that answers the ROM programs the suite's simulated printers carry. A streamed job names its ROM
// programs where the printer loads them into the slot: they are expanded here as the printer
// does. Empty when slicing made nothing or the job did not end as printed; the engine's list of
// sliced models is empty afterwards.
std::vector<ProgCmd> ExpectedJobRecords(const PrintJobInputs& inputs,
                                        const SliceAgain& slice = SliceProgramScene);
