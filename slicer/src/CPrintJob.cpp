#include "slicer/CPrintJob.h"

#include "geometry/CLayer.h"
#include "slicer/CLayerCompiler.h"
#include "slicer/PrintModel.h"
#include "slicer/SlicedModels.h"

#include "CCompiledLayerQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kQuestionPoll = 10ms;

// Profile values the compiler divides by: thickness, the speeds, the accelerations.
constexpr int kThicknessValue = 1;
constexpr int kSpeedValues[] = {10, 11, 12, 13};
constexpr int kAccelValues[] = {21, 22, 23};

// System variables of the job's preamble and progress records.
constexpr int kVarNozzle1First = 57;
constexpr int kVarNozzle2First = 58;
constexpr int kVarPlatform = 59;
constexpr int kVarExtra = 73;
constexpr int kExtraValue = 80;
constexpr int kVarPercent = 76;
constexpr int kVarRemaining = 77;

// Streaming: the printer's status is looked at every this many layers.
constexpr int kStatusLayerInterval = 20;
constexpr double kGramsPerExtruded = 0.0001;
constexpr double kGramsPerKilogram = 1000.0;
constexpr double kCounterDivisor = 10000.0;
constexpr int kFirstLayerExtra = 10;
// Temperatures beyond this magnitude are not temperatures.
constexpr double kMaxTemperature = 1000.0;

struct Temperatures {
    int nNozzle1 = 0;
    int nNozzle1First = 0;
    int nNozzle2 = 0;
    int nNozzle2First = 0;
    int nPlatform = 0;
};

void Trace(const char* szText)
{
    std::fputs(szText, stdout);
}

// The whole part of d, held within the int range (0 for a value that is not a number).
std::int32_t Whole(double d)
{
    if (!std::isfinite(d))
        return 0;
    constexpr double dMin = std::numeric_limits<std::int32_t>::min();
    constexpr double dMax = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(std::clamp(d, dMin, dMax)));
}

bool Positive(double d)
{
    return std::isfinite(d) && d > 0.0;
}

bool UsableProfile(const tagPrintSet& profile)
{
    if (!Positive(profile.dValue[kThicknessValue]))
        return false;
    for (int i : kSpeedValues)
        if (!Positive(profile.dValue[i]))
            return false;
    for (int i : kAccelValues)
        if (!Positive(profile.dValue[i]))
            return false;
    return true;
}

bool UsableTemperatures(const double* pTemperatures)
{
    if (!pTemperatures)
        return true;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(pTemperatures[i]) || std::abs(pTemperatures[i]) > kMaxTemperature)
            return false;
    return true;
}

// The options a job cannot be made with: a start point that is not a number puts that into the
// heights of every move, one outside the machine's travel sends the head beyond it, and a factor
// or multiplier of 0 or below drops the motion of the paths it scales.
bool UsableMode(const PrintMode& mode, const tag_KSPrint& printer)
{
    if (!std::isfinite(mode.dStartX) || !std::isfinite(mode.dStartY))
        return false;
    if (mode.bUseStartPoint && (mode.dStartX < printer.dXMin || mode.dStartX > printer.dXMax ||
                                mode.dStartY < printer.dYMin || mode.dStartY > printer.dYMax))
        return false;
    const double factors[] = {mode.dSpeedFactor,  mode.dNozzle2SpeedFactor, mode.dContourSpeedMul,
                              mode.dFillSpeedMul, mode.dSupportSpeedMul,    mode.dContourAccelMul,
                              mode.dFillAccelMul, mode.dSupportAccelMul};
    return std::all_of(std::begin(factors), std::end(factors), Positive);
}

Temperatures ChooseTemperatures(const tag_KSPrint& printer, const PrintMode& mode,
                                const double* pTemperatures)
{
    Temperatures t;
    switch (printer.nMaterial1) {
    case 0: // ABS
        t = {270, 280, 0, 0, 110};
        break;
    case 1: // PLA
        t = {210, 230, 0, 0, 50};
        break;
    default:
        t = {270, 280, 0, 0, 30};
        break;
    }
    t.nNozzle2 = mode.bDualNozzle ? (printer.nMaterial2 != 0 ? 200 : 230) : 20;
    t.nNozzle2First = t.nNozzle2;
    if (pTemperatures) {
        t.nNozzle1 = Whole(pTemperatures[0]);
        t.nNozzle1First = t.nNozzle1 + kFirstLayerExtra;
        t.nNozzle2 = Whole(pTemperatures[1]);
        t.nNozzle2First = t.nNozzle2 + kFirstLayerExtra;
        t.nPlatform = Whole(pTemperatures[2]);
    }
    return t;
}

