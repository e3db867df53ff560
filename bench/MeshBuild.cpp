// Every model reader builds its mesh facet by facet through CSTLModel::AddFacet, so the rate of
// AddFacet on large meshes decides how long loading takes, and the memory a facet costs decides
// how large a model fits. The vertex search behind it has to stay logarithmic in the mesh size.
#include "geometry/CSTLModel.h"
#include "geometry/CVertexTree.h"
#include "geometry/tagFACET.h"

#include "HeapInUse.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds a mesh and records the largest heap use seen while doing so (sampled every 1024 facets).
class MemoryProbe {
public:
    MemoryProbe() : m_nBase(HeapInUse()), m_nPeak(0) {}
    void Sample(int nFacet)
    {
        if ((nFacet & 1023) == 0)
            m_nPeak = std::max(m_nPeak, HeapInUse() - m_nBase);
    }
    std::size_t Peak() const { return std::max(m_nPeak, Now()); }
    std::size_t Now() const { return HeapInUse() - m_nBase; }

private:
    std::size_t m_nBase;
    std::size_t m_nPeak;
};

struct NoProbe {
    void Sample(int) {}
};

// A UV sphere of 2 * nLon * (nLat - 1) facets around the origin, radius 50 mm.
class SphereSource {
public:
    SphereSource(int nLat, int nLon) : m_nLat(nLat), m_nLon(nLon)
    {
        const double pi = 3.141592653589793;
        for (int i = 0; i <= nLat; ++i) {
            for (int j = 0; j < nLon; ++j) {
                const double theta = pi * i / nLat;
                const double phi = 2 * pi * j / nLon;
                m_points.emplace_back(50 * std::sin(theta) * std::cos(phi),
                                      50 * std::sin(theta) * std::sin(phi), 50 * std::cos(theta));
            }
        }
    }
    int FacetCount() const { return 2 * m_nLon * (m_nLat - 1); }

    template <class Probe> void Build(CSTLModel& mesh, Probe& probe) const
    {
        int nFacet = 0;
        auto add = [&](int i1, int j1, int i2, int j2, int i3, int j3) {
            tagFACET facet(At(i1, j1), At(i2, j2), At(i3, j3));
            mesh.AddFacet(facet);
            probe.Sample(++nFacet);
        };
        for (int i = 0; i < m_nLat; ++i) {
            for (int j = 0; j < m_nLon; ++j) {
                if (i != 0)
                    add(i, j, i + 1, j + 1, i, j + 1);
                if (i != m_nLat - 1)
                    add(i, j, i + 1, j, i + 1, j + 1);
            }
        }
    }

private:
    const CPoint3D& At(int i, int j) const
    {
        // The poles are one vertex each.
        const int row = i == 0 ? 0 : (i == m_nLat ? m_nLat : i);
        const int column = (i == 0 || i == m_nLat) ? 0 : j % m_nLon;
        return m_points[static_cast<std::size_t>(row * m_nLon + column)];
    }

    int m_nLat;
    int m_nLon;
    std::vector<CPoint3D> m_points;
};

// A square grid of separate 1 mm boxes, 12 facets each, 2 mm apart.
class BoxGridSource {
public:
    explicit BoxGridSource(int nSide) : m_nSide(nSide) {}
    int FacetCount() const { return 12 * m_nSide * m_nSide; }

