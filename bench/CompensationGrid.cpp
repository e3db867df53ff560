// The print driver asks the compensation grid for an offset at every point of every printed
// path, so one lookup has to stay in the nanoseconds.
#include "geometry/C2DCompTable.h"

#include <benchmark/benchmark.h>

static void BM_CalCompThreeByThree(benchmark::State& state)
{
    C2DCompTable grid;
    grid.SetRowColandBox(3, 3, 0, 200, 0, 200);
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            grid.SetPoint(0.05 * i - 0.03 * j, i, j);
    double x = -10;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid.CalComp(x, 220 - x));
        x = x > 210 ? -10 : x + 0.37;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalCompThreeByThree);

BENCHMARK_MAIN();
