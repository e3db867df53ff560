#pragma once

#include "geometry/C2DCompTable.h"
#include "geometry/CBoundBox2D.h"
#include "geometry/CLayer.h"
#include "geometry/CPoint2D.h"
#include "geometry/KS_CList.h"
#include "printerlink/tagPrintSet.h"
#include "printerlink/tag_KSPrint.h"
#include "slicer/CPathGen.h"
#include "slicer/PrintMode.h"
#include "slicer/ProgCmdList.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class CPlanningQueue;

// Turns the merged layers of a job into printer records and estimates their print time.
//
// For each layer it corrects the printer's XY calibration, orders the support hatches, the model
// hatches and the contours for short travels, derives a speed scale from the layer's size and
// the profile, writes the layer preamble (number, height, heaters, status, the temperatures of
// the first three layers), adds a priming line on the first layer, and emits the layer's support
// and model parts polyline by polyline: a travel (with retraction, or a lift for raft lines),
// then the motion cut into chunks that a motion planner turns into PC_SEGMENT records. On layers
// 1 to 4 the motion follows the platform compensation grid.
//
// How the print driver uses it:
//   CLayerCompiler c;
//   c.SetupCompiler(printer, printer.sets[i], mode, &grid);   // links kept, not owned
//   c.nFirstLayer = 1; c.dBaseHeight = 0.0;                    // + chunk limits, ROM copies
//   estimate pass: without records (bMakeRecords false), CompileLayers over runs of layers
//                  given up to it, then ResetRecords and ResetTotals;
//   c.SetTemperatures(...);
//   record pass: with bPlainRecords, CompileLayers over runs of layers given up to it, whose
//                callback adds each layer's progress records and pause, and the job's tail after
//                the last, and hands `records` and plainRecords to the sending thread (or per
//                layer CompileLayer, EmitPauseIfListed, ..., sending and freeing `records`).
// ptCurrent and nActiveNozzle carry over from layer to layer and from one pass into the next,
// so layers are compiled in order and by one caller at a time.
//
// Threads: a compile call plans the layers and fixes every travel decision in order on the
// calling thread, while up to nThreads - 1 helpers (started and joined inside the call, or kept
// for the next call with bKeepHelpers) plan the polylines' motion as soon as each is decided,
// correct the later layers of a run for the calibration and free the layers done with; records,
// times and extrusion are then joined in the order of the layers, the helpers gathering each
// layer's records and freeing its plan meanwhile. The records and every sum are the same
// whatever the number of threads.
class CLayerCompiler {
public:
    // Path-emitter limits of firmware above 331, and up to 331.
    static constexpr int kChunkLimit = 1000000;
    static constexpr int kSegmentLimit = 2000000;
    static constexpr int kOldChunkLimit = 120;
    static constexpr int kOldSegmentLimit = 600;
    // Firmware versions above this one take the large limits.
    static constexpr int kLargeLimitFirmware = 331;
    // An axis argument of MoveTravel and MovePlain that leaves the axis untouched.
    static constexpr double kUntouched = kUntouchedAxis;

    // What one layer of CompileLayers produced.
    struct LayerResult {
        int nLayer = 0;
        double dEstimate = 0.0; // the plan's estimated time (what CompileLayer returns)
        double dTime = 0.0;     // the emitted layer's time (dLayerTime)
        double dExtruded1 = 0.0;
        double dExtruded2 = 0.0;
    };
    // Called by CompileLayers on the calling thread, layer by layer in order, once the layer's
    // records are at the end of `records` (or plainRecords) and its time and extrusion in the counters and totals
    // (its pause not yet emitted). It may append to `records`, call EmitPauseIfListed and
    // AppendJobTail, and take the records away.
    using LayerDone = std::function<void(const LayerResult&)>;

    CLayerCompiler();
    CLayerCompiler(const CLayerCompiler&) = delete;
    CLayerCompiler& operator=(const CLayerCompiler&) = delete;
    ~CLayerCompiler();

    // Keeps the links (they must outlive the compiler's use), takes the nozzle height, build area,
    // retraction length (profile value 18) and timer frequency, chooses the chunk limits from
    // the firmware version, and sets up pCompTable (may be null: no compensation) as a 3 x 3
    // grid over the build area shrunk by 40 mm at every edge for model code 10105, else by
    // 10 mm, filled from the record's compensation heights.
    void SetupCompiler(const tag_KSPrint& printer, const tagPrintSet& profile, const PrintMode& mode,
                       C2DCompTable* pCompTable);
    void SetTemperatures(int nNozzle1, int nNozzle1First, int nNozzle2, int nNozzle2First, int nPlatform);

