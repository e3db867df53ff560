/*
 * Works out a second time which records a job should have left: the scene is sliced onto the
 * engine's list, CPrintJob runs over the job's inputs into a recording sink, and a streamed job's
 * ROM calls are replaced by the programs' records. The list of sliced models is shared engine
 * state, so it is emptied before slicing and on each way out after it.
 */
#include "ExpectedJobRecords.h"

#include "printing/IPrintScene.h"
#include "printing/PrintingEnvironment.h"
#include "slicer/CPrintJob.h"
#include "slicer/PrintJobState.h"
#include "slicer/PrintModel.h"
#include "slicer/SlicedModels.h"
#include "tests/slicer/PrintJobFixtures.h"
#include "tests/support/CRecordingJobSink.h"
#include "tools/printer-sim/CSimClock.h"

#include <algorithm>

std::int32_t SliceProgramScene(SliceProgress* pProgress, CBoundBox2D clip)
{
    IPrintScene* scene = PrintingEnvironment::Scene();
    // Without a scene the answer is 0, which ExpectedJobRecords takes as nothing sliced and turns
    // into an empty result.
    return scene != nullptr ? scene->SliceAll(pProgress, clip) : 0;
}

std::vector<ProgCmd> ExpectedJobRecords(const PrintJobInputs& inputs, const SliceAgain& slice)
{
    using print_job_test::kRomLength;
    using print_job_test::RomRecords;
    ReleaseAllSlicedModels();
    SliceProgress sliceProgress{};
    if (slice(&sliceProgress, inputs.clip) <= 0) {
        ReleaseAllSlicedModels();
        return {};
    }
    CRecordingJobSink sink;
    for (int n : print_job_test::kRomPrograms)
        sink.SetRomProgram(n, RomRecords(n, kRomLength));
    tagPrintJobState state;
    CSimClock clock(true);
    CPrintJob job(sink, state, clock);
    // Run takes pointers to these, so it gets copies and the const inputs stay unchanged.
    tag_KSPrint record = inputs.record;
    PrintMode mode = inputs.mode;
    C2DCompTable table;
    inputs.RestoreTable(table);
    PrintProgress progress;
    progress.nAsk = 1;
    const int nResult =
        job.Run(nullptr, &record, inputs.nSetIndex, &mode, &table, &progress, inputs.temperatures.data());
    ReleaseAllSlicedModels();
    if (nResult != PRINT_DONE)
        return {};
    const std::vector<std::string>& calls = sink.Calls();
    // A job that made no OpenProgram 0 call keeps its records as sent, PC_RUN_ROM ones included.
    if (std::find(calls.begin(), calls.end(), "OpenProgram 0") == calls.end())
        return sink.Records();
    std::vector<ProgCmd> stored;
    for (const ProgCmd& r : sink.Records()) {
        if (r.nType == PC_RUN_ROM) {
            const std::vector<ProgCmd> rom = RomRecords(r.ArgInt32(0), kRomLength);
            stored.insert(stored.end(), rom.begin(), rom.end());
        } else {
            stored.push_back(r);
        }
    }
    return stored;
}
