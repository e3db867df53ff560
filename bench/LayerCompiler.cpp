// The layer compiler runs over every layer twice per job. One iteration plans (or plans and
// compiles) a dense layer: 5,000 support hatches in random order and 200 contours of 1,000 points.
// The plan's greedy picks go through a spatial index; compiling plans the motion of the
// polylines on the given number of threads, with the same records for any count.
#include "printerlink/tag_KSPrint.h"
#include "slicer/CLayerCompiler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr int kHatches = 5000;
constexpr int kContours = 200;
constexpr int kContourPoints = 1000;

// Support lines 0.6 mm apart over 120 mm, cut into 40 rows and shuffled; 20 x 10 rings of radius
// 2.5 mm, each closed.
CLayer& DenseLayer()
{
    static CLayer layer = [] {
        CLayer l;
        l.m_dZ = 3.0;
        std::mt19937 rng(27);
        std::vector<CEdge2D> lines;
        for (int i = 0; i < kHatches; ++i) {
            const double x = -130.0 + 0.6 * (i % 200) * 0.999;
            const double y = 10.0 + 3.0 * (i / 200);
            lines.emplace_back(CPoint2D(x, y), CPoint2D(x, y + 2.8));
        }
        std::shuffle(lines.begin(), lines.end(), rng);
        for (CEdge2D& e : lines) {
            auto* pHatch = new CHatch(1000);
            pHatch->AddTail(e);
            l.m_HatchList.AddTail(pHatch);
        }
        for (int k = 0; k < kContours; ++k) {
            auto* pLoop = new tagLoopTreeNode(0);
            pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>;
            const double cx = -130.0 + 6.0 * (k % 20);
            const double cy = 90.0 + 6.0 * (k / 20);
            for (int i = 0; i <= kContourPoints - 1; ++i) {
                const double a = 2.0 * std::numbers::pi * (i % (kContourPoints - 1)) / (kContourPoints - 1);
                CPoint2D pt(cx + 2.5 * std::cos(a), cy + 2.5 * std::sin(a));
                pLoop->pPointList->AddTail(pt);
            }
            pLoop->bClosed = 1;
            l.AddRawLoop(pLoop);
        }
        return l;
    }();
    return layer;
}

struct Job {
    tag_KSPrint printer = tag_KSPrint::MakeDefault();
    PrintMode mode;
};

void BM_PlanDenseLayer(benchmark::State& state)
{
    Job job;
    CLayerCompiler c;
    c.SetupCompiler(job.printer, job.printer.sets[2], job.mode, nullptr);
    const CLayer dense(DenseLayer());
    for (auto _ : state) {
        // The plan takes the layer's hatches.
        state.PauseTiming();
        CLayer work(dense);
        CLayer planned;
        state.ResumeTiming();
        c.ptCurrent = CPoint2D(0.0, 0.0);
        benchmark::DoNotOptimize(c.PlanLayer(work, planned));
    }
    state.counters["hatches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kHatches, benchmark::Counter::kIsRate);
}

// For comparison: the greedy hatch ordering of the plan done by scanning every remaining hatch
// end, as the index's answers are defined.
void BM_ScanOrderHatches(benchmark::State& state)
{
    std::vector<CEdge2D> ends;
    KS__POSITION pos = DenseLayer().m_HatchList.GetHeadPosition();
    while (pos) {
        const CHatch* pHatch = DenseLayer().m_HatchList.GetNext(pos);
        ends.emplace_back(pHatch->GetHead().pt1, pHatch->GetTail().pt2);
    }
    for (auto _ : state) {
        std::vector<char> used(ends.size(), 0);
        CPoint2D cur(0.0, 0.0);
        for (std::size_t n = 0; n < ends.size(); ++n) {
            double dBest = 0.0;
            std::size_t iBest = 0;
            bool bBackwards = false, bFound = false;
            for (std::size_t i = 0; i < ends.size(); ++i) {
                if (used[i])
                    continue;
                for (int side = 0; side < 2; ++side) {
                    const CPoint2D& p = side == 0 ? ends[i].pt1 : ends[i].pt2;
                    const double dx = p.x - cur.x, dy = p.y - cur.y;
                    const double d = dx * dx + dy * dy;
                    if (!bFound || d < dBest) {
                        bFound = true;
                        dBest = d;
                        iBest = i;
                        bBackwards = side == 1;
                    }
                }
            }
            used[iBest] = 1;
            cur = bBackwards ? ends[iBest].pt1 : ends[iBest].pt2;
        }
        benchmark::DoNotOptimize(cur);
    }
    state.counters["hatches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kHatches, benchmark::Counter::kIsRate);
}

void BM_CompileDenseLayer(benchmark::State& state)
{
    Job job;
    job.printer.SetFirmwareVersion(500);
    CLayerCompiler c;
    c.SetupCompiler(job.printer, job.printer.sets[2], job.mode, nullptr);
    c.nFirstLayer = 1;
    c.dBaseHeight = 0.0;
    c.nThreads = static_cast<int>(state.range(0));
    std::int64_t nRecords = 0;
    for (auto _ : state) {
        c.CompileLayer(DenseLayer(), 7);
        nRecords += c.records.GetCount();
        c.ResetRecords();
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(nRecords), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PlanDenseLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanOrderHatches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileDenseLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(4)->Arg(8);

BENCHMARK_MAIN();
