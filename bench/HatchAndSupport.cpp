// Every layer of a print is filled by the hatch generator several times (skin, interior,
// support, raft), so its cost multiplies by the layer count: here a 150 mm disc filled at
// 0.4 mm, and a 200 mm square raft base with connectors and a contour. The support and skin
// analyses run once per model but walk every facet and group large flat areas: here a plate of
// a million facets whose top and bottom are one skin group each and whose bottom is one
// support surface.
#include "slicer/CPartSlice.h"
#include "slicer/CSTLPathBuilder.h"
#include "slicer/CSupportGenerator.h"

#include "geometry/CLayer.h"
#include "geometry/CSTLModel.h"
#include "geometry/tagFACET.h"
#include "geometry/tagLoopTreeNode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr int kPlateCells = 500;

tagLoopTreeNode* Polygon(int nCorners, double dRadius)
{
    auto* pLoop = new tagLoopTreeNode(0);
    pLoop->pPointList = new KS_CList<CPoint2D, CPoint2D&>(10);
    for (int i = 0; i <= nCorners; ++i) {
        const double a = 2.0 * std::numbers::pi * (i % nCorners) / nCorners + std::numbers::pi / 4.0;
        CPoint2D pt(dRadius * std::cos(a), dRadius * std::sin(a));
        pLoop->pPointList->AddTail(pt);
    }
    pLoop->bClosed = 1;
    pLoop->GetBoundBox();
    return pLoop;
}

void Fill(benchmark::State& state, int nCorners, double dRadius, double dOffset, double dSpacing, int nEvery,
          double dLink, int nContours)
{
    CPartSlice slicer;
    for (auto _ : state) {
        CLayer layer;
        layer.AddRawLoop(Polygon(nCorners, dRadius));
        slicer.GenerateHatch(&layer, 45.0, dOffset, dSpacing, nEvery, dLink, 100, nContours, 0);
        benchmark::DoNotOptimize(layer.m_HatchList.GetCount());
    }
}

void BM_FillDisc(benchmark::State& state)
{
    Fill(state, 360, 75.0, 0.16, 0.4, 1, 0.8, 1);
}
BENCHMARK(BM_FillDisc)->Unit(benchmark::kMillisecond);

void BM_RaftBase(benchmark::State& state)
{
    Fill(state, 4, 100.0 * std::numbers::sqrt2, -0.5, 0.5, 8, 5.0, 8);
}
BENCHMARK(BM_RaftBase)->Unit(benchmark::kMillisecond);

void AddQuad(CSTLModel& mesh, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c, const CPoint3D& d)
{
    tagFACET first(a, b, c);
    mesh.AddFacet(first);
    tagFACET second(a, c, d);
    mesh.AddFacet(second);
}

// A closed plate of kPlateCells x kPlateCells quads on top and on the bottom, 2 mm thick.
std::unique_ptr<CSTLModel> Plate()
{
    auto pMesh = std::make_unique<CSTLModel>();
    const double h = 0.2;
    const double z0 = 5.0;
    const double z1 = 7.0;
    const double w = kPlateCells * h;
    for (int i = 0; i < kPlateCells; ++i) {
        for (int j = 0; j < kPlateCells; ++j) {
            const double x0 = i * h, x1 = x0 + h, y0 = j * h, y1 = y0 + h;
            AddQuad(*pMesh, CPoint3D(x0, y0, z1), CPoint3D(x1, y0, z1), CPoint3D(x1, y1, z1),
                    CPoint3D(x0, y1, z1));
            AddQuad(*pMesh, CPoint3D(x0, y0, z0), CPoint3D(x0, y1, z0), CPoint3D(x1, y1, z0),
                    CPoint3D(x1, y0, z0));
        }
    }
    for (int i = 0; i < kPlateCells; ++i) {
        const double a = i * h, b = a + h;
        AddQuad(*pMesh, CPoint3D(a, 0, z0), CPoint3D(b, 0, z0), CPoint3D(b, 0, z1), CPoint3D(a, 0, z1));
        AddQuad(*pMesh, CPoint3D(b, w, z0), CPoint3D(a, w, z0), CPoint3D(a, w, z1), CPoint3D(b, w, z1));
        AddQuad(*pMesh, CPoint3D(0, b, z0), CPoint3D(0, a, z0), CPoint3D(0, a, z1), CPoint3D(0, b, z1));
        AddQuad(*pMesh, CPoint3D(w, a, z0), CPoint3D(w, b, z0), CPoint3D(w, b, z1), CPoint3D(w, a, z1));
    }
    return pMesh;
}

void BM_SupportAnalysis(benchmark::State& state)
{
    const std::unique_ptr<CSTLModel> pMesh = Plate();
    CSupportGenerator generator;
    generator.m_pModel = pMesh.get();
    for (auto _ : state) {
        generator.Release();
        generator.FindSupportEdges();
        generator.FindSupportSurfaces();
        generator.FindEdges();
        generator.BuildSupportSlabs();
        benchmark::DoNotOptimize(generator.GetEntryCount());
    }
    generator.Release();
    state.counters["facets"] = pMesh->GetFacetsNum();
}
BENCHMARK(BM_SupportAnalysis)->Unit(benchmark::kMillisecond);

void BM_SkinSlabs(benchmark::State& state)
{
    const std::unique_ptr<CSTLModel> pMesh = Plate();
    CSTLPathBuilder builder;
    builder.m_pModel = pMesh.get();
    builder.m_dLayerThick = 0.2;
    for (auto _ : state) {
        builder.Release();
        builder.BuildSkinSlabs(1);
        benchmark::DoNotOptimize(builder.GetEntryCount());
    }
    builder.Release();
    state.counters["facets"] = pMesh->GetFacetsNum();
}
BENCHMARK(BM_SkinSlabs)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
