#include "slicer/CLayerCompiler.h"

#include "printerlink/RomProgram.h"
#include "printerlink/SystemVarIndex.h"
#include "slicer/CNearestPointIndex.h"

#include "CPlanningQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

// Profile values read here.
enum ProfileValue {
    kProfileFlag = 0,
    kLayerThick = 1,
    kLineWidth = 2,
    kContourSpeed = 10,
    kFillSpeed = 11,
    kSupportSpeed = 12,
    kTravelSpeed = 13,
    kContourExtrusion = 14,
    kFillExtrusion = 15,
    kSupportExtrusion = 16,
    kExtrusionBase = 17,
    kRetraction = 18,
    kRaftBaseExtrusion = 19,
    kContourAccel = 21,
    kFillAccel = 22,
    kSupportAccel = 23,
};

// Hatch ids.
constexpr int kContourIdEnd = 100;
constexpr int kSupportId = 1000;
// Raft and priming ids: [2000, 2100) base lines (and the priming line), [2100, 2200) middle,
// [2200, 2400) top, [2400, 2500) cover; lines of [2000, 2300) lift over long travels.
constexpr int kRaftBaseId = 2000;
constexpr int kRaftBaseEnd = 2100;
constexpr int kRaftMiddleEnd = 2200;
constexpr int kRaftTopId = 2200;
constexpr int kRaftTopEnd = 2400;
constexpr int kRaftLiftEnd = 2300;
constexpr int kRaftCoverEnd = 2500;
constexpr int kSupportBaseOnlyLastId = 1001;

// Model code whose compensation grid keeps a wider margin from the build area's edges.
constexpr int kWideMarginModel = 10105;
constexpr double kWideGridMargin = 40.0;
constexpr double kGridMargin = 10.0;
constexpr int kGridPoints = 3;

// System variables of the layer preamble that have no name of their own.
constexpr int kVarLayerFlag = 28;
constexpr int kStatusPrinting = 2;
constexpr int kStatusPaused = 3;
constexpr int kPausePort = 4;
constexpr int kPauseMilliseconds = 500;
constexpr double kPauseHeight = 30.0;

constexpr double kMaxTravelTime = 3.0;
constexpr double kLongTravel = 1.0;
constexpr double kRaftLift = 1.0;
constexpr double kRaftBaseWait = 0.5;
constexpr double kMaxLineWidth = 1000.0;
constexpr double kTrimTolerance = 0.1;
constexpr double kClosedGap2 = 2.0;
constexpr double kCornerTolerance = 0.01;
constexpr int kMaxSplitDepth = 40;

constexpr double kDensifyStep = 5.0;
constexpr double kDensifyRest = 0.5;
constexpr double kGroupZStep = 0.1;
constexpr int kMaxGroupPoints = 200;
constexpr int kCompensatedLayers = 4;

// Polylines handed to the helpers at once.
constexpr std::size_t kSubmitBatch = 32;
// Room left after a layer's gathered records for what the layer callback appends (progress
// records, a pause), so that they do not move the layer's records.
constexpr std::size_t kCallbackRoom = 16;

