// FindSuspendEdge chains its overhang edges into polylines. A detailed model gives tens of
// thousands of short edges, so the chaining must grow with the number of edges, not its square.
#include "geometry/CFeatureEdge.h"
#include "geometry/CVertexTree.h"
#include "geometry/FeatureEdgeChain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int kSegmentsPerLine = 100;

// nEdges two-vertex edges that make polylines of kSegmentsPerLine segments each, shuffled and
// each turned either way, as the facet order of a mesh scatters them.
class EdgeSource {
public:
    explicit EdgeSource(int nEdges)
    {
        const int nLines = std::max(1, nEdges / kSegmentsPerLine);
        std::vector<tagVertexNode*> line;
        for (int nLine = 0; nLine < nLines; ++nLine) {
            line.clear();
            for (int i = 0; i <= kSegmentsPerLine; ++i) {
                CPoint3D p(i, nLine, 0.5 * (i % 2));
                line.push_back(m_Tree.AddNode(p));
            }
            for (int i = 0; i < kSegmentsPerLine && static_cast<int>(m_Pairs.size()) < nEdges; ++i)
                m_Pairs.emplace_back(line[i], line[i + 1]);
        }
        std::mt19937 random(7);
        std::shuffle(m_Pairs.begin(), m_Pairs.end(), random);
        for (auto& pair : m_Pairs) {
            if (random() % 2 != 0)
                std::swap(pair.first, pair.second);
        }
    }

    void Fill(KS_CArray<CFeatureEdge*, CFeatureEdge*>& edges) const
    {
        edges.SetSize(static_cast<int>(m_Pairs.size()));
        for (size_t i = 0; i < m_Pairs.size(); ++i) {
            auto* pEdge = new CFeatureEdge();
            pEdge->AddTail(m_Pairs[i].first);
            pEdge->AddTail(m_Pairs[i].second);
            edges[static_cast<int>(i)] = pEdge;
        }
    }

private:
    CVertexTree m_Tree;
    std::vector<std::pair<tagVertexNode*, tagVertexNode*>> m_Pairs;
};

void Release(KS_CArray<CFeatureEdge*, CFeatureEdge*>& edges)
{
    for (int i = 0; i < edges.GetSize(); ++i)
        delete edges[i];
    edges.RemoveAll();
}

void BM_ChainFeatureEdges(benchmark::State& state)
{
    const int nEdges = static_cast<int>(state.range(0));
    const EdgeSource source(nEdges);
    KS_CArray<CFeatureEdge*, CFeatureEdge*> edges;
    int nChains = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Release(edges);
        source.Fill(edges);
        state.ResumeTiming();
        ChainFeatureEdges(edges);
        nChains = edges.GetSize();
    }
    Release(edges);
    state.SetComplexityN(nEdges);
    state.SetItemsProcessed(state.iterations() * nEdges);
    state.counters["chains"] = nChains;
}

BENCHMARK(BM_ChainFeatureEdges)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
