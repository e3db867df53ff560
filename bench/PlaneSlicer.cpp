// The slicing pipeline moves one plane slicer down a model layer by layer, so the sweep is the
// hot path of every print: here a whole top-down sweep at 0.2 mm of a lattice of spheres of about
// a million facets. Broken meshes give thousands of open chains, which the joining of open chains
// must take without looking at every pair: here 5,000 arcs with gaps.
#include "slicer/CSTLSlicer.h"

#include "geometry/CSTLModel.h"
#include "geometry/tagFACET.h"
#include "geometry/tagLoopTreeNode.h"

#include "bench/SphereLattice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kLayer = 0.2;

// 100 spheres of 9,800 facets: 980,000 facets, 40 mm high.
CSTLModel& SphereLattice()
{
    static const std::unique_ptr<CSTLModel> pMesh = MakeSphereLattice(50, 100);
    return *pMesh;
}

void BM_SweepSphereLattice(benchmark::State& state)
{
    CSTLModel& mesh = SphereLattice();
    const double dTop = kSphereLevels * kPitch;
    CSTLSlicer slicer(&mesh);
    long nLayers = 0;
    long nLoops = 0;
    for (auto _ : state) {
        nLoops = 0;
        for (double z0 = dTop - kLayer / 2; z0 > 0.0; z0 -= kLayer) {
            double z = z0;
            slicer.SliceAt(&z);
            nLoops += slicer.GetLayer()->m_RootLoopList.GetCount();
            ++nLayers;
        }
        double zReset = CSTLSlicer::kResetHeight;
        slicer.SliceAt(&zReset);
    }
    state.counters["facets"] = mesh.GetFacetsNum();
    state.counters["loops_per_sweep"] = static_cast<double>(nLoops);
    state.counters["layers_per_s"] =
        benchmark::Counter(static_cast<double>(nLayers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SweepSphereLattice)->Unit(benchmark::kMillisecond);

// 1,000 circles of 40 points, each cut into five open arcs with gaps of 0.05: 5,000 open chains
// in a shuffled order.
void FillArcs(CLayer& layer, std::mt19937& random)
{
    constexpr int kCircles = 1000;
    constexpr int kArcs = 5;
    constexpr int kPointsPerArc = 8;
    std::vector<tagLoopTreeNode*> arcs;
    for (int c = 0; c < kCircles; ++c) {
        const double cx = (c % 40) * 12.0;
        const double cy = (c / 40) * 12.0;
        const double dGap = 0.05 / 5.0;
        for (int a = 0; a < kArcs; ++a) {
            auto* pLoop = new tagLoopTreeNode(0);
            pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(10);
            const double a0 = 2 * std::numbers::pi * a / kArcs;
            const double a1 = 2 * std::numbers::pi * (a + 1) / kArcs - dGap;
            for (int p = 0; p < kPointsPerArc; ++p) {
                const double t = a0 + (a1 - a0) * p / (kPointsPerArc - 1);
                CPoint2D pt(cx + 5.0 * std::cos(t), cy + 5.0 * std::sin(t));
                pLoop->pPointList->AddTail(pt);
            }
            arcs.push_back(pLoop);
        }
    }
    std::shuffle(arcs.begin(), arcs.end(), random);
    for (tagLoopTreeNode* pLoop : arcs)
        layer.AddRawLoop(pLoop);
}

void BM_JoinOpenChains(benchmark::State& state)
{
    const double dLimit = state.range(0) == 0 ? 0.2 : CSTLSlicer::kNoGapLimit;
    std::mt19937 random(5000);
    long nLeft = 0;
    std::unique_ptr<CSTLSlicer> pSlicer;
    for (auto _ : state) {
        state.PauseTiming();
        pSlicer = std::make_unique<CSTLSlicer>();
        FillArcs(*pSlicer->GetLayer(), random);
        state.ResumeTiming();
        pSlicer->JoinOpenChains(dLimit);
        nLeft = pSlicer->GetLayer()->m_RootLoopList.GetCount();
    }
    state.counters["chains"] = 5000;
    state.counters["loops_left"] = static_cast<double>(nLeft);
}
BENCHMARK(BM_JoinOpenChains)->Arg(0)->Arg(1)->ArgName("no_limit")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