double Dist(const CPoint2D& a, const CPoint2D& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

double Length(const std::vector<CPoint2D>& pts)
{
    double d = 0.0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        d += Dist(pts[i - 1], pts[i]);
    return d;
}

bool InRange(int nID, int nLow, int nEnd)
{
    return nID >= nLow && nID < nEnd;
}

void FillList(PointList& list, const std::vector<CPoint2D>& pts)
{
    for (const CPoint2D& pt : pts)
        list.AddTail(pt);
}

std::vector<CPoint2D> ToVector(const PointList& list, KS__POSITION pos)
{
    std::vector<CPoint2D> pts;
    pts.reserve(list.GetCount());
    while (pos)
        pts.push_back(list.GetNext(pos));
    return pts;
}

// Sums of one greedy ordering step of the plan.
struct PlanSums {
    double dTravel = 0.0;
    double dPath = 0.0;
    int nItems = 0;
    int nPoints = 0;
};

// Reverses a hatch in place: its edges in the opposite order, each from its end to its start.
void Reverse(CHatch& hatch)
{
    KS__POSITION front = hatch.GetHeadPosition();
    KS__POSITION back = hatch.GetTailPosition();
    for (int n = hatch.GetCount() / 2; n > 0; --n) {
        CEdge2D& first = hatch.GetNext(front);
        CEdge2D& last = hatch.GetPrev(back);
        std::swap(first, last);
    }
    for (KS__POSITION pos = hatch.GetHeadPosition(); pos;) {
        CEdge2D& edge = hatch.GetNext(pos);
        std::swap(edge.pt1, edge.pt2);
    }
}

// The greedy ordering of hatches: from cur, the hatch whose first start or last end is nearest,
// moved into planned, reversed when it is entered from its end.
PlanSums PlanHatches(std::vector<std::unique_ptr<CHatch>>& hatches, CPoint2D& cur, CLayer& planned)
{
    PlanSums sums;
    CNearestPointIndex index;
    index.Reserve(2 * hatches.size());
    for (std::size_t i = 0; i < hatches.size(); ++i) {
        index.Add(static_cast<int>(i), 0, hatches[i]->GetHead().pt1);
        index.Add(static_cast<int>(i), 1, hatches[i]->GetTail().pt2);
    }
    index.Build();
    std::vector<std::uint8_t> used(hatches.size(), 0);
    std::size_t nFirstUnused = 0;
    for (std::size_t n = 0; n < hatches.size(); ++n) {
        CNearestPointIndex::Hit hit;
        int i = 0;
        bool bBackwards = false;
        if (index.Nearest(cur, hit)) {
            i = hit.nItem;
            bBackwards = hit.nPoint == 1;
        } else {
            while (used[nFirstUnused])
                ++nFirstUnused;
            i = static_cast<int>(nFirstUnused);
        }
        used[i] = 1;
        index.RemoveItem(i);

        CHatch& hatch = *hatches[i];
        if (bBackwards)
            Reverse(hatch);
        bool bFirst = true;
        for (KS__POSITION pos = hatch.GetHeadPosition(); pos;) {
            const CEdge2D& edge = hatch.GetNext(pos);
            sums.dTravel += bFirst ? Dist(cur, edge.pt1) : 0.0;
            sums.dPath += Dist(edge.pt1, edge.pt2) + (bFirst ? 0.0 : Dist(cur, edge.pt1));
            cur = edge.pt2;
            bFirst = false;
        }
        sums.nPoints += 2 * hatch.GetCount();
        ++sums.nItems;
        planned.m_HatchList.AddTail(&hatch);
        hatches[i].release();
    }
    return sums;
}

// Shortens the end of a contour by dTrim: whole segments while their length allows, then the
// last one is cut, unless what is left to cut is within the tolerance of the whole segment.
void TrimEnd(std::vector<CPoint2D>& pts, double dTrim)
{
    if (!(dTrim > 0.0))
        return;
    double dLeft = dTrim;
    while (pts.size() > 2) {
        const double d = Dist(pts[pts.size() - 2], pts.back());
        if (d > dLeft)
            break;
        dLeft -= d;
        pts.pop_back();
    }
    const CPoint2D& a = pts[pts.size() - 2];
    CPoint2D& b = pts.back();
    const double d = Dist(a, b);
    if (!(dLeft > 0.0) || d <= dLeft || d - dLeft < kTrimTolerance)
        return;
    const double f = (d - dLeft) / d;
    b = CPoint2D(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f);
}

// The greedy ordering of contours: from cur, the loop point nearest over all remaining loops.
PlanSums PlanContours(CLayer& layer, double dLineWidth, CPoint2D& cur, CLayer& planned)
{
    PlanSums sums;
    layer.BuildLoopList();
    std::vector<const tagLoopTreeNode*> loops;
    std::vector<std::vector<CPoint2D>> points;
    KS__POSITION pos = layer.m_LoopList.GetHeadPosition();
    while (pos) {
        const tagLoopTreeNode* pLoop = layer.m_LoopList.GetNext(pos);
        if (!pLoop->pPointList || pLoop->pPointList->GetCount() < 2)
            continue;
        loops.push_back(pLoop);
        points.push_back(ToVector(*pLoop->pPointList, pLoop->pPointList->GetHeadPosition()));
    }
    CNearestPointIndex index;
    std::size_t nPoints = 0;
    for (const auto& pts : points)
        nPoints += pts.size();
    index.Reserve(nPoints);
    for (std::size_t k = 0; k < points.size(); ++k)
        for (std::size_t j = 0; j < points[k].size(); ++j)
            index.Add(static_cast<int>(k), static_cast<int>(j), points[k][j]);
    index.Build();

    const double dTrim = std::min(dLineWidth, kMaxLineWidth);
    std::vector<std::uint8_t> used(loops.size(), 0);
    std::size_t nFirstUnused = 0;
    for (std::size_t n = 0; n < loops.size(); ++n) {
        CNearestPointIndex::Hit hit;
        int k = 0;
        std::size_t j = 0;
        if (index.Nearest(cur, hit)) {
            k = hit.nItem;
            j = static_cast<std::size_t>(hit.nPoint);
        } else {
            while (used[nFirstUnused])
                ++nFirstUnused;
            k = static_cast<int>(nFirstUnused);
        }
        used[k] = 1;
        index.RemoveItem(k);

        const std::vector<CPoint2D>& src = points[k];
        std::vector<CPoint2D> out;
        if (src.front() == src.back()) {
            const std::size_t m = src.size() - 1;
            if (j >= m)
                j = 0;
            out.reserve(src.size());
            for (std::size_t t = 0; t < m; ++t)
                out.push_back(src[(j + t) % m]);
            out.push_back(src[j]);
        } else {
            out = src;
        }
        sums.dTravel += Dist(cur, out.front());
        TrimEnd(out, dTrim);
        sums.dPath += Length(out);
        sums.nPoints += static_cast<int>(out.size());
        ++sums.nItems;
        cur = out.back();

        const tagLoopTreeNode* pSrc = loops[k];
        auto* pLoop = new tagLoopTreeNode(0);
        pLoop->nID = pSrc->nID;
        pLoop->nDirect = pSrc->nDirect;
        pLoop->dZ = pSrc->dZ;
        pLoop->bClosed = pSrc->bClosed;
        pLoop->dTolerance = pSrc->dTolerance;
        pLoop->nReserved = pSrc->nReserved;
        pLoop->pPointList = new PointList;
        pLoop->pPointList->Reserve(static_cast<int>(out.size()));
        for (CPoint2D& pt : out)
            pLoop->pPointList->AddTail(pt);
        pLoop->GetBoundBox();
        planned.AddRawLoop(pLoop);
    }
    return sums;
}

} // namespace

// One polyline whose travel is decided and whose motion is still to be planned. Its points are
// given, or read by whoever runs it from a hatch (each edge's ends moved by shift) or a contour
// of the planned layer, which lives until the layer is joined.
struct CLayerCompiler::PolylineJob {
    void TakePoints()
    {
        if (pHatch) {
            pts.reserve(2 * static_cast<std::size_t>(pHatch->GetCount()));
            for (KS__POSITION pos = pHatch->GetHeadPosition(); pos;) {
                const CEdge2D& e = pHatch->GetNext(pos);
                pts.push_back(e.pt1 + shift);
                pts.push_back(e.pt2 + shift);
            }
        } else if (pContour) {
            pts = ToVector(*pContour, pContour->GetHeadPosition());
        }
        pHatch = nullptr;
        pContour = nullptr;
    }

    int nID = 0;
    std::vector<CPoint2D> pts;
    const CHatch* pHatch = nullptr;
    const PointList* pContour = nullptr;
    CPoint2D shift;
    double dZ = 0.0;
    // The path speed: dFactor * dMul * dBaseSpeed (a contour's dMul scaled by its length first),
    // times 0.3 on a slowed first layer, times the layer's speed scale.
    double dFactor = 1.0;
    double dMul = 1.0;
    double dBaseSpeed = 0.0;
    bool bSlowFirst = false;
    double dScale = 1.0;
    double dSpeed = 0.0;
    double dAccel = 0.0;
    double dExtrusion = 0.0;
    bool bClosed = false;
    int nLayer = 0;
};

namespace {

// Work that a helper or the compiling thread may do, whoever takes it first; the compiling
// thread waits for a helper that took it.
struct Claim {
    enum State { kWaiting, kTaken, kDone };

    bool Take()
    {
        int nExpected = kWaiting;
        return state.compare_exchange_strong(nExpected, kTaken);
    }
    void SetDone()
    {
        state.store(kDone);
        state.notify_all();
    }
    void WaitDone() const
    {
        for (int n = state.load(); n != kDone; n = state.load())
            state.wait(n);
    }

    std::atomic<int> state{kWaiting};
};

} // namespace

// A layer's own work before its plan: its height and size as given, then the correction for the
// printer's XY calibration in place.
struct CLayerCompiler::Preparation {
    CLayer* pLayer = nullptr;
    double dHeight = 0.0;
    CPoint2D size;
    Claim claim;
};

// A layer's work once its motion is planned, done by whoever claims it first: its planned copy
// is freed and, for plain records, the records of its blocks [nFirst, nEnd) are gathered into
// one vector, which joining the layer then only hands on.
struct CLayerCompiler::LayerJoin {
    LayerJoin(std::size_t nFirstBlock, std::size_t nEndBlock) : nFirst(nFirstBlock), nEnd(nEndBlock) {}
    LayerJoin(const LayerJoin&) = delete;
    LayerJoin& operator=(const LayerJoin&) = delete;

    std::size_t nFirst;
    std::size_t nEnd;
    std::vector<ProgCmd> records;
    std::exception_ptr error;
    Claim claim;
};