bool RomIsEmpty(const ProgCmd* pRom)
{
    return pRom[0].nType <= 0;
}

using LayerRun = std::vector<std::unique_ptr<CLayer>>;

// Merges layers nFirst to nLast of the models, at most a call's worth, on a thread of its own, so
// that a run is merged while the one before is compiled. The run ends early where the models do.
// One run is merged at a time: a model read from a file holds one layer at a time.
std::future<LayerRun> MergeRun(KS_CList<void*, void*>& models, int nFirst, int nLast)
{
    return std::async(std::launch::async, [&models, nFirst, nLast] {
        LayerRun run;
        for (int n = nFirst; n <= nLast && run.size() < CPrintJob::kLayersPerCall; ++n) {
            auto pLayer = std::make_unique<CLayer>();
            if (!MergeLayerOfModels(&models, n, pLayer.get()))
                break;
            run.push_back(std::move(pLayer));
        }
        return run;
    });
}

// Takes every record the compiler holds, the preamble's heap records and the plain ones after them.
void TakeRecords(CLayerCompiler& compiler, CompiledLayer& layer)
{
    MoveProgCmds(compiler.records, layer.records);
    layer.plainRecords.swap(compiler.plainRecords);
    compiler.plainRecords.clear();
}

} // namespace

CPrintJob::CPrintJob(IPrintJobSink& sink, tagPrintJobState& state, ILinkClock& clock)
    : m_sink(sink), m_state(state), m_clock(clock)
{
}

int CPrintJob::Run(KS_CList<void*, void*>* pModels, tag_KSPrint* pPrinter, int nProfile, PrintMode* pMode,
                   C2DCompTable* pCompTable, PrintProgress* pProgress, const double* pTemperatures)
{
    int nResult = PRINT_UNUSABLE_SETTINGS;
    if (pPrinter && pMode && pProgress && nProfile >= 0 && nProfile < tag_KSPrint::kMaxSets &&
        UsableProfile(pPrinter->sets[nProfile]) && UsableMode(*pMode, *pPrinter) &&
        UsableTemperatures(pTemperatures)) {
        m_bOpened = false;
        try {
            nResult = Execute(pModels ? *pModels : g_SlicedModels, *pPrinter, nProfile, *pMode, pCompTable,
                              *pProgress, pTemperatures);
        } catch (...) {
            // Out of memory while compiling: the job cannot be made.
            if (m_bOpened)
                m_sink.Abort(ABORT_TRANSFER);
            nResult = PRINT_SEND_FAILED;
        }
    }
    ReleaseAllSlicedModels();
    if (pProgress)
        pProgress->nResult.store(nResult);
    return nResult;
}

bool CPrintJob::AskForMaterial(PrintProgress& progress, std::int32_t nQuestion)
{
    progress.nAsk.store(nQuestion);
    // A monitor that ends sets only bCancel; that ends the question too.
    while (progress.nAsk.load() > PrintProgress::kAskAllowed && !progress.bCancel.load())
        m_clock.Sleep(kQuestionPoll);
    return !progress.bCancel.load();
}

