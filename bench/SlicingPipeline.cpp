// The whole slicing pipeline on a generated mesh of about two million facets: a lattice of 100
// spheres in four levels 40 mm high, the upper levels floating, so every layer carries model
// loops, shells, fills and support columns, and the raft lies under all of it. Run with one
// thread and with one per hardware thread; the layers come out the same either way.
#include "slicer/CPartSlice.h"

#include "geometry/CSTLModel.h"
#include "geometry/tagFACET.h"

#include "bench/SphereLattice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

namespace {

// 100 spheres of 19,880 facets: 1,988,000 facets.
CSTLModel& SphereLattice()
{
    static const std::unique_ptr<CSTLModel> pMesh = MakeSphereLattice(71, 142);
    return *pMesh;
}

// The main program's settings for 0.2 mm layers.
SliceParam MainProgramParam()
{
    SliceParam param{};
    param.dLayerThick = 0.2;
    param.dRaftHeight = 6.6 * 0.2;
    param.dLineWidth = 0.4;
    param.dFillSpace = 0.4085;
    param.dSupportSpace = 0.6;
    param.nShellCount = 2;
    param.dFillOverlap = 0.2;
    param.nFillInterval = 4;
    param.nSupportInterval = 4;
    param.dSurfAngle = 30.0;
    param.nSurfLayer = 3;
    param.dSupportAngle = 50.0;
    param.dSupportArea = 5.0;
    param.nSupportLayer = 3;
    return param;
}

// Argument: threads (0: one per hardware thread).
void BM_SliceSphereLattice(benchmark::State& state)
{
    CSTLModel& mesh = SphereLattice();
    const int nThreads = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                            : static_cast<int>(std::thread::hardware_concurrency());
    long nLayers = 0;
    long nHatches = 0;
    for (auto _ : state) {
        CPartSlice slice;
        slice.m_pModel = &mesh;
        slice.SetParam(MainProgramParam());
        slice.m_nThreads = nThreads;
        slice.Slice();
        nLayers += slice.m_LayerModel.GetLayerCount();
        nHatches = 0;
        for (KS__POSITION pos = slice.m_LayerModel.GetHeadLayerPos(); pos;)
            nHatches += slice.m_LayerModel.GetNextLayer(pos)->m_HatchList.GetCount();
    }
    state.counters["facets"] = mesh.GetFacetsNum();
    state.counters["threads"] = nThreads;
    state.counters["hatches"] = static_cast<double>(nHatches);
    state.counters["layers_per_s"] =
        benchmark::Counter(static_cast<double>(nLayers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SliceSphereLattice)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