// A stretch of output: records, the times they add to the layer in order, and the extrusion of
// at most one polyline, whose job (when pending) appends its records and times at the end.
// Marks open and close a layer's counters when the block is joined.
struct CLayerCompiler::Block {
    enum Mark { kNone, kLayerStart, kLayerEnd };

    explicit Block(bool bKeepRecords) : bKeep(bKeepRecords) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void Add(const ProgCmd& record)
    {
        if (bKeep)
            records.push_back(record);
    }
    template <class Records> void Add(const Records& more)
    {
        if (bKeep)
            records.insert(records.end(), std::begin(more), std::end(more));
    }

    // Without bKeep the block counts only times and extrusion.
    const bool bKeep;
    std::vector<ProgCmd> records;
    std::vector<double> times;
    double dExtruded = 0.0;
    int nNozzle = 0;
    // The pending polyline; set and read by the compiling thread only, the runner sets bDone.
    std::unique_ptr<PolylineJob> job;
    bool bDone = false;
    Mark mark = kNone;
    int nLayer = 0;
    double dEstimate = 0.0;
    // In a layer's end block: the planned layer, which the layer's polylines read.
    std::unique_ptr<CLayer> pPlanned;
};

CLayerCompiler::CLayerCompiler() : m_pPlanning(std::make_unique<CPlanningQueue>()) {}

CLayerCompiler::~CLayerCompiler()
{
    FreeProgCmds(records);
}

double CLayerCompiler::Value(int i) const
{
    return m_pProfile->dValue[i];
}

void CLayerCompiler::SetupCompiler(const tag_KSPrint& printer, const tagPrintSet& profile,
                                   const PrintMode& mode, C2DCompTable* pCompTable)
{
    m_pPrinter = &printer;
    m_pProfile = &profile;
    m_pMode = &mode;
    m_pCompTable = pCompTable;
    dNozzleHeight = printer.dNozzleHeight;
    boxBuild = CBoundBox2D(CPoint2D(printer.dXMin, printer.dYMin), CPoint2D(printer.dXMax, printer.dYMax));
    dRetract = profile.dValue[kRetraction];
    nTimerFreq = printer.nTimerFreq;
    const bool bLarge = printer.nFirmwareVer > kLargeLimitFirmware;
    nChunkLimit = bLarge ? kChunkLimit : kOldChunkLimit;
    nSegmentLimit = bLarge ? kSegmentLimit : kOldSegmentLimit;
    if (!pCompTable)
        return;
    const double dMargin = printer.nSystemType == kWideMarginModel ? kWideGridMargin : kGridMargin;
    pCompTable->SetRowColandBox(kGridPoints, kGridPoints, printer.dXMin + dMargin, printer.dXMax - dMargin,
                                printer.dYMin + dMargin, printer.dYMax - dMargin);
    for (int i = 0; i < kGridPoints; ++i)
        for (int j = 0; j < kGridPoints; ++j)
            pCompTable->SetPoint(printer.dCompTable[i * kGridPoints + j], i, j);
}

void CLayerCompiler::SetTemperatures(int nNozzle1, int nNozzle1First, int nNozzle2, int nNozzle2First,
                                     int nPlatform)
{
    nNozzle1Temp = nNozzle1;
    nNozzle1FirstTemp = nNozzle1First;
    nNozzle2Temp = nNozzle2;
    nNozzle2FirstTemp = nNozzle2First;
    nPlatformTemp = nPlatform;
}

double CLayerCompiler::SpeedScale(double dEstimate, double dLayerThick, double dSpeedFactor,
                                  double dWidthPlusHeight, bool bSlowMode)
{
    double m = std::sqrt(10.0 / dEstimate) * std::sqrt(dSpeedFactor) * 4.0 * dLayerThick *
               std::clamp(std::sqrt(40.0 / dWidthPlusHeight), 1.0, 2.0);
    if (!std::isfinite(m))
        m = 2.0;
    m = std::clamp(m, 1.0, 2.0);
    if (bSlowMode)
        m = 2.0;
    return 1.0 / m;
}

double CLayerCompiler::CompileLayer(const CLayer& layer, int n)
{
    const std::vector<LayerResult> results = CompileLayers({&layer}, n, false);
    return results.empty() ? 0.0 : results.front().dEstimate;
}

std::vector<CLayerCompiler::LayerResult>
CLayerCompiler::CompileLayers(const std::vector<const CLayer*>& layers, int nFirstIndex, bool bPauses,
                              const LayerDone& onLayer)
{
    std::vector<std::unique_ptr<CLayer>> copies;
    if (m_pPrinter) {
        copies.reserve(layers.size());
        for (const CLayer* pLayer : layers)
            copies.push_back(std::make_unique<CLayer>(*pLayer));
    }
    return CompileLayers(std::move(copies), nFirstIndex, bPauses, onLayer);
}

std::vector<CLayerCompiler::LayerResult>
CLayerCompiler::CompileLayers(std::vector<std::unique_ptr<CLayer>> layers, int nFirstIndex, bool bPauses,
                              const LayerDone& onLayer)
{
    m_results.clear();
    if (!m_pPrinter)
        return {};
    m_bBatching = true;
    // The layers' own work is independent of the plan before them: the helpers take it on for
    // the layers after the first while this thread plans.
    std::vector<Preparation> preparations(layers.size());
    try {
        StartWorkers();
        for (std::size_t i = 0; i < layers.size(); ++i) {
            preparations[i].pLayer = layers[i].get();
            if (i > 0)
                m_pPlanning->Submit(
                    [this, pPrepared = &preparations[i]] {
                        if (pPrepared->claim.Take())
                            Prepare(*pPrepared);
                    },
                    layers.size() - 1);
        }
        for (std::size_t i = 0; i < layers.size(); ++i) {
            const int n = nFirstIndex + static_cast<int>(i);
            Preparation& prepared = preparations[i];
            if (prepared.claim.Take())
                Prepare(prepared);
            else
                prepared.claim.WaitDone();
            CompileOne(std::move(layers[i]), prepared, n);
            if (bPauses)
                EmitPauseIfListed(n);
        }
        m_pPlanning->Drain();
    } catch (...) {
        m_pPlanning->Stop(false);
        m_bBatching = false;
        m_blocks.clear();
        m_spent.clear();
        throw;
    }
    m_bBatching = false;
    m_spent.clear();
    // The helpers stay for the join, which they help with.
    const auto endHelpers = [this] {
        if (!bKeepHelpers)
            m_pPlanning->Stop(false);
    };
    if (const std::exception_ptr error = m_pPlanning->TakeError()) {
        m_blocks.clear();
        endHelpers();
        std::rethrow_exception(error);
    }
    m_pLayerDone = &onLayer;
    try {
        Flush();
    } catch (...) {
        m_pLayerDone = nullptr;
        endHelpers();
        throw;
    }
    m_pLayerDone = nullptr;
    endHelpers();
    return std::move(m_results);
}

