// Automatic placement runs while the user waits for the models to move, so a plate of a few
// dozen parts should be laid out within about a second. Every candidate packs all parts along a
// skyline, so the time grows with the square of the part count (fitted below over 50, 100 and
// 200 parts); the caller's cancel flag stops a long search between generations.
#include "slicer/AutoLayout2D.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

static void BM_AutoLayout2D(benchmark::State& state)
{
    const int nParts = static_cast<int>(state.range(0));
    std::srand(11);
    std::vector<CPoint3D> sizes;
    for (int i = 0; i < nParts; ++i)
        sizes.emplace_back(5 + std::rand() % 60, 5 + std::rand() % 60, 10);
    std::vector<CPoint3D> placements(sizes.size());
    LayoutParam param{nParts, sizes.data(), placements.data(), 75, 200, 200, 150};
    for (auto _ : state) {
        std::srand(5);
        benchmark::DoNotOptimize(AutoLayout2D(&param));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * nParts);
    state.SetComplexityN(nParts);
}
BENCHMARK(BM_AutoLayout2D)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoLayout2D)
    ->Name("BM_AutoLayout2D_Growth")
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
