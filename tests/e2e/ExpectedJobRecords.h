#pragma once

#include "geometry/C2DCompTable.h"
#include "geometry/CBoundBox2D.h"
#include "printerlink/tag_KSPrint.h"
#include "slicer/PrintMode.h"
#include "slicer/ProgCmd.h"
#include "slicer/SliceProgress.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// What the engine was given for one print job: enough to run the same job again.
struct PrintJobInputs {
    // The printer record as passed to the engine (before the job changed it).
    tag_KSPrint record{};
    std::int32_t nSetIndex = 0;
    PrintMode mode{};
    // The job's compensation table; null for an empty one.
    C2DCompTable* pTable = nullptr;
    std::array<double, 3> temperatures{};
    // The box every model was clipped to when the job sliced the scene.
    CBoundBox2D clip;
};

// Slices the scene onto the engine's list as the job did; answers the layers made.
using SliceAgain = std::function<std::int32_t(SliceProgress* pProgress, CBoundBox2D clip)>;

// The program's scene sliced as a real (not preview) job slices it: its SliceAll over the clip.
// On the driver thread once the program's job has ended, while the program still runs.
std::int32_t SliceProgramScene(SliceProgress* pProgress, CBoundBox2D clip);

// The records a printer's job slot holds after the job, as the engine's own output: the scene
// sliced again (slice), then the engine's job driver run on the same inputs into a recording sink
// that answers the ROM programs the suite's simulated printers carry. A streamed job names its ROM
// programs where the printer loads them into the slot: they are expanded here as the printer
// does. Empty when slicing made nothing or the job did not end as printed; the engine's list of
// sliced models is empty afterwards.
std::vector<ProgCmd> ExpectedJobRecords(const PrintJobInputs& inputs,
                                        const SliceAgain& slice = SliceProgramScene);