void CLayerCompiler::Prepare(Preparation& prepared) const
{
    CLayer& layer = *prepared.pLayer;
    try {
        prepared.dHeight = layer.m_dZ;
        prepared.size = layer.GetBoundBox().Size();
        const double h = prepared.dHeight - dBaseHeight;
        const double* c = m_pPrinter->dXYCalib;
        const double m[3][3] = {{1.0 - c[0], c[3], 0.0}, {0.0, 1.0 - c[1], 0.0}, {c[4] * h, c[5] * h, 1.0}};
        layer.Transform(m, 0);
    } catch (...) {
        // The call fails with this error once the helpers are done; nobody waits for nothing.
        prepared.claim.SetDone();
        throw;
    }
    prepared.claim.SetDone();
}

void CLayerCompiler::CompileOne(std::unique_ptr<CLayer> pWork, const Preparation& prepared, int n)
{
    nLayer = n;
    NewBlock().mark = Block::kLayerStart;

    auto pPlanned = std::make_unique<CLayer>();
    const double dEstimate = PlanLayer(*pWork, *pPlanned);
    Release(std::move(pWork));
    dSpeedScale = SpeedScale(dEstimate, Value(kLayerThick), m_pMode->dSpeedFactor,
                             prepared.size.x + prepared.size.y, m_pMode->bSlowMode != 0);
    EmitLayer(*pPlanned, prepared.dHeight);

    Block& end = NewBlock();
    end.mark = Block::kLayerEnd;
    end.nLayer = n;
    end.pPlanned = std::move(pPlanned);
    end.dEstimate = dEstimate;
    m_pPlanning->Publish();
}

double CLayerCompiler::PlanLayer(CLayer& layer, CLayer& planned)
{
    planned.ReleaseAll();
    planned.m_dZ = layer.m_dZ;
    // The hatches with edges leave the layer for the plan; what can fail is done before the first
    // one changes hands.
    KS_CList<CHatch*, CHatch*> empty;
    std::size_t nHatches = 0;
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos;) {
        CHatch* pHatch = layer.m_HatchList.GetNext(pos);
        if (pHatch->GetCount() == 0)
            empty.AddTail(pHatch);
        else
            ++nHatches;
    }
    std::vector<std::unique_ptr<CHatch>> support;
    std::vector<std::unique_ptr<CHatch>> model;
    support.reserve(nHatches);
    model.reserve(nHatches);
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos;) {
        CHatch* pHatch = layer.m_HatchList.GetNext(pos);
        if (pHatch->GetCount() > 0)
            (pHatch->m_nID >= kSupportId ? support : model).emplace_back(pHatch);
    }
    layer.m_HatchList.Swap(empty);

    double dTime = 0.0;
    const auto addHatchTime = [&](const PlanSums& s, double dSpeed) {
        if (s.nItems > 0)
            dTime += s.dPath / dSpeed + s.dTravel / Value(kTravelSpeed) + 0.03 * s.nItems + 0.006 * s.nPoints;
    };
    addHatchTime(PlanHatches(support, ptCurrent, planned), Value(kSupportSpeed));
    addHatchTime(PlanHatches(model, ptCurrent, planned), Value(kFillSpeed));

    if (m_pMode->bUseStartPoint)
        ptCurrent = CPoint2D(m_pMode->dStartX, m_pMode->dStartY);
    const PlanSums s = PlanContours(layer, Value(kLineWidth), ptCurrent, planned);
    if (s.nItems > 0)
        dTime += s.dPath / Value(kContourSpeed) + s.dTravel / Value(kTravelSpeed) + 0.002 * s.nPoints +
                 0.03 * s.nItems;
    return dTime;
}

void CLayerCompiler::AddPrimingLine(CLayer& planned) const
{
    const CBoundBox2D box = planned.GetBoundBox();
    if (box.ptMin.x > box.ptMax.x)
        return;
    const double x1 = box.ptMax.x;
    const double x = std::min(x1 + 2.5, boxBuild.ptMax.x);
    const double y = boxBuild.ptMin.y + 20.0;
    const double dLength = boxBuild.ptMax.x <= x1 + 3.51 ? 60.0 : 40.0;
    auto* pLine = new CHatch(kRaftBaseId);
    CEdge2D edge(CPoint2D(x, y), CPoint2D(x, y + dLength));
    pLine->AddTail(edge);
    planned.m_HatchList.AddHead(pLine);
}

void CLayerCompiler::EmitLayer(CLayer& planned, double dHeight)
{
    const int n = nLayer;
    const double dz = dHeight - dBaseHeight - dNozzleHeight;
    Block& out = Out();
    out.Add(ProgCmd::SetVar(SV_CUR_LAYER, n));
    out.Add(ProgCmd::SetVarFloat(SV_CUR_HEIGHT, static_cast<float>(dHeight - dBaseHeight)));
    out.Add(ProgCmd::SetVar(SV_HEATER_NOZZLE1, 1));
    out.Add(ProgCmd::SetVar(SV_HEATER_NOZZLE2, 1));
    out.Add(ProgCmd::SetVar(SV_HEATER_PLATFORM, 1));
    out.Add(ProgCmd::LayerSetup());
    out.Add(ProgCmd::SetVar(SV_PRINTER_STATUS, kStatusPrinting));
    out.Add(ProgCmd::SetVar(kVarLayerFlag, 1));
    bRetractPending = true;
    bSupportEmitted = false;
    bModelEmitted = false;

    int nTemp1 = -1, nTemp2 = -1;
    if (n == 1) {
        nTemp1 = nNozzle1FirstTemp;
        nTemp2 = nNozzle2FirstTemp;
    } else if (n == 2) {
        nTemp1 = (nNozzle1FirstTemp + nNozzle1Temp) / 2;
        nTemp2 = (nNozzle2FirstTemp + nNozzle2Temp) / 2;
    } else if (n == 3) {
        nTemp1 = nNozzle1Temp;
        nTemp2 = nNozzle2Temp;
    }
    if (n >= 1 && n <= 3) {
        out.Add(ProgCmd::SetVar(SV_TARGET_TEMP_NOZZLE1, nTemp1));
        out.Add(ProgCmd::SetVar(SV_TARGET_TEMP_NOZZLE2, nTemp2));
    }

    const bool bDual = m_pMode->bDualNozzle != 0;
    const CPoint2D shift =
        bDual ? CPoint2D(m_pPrinter->dNozzleOffsets[0], m_pPrinter->dNozzleOffsets[1]) : CPoint2D(0.0, 0.0);
    if (n == nFirstLayer)
        AddPrimingLine(planned);

    std::vector<const CHatch*> support;
    std::vector<const CHatch*> model;
    KS__POSITION pos = planned.m_HatchList.GetHeadPosition();
    while (pos) {
        const CHatch* pHatch = planned.m_HatchList.GetNext(pos);
        const int id = pHatch->m_nID;
        const bool bSupport = id >= kSupportId && !(bDual && InRange(id, kRaftBaseId, kRaftTopEnd)) &&
                              !(m_pMode->bSupportBaseOnly && id > kSupportBaseOnlyLastId);
        (bSupport ? support : model).push_back(pHatch);
    }
    std::vector<tagLoopTreeNode*> loops;
    pos = planned.m_RootLoopList.GetHeadPosition();
    while (pos)
        loops.push_back(planned.m_RootLoopList.GetNext(pos));

    const double g = m_pPrinter->dNozzleOffsets[2];
    const bool bHasSupport = !support.empty();
    const bool bHasModel = !model.empty() || !loops.empty();
    const auto firstPoint = [&](bool bSupport) {
        if (bSupport)
            return support.front()->GetHead().pt1 + shift;
        if (!model.empty())
            return model.front()->GetHead().pt1;
        return loops.front()->pPointList->GetHead();
    };
    const auto emitSupport = [&](double dZ) {
        if (!bHasSupport)
            return;
        if (bDual)
            ChangeNozzle(2, firstPoint(true));
        EmitPart(support, {}, dZ, shift);
        bSupportEmitted = true;
    };
    const auto emitModel = [&](double dZ) {
        if (!bHasModel)
            return;
        if (bDual)
            ChangeNozzle(1, firstPoint(false));
        EmitPart(model, loops, dZ, CPoint2D(0.0, 0.0));
        bModelEmitted = true;
    };
    if (!bDual) {
        nActiveNozzle = 1;
        emitSupport(dz);
        emitModel(dz + g);
    } else if (nActiveNozzle == 2) {
        emitSupport(dz - g);
        emitModel(dz);
    } else {
        emitModel(dz);
        emitSupport(dz - g);
    }
}

