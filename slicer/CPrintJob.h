#pragma once

#include "geometry/C2DCompTable.h"
#include "geometry/KS_CList.h"
#include "printerlink/ILinkClock.h"
#include "printerlink/tag_KSPrint.h"
#include "slicer/IPrintJobSink.h"
#include "slicer/PrintJobState.h"
#include "slicer/PrintMode.h"
#include "slicer/PrintProgress.h"

#include <cstddef>

class CCompiledLayerQueue;
class CLayerCompiler;

// One run of the print-job driver: merges the layers of the sliced models, compiles them once
// to estimate material and time, asks about short material through the progress record,
// compiles them again with the job's preamble, progress records, pauses and tail, and hands
// everything that concerns the printer to its sink. PrintModel runs it with the sink that talks
// to the printer; tests and benchmarks give it one that keeps the records.
//
// Cancel is looked at after every layer of the estimate, before every layer that is sent and
// after the last; questions wait on the clock in 10 ms polls. Every end releases the engine's
// sliced-model list, whichever list was printed.
class CPrintJob {
public:
    CPrintJob(IPrintJobSink& sink, tagPrintJobState& state, ILinkClock& clock);
    CPrintJob(const CPrintJob&) = delete;
    CPrintJob& operator=(const CPrintJob&) = delete;

    // The arguments and result of PrintModel.
    int Run(KS_CList<void*, void*>* pModels, tag_KSPrint* pPrinter, int nProfile, PrintMode* pMode,
            C2DCompTable* pCompTable, PrintProgress* pProgress, const double* pTemperatures);

    // Threads of the layer compiler; 0 takes the machine's.
    int nThreads = 0;

    // Firmware above this version takes the job block by block.
    static constexpr int kLastStreamingFirmware = 346;
    // Model code whose jobs carry the extra preamble value.
    static constexpr int kExtraPreambleModel = 10105;
    // Layers compiled in one call of the compiler, in either pass: within a call its helpers go
    // on from one layer to the next.
    static constexpr std::size_t kLayersPerCall = 16;
    // Layers the record pass compiles ahead of the transfer: a call's worth, so that a run is
    // handed over without waiting and the next one compiled while the transfer takes it.
    static constexpr int kLayersAhead = static_cast<int>(kLayersPerCall);

private:
    int Execute(KS_CList<void*, void*>& models, tag_KSPrint& printer, int nProfile, PrintMode& mode,
                C2DCompTable* pCompTable, PrintProgress& progress, const double* pTemperatures);
    bool AskForMaterial(PrintProgress& progress, std::int32_t nQuestion);
    // The record pass: a helper thread compiles the layers (with their progress records, pauses
    // and the job's tail) while this thread sends them; cancel and status are looked at here.
    int SendLayers(KS_CList<void*, void*>& models, CLayerCompiler& compiler, PrintProgress& progress,
                   bool bBlock, int nLayers);
    static void CompileRecords(KS_CList<void*, void*>& models, CLayerCompiler& compiler, double dTotalTime,
                               int nLayers, CCompiledLayerQueue& queue);

    IPrintJobSink& m_sink;
    tagPrintJobState& m_state;
    ILinkClock& m_clock;
    // The printer's program was opened for this job: failures from then on stop the printer.
    bool m_bOpened = false;
};
