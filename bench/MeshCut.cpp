// Cutting and repair of a 140 mm round part: the largest section the plate takes. Cutting is
// dominated by the advancing-front triangulation of the cap (quadratic in the front); repair by
// the slices cast for every sampled facet.
#include "slicer/DevideSTL.h"
#include "slicer/FixSTL.h"
#include "slicer/src/CTriangleDecompose.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"
#include "geometry/tagLoopTreeNode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

void AddTriangle(CSTLModel& mesh, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c)
{
    tagFACET facet(a, b, c);
    mesh.AddFacet(facet);
}

// A closed cylinder of diameter 140 mm and height 20 mm with n sides, centred on the plate.
void AddCylinder(CSTLModel& mesh, int n)
{
    auto rim = [n](int i, double z) {
        const double a = 2.0 * std::numbers::pi * (i % n) / n;
        return CPoint3D(-70.0 + 70.0 * std::cos(a), 70.0 + 70.0 * std::sin(a), z);
    };
    const CPoint3D bottom(-70.0, 70.0, 0.0), top(-70.0, 70.0, 20.0);
    for (int i = 0; i < n; ++i) {
        AddTriangle(mesh, rim(i, 0.0), rim(i + 1, 0.0), rim(i + 1, 20.0));
        AddTriangle(mesh, rim(i, 0.0), rim(i + 1, 20.0), rim(i, 20.0));
        AddTriangle(mesh, bottom, rim(i + 1, 0.0), rim(i, 0.0));
        AddTriangle(mesh, top, rim(i, 20.0), rim(i + 1, 20.0));
    }
}

void BM_CutCylinder(benchmark::State& state)
{
    CSTLModel mesh;
    AddCylinder(mesh, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CSTLModel* out[2] = {nullptr, nullptr};
        benchmark::DoNotOptimize(DevideSTL(&mesh, 10.0, out));
        delete out[0];
        delete out[1];
    }
}
BENCHMARK(BM_CutCylinder)->Arg(360)->Arg(2880)->Unit(benchmark::kMillisecond);

// The front of a round section straight from its points: n edges.
void BM_TriangulateRound(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto pLoop = std::make_unique<tagLoopTreeNode>(0);
        pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(64);
        for (int i = 0; i <= n; ++i) {
            const double a = 2.0 * std::numbers::pi * (i % n) / n;
            CPoint2D pt(70.0 * std::cos(a), 70.0 * std::sin(a));
            pLoop->pPointList->AddTail(pt);
        }
        pLoop->bClosed = 1;
        CTriangleDecompose decompose;
        decompose.AddLoop(pLoop.get());
        benchmark::DoNotOptimize(decompose.Triangulate());
    }
}
BENCHMARK(BM_TriangulateRound)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_FixInsideOutCylinder(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        CSTLModel mesh;
        AddCylinder(mesh, static_cast<int>(state.range(0)));
        mesh.ReverseFacet();
        state.ResumeTiming();
        int progress = 0;
        FixSTL(&mesh, &progress);
        benchmark::DoNotOptimize(progress);
    }
}
BENCHMARK(BM_FixInsideOutCylinder)->Arg(2880)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