void CLayerCompiler::ChangeNozzle(int nNozzle, const CPoint2D& ptFirst)
{
    if (nActiveNozzle != 0 && nActiveNozzle != nNozzle) {
        Block& out = Out();
        Travel(out, ptFirst.x, ptFirst.y, kUntouched, 0.0);
        ptCurrent = ptFirst;
        out.times.push_back(m_pPrinter->dNozzleChangeTime);
        out.Add(RomProgramRecords(nNozzle == 1 ? ROM_SELECT_NOZZLE1 : ROM_SELECT_NOZZLE2,
                                  nNozzle == 1 ? pRomNozzle1 : pRomNozzle2, bBlockTransfer));
    }
    nActiveNozzle = nNozzle;
}

void CLayerCompiler::EmitPart(const std::vector<const CHatch*>& hatches,
                              const std::vector<tagLoopTreeNode*>& loops, double dZ, const CPoint2D& shift)
{
    // Only the ends are read here: whoever plans the motion reads the points.
    for (const CHatch* pHatch : hatches) {
        if (pHatch->GetCount() == 0)
            continue;
        auto pJob = std::make_unique<PolylineJob>();
        pJob->nID = pHatch->m_nID;
        pJob->pHatch = pHatch;
        pJob->shift = shift;
        PreparePolyline(std::move(pJob), pHatch->GetHead().pt1 + shift, pHatch->GetTail().pt2 + shift, dZ);
    }
    for (const tagLoopTreeNode* pLoop : loops) {
        if (!pLoop->pPointList || pLoop->pPointList->GetCount() < 2)
            continue;
        auto pJob = std::make_unique<PolylineJob>();
        pJob->pContour = pLoop->pPointList;
        PreparePolyline(std::move(pJob), pLoop->pPointList->GetHead(), pLoop->pPointList->GetTail(), dZ);
    }
}

void CLayerCompiler::EmitPauseIfListed(int n)
{
    if (!m_pMode)
        return;
    for (int i = 0; i < PrintMode::kPauseLayers && m_pMode->nPauseLayer[i] != -1; ++i) {
        if (m_pMode->nPauseLayer[i] != n)
            continue;
        Block& out = Out();
        out.Add(PlainMove(0.0, 0.0, kPauseHeight, 0.0, Value(kTravelSpeed)));
        out.Add(ProgCmd::Output(kPausePort, 1));
        out.Add(ProgCmd::Param(kPauseMilliseconds));
        out.Add(ProgCmd::Output(kPausePort, 0));
        out.Add(ProgCmd::SetVar(SV_PAUSE_FLAG, 1));
        out.Add(ProgCmd::SetVar(SV_PRINTER_STATUS, kStatusPaused));
        break;
    }
    if (!m_bBatching)
        Flush();
}

void CLayerCompiler::ResetRecords()
{
    FreeProgCmds(records);
    plainRecords.clear();
}

void CLayerCompiler::ResetTotals()
{
    dTotalExtruded1 = 0.0;
    dTotalExtruded2 = 0.0;
    dTotalTime = 0.0;
}

void CLayerCompiler::AppendJobTail()
{
    std::vector<ProgCmd> tail = JobTailRecords(pRomJobEnd, bBlockTransfer);
    Output(tail);
}

// ---- Emission operations ----

void CLayerCompiler::Travel(Block& out, double x, double y, double z, double e) const
{
    out.Add(TravelMove(x, y, z, e, Value(kTravelSpeed)));
}

void CLayerCompiler::MoveTravel(double x, double y, double z, double e)
{
    Travel(Out(), x, y, z, e);
    if (!m_bBatching)
        Flush();
}

void CLayerCompiler::MovePlain(double x, double y, double z, double e)
{
    Out().Add(PlainMove(x, y, z, e, Value(kTravelSpeed)));
    if (!m_bBatching)
        Flush();
}

void CLayerCompiler::MoveXY(const CPoint2D& pt)
{
    MoveTravel(pt.x, pt.y, kUntouched, 0.0);
    ptCurrent = pt;
}

void CLayerCompiler::Wait(double dSeconds)
{
    Out().Add(ProgCmd::Param(static_cast<std::int32_t>(dSeconds * 1000.0)));
    if (!m_bBatching)
        Flush();
}

double CLayerCompiler::EmitPolyline(const PointList& polyline, double dZ)
{
    if (polyline.GetCount() < 3)
        return 0.0;
    KS__POSITION pos = polyline.GetHeadPosition();
    const double dHeader = std::trunc(polyline.GetNext(pos).x);
    const int nID = std::isfinite(dHeader) ? static_cast<int>(std::clamp(dHeader, -1e9, 1e9)) : 0;
    std::vector<CPoint2D> pts = ToVector(polyline, pos);
    if (pts.size() >= 2) {
        const CPoint2D p0 = pts.front();
        const CPoint2D pLast = pts.back();
        auto pJob = std::make_unique<PolylineJob>();
        pJob->nID = nID;
        pJob->pts = std::move(pts);
        PreparePolyline(std::move(pJob), p0, pLast, dZ);
    }
    if (!m_bBatching)
        Flush();
    return dLayerTime;
}