int CPrintJob::Execute(KS_CList<void*, void*>& models, tag_KSPrint& printer, int nProfile, PrintMode& mode,
                       C2DCompTable* pCompTable, PrintProgress& progress, const double* pTemperatures)
{
    Trace("PrintModel Step1\n");
    std::memcpy(m_state.szSerial, printer.szSystemSN, sizeof m_state.szSerial);
    m_state.szSerial[sizeof m_state.szSerial - 1] = '\0';
    m_state.pProgress = &progress;
    m_state.bFirmware320 = printer.bFirmware320 != 0;
    m_sink.BeginJob(printer, progress);

    // The caller clears bCancel before the call: a stop given from then on, also while the ROM
    // programs are read, is honoured at the next cancel point.
    // An estimate never talks to the printer.
    const bool bEstimateOnly = progress.bEstimateOnly != 0;
    m_state.bBlockTransfer = printer.nFirmwareVer > kLastStreamingFirmware;
    const bool bBlock = m_state.bBlockTransfer;
    if (bBlock && !bEstimateOnly) {
        m_sink.ReadRomProgram(2, m_state.romJobStart);
        m_sink.ReadRomProgram(5, m_state.romJobEnd);
        m_sink.ReadRomProgram(12, m_state.romNozzle1);
        m_sink.ReadRomProgram(13, m_state.romNozzle2);
    }

    Trace("PrintModel Step2\n");
    mode.nPathMode = 0;
    progress.nResult = 0;
    progress.nTotalLayer = 0;
    progress.nCurLayer = 0;
    progress.nReserved = 0;
    progress.dMaterial = 0.0;
    progress.dSupportMaterial = 0.0;
    const tagPrintSet& profile = printer.sets[nProfile];
    const double dThick = profile.dValue[kThicknessValue];
    if (!mode.bDualNozzle) {
        const double dStart = std::abs(mode.dStartX);
        printer.dNozzleOffsets[2] = (1.0 - (dStart - std::floor(dStart))) * dThick;
    }
    CLayerCompiler compiler;
    compiler.SetupCompiler(printer, profile, mode, pCompTable);
    compiler.nThreads = nThreads;
    compiler.bKeepHelpers = true;
    m_state.nTimerFreq = printer.nTimerFreq;
    compiler.nTimerFreq = printer.nTimerFreq;
    compiler.bBlockTransfer = bBlock;
    if (bBlock) {
        compiler.pRomJobEnd = m_state.romJobEnd;
        compiler.pRomNozzle1 = m_state.romNozzle1;
        compiler.pRomNozzle2 = m_state.romNozzle2;
    }

    Trace("PrintModel Step3\n");
    if (!bEstimateOnly)
        m_sink.ResetPacketCounter();
    compiler.nFirstLayer = 1;
    compiler.dBaseHeight = 0.0;
    compiler.ResetTotals();
    progress.dTotalTime = 0.0;

    if (!bEstimateOnly && !m_sink.IsReadyToPrint())
        return PRINT_NOT_READY;

    // Estimate pass: times and extrusion only. The layers are compiled a run at a time, so that
    // the compiler's helpers go on from one layer to the next, and their results are looked at in
    // order as if each had been compiled alone.
    compiler.bMakeRecords = false;
    int nLayers = 0;
    bool bEmptySeen = false;
    constexpr int kNoLastLayer = std::numeric_limits<int>::max();
    std::future<LayerRun> merging = MergeRun(models, 1, kNoLastLayer);
    for (bool bMore = true; bMore;) {
        LayerRun run = merging.get();
        bMore = run.size() == kLayersPerCall;
        if (bMore)
            merging = MergeRun(models, nLayers + 1 + static_cast<int>(run.size()), kNoLastLayer);
        for (const CLayerCompiler::LayerResult& result :
             compiler.CompileLayers(std::move(run), nLayers + 1, false)) {
            char szTrace[64];
            std::snprintf(szTrace, sizeof szTrace, "PrintModel Step4, Compile layer%d\n", result.nLayer);
            Trace(szTrace);
            if (result.dExtruded1 == 0.0 && result.dExtruded2 == 0.0)
                bEmptySeen = true;
            else if (bEmptySeen)
                return PRINT_DATA_AFTER_EMPTY;
            if (progress.bCancel.load())
                return PRINT_CANCELLED;
            progress.nCurLayer = result.nLayer;
            nLayers = result.nLayer;
        }
    }
    progress.nTotalLayer = nLayers;
    progress.dMaterial = compiler.dTotalExtruded1 * kGramsPerExtruded;
    progress.dSupportMaterial = compiler.dTotalExtruded2 * kGramsPerExtruded;
    progress.dTotalTime = compiler.dTotalTime;
    if (bEstimateOnly || g_bAppendSlice)
        return PRINT_DONE;

    // A block-transfer job carries its start and end sequences itself; without them it would
    // start without its start sequence or end without its end sequence.
    if (bBlock && (RomIsEmpty(m_state.romJobStart) || RomIsEmpty(m_state.romJobEnd)))
        return PRINT_NO_START_PROGRAM;

    // Material.
    if (progress.dMaterial > (printer.dMaterialTotal1 - printer.dMaterialUsed1) * kGramsPerKilogram) {
        if (progress.nAsk.load() == PrintProgress::kAskNever)
            return PRINT_MATERIAL_SHORT;
        if (!AskForMaterial(progress, PrintProgress::kAskMaterial))
            return PRINT_CANCELLED;
    }
    if (progress.dSupportMaterial > (printer.dMaterialTotal2 - printer.dMaterialUsed2) * kGramsPerKilogram) {
        if (progress.nAsk.load() == PrintProgress::kAskNever)
            return PRINT_SUPPORT_SHORT;
        if (!AskForMaterial(progress, PrintProgress::kAskSupport))
            return PRINT_CANCELLED;
    }
    printer.dMaterialUsed1 += progress.dMaterial / kGramsPerKilogram;
    printer.dMaterialCounter1 += progress.dMaterial / kCounterDivisor;
    printer.dMaterialUsed2 += progress.dSupportMaterial / kGramsPerKilogram;
    printer.dMaterialCounter2 += progress.dSupportMaterial / kCounterDivisor;
    m_sink.SaveMaterialCounters(printer);
    m_sink.WriteJobInfo(progress.dTotalTime, progress.dMaterial, false);

    Trace("PrintModel Step5\n");
    m_sink.OpenProgram(bBlock);
    m_bOpened = true;
    compiler.ResetRecords();
    compiler.ResetTotals();
    compiler.bMakeRecords = true;
    compiler.bPlainRecords = true;

    const Temperatures t = ChooseTemperatures(printer, mode, pTemperatures);
    compiler.SetTemperatures(t.nNozzle1, t.nNozzle1First, t.nNozzle2, t.nNozzle2First, t.nPlatform);

    // Job preamble: appended ahead of the first layer with block transfer, sent at once when
    // streaming.
    const double dTotalTime = progress.dTotalTime;
    const auto preamble = [&](std::int32_t nVar, std::int32_t nValue) {
        const ProgCmd record = ProgCmd::SetVar(nVar, nValue);
        if (bBlock) {
            AppendProgCmd(compiler.records, record);
            return true;
        }
        return m_sink.SendRecordNow(record);
    };
    bool bSent = preamble(kVarNozzle1First, t.nNozzle1First) && preamble(kVarNozzle2First, t.nNozzle2First) &&
                 preamble(kVarPlatform, t.nPlatform);
    if (!bSent) {
        m_sink.Abort(ABORT_TRANSFER);
        return PRINT_SEND_FAILED;
    }
    m_sink.SetHeaters(t.nNozzle1First, t.nNozzle2, t.nPlatform);
    if (printer.nSystemType == kExtraPreambleModel)
        bSent = preamble(kVarExtra, kExtraValue);
    bSent = bSent && preamble(kVarRemaining, Whole(dTotalTime)) && preamble(kVarPercent, 0);
    if (!bSent) {
        m_sink.Abort(ABORT_TRANSFER);
        return PRINT_SEND_FAILED;
    }
    if (bBlock) {
        AppendRomProgram(compiler.records, 2, m_state.romJobStart, true);
    } else if (!m_sink.LoadJobStartProgram()) {
        m_sink.Abort(ABORT_TRANSFER);
        return PRINT_NO_START_PROGRAM;
    }
    m_sink.SignalJob();

    Trace("PrintModel Step6\n");
    const int nResult = SendLayers(models, compiler, progress, bBlock, nLayers);
    if (nResult != PRINT_DONE)
        return nResult;
    if (progress.bCancel.load()) {
        m_sink.Abort(ABORT_CANCEL);
        return PRINT_CANCELLED;
    }
    m_sink.StartJob(progress.dTotalTime, progress.dMaterial);
    return PRINT_DONE;
}