    template <class Probe> void Build(CSTLModel& mesh, Probe& probe) const
    {
        static const int quads[6][4][3] = {
            {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
            {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
            {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        };
        int nFacet = 0;
        for (int bx = 0; bx < m_nSide; ++bx) {
            for (int by = 0; by < m_nSide; ++by) {
                auto corner = [&](const int* c) { return CPoint3D(2.0 * bx + c[0], 2.0 * by + c[1], c[2]); };
                for (const auto& q : quads) {
                    tagFACET first(corner(q[0]), corner(q[1]), corner(q[2]));
                    mesh.AddFacet(first);
                    probe.Sample(++nFacet);
                    tagFACET second(corner(q[0]), corner(q[2]), corner(q[3]));
                    mesh.AddFacet(second);
                    probe.Sample(++nFacet);
                }
            }
        }
    }

private:
    int m_nSide;
};

template <class Source> void RunBuild(benchmark::State& state, const Source& source)
{
    // One untimed build measures the memory: the peak while building and what the mesh keeps.
    std::size_t nPeak = 0;
    std::size_t nKept = 0;
    {
        MemoryProbe probe;
        auto mesh = std::make_unique<CSTLModel>();
        source.Build(*mesh, probe);
        nPeak = probe.Peak();
        nKept = probe.Now();
    }
    NoProbe none;
    for (auto _ : state) {
        auto mesh = std::make_unique<CSTLModel>();
        source.Build(*mesh, none);
        benchmark::DoNotOptimize(mesh->m_VertexTree.nCounter);
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    const double nFacets = source.FacetCount();
    state.counters["facets"] = nFacets;
    state.counters["facets_per_s"] =
        benchmark::Counter(nFacets * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_bytes_per_facet"] = static_cast<double>(nPeak) / nFacets;
    state.counters["kept_bytes_per_facet"] = static_cast<double>(nKept) / nFacets;
}

void BM_BuildSphere(benchmark::State& state)
{
    // 2 * 708 * 707 = 1,001,112 facets.
    static const SphereSource source(708, 708);
    RunBuild(state, source);
}
BENCHMARK(BM_BuildSphere)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildBoxGrid(benchmark::State& state)
{
    // 12 * 289 * 289 = 1,002,252 facets.
    static const BoxGridSource source(289);
    RunBuild(state, source);
}
BENCHMARK(BM_BuildBoxGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cone of n facets around one apex, the apex the first corner of every record: the duplicate
// test of AddFacet must not scan the apex's ever longer list of facets, or the build grows with
// n squared.
void BM_BuildFanAroundOneApex(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<CPoint3D> rim;
    for (int i = 0; i < n; ++i)
        rim.emplace_back(100 * std::cos(2 * M_PI * i / n), 100 * std::sin(2 * M_PI * i / n), 0);
    const CPoint3D apex(0, 0, 10);
    for (auto _ : state) {
        auto mesh = std::make_unique<CSTLModel>();
        for (int i = 0; i < n; ++i) {
            tagFACET facet(apex, rim[static_cast<std::size_t>(i)],
                           rim[static_cast<std::size_t>((i + 1) % n)]);
            mesh->AddFacet(facet);
        }
        benchmark::DoNotOptimize(mesh->GetFacetsNum());
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_BuildFanAroundOneApex)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

int Height(const tagVertexNode* pNode)
{
    return pNode == nullptr ? 0 : 1 + std::max(Height(pNode->pLeft), Height(pNode->pRight));
}

// Finding an existing vertex in a tree of n vertices: the number of steps (the tree's height,
// reported as a counter) grows as log n. In mesh order (a reader creates and meets the corners of
// neighbouring facets one after another) the search paths stay in the cache; in random order
// every step of a large tree is a cache miss, which makes the time grow faster than the steps.
void FindExistingVertex(benchmark::State& state, bool bShuffle)
{
    const int n = static_cast<int>(state.range(0));
    // Lattice points 0.5 mm apart in a cube, in lattice order.
    const int nSide = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n))));
    std::vector<CPoint3D> points;
    for (int i = 0; i < nSide && static_cast<int>(points.size()) < n; ++i)
        for (int j = 0; j < nSide && static_cast<int>(points.size()) < n; ++j)
            for (int k = 0; k < nSide && static_cast<int>(points.size()) < n; ++k)
                points.emplace_back(0.5 * k, 0.5 * j, 0.5 * i);
    std::vector<CPoint3D> order = points;
    if (bShuffle)
        std::shuffle(order.begin(), order.end(), std::mt19937(1));
    CVertexTree tree;
    for (CPoint3D p : order)
        tree.AddNode(p);
    if (bShuffle)
        std::shuffle(order.begin(), order.end(), std::mt19937(2));
    std::size_t k = 0;
    for (auto _ : state) {
        CPoint3D p = order[k];
        benchmark::DoNotOptimize(tree.AddNode(p));
        k = k + 1 == order.size() ? 0 : k + 1;
    }
    state.SetComplexityN(n);
    state.counters["height"] = Height(tree.pRoot);
}

void BM_FindVertexMeshOrder(benchmark::State& state)
{
    FindExistingVertex(state, false);
}
BENCHMARK(BM_FindVertexMeshOrder)->RangeMultiplier(8)->Range(1 << 9, 1 << 21)->Complexity(benchmark::oLogN);

void BM_FindVertexRandomOrder(benchmark::State& state)
{
    FindExistingVertex(state, true);
}
BENCHMARK(BM_FindVertexRandomOrder)->RangeMultiplier(8)->Range(1 << 9, 1 << 21)->Complexity(benchmark::oLogN);

} // namespace

BENCHMARK_MAIN();
