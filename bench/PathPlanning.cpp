// The motion planner runs for every chunk of every polyline of every layer, twice per job: one
// iteration plans 100,000 random chunks of 2 to 120 points and reports planned segments per
// second. Each thread has its own planner, as the compiler's threads do.
#include "slicer/CPathGen.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

constexpr int kChunksPerIteration = 100000;
// Distinct chunks, cycled through: enough variety without holding 100,000 lists in memory.
constexpr int kDistinctChunks = 4096;

struct Chunks {
    std::vector<std::unique_ptr<PointList>> lists;
    std::vector<double> speeds;
};

// Walks of 2 to 120 points with steps of 0.01 to 10 mm in any direction, at 10 to 120 mm/s.
const Chunks& RandomChunks()
{
    static const Chunks chunks = [] {
        Chunks c;
        std::mt19937 rng(26);
        std::uniform_int_distribution<int> count(2, 120);
        std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi);
        std::uniform_real_distribution<double> logStep(-2.0, 1.0);
        std::uniform_real_distribution<double> speed(10.0, 120.0);
        for (int i = 0; i < kDistinctChunks; ++i) {
            auto list = std::make_unique<PointList>();
            CPoint2D pt(-70.0, 70.0);
            for (int n = count(rng); n > 0; --n) {
                list->AddTail(pt);
                const double a = angle(rng);
                const double len = std::pow(10.0, logStep(rng));
                pt = CPoint2D(pt.x + len * std::cos(a), pt.y + len * std::sin(a));
            }
            c.lists.push_back(std::move(list));
            c.speeds.push_back(speed(rng));
        }
        return c;
    }();
    return chunks;
}

void BM_PlanRandomChunks(benchmark::State& state)
{
    const Chunks& chunks = RandomChunks();
    CPathGen gen;
    gen.dAccel = 3000.0;
    gen.dExtrusion = 0.05;
    gen.dStepsPerUnit[0] = 644.0;
    gen.dStepsPerUnit[1] = 644.0;
    gen.dStepsPerUnit[3] = 40.0;
    std::int64_t nSegments = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChunksPerIteration; ++i) {
            const int k = i % kDistinctChunks;
            gen.dSpeed = chunks.speeds[static_cast<std::size_t>(k)];
            gen.Plan(*chunks.lists[static_cast<std::size_t>(k)]);
            nSegments += gen.Segments().GetCount();
        }
        benchmark::DoNotOptimize(gen.dTotalTime);
    }
    state.counters["segments/s"] =
        benchmark::Counter(static_cast<double>(nSegments), benchmark::Counter::kIsRate);
    state.counters["chunks/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kChunksPerIteration, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PlanRandomChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

BENCHMARK_MAIN();