void CPrintJob::CompileRecords(KS_CList<void*, void*>& models, CLayerCompiler& compiler, double dTotalTime,
                               int nLayers, CCompiledLayerQueue& queue)
{
    // Each layer, as the compiler joins it, gets its progress records, its pause and, the last,
    // the job's tail, and goes to the transfer with every record waiting in the compiler's list.
    bool bStopped = false;
    const auto layerDone = [&](const CLayerCompiler::LayerResult& result) {
        if (bStopped)
            return;
        const int n = result.nLayer;
        const double dDone = compiler.dTotalTime;
        compiler.plainRecords.push_back(ProgCmd::SetVar(kVarRemaining, Whole(dTotalTime - dDone)));
        // A job estimated at no time has no share to report.
        const std::int32_t nPercent = dTotalTime > 0.0 ? Whole(dDone / dTotalTime * 100.0) : 0;
        compiler.plainRecords.push_back(ProgCmd::SetVar(kVarPercent, nPercent));
        compiler.EmitPauseIfListed(n);
        auto pLayer = std::make_unique<CompiledLayer>();
        pLayer->nLayer = n;
        pLayer->bLast = n == nLayers;
        if (pLayer->bLast)
            compiler.AppendJobTail();
        TakeRecords(compiler, *pLayer);
        bStopped = !queue.Push(std::move(pLayer));
    };
    std::future<LayerRun> merging;
    if (nLayers > 0)
        merging = MergeRun(models, 1, nLayers);
    for (int nFirst = 1; merging.valid() && !bStopped && !queue.Stopped();) {
        LayerRun run = merging.get();
        if (run.empty())
            break;
        const int nRun = static_cast<int>(run.size());
        if (nFirst + nRun <= nLayers)
            merging = MergeRun(models, nFirst + nRun, nLayers);
        compiler.CompileLayers(std::move(run), nFirst, false, layerDone);
        nFirst += nRun;
    }
    if (nLayers == 0) {
        // Nothing to print still makes a job that starts and ends properly.
        auto pTail = std::make_unique<CompiledLayer>();
        pTail->bLast = true;
        compiler.AppendJobTail();
        TakeRecords(compiler, *pTail);
        queue.Push(std::move(pTail));
    }
}