void CLayerCompiler::EmitSegments(const CPathGen& planner)
{
    SegmentsTo(Out(), planner);
    if (!m_bBatching)
        Flush();
}

double CLayerCompiler::EmitCompensated(const PointList& chunk, double dZ, double dSpeed, double dExtrusion)
{
    const std::vector<CPoint2D> pts = ToVector(chunk, chunk.GetHeadPosition());
    const double dExtruded = pts.size() < 2 ? 0.0 : CompensatedTo(Out(), pts, dZ, dSpeed, dExtrusion, nLayer);
    if (!m_bBatching)
        Flush();
    return dExtruded;
}

void CLayerCompiler::PreparePolyline(std::unique_ptr<PolylineJob> pJob, const CPoint2D& p0, const CPoint2D& pLast,
                                     double dZ)
{
    if (!m_pProfile)
        return;
    const int nID = pJob->nID;
    Block& out = Out();

    const double dMax = std::max(std::fabs(p0.x - ptCurrent.x), std::fabs(p0.y - ptCurrent.y));
    const double t1 = dMax / Value(kTravelSpeed);
    const double tb = m_pPrinter->dTravelTimeBase;
    const double tt = std::min(tb > t1 ? 2.5 * std::sqrt(tb * t1) : tb + t1, kMaxTravelTime);
    if (dMax >= kLongTravel) {
        if (InRange(nID, kRaftBaseId, kRaftLiftEnd)) {
            Travel(out, kUntouched, kUntouched, dZ + kRaftLift, -dRetract);
            Travel(out, p0.x, p0.y, kUntouched, 0.0);
            Travel(out, kUntouched, kUntouched, dZ, dRetract);
            if (InRange(nID, kRaftBaseId, kRaftBaseEnd))
                out.Add(ProgCmd::Param(static_cast<std::int32_t>(kRaftBaseWait * 1000.0)));
            out.times.push_back(tt);
        } else {
            Travel(out, kUntouched, kUntouched, kUntouched, -dRetract);
            Travel(out, p0.x, p0.y, dZ, 0.0);
            Travel(out, kUntouched, kUntouched, kUntouched, dRetract);
            out.times.push_back(tt + 2.0 * m_pPrinter->dRetractTime);
        }
    } else if (bRetractPending) {
        Travel(out, p0.x, p0.y, dZ, -dRetract);
        Travel(out, kUntouched, kUntouched, kUntouched, dRetract);
        bRetractPending = false;
        out.times.push_back(tt);
    } else {
        Travel(out, p0.x, p0.y, dZ, 0.0);
        out.times.push_back(tt);
    }

    const double dBase = Value(kExtrusionBase) * (Value(kProfileFlag) > 100.0 ? 10.0 : 1.0);
    const bool bContour = nID < kContourIdEnd;
    double dSpeed = 0.0, dMul = 0.0, dAccel = 0.0, dExt = 0.0;
    if (bContour) {
        dSpeed = Value(kContourSpeed);
        dMul = m_pMode->dContourSpeedMul;
        dAccel = m_pMode->dContourAccelMul * Value(kContourAccel);
        dExt = dBase * Value(kContourExtrusion);
    } else if (nID < kSupportId) {
        dSpeed = Value(kFillSpeed);
        dMul = m_pMode->dFillSpeedMul;
        dAccel = m_pMode->dFillAccelMul * Value(kFillAccel);
        dExt = dBase * Value(kFillExtrusion);
    } else {
        double f = 1.0;
        dSpeed = Value(kSupportSpeed);
        dAccel = m_pMode->dSupportAccelMul * Value(kSupportAccel);
        dExt = dBase * Value(kSupportExtrusion);
        if (InRange(nID, kRaftBaseId, kRaftBaseEnd)) {
            dSpeed /= 3.0;
            const double v19 = Value(kRaftBaseExtrusion);
            dExt = v19 > 1.0 && v19 < 20.0 ? v19 : std::min(2.5 * dExt, 5.0);
        }
        if (InRange(nID, kRaftBaseEnd, kRaftMiddleEnd) || InRange(nID, kRaftTopEnd, kRaftCoverEnd)) {
            dExt *= 1.4;
            f = 0.7;
        }
        if (InRange(nID, kRaftTopId, kRaftTopEnd)) {
            dExt *= 1.2;
            f = 0.8;
        }
        if (nLayer == 5) {
            dExt *= 1.3;
            f = 0.8;
        }
        dMul = m_pMode->dSupportSpeedMul * f;
    }
    double dFactor = 1.0;
    if (nActiveNozzle == 1)
        dFactor = m_pMode->dSpeedFactor;
    else if (nActiveNozzle == 2)
        dFactor = m_pMode->dNozzle2SpeedFactor;
    if (InRange(nID, kRaftBaseId, kRaftMiddleEnd))
        dFactor = std::min(dFactor, 1.0);
    const bool bSlowFirst = nLayer == nFirstLayer && !InRange(nID, kRaftBaseId, kRaftBaseEnd);
    if (bSlowFirst)
        dExt *= 1.2;

    bool bClosed = false;
    if (bContour) {
        const double dx = pLast.x - p0.x;
        const double dy = pLast.y - p0.y;
        bClosed = dx * dx + dy * dy < kClosedGap2;
    }
    ptCurrent = bClosed ? p0 : pLast;
    out.nNozzle = nActiveNozzle;
    PolylineJob& job = *pJob;
    job.dZ = dZ;
    job.dFactor = dFactor;
    job.dMul = dMul;
    job.dBaseSpeed = dSpeed;
    job.bSlowFirst = bSlowFirst;
    job.dScale = dSpeedScale;
    job.dAccel = dAccel;
    job.dExtrusion = dExt;
    job.bClosed = bClosed;
    job.nLayer = nLayer;
    out.job = std::move(pJob);
    Submit(out);
}

// The points, a contour's closing point and the path speed, which a contour's length scales.
void CLayerCompiler::CompleteJob(PolylineJob& job)
{
    job.TakePoints();
    if (job.nID < kContourIdEnd) {
        const double dPathLength = Length(job.pts);
        const double f = dPathLength >= 30.0 ? 1.0 : std::max(dPathLength / 30.0, 0.5);
        job.dMul *= f;
        if (job.bClosed)
            job.pts.push_back(job.pts.front());
    }
    job.dSpeed = job.dFactor * job.dMul * job.dBaseSpeed;
    if (job.bSlowFirst)
        job.dSpeed *= 0.3;
    job.dSpeed *= job.dScale;
}

void CLayerCompiler::SetUpPlanner(CPathGen& planner, double dSpeed, double dAccel, double dExtrusion) const
{
    planner.dSpeed = dSpeed;
    planner.dAccel = dAccel;
    planner.dCornerTol = kCornerTolerance;
    planner.dExtrusion = dExtrusion;
    std::copy(std::begin(m_pPrinter->dStepsPerUnit), std::end(m_pPrinter->dStepsPerUnit),
              planner.dStepsPerUnit);
    planner.nTimerFreq = nTimerFreq;
}

