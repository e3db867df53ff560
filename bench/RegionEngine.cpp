// The slicing pipeline builds its first shell on a 0.02 grid and combines the regions of every
// layer on a 0.1 grid, so these are the region engine's hot paths. The outline is a 200 mm wavy
// ring of 20,000 points: close to a large model's contour, with curvature everywhere.
#include "slicer/CHatchOffseter.h"

#include "geometry/CLayer.h"
#include "geometry/tagLoopTreeNode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr int kOutlinePoints = 20000;

// A closed counter-clockwise outline of about 200 mm across, centred on (dx, 0).
std::unique_ptr<CLayer> MakeOutline(double dx)
{
    auto pLayer = std::make_unique<CLayer>();
    auto* pLoop = new tagLoopTreeNode(0);
    pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(10);
    for (int i = 0; i < kOutlinePoints; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kOutlinePoints;
        const double r = 95.0 + 5.0 * std::sin(12.0 * a);
        pLoop->pPointList->AddTail(CPoint2D(dx + r * std::cos(a), r * std::sin(a)));
    }
    pLoop->pPointList->AddTail(CPoint2D(pLoop->pPointList->GetHead()));
    pLoop->bClosed = 1;
    pLoop->GetBoundBox();
    pLayer->AddRawLoop(pLoop);
    return pLayer;
}

void BuildRegion(CHatchOffseter& region, CLayer* pSource, double dStep, double dOffset, double dCurvature)
{
    region.Init(0, 0, dStep);
    region.m_pSource = pSource;
    region.m_dOffset = dOffset;
    region.m_nSide = CHatchOffseter::SIDE_INWARD;
    region.m_dCurvatureLimit = dCurvature;
    region.Offset(0, 0.01, CHatchOffseter::MODE_REGION);
}

void BM_FirstShellOffset(benchmark::State& state)
{
    const std::unique_ptr<CLayer> pSource = MakeOutline(0.0);
    int nLoops = 0;
    for (auto _ : state) {
        CHatchOffseter region;
        region.Init(0, 0, 0.02);
        region.m_pSource = pSource.get();
        region.m_dOffset = 0.2;
        region.m_nSide = CHatchOffseter::SIDE_INWARD;
        region.m_dCurvatureLimit = 0.6;
        std::unique_ptr<CLayer> pLoops(region.Offset(0, 0.01, CHatchOffseter::MODE_LOOPS));
        nLoops = pLoops->m_RootLoopList.GetCount();
    }
    if (nLoops != 1)
        state.SkipWithError("the shell of one outline must be one loop");
    state.SetItemsProcessed(state.iterations() * kOutlinePoints);
}
BENCHMARK(BM_FirstShellOffset)->Unit(benchmark::kMillisecond);

// Combines two overlapping outlines on the 0.1 grid; the region is copied back between runs.
void BM_Combine(benchmark::State& state)
{
    const std::unique_ptr<CLayer> pFirst = MakeOutline(0.0);
    const std::unique_ptr<CLayer> pSecond = MakeOutline(60.0);
    CHatchOffseter first;
    CHatchOffseter second;
    BuildRegion(first, pFirst.get(), 0.1, 0.05, 0.0);
    BuildRegion(second, pSecond.get(), 0.1, 0.05, 0.0);
    if (first.GetCount() == 0 || second.GetCount() == 0)
        state.SkipWithError("the outlines gave no region");
    const int nType = static_cast<int>(state.range(0));
    CHatchOffseter work;
    for (auto _ : state) {
        state.PauseTiming();
        work.Init(first.GetFirstY(), first.GetCount(), first.GetStep());
        work.Combine(&first, CHatchOffseter::COMBINE_UNION);
        state.ResumeTiming();
        work.Combine(&second, nType);
        benchmark::DoNotOptimize(work.GetScanline(work.GetCount() / 2).size());
    }
    state.SetItemsProcessed(state.iterations() * first.GetCount());
}
BENCHMARK(BM_Combine)
    ->ArgName("type")
    ->Arg(CHatchOffseter::COMBINE_UNION)
    ->Arg(CHatchOffseter::COMBINE_SUBTRACT)
    ->Arg(CHatchOffseter::COMBINE_INTERSECT)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