    // The speed scale of a layer (1 / m): m from the plan's estimate, the layer thickness, the
    // speed factor and the width plus height of the layer's box, limited to 1..2 (at least 2 in
    // slow mode); an m that is not a number (an empty layer, a factor of 0) counts as 2.
    static double SpeedScale(double dEstimate, double dLayerThick, double dSpeedFactor,
                             double dWidthPlusHeight, bool bSlowMode);

    // Compiles layer nLayer (its records go to `records`, its time and extrusion to the layer's
    // counters and the totals) and returns the plan's estimated time in seconds. The layer
    // itself is not changed. Does nothing and returns 0 before SetupCompiler.
    double CompileLayer(const CLayer& layer, int nLayer);
    // Compiles layers[i] as layer nFirstIndex + i, in order, each followed by its pause sequence
    // when bPauses is set; the motion of all the layers is planned in parallel. The records are
    // those of the same layers compiled one by one; afterwards the layer counters hold the last
    // layer's values. onLayer (may be empty) sees each layer as it is joined.
    std::vector<LayerResult> CompileLayers(const std::vector<const CLayer*>& layers, int nFirstIndex,
                                           bool bPauses, const LayerDone& onLayer = {});
    // The same for layers the caller gives up: they are worked on in place (corrected for the
    // calibration) instead of copied, and freed, partly by the helpers.
    std::vector<LayerResult> CompileLayers(std::vector<std::unique_ptr<CLayer>> layers, int nFirstIndex,
                                           bool bPauses, const LayerDone& onLayer = {});
    // The pause sequence, when nLayer is one of the print options' pause layers.
    void EmitPauseIfListed(int nLayer);
    // Frees every record held and empties the lists.
    void ResetRecords();
    // Zeroes the sums over the layers.
    void ResetTotals();
    // The job's closing records (platform heater off, job-end program, three PC_END).
    void AppendJobTail();

    // Planning: the support and raft hatches, then the model hatches, each taken greedily by the
    // nearest end from ptCurrent (entered backwards from their end), then the contours by their
    // nearest point (closed ones rotated to start there, every one shortened at its end by the
    // line width). Moves ptCurrent along; returns the estimated time. planned gets the layer's
    // height, its hatches (taken from the layer, those entered from their end reversed; empty ones
    // stay) and copies of the contours; layer's loop list is rebuilt.
    double PlanLayer(CLayer& layer, CLayer& planned);

    // The emitter's operations. Outside a compile call each takes effect at once.
    // A travel pair; any axis may be kUntouched (speed and position 0).
    void MoveTravel(double x, double y, double z, double e);
    // A plain pair with positive speeds.
    void MovePlain(double x, double y, double z, double e);
    // A travel in XY to pt; ptCurrent becomes pt.
    void MoveXY(const CPoint2D& pt);
    // PC_PARAM with the whole milliseconds of dSeconds.
    void Wait(double dSeconds);
    // Emits one polyline at machine height dZ. Its first point is a header whose x holds the
    // hatch id (0 for contours); fewer than two points after it emit nothing and return 0.
    // Returns the layer's accumulated time.
    double EmitPolyline(const KS_CList<CPoint2D, CPoint2D&>& polyline, double dZ);
    // One PC_SEGMENT per planned segment, or none when there are more than nSegmentLimit.
    void EmitSegments(const CPathGen& planner);
    // The compensated motion of a chunk (layers 1 to 4); returns its extruder travel.
    double EmitCompensated(const KS_CList<CPoint2D, CPoint2D&>& chunk, double dZ, double dSpeed,
                           double dExtrusion);

    // Extruder retraction around travels (profile value 18).
    double dRetract = 20.0;
    // The printer's calibrated nozzle height; machine heights are z - dBaseHeight - this.
    double dNozzleHeight = 0.0;
    // Index of the first layer (priming line, slower first layer); the driver sets 1.
    int nFirstLayer = -1;
    // Subtracted from layer heights; the driver sets 0.
    double dBaseHeight = -1000.0;
    CBoundBox2D boxBuild;
    // Records produced and not yet sent; the caller takes them from the head (and deletes them).
    ProgCmdList records;
    // With bPlainRecords set, compile calls, the emission operations (also from a layer callback)
    // and AppendJobTail put their records at the end of plainRecords instead of making heap
    // records in `records`, which come before them: whoever takes them makes the heap records on
    // the thread that also frees them, so that the memory goes round within one thread's cache.
    bool bPlainRecords = false;
    std::vector<ProgCmd> plainRecords;
    // The nozzle's position at the end of the records (and of the last plan).
    CPoint2D ptCurrent;
    // Speed scale of the current layer.
    double dSpeedScale = 1.0;
    // 0 none yet, 1 or 2.
    int nActiveNozzle = 0;
    // Whether the current layer had a support part and a model part.
    bool bSupportEmitted = false;
    bool bModelEmitted = false;
    // The layer being compiled.
    int nLayer = 0;
    // Seconds of the current layer, as emitted.
    double dLayerTime = 0.0;
    // Set at every layer's start; the first short travel retracts and clears it.
    bool bRetractPending = false;