void CLayerCompiler::RunPolyline(PolylineJob& job, Block& out) const
{
    CompleteJob(job);
    const std::vector<CPoint2D>& pts = job.pts;
    const bool bCompensated = job.nLayer <= kCompensatedLayers && m_pCompTable;
    const bool bContour = job.nID < kContourIdEnd;
    CPathGen planner;
    SetUpPlanner(planner, job.dSpeed, job.dAccel, job.dExtrusion);

    // n points go out in about k = n / limit A + 1 chunks of at most C = n / k + 1 points, each
    // chunk starting with the last point of the one before. A chunk also closes early once its
    // motion takes long (every whole second, counted in quarter seconds q per segment, takes a
    // point off C), and when its length passes the threshold. Compensated chunks close only by
    // length: their groups are planned separately.
    const std::size_t n = pts.size();
    const std::size_t k = n / static_cast<std::size_t>(std::max(1, nChunkLimit)) + 1;
    const double dChunk = static_cast<double>(n / k + 1);
    const double dThreshold = job.dSpeed * (bContour ? 300.0 : 3.0);
    double dExtruded = 0.0;

    std::vector<CPoint2D> chunk;
    chunk.reserve(std::min<std::size_t>(n, n / k + 2));
    chunk.push_back(pts.front());
    double dLength = 0.0;
    double q = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double d = Dist(pts[i - 1], pts[i]);
        chunk.push_back(pts[i]);
        dLength += d;
        const bool bLast = i + 1 == n;
        bool bEnd = bLast || dLength > dThreshold;
        if (!bCompensated) {
            q += std::trunc(d / job.dSpeed * 4.0);
            bEnd = bEnd || static_cast<double>(chunk.size()) >= std::max(2.0, dChunk - std::floor(q / 4.0));
        }
        if (!bEnd)
            continue;
        if (bCompensated) {
            const double e = CompensatedTo(out, chunk, job.dZ, job.dSpeed, job.dExtrusion, job.nLayer);
            const double dRate = job.dExtrusion * job.dSpeed;
            out.times.push_back((dRate > 0.0 ? e / dRate : 0.0) + 0.02 * static_cast<double>(chunk.size()));
            dExtruded += e;
        } else {
            const double t = PlanFitting(out, planner, chunk, job.dZ, job.bClosed && bLast, 0);
            out.Add(ProgCmd::Param(1));
            out.times.push_back(t);
        }
        chunk.clear();
        chunk.push_back(pts[i]);
        dLength = 0.0;
        q = 0.0;
    }
    if (!bCompensated && m_pPrinter->dStepsPerUnit[3] > 0.0)
        dExtruded = planner.dTotalExtruderSteps / m_pPrinter->dStepsPerUnit[3];
    if (InRange(job.nID, kRaftBaseId, kRaftBaseEnd))
        out.Add(ProgCmd::Param(static_cast<std::int32_t>(kRaftBaseWait * 1000.0)));
    out.dExtruded = dExtruded;
}

// Plans pts and emits a travel to their start and the segments. A plan with more segments than
// the printer takes at once is dropped and each half of the points planned again (a two-point
// piece is halved at its middle), so no planned motion goes missing; the planner's extruder count
// is rewound first. Returns the planned time.
double CLayerCompiler::PlanFitting(Block& out, CPathGen& planner, const std::vector<CPoint2D>& pts, double dZ,
                                   bool bStopAtEnd, int nDepth) const
{
    const double dSteps = planner.dTotalExtruderSteps;
    planner.bStopExtrusionAtEnd = bStopAtEnd;
    {
        PointList list(static_cast<int>(std::min<std::size_t>(pts.size(), 1024)));
        FillList(list, pts);
        planner.Plan(list);
    }
    if (planner.Segments().GetCount() > nSegmentLimit && nDepth < kMaxSplitDepth) {
        planner.dTotalExtruderSteps = dSteps;
        std::vector<CPoint2D> first;
        std::vector<CPoint2D> second;
        if (pts.size() >= 3) {
            const std::size_t mid = pts.size() / 2;
            first.assign(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(mid) + 1);
            second.assign(pts.begin() + static_cast<std::ptrdiff_t>(mid), pts.end());
        } else {
            const CPoint2D mid((pts[0].x + pts[1].x) / 2.0, (pts[0].y + pts[1].y) / 2.0);
            first = {pts[0], mid};
            second = {mid, pts[1]};
        }
        const double t = PlanFitting(out, planner, first, dZ, false, nDepth + 1);
        return t + PlanFitting(out, planner, second, dZ, bStopAtEnd, nDepth + 1);
    }
    Travel(out, pts.front().x, pts.front().y, dZ, 0.0);
    SegmentsTo(out, planner);
    return planner.dTotalTime;
}

void CLayerCompiler::SegmentsTo(Block& out, const CPathGen& planner) const
{
    const auto& segments = planner.Segments();
    if (!out.bKeep || segments.GetCount() > nSegmentLimit)
        return;
    KS__POSITION pos = segments.GetHeadPosition();
    while (pos)
        out.records.push_back(SegmentRecord(segments.GetNext(pos)));
}

double CLayerCompiler::CompensatedTo(Block& out, const std::vector<CPoint2D>& chunk, double dZ, double dSpeed,
                                     double dExtrusion, int nLayerIndex) const
{
    std::vector<CPoint2D> pts;
    pts.reserve(chunk.size());
    pts.push_back(chunk.front());
    for (std::size_t i = 1; i < chunk.size(); ++i) {
        const CPoint2D& a = chunk[i - 1];
        const CPoint2D& b = chunk[i];
        const double d = Dist(a, b);
        if (d > kDensifyStep) {
            const double ux = (b.x - a.x) / d;
            const double uy = (b.y - a.y) / d;
            const double nMax = std::floor(d / kDensifyStep);
            for (double s = 1.0; s <= nMax && d - s * kDensifyStep >= kDensifyRest; s += 1.0)
                pts.emplace_back(a.x + ux * s * kDensifyStep, a.y + uy * s * kDensifyStep);
        }
        pts.push_back(b);
    }

    std::vector<double> zoff(pts.size());
    std::vector<double> flow(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double c = m_pCompTable ? m_pCompTable->CalComp(pts[i].x, pts[i].y) : 0.0;
        zoff[i] = (4 - nLayerIndex) * c / 3.0;
        flow[i] = nLayerIndex == 1 ? 1.0 + c / 2.0 : 1.0 + c / 0.7;
    }

    CPathGen planner;
    const double dAccel = m_pMode->dSupportAccelMul * Value(kSupportAccel);
    // Every group takes at least the point after its start, so the walk always moves on.
    for (std::size_t s = 0; s + 1 < pts.size();) {
        std::size_t e = s + 1;
        while (e + 1 < pts.size() && std::fabs(zoff[e + 1] - zoff[s]) <= kGroupZStep &&
               flow[e + 1] * flow[s] >= 0.0 && e + 2 - s <= static_cast<std::size_t>(kMaxGroupPoints))
            ++e;
        // A flow of 0 would divide the speed by zero; it counts like a negative one.
        const double w = flow[s] > 0.0 ? flow[s] : 0.5;
        SetUpPlanner(planner, dSpeed / w, dAccel, dExtrusion * w);
        const std::vector<CPoint2D> group(pts.begin() + static_cast<std::ptrdiff_t>(s),
                                          pts.begin() + static_cast<std::ptrdiff_t>(e) + 1);
        out.times.push_back(PlanFitting(out, planner, group, dZ - zoff[s], false, 0));
        s = e;
    }
    return m_pPrinter->dStepsPerUnit[3] > 0.0 ? planner.dTotalExtruderSteps / m_pPrinter->dStepsPerUnit[3]
                                              : 0.0;
}

