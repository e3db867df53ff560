// The region code inserts and removes interval boundaries on every scan line of every layer, so
// list operations must recycle nodes instead of calling the allocator per element, and arrays
// that collect facets must grow in steps rather than one element at a time.
#include "geometry/CPoint2D.h"
#include "geometry/IntervalList.h"
#include "geometry/KS_CArray.h"
#include "geometry/KS_CList.h"

#include <benchmark/benchmark.h>

static void BM_ListInsertRemoveCycle(benchmark::State& state)
{
    KS_CList<CPoint2D, CPoint2D&> list;
    // One element stays, so the blocks are kept and the free list is exercised.
    list.AddTail(CPoint2D(0, 0));
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            list.AddTail(CPoint2D(i, 0));
        for (int i = 0; i < n; ++i)
            list.RemoveTail();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListInsertRemoveCycle)->Arg(16)->Arg(1024);

static void BM_ArrayAdd(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KS_CArray<void*, void*> array;
        for (int i = 0; i < n; ++i)
            array.Add(&array);
        benchmark::DoNotOptimize(array.GetData());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAdd)->Arg(1000)->Arg(100000);

static void BM_ScanLineUnion(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KS_CList<CPoint2D, CPoint2D&> line;
        KS_CList<CPoint2D, CPoint2D&> other;
        for (int i = 0; i < n; ++i) {
            line.AddTail(CPoint2D(4.0 * i, 0));
            line.AddTail(CPoint2D(4.0 * i + 2, 1));
            other.AddTail(CPoint2D(4.0 * i + 1, 0));
            other.AddTail(CPoint2D(4.0 * i + 3, 1));
        }
        InsertToPL(&line, &other);
        UnionPL(&line);
        benchmark::DoNotOptimize(line.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScanLineUnion)->Arg(64);

BENCHMARK_MAIN();
