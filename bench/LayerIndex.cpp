// Visiting every layer of a model by index (GetLayerAt(1..n)), as the print driver and the CLI
// fuzz target do: the time per layer must not grow with the layer count, in memory and in the
// file form that reads each layer from an open CLI file of empty layers.
#include "geometry/CLayerModel.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// A CLI file of n empty layers, 0.1 mm apart, removed when the object dies.
class EmptyLayersFile {
public:
    explicit EmptyLayersFile(int n)
    {
        char path[] = "/tmp/kestrune-bench-layers-XXXXXX";
        const int fd = mkstemp(path);
        m_path = path;
        CLayerModel model;
        for (int i = 0; i < n; ++i) {
            auto* pLayer = new CLayer;
            pLayer->m_dZ = 0.1 * (i + 1);
            model.AddTailLayer(pLayer);
        }
        model.SaveCLIFile(m_path.c_str(), 1);
        close(fd);
    }
    ~EmptyLayersFile() { std::remove(m_path.c_str()); }
    EmptyLayersFile(const EmptyLayersFile&) = delete;
    EmptyLayersFile& operator=(const EmptyLayersFile&) = delete;

    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

void VisitAll(benchmark::State& state, CLayerModel& model)
{
    const int n = model.GetLayerCount();
    for (auto _ : state) {
        for (int i = 1; i <= n; ++i)
            benchmark::DoNotOptimize(model.GetLayerAt(i));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

static void BM_VisitLayersByIndexInMemory(benchmark::State& state)
{
    CLayerModel model;
    for (int i = 0; i < state.range(0); ++i)
        model.AddTailLayer(new CLayer);
    VisitAll(state, model);
}
BENCHMARK(BM_VisitLayersByIndexInMemory)->Arg(10000)->Arg(40000);

static void BM_VisitLayersByIndexInFileForm(benchmark::State& state)
{
    const EmptyLayersFile file(static_cast<int>(state.range(0)));
    CLayerModel model;
    if (!model.ReadCLI(file.Path(), 1)) {
        state.SkipWithError("the CLI file does not read");
        return;
    }
    VisitAll(state, model);
}
BENCHMARK(BM_VisitLayersByIndexInFileForm)->Arg(10000)->Arg(40000);

BENCHMARK_MAIN();