    // Temperatures of SetTemperatures; layers 1 to 3 set the nozzles' targets.
    int nNozzle1Temp = 0;
    int nNozzle1FirstTemp = 0;
    int nNozzle2Temp = 0;
    int nNozzle2FirstTemp = 0;
    int nPlatformTemp = 0;

    // Extruder travel of nozzle 1 and 2 in the current layer, in mm.
    double dExtruded1 = 0.0;
    double dExtruded2 = 0.0;
    // Sums over the layers compiled since ResetTotals.
    double dTotalExtruded1 = 0.0;
    double dTotalExtruded2 = 0.0;
    double dTotalTime = 0.0;

    // Most points in a chunk of a polyline (limit A) and most segments in one planned part
    // (limit B); SetupCompiler takes them from the firmware version.
    int nChunkLimit = kChunkLimit;
    int nSegmentLimit = kSegmentLimit;

    // Set by the driver: the motion timer of the planners (from the printer record), whether the
    // job goes to the SD card block by block, and the ROM copies read at the start of the job
    // (kRomProgramRecords each; null: nothing to inline).
    std::int32_t nTimerFreq = CPathGen::kDefaultTimerFreq;
    bool bBlockTransfer = false;
    const ProgCmd* pRomJobEnd = nullptr;
    const ProgCmd* pRomNozzle1 = nullptr;
    const ProgCmd* pRomNozzle2 = nullptr;
    // Threads of a compile call; 0 takes the machine's.
    int nThreads = 0;
    // Whether compile calls and the emission operations make records; without them they only
    // count times and extrusion, which is all an estimate needs.
    bool bMakeRecords = true;
    // Keeps the helpers waiting from one compile call to the next instead of joining them at the
    // end of each (a job compiles its layers a run per call); they end with the compiler.
    bool bKeepHelpers = false;

private:
    struct PolylineJob;
    struct Block;
    struct Preparation;
    struct LayerJoin;

    Block& Out();
    Block& NewBlock();
    void Flush();
    void StartWorkers();
    void Submit(Block& block);
    void Commit(Block& block);
    static void PrepareJoin(const std::vector<std::unique_ptr<Block>>& blocks, LayerJoin& layer, bool bGather);
    // Appends to the output (plainRecords or `records`); more may be emptied.
    void Output(std::vector<ProgCmd>& more);

    void Prepare(Preparation& prepared) const;
    void CompileOne(std::unique_ptr<CLayer> pWork, const Preparation& prepared, int n);
    void Release(std::unique_ptr<CLayer> pLayer);
    void EmitLayer(CLayer& planned, double dHeight);
    void EmitPart(const std::vector<const CHatch*>& hatches, const std::vector<tagLoopTreeNode*>& loops,
                  double dZ, const CPoint2D& shift);
    void ChangeNozzle(int nNozzle, const CPoint2D& ptFirst);
    void AddPrimingLine(CLayer& planned) const;
    void Travel(Block& out, double x, double y, double z, double e) const;
    void PreparePolyline(std::unique_ptr<PolylineJob> pJob, const CPoint2D& p0, const CPoint2D& pLast, double dZ);

    static void CompleteJob(PolylineJob& job);
    void RunPolyline(PolylineJob& job, Block& out) const;
    double PlanFitting(Block& out, CPathGen& planner, const std::vector<CPoint2D>& pts, double dZ,
                       bool bStopAtEnd, int nDepth) const;
    void SegmentsTo(Block& out, const CPathGen& planner) const;
    double CompensatedTo(Block& out, const std::vector<CPoint2D>& chunk, double dZ, double dSpeed,
                         double dExtrusion, int nLayerIndex) const;
    void SetUpPlanner(CPathGen& planner, double dSpeed, double dAccel, double dExtrusion) const;
    double Value(int i) const;

    const tag_KSPrint* m_pPrinter = nullptr;
    const tagPrintSet* m_pProfile = nullptr;
    const PrintMode* m_pMode = nullptr;
    C2DCompTable* m_pCompTable = nullptr;

    // Work of the current compile call, in output order.
    std::vector<std::unique_ptr<Block>> m_blocks;
    // Layers of the current call done with, freed by the helpers or at the end of the call; a
    // deque, so that a helper's element stays in place while more are added.
    std::deque<std::unique_ptr<CLayer>> m_spent;
    bool m_bBatching = false;
    std::vector<LayerResult> m_results;
    const LayerDone* m_pLayerDone = nullptr;

    // Helpers of the current compile call: they plan the motion of polylines as soon as their
    // travels are decided, while this thread goes on with the plan of the layer.
    std::unique_ptr<CPlanningQueue> m_pPlanning;
};
