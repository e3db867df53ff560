// Loading a model file into the scene is the kernel's read followed by the model object's draw
// arrays, triangle table and picking tree. The read is the reference: the arrays alone must cost
// at most a tenth of it, and what the model object keeps beside the mesh (arrays, triangle table,
// tree) must stay within 350 bytes a facet. The file is a generated binary STL of one million
// facets (100 spheres of 10,000 facets), written through the kernel's writer.
//
// Run: build/bin/bench_ModelObject --benchmark_counters_tabular=true
#include "bench/HeapInUse.h"
#include "bench/SphereLattice.h"
#include "workspace/ThreeDMODEL.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFacets = 1000000;

// The generated file, written on first use (outside any timing) and removed at the end of the run.
class GeneratedFile {
public:
    ~GeneratedFile()
    {
        if (!m_strPath.empty()) {
            std::remove(m_strPath.c_str());
            rmdir(m_strFolder.c_str());
        }
    }
    const std::string& Path()
    {
        if (m_strPath.empty()) {
            char folder[] = "/tmp/kestrune-bench-XXXXXX";
            m_strFolder = mkdtemp(folder) ? folder : "/tmp";
            m_strPath = m_strFolder + "/lattice.stl";
            if (MakeSphereLattice(51, 100)->SaveSTLFile(m_strPath.c_str(), 2) != 1)
                m_strPath.clear();
        }
        return m_strPath;
    }

private:
    std::string m_strFolder;
    std::string m_strPath;
};

GeneratedFile g_file;

struct ModelDeleter {
    void operator()(ThreeDMODEL* pModel) const { ThreeDMODEL::FreeModel(pModel); }
};
using ModelPtr = std::unique_ptr<ThreeDMODEL, ModelDeleter>;

// The file read into a model's mesh, no arrays built.
ModelPtr ReadModel(benchmark::State& state)
{
    ModelPtr pModel(ThreeDMODEL::NewModel(nullptr));
    if (g_file.Path().empty() || pModel->ReadSTLFile(g_file.Path().c_str(), 0) != 1 ||
        pModel->GetFacetsNum() != kFacets)
        state.SkipWithError("the generated model did not read completely");
    return pModel;
}

void ReleaseArrays(ThreeDMODEL& model)
{
    for (std::vector<float>* pArray :
         {&model.m_vecPositions, &model.m_vecPositionsReversed, &model.m_vecNormals}) {
        pArray->clear();
        pArray->shrink_to_fit();
    }
    model.m_vecIndices.clear();
    model.m_vecIndices.shrink_to_fit();
}

void CountFacets(benchmark::State& state)
{
    state.counters["facets"] = kFacets;
    state.counters["facets_per_s"] =
        benchmark::Counter(static_cast<double>(kFacets) * state.iterations(), benchmark::Counter::kIsRate);
}

// The reference: the kernel's read of the file into a bare mesh.
void BM_KernelRead(benchmark::State& state)
{
    const std::string& path = g_file.Path();
    for (auto _ : state) {
        auto pMesh = std::make_unique<CSTLModel>();
        if (pMesh->ReadSTLFile(path.c_str(), 0) != 1)
            state.SkipWithError("the generated model did not read completely");
        state.PauseTiming();
        pMesh.reset();
        state.ResumeTiming();
    }
    CountFacets(state);
}
BENCHMARK(BM_KernelRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole of Load: read, arrays, triangle table and tree.
void BM_Load(benchmark::State& state)
{
    const std::string& path = g_file.Path();
    for (auto _ : state) {
        ModelPtr pModel(ThreeDMODEL::NewModel(nullptr));
        if (!pModel->Load(path, ".stl"))
            state.SkipWithError("the generated model did not load");
        state.PauseTiming();
        pModel.reset();
        state.ResumeTiming();
    }
    CountFacets(state);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

// BuildDrawArrays on a freshly read mesh: argument 0 the four arrays alone (a build after a
// move), 1 with the triangle table and picking tree (a build after loading or baking). Counters:
// bytes a facet that the build leaves allocated.
void BM_BuildDrawArrays(benchmark::State& state)
{
    const bool bTree = state.range(0) != 0;
    ModelPtr pModel = ReadModel(state);
    double dBytesPerFacet = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ReleaseArrays(*pModel);
        pModel->FreePickTree();
        pModel->m_bRebuildPickTree = bTree ? 1 : 0;
        const std::size_t nBefore = HeapInUse();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pModel->BuildDrawArrays());
        state.PauseTiming();
        dBytesPerFacet = static_cast<double>(HeapInUse() - nBefore) / kFacets;
        state.ResumeTiming();
    }
    state.counters["own_bytes_per_facet"] = dBytesPerFacet;
    CountFacets(state);
}
BENCHMARK(BM_BuildDrawArrays)->ArgName("tree")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