int CPrintJob::SendLayers(KS_CList<void*, void*>& models, CLayerCompiler& compiler, PrintProgress& progress,
                          bool bBlock, int nLayers)
{
    // The records of the next few layers are compiled while the printer takes these.
    CCompiledLayerQueue queue(kLayersAhead);
    const double dTotalTime = progress.dTotalTime;
    std::thread compiling([&] {
        std::exception_ptr error;
        try {
            CompileRecords(models, compiler, dTotalTime, nLayers, queue);
        } catch (...) {
            error = std::current_exception();
        }
        queue.Finish(error);
    });
    struct Joiner {
        CCompiledLayerQueue& queue;
        std::thread& thread;
        ~Joiner()
        {
            queue.Stop();
            thread.join();
        }
    } joiner{queue, compiling};

    // With block transfer, records short of a block wait here for the next layer.
    CompiledLayer pending;
    for (;;) {
        if (progress.bCancel.load()) {
            m_sink.Abort(ABORT_CANCEL);
            return PRINT_CANCELLED;
        }
        const std::unique_ptr<CompiledLayer> pLayer = queue.Pop();
        if (!pLayer)
            return PRINT_DONE;
        const int n = pLayer->nLayer;
        if (n > 0) {
            progress.nCurLayer = n;
            progress.nTotalLayer = std::max(progress.nTotalLayer.load(), n);
        }
        MoveProgCmds(pLayer->records, pending.records);
        for (const ProgCmd& record : pLayer->plainRecords)
            AppendProgCmd(pending.records, record);
        if (!m_sink.SendRecords(pending.records, pLayer->bLast)) {
            m_sink.Abort(ABORT_TRANSFER);
            return PRINT_SEND_FAILED;
        }
        if (!bBlock && n > 0 && n % kStatusLayerInterval == 0 && !m_sink.IsStreamingStatusGood()) {
            m_sink.Abort(ABORT_STATUS);
            return PRINT_BAD_STATUS;
        }
    }
}
