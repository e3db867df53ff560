// A model is picked by casting the pointer's ray into its picking tree, once per click and for
// every model under the pointer, so a pick must cost far less than testing every triangle (the
// reference here: a brute-force loop over the same triangles), and the tree, built again after
// every change of the mesh, must build in n log n and stay small beside the mesh.
#include "workspace/ADT_Leaf.h"
#include "workspace/ADT_tree.h"

#include "HeapInUse.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kRays = 1000;
constexpr double kRadius = 50.0;

// A UV sphere of radius 50 mm around the origin with 2 x n x (n - 1) triangles, as a model
// object keeps them: nine floats a triangle and a table of pointers.
class Sphere {
public:
    explicit Sphere(int n)
    {
        auto corner = [n](int i, int j) {
            const double theta = std::numbers::pi * i / n;
            const double phi = 2 * std::numbers::pi * (i == 0 || i == n ? 0 : j % n) / n;
            return std::array<float, 3>{static_cast<float>(kRadius * std::sin(theta) * std::cos(phi)),
                                        static_cast<float>(kRadius * std::sin(theta) * std::sin(phi)),
                                        static_cast<float>(kRadius * std::cos(theta))};
        };
        auto add = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
            for (const auto& v : {a, b, c})
                m_corners.insert(m_corners.end(), v.begin(), v.end());
        };
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (i != 0)
                    add(corner(i, j), corner(i + 1, j + 1), corner(i, j + 1));
                if (i != n - 1)
                    add(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1));
            }
        }
        for (std::size_t i = 0; i < m_corners.size(); i += 9)
            m_table.push_back(m_corners.data() + i);
    }
    const float* const* Table() const { return m_table.data(); }
    std::int32_t Count() const { return static_cast<std::int32_t>(m_table.size()); }

private:
    std::vector<float> m_corners;
    std::vector<const float*> m_table;
};

// Rays from random points 150 mm from the centre towards random points inside the sphere: each
// one hits it.
struct Rays {
    Rays()
    {
        std::mt19937 random(7);
        std::normal_distribution<double> normal;
        std::uniform_real_distribution<double> share(0, 1);
        auto onSphere = [&](double r) {
            std::array<double, 3> v = {normal(random), normal(random), normal(random)};
            const double scale = r / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            return std::array<double, 3>{v[0] * scale, v[1] * scale, v[2] * scale};
        };
        for (int i = 0; i < kRays; ++i) {
            const std::array<double, 3> from = onSphere(3 * kRadius);
            const std::array<double, 3> to = onSphere(0.8 * kRadius * std::cbrt(share(random)));
            origins.push_back({float(from[0]), float(from[1]), float(from[2])});
            dirs.push_back({float(to[0] - from[0]), float(to[1] - from[1]), float(to[2] - from[2])});
        }
    }
    std::vector<std::array<float, 3>> origins;
    std::vector<std::array<float, 3>> dirs;
};

const Sphere& SphereOf(int n)
{
    static std::map<int, Sphere> spheres;
    return spheres.try_emplace(n, n).first->second;
}

const Rays& TheRays()
{
    static const Rays rays;
    return rays;
}

void CountRays(benchmark::State& state, const Sphere& sphere, std::int32_t nHits)
{
    state.counters["triangles"] = sphere.Count();
    // Time per ray, shown in seconds with a unit prefix.
    state.counters["time_per_ray"] =
        benchmark::Counter(kRays * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["hits"] = nHits;
}

// Argument: n of the sphere; 224 gives 99,904 triangles, 708 gives 1,001,112.
void BM_BuildTree(benchmark::State& state)
{
    const Sphere& sphere = SphereOf(static_cast<int>(state.range(0)));
    std::size_t nKept = 0;
    {
        const std::size_t nBase = HeapInUse();
        const ADT_tree tree(sphere.Table(), sphere.Count());
        nKept = HeapInUse() - nBase;
    }
    for (auto _ : state) {
        auto pTree = std::make_unique<ADT_tree>(sphere.Table(), sphere.Count());
        benchmark::DoNotOptimize(pTree.get());
        state.PauseTiming();
        pTree.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = sphere.Count();
    state.counters["bytes_per_triangle"] = static_cast<double>(nKept) / sphere.Count();
}
BENCHMARK(BM_BuildTree)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeRays(benchmark::State& state)
{
    const Sphere& sphere = SphereOf(static_cast<int>(state.range(0)));
    const Rays& rays = TheRays();
    const ADT_tree tree(sphere.Table(), sphere.Count());
    std::int32_t nHits = 0;
    for (auto _ : state) {
        nHits = 0;
        for (int i = 0; i < kRays; ++i) {
            std::int32_t nIndex = -1;
            float fT = 0;
            tree.FindNearestHit(rays.origins[i].data(), rays.dirs[i].data(), nIndex, fT);
            nHits += nIndex >= 0;
        }
        benchmark::DoNotOptimize(nHits);
    }
    CountRays(state, sphere, nHits);
}
BENCHMARK(BM_TreeRays)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: every triangle tested against every ray by the tree's own triangle test.
void BM_BruteForceRays(benchmark::State& state)
{
    const Sphere& sphere = SphereOf(static_cast<int>(state.range(0)));
    const Rays& rays = TheRays();
    std::int32_t nHits = 0;
    for (auto _ : state) {
        nHits = 0;
        for (int i = 0; i < kRays; ++i) {
            float fNearest = -1;
            for (std::int32_t k = 0; k < sphere.Count(); ++k) {
                float fT = 0;
                if (ADT_Leaf::IntersectTriangle(rays.origins[i].data(), rays.dirs[i].data(),
                                                sphere.Table()[k], fT) &&
                    (fNearest < 0 || fT < fNearest))
                    fNearest = fT;
            }
            nHits += fNearest >= 0;
        }
        benchmark::DoNotOptimize(nHits);
    }
    CountRays(state, sphere, nHits);
}
BENCHMARK(BM_BruteForceRays)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
