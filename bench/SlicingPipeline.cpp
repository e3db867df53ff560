// The whole slicing pipeline on a generated mesh of about two million facets: a lattice of 100
// spheres in four levels 40 mm high, the upper levels floating, so every layer carries model
// loops, shells, fills and support columns, and the raft lies under all of it. Run with one
// thread and with one per hardware thread; the layers come out the same either way.
#include "slicer/CPartSlice.h"

#include "geometry/CSTLModel.h"
#include "geometry/tagFACET.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

namespace {

constexpr int kLatitudes = 71;
constexpr int kLongitudes = 142;
constexpr int kSpheresPerSide = 5;
constexpr int kSphereLevels = 4;
constexpr double kPitch = 10.0;
constexpr double kRadius = 4.6;

void AddTriangle(CSTLModel& mesh, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c)
{
    tagFACET facet(a, b, c);
    mesh.AddFacet(facet);
}

// A closed UV sphere of 2 x kLongitudes x (kLatitudes - 1) facets with outward normals.
void AddSphere(CSTLModel& mesh, const CPoint3D& centre)
{
    auto at = [&](int i, int j) {
        if (i == 0)
            return CPoint3D(centre.x, centre.y, centre.z + kRadius);
        if (i == kLatitudes)
            return CPoint3D(centre.x, centre.y, centre.z - kRadius);
        const double theta = std::numbers::pi * i / kLatitudes;
        const double phi = 2 * std::numbers::pi * (j % kLongitudes) / kLongitudes;
        return CPoint3D(centre.x + kRadius * std::sin(theta) * std::cos(phi),
                        centre.y + kRadius * std::sin(theta) * std::sin(phi),
                        centre.z + kRadius * std::cos(theta));
    };
    for (int j = 0; j < kLongitudes; ++j) {
        AddTriangle(mesh, at(0, 0), at(1, j), at(1, j + 1));
        AddTriangle(mesh, at(kLatitudes - 1, j), at(kLatitudes, 0), at(kLatitudes - 1, j + 1));
        for (int i = 1; i < kLatitudes - 1; ++i) {
            AddTriangle(mesh, at(i, j), at(i + 1, j), at(i + 1, j + 1));
            AddTriangle(mesh, at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
}

// 100 spheres of 19,880 facets: 1,988,000 facets.
CSTLModel& SphereLattice()
{
    static const std::unique_ptr<CSTLModel> pMesh = [] {
        auto pNew = std::make_unique<CSTLModel>();
        for (int k = 0; k < kSphereLevels; ++k)
            for (int j = 0; j < kSpheresPerSide; ++j)
                for (int i = 0; i < kSpheresPerSide; ++i)
                    AddSphere(*pNew, CPoint3D(i * kPitch, j * kPitch, k * kPitch + kPitch / 2));
        return pNew;
    }();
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