// ---- Output blocks and the parallel pass ----

CLayerCompiler::Block& CLayerCompiler::NewBlock()
{
    m_blocks.push_back(std::make_unique<Block>(bMakeRecords));
    return *m_blocks.back();
}

CLayerCompiler::Block& CLayerCompiler::Out()
{
    if (m_blocks.empty() || m_blocks.back()->job || m_blocks.back()->mark == Block::kLayerEnd)
        return NewBlock();
    return *m_blocks.back();
}

// Helpers start only once a batch of polylines is waiting: a small layer is cheaper to plan on
// this thread than to start threads for.
void CLayerCompiler::StartWorkers()
{
    // Asking the system costs a file read each time, and the compiler starts every layer here.
    static const int nMachine = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    m_pPlanning->Start((nThreads > 0 ? nThreads : nMachine) - 1);
}

// Freeing a layer's many small pieces is left to a helper, when one runs.
void CLayerCompiler::Release(std::unique_ptr<CLayer> pLayer)
{
    std::unique_ptr<CLayer>& spent = m_spent.emplace_back(std::move(pLayer));
    if (!m_pPlanning->Submit([pSpent = &spent] { pSpent->reset(); }, kSubmitBatch))
        spent.reset();
}

// A polyline a helper did not plan (none running, or the queue dropped after an error) is planned
// by Flush on this thread.
void CLayerCompiler::Submit(Block& block)
{
    m_pPlanning->Submit(
        [this, pBlock = &block] {
            RunPolyline(*pBlock->job, *pBlock);
            // Its points are freed here rather than on the compiling thread, which joins the block.
            std::vector<CPoint2D>().swap(pBlock->job->pts);
            pBlock->bDone = true;
        },
        kSubmitBatch);
}

void CLayerCompiler::Commit(Block& block)
{
    if (block.mark == Block::kLayerStart) {
        dLayerTime = 0.0;
        dExtruded1 = 0.0;
        dExtruded2 = 0.0;
    }
    Output(block.records);
    for (double t : block.times)
        dLayerTime += t;
    if (block.nNozzle == 1)
        dExtruded1 += block.dExtruded;
    else if (block.nNozzle == 2)
        dExtruded2 += block.dExtruded;
    if (block.mark == Block::kLayerEnd) {
        dTotalExtruded1 += dExtruded1;
        dTotalExtruded2 += dExtruded2;
        dTotalTime += dLayerTime;
        m_results.push_back(LayerResult{block.nLayer, block.dEstimate, dLayerTime, dExtruded1, dExtruded2});
        if (m_pLayerDone && *m_pLayerDone)
            (*m_pLayerDone)(m_results.back());
    }
}

void CLayerCompiler::PrepareJoin(const std::vector<std::unique_ptr<Block>>& blocks, LayerJoin& layer, bool bGather)
{
    blocks[layer.nEnd - 1]->pPlanned.reset();
    try {
        std::size_t nCount = 0;
        for (std::size_t i = layer.nFirst; bGather && i < layer.nEnd; ++i)
            nCount += blocks[i]->records.size();
        layer.records.reserve(nCount + kCallbackRoom);
        for (std::size_t i = layer.nFirst; bGather && i < layer.nEnd; ++i) {
            layer.records.insert(layer.records.end(), blocks[i]->records.begin(), blocks[i]->records.end());
            std::vector<ProgCmd>().swap(blocks[i]->records);
        }
    } catch (...) {
        layer.error = std::current_exception();
    }
    layer.claim.SetDone();
}

void CLayerCompiler::Output(std::vector<ProgCmd>& more)
{
    if (!bPlainRecords) {
        for (const ProgCmd& record : more)
            AppendProgCmd(records, record);
    } else if (plainRecords.empty()) {
        plainRecords.swap(more);
    } else {
        plainRecords.insert(plainRecords.end(), more.begin(), more.end());
    }
}

void CLayerCompiler::Flush()
{
    // A caller's layer callback may emit while the blocks are joined; its output starts blocks
    // of its own, joined at once.
    std::vector<std::unique_ptr<Block>> blocks;
    blocks.swap(m_blocks);
    for (const auto& pBlock : blocks)
        if (pBlock->job && !pBlock->bDone)
            RunPolyline(*pBlock->job, *pBlock);

    // With helpers at hand they free the planned layers and gather the plain records layer by
    // layer, while this thread joins the layers in order (and the callback may wait on the
    // transfer). A deque, so that a helper's element stays in place.
    const bool bGather = bMakeRecords && bPlainRecords;
    std::deque<LayerJoin> layers;
    if (m_pPlanning->HasHelpers()) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i]->mark != Block::kLayerStart)
                continue;
            const std::size_t nFirst = i;
            while (i + 1 < blocks.size() && blocks[i]->mark != Block::kLayerEnd)
                ++i;
            layers.emplace_back(nFirst, i + 1);
        }
        for (LayerJoin& layer : layers)
            m_pPlanning->Submit(
                [&blocks, pLayer = &layer, bGather] {
                    if (pLayer->claim.Take())
                        PrepareJoin(blocks, *pLayer, bGather);
                },
                layers.size());
    }
    try {
        auto next = layers.begin();
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // Without gathering only the end of the call waits for the helpers.
            if (next != layers.end() && next->nFirst == i && bGather) {
                if (next->claim.Take())
                    PrepareJoin(blocks, *next, bGather);
                else
                    next->claim.WaitDone();
                if (next->error)
                    std::rethrow_exception(next->error);
                Output(next->records);
            }
            if (next != layers.end() && next->nEnd == i + 1)
                ++next;
            Commit(*blocks[i]);
            if (layers.empty())
                blocks[i]->pPlanned.reset();
        }
    } catch (...) {
        // Helpers may still be working on the blocks.
        if (!layers.empty())
            m_pPlanning->Drain();
        throw;
    }
    if (!layers.empty())
        m_pPlanning->Drain();
}
