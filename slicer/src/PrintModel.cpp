/*
 * Connects a print run to its shared parts: PrintModel puts a sink over the process-wide
 * CJobTransfer and runs a CPrintJob on the global job state, timed by a replaceable clock.
 * AbortPrint uses the same clock, while MergeLayerOfModels collects one layer number from several
 * models.
 */
#include "slicer/PrintModel.h"

#include "geometry/CLayerModel.h"
#include "slicer/CJobTransfer.h"
#include "slicer/CPrintJob.h"
#include "slicer/CPrinterJobSink.h"
#include "slicer/PrintJobState.h"

#include <atomic>

namespace {

constexpr double kNoLayerHeight = -100000.0;
constexpr int kCopyEverything = 255;

std::atomic<ILinkClock*> g_pPrintClock{nullptr};

} // namespace

void SetPrintModelClock(ILinkClock* pClock)
{
    g_pPrintClock.store(pClock);
    // Reads back the pointer just stored, so null becomes the system clock here. The clock is not
    // owned and must outlive its use.
    CJobTransfer::Process().SetClock(PrintModelClock());
}

ILinkClock& PrintModelClock()
{
    ILinkClock* pClock = g_pPrintClock.load();
    return pClock ? *pClock : ILinkClock::System();
}

int PrintModel(KS_CList<void*, void*>* pModels, tag_KSPrint* pPrinter, int nProfile, PrintMode* pMode,
               C2DCompTable* pCompTable, PrintProgress* pProgress, const double* pTemperatures)
{
    ILinkClock& clock = PrintModelClock();
    CPrinterJobSink sink(CJobTransfer::Process(), clock);
    CPrintJob job(sink, g_PrintJobState, clock);
    return job.Run(pModels, pPrinter, nProfile, pMode, pCompTable, pProgress, pTemperatures);
}

bool MergeLayerOfModels(KS_CList<void*, void*>* pModels, int n, CLayer* pTarget)
{
    if (!pTarget)
        return false;
    // This height stays in place when no model supplies layer n.
    pTarget->m_dZ = kNoLayerHeight;
    if (!pModels)
        return false;
    bool bFound = false;
    KS__POSITION pos = pModels->GetHeadPosition();
    while (pos) {
        auto* pModel = static_cast<CLayerModel*>(pModels->GetNext(pos));
        if (!pModel)
            continue;
        // A model read from a file keeps one layer at a time: the first layer's height is taken
        // before layer n is read.
        const CLayer* pFirst = pModel->GetLayerAt(1);
        if (!pFirst)
            continue;
        const double dFirstHeight = pFirst->m_dZ;
        const CLayer* pLayer = pModel->GetLayerAt(n);
        if (!pLayer)
            continue;
        pTarget->AddOtherLayer(pLayer, pModel->m_dModelOffset[0], pModel->m_dModelOffset[1], 0.0,
                               kCopyEverything);
        // Height above the model's own first layer: 1.5 with a first layer at 0.3 gives 1.2. With
        // several models the last one found decides.
        pTarget->m_dZ = pLayer->m_dZ - dFirstHeight;
        bFound = true;
    }
    return bFound;
}

void AbortPrint(int nReason)
{
    CPrinterJobSink::AbortPrinter(PrintModelClock(), nReason);
}
