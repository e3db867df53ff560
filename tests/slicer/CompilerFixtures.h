/*
 * Shared helpers for tests that run CLayerCompiler: they set up a compiler with fixed settings,
 * build layers from hatches and loops, and read back the records it produced. A test makes a
 * CompilerSetup, fills a CLayer with AddHatch and AddLoop, compiles it, and takes the records with
 * Drain. The segment helpers then decode single records into steps and speeds.
 */
#pragma once

#include "geometry/CLayer.h"
#include "slicer/CLayerCompiler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace compiler_test {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

inline tag_KSPrint MakePrinter(int nFirmware = 500)
{
    tag_KSPrint printer = tag_KSPrint::MakeDefault();
    printer.SetFirmwareVersion(nFirmware);
    printer.dTravelTimeBase = 0.1;
    printer.dRetractTime = 0.05;
    return printer;
}

// A compiler over the default printer and its finest profile (speeds 30/40/40, line width
// 0.47, travel 150, retraction 20), one nozzle, no grid, one thread.
struct CompilerSetup {
    explicit CompilerSetup(int nFirmware = 500, C2DCompTable* pGrid = nullptr)
        : printer(MakePrinter(nFirmware))
    {
        Reset(pGrid);
    }
    // Has to be called again after printer or mode is changed, since SetupCompiler is what passes
    // them to the compiler. It also puts nThreads back to 1, so a test sets its own thread count
    // afterwards. The grid is not freed here.
    void Reset(C2DCompTable* pGrid)
    {
        compiler.SetupCompiler(printer, printer.sets[0], mode, pGrid);
        compiler.nFirstLayer = 1;
        compiler.dBaseHeight = 0.0;
        compiler.nThreads = 1;
    }

    tag_KSPrint printer;
    PrintMode mode;
    CLayerCompiler compiler;
};

// The records are copied by value before FreeProgCmds releases the originals, so the returned
// vector stays valid.
inline std::vector<ProgCmd> Drain(ProgCmdList& records)
{
    std::vector<ProgCmd> out;
    KS__POSITION pos = records.GetHeadPosition();
    while (pos)
        out.push_back(*records.GetNext(pos));
    FreeProgCmds(records);
    return out;
}

// Compares all bytes of the record, including any padding, which is stricter than comparing field
// by field.
inline bool SameImage(const ProgCmd& a, const ProgCmd& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool SameRecords(const std::vector<ProgCmd>& a, const std::vector<ProgCmd>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameImage(a[i], b[i]))
            return false;
    return true;
}

// The first list entry is no point but a header with the ID in x; the points follow it. PointList
// takes its elements by non-const reference, hence the named header and the copied loop variable.
inline void FillPolyline(PointList& list, int nID, const std::vector<CPoint2D>& pts)
{
    CPoint2D header(nID, 0.0);
    list.AddTail(header);
    for (CPoint2D pt : pts)
        list.AddTail(pt);
}

inline void AddHatch(CLayer& layer, int nID, std::initializer_list<CEdge2D> edges)
{
    auto* pHatch = new CHatch(nID);
    for (const CEdge2D& e : edges)
        pHatch->AddTail(e);
    layer.m_HatchList.AddTail(pHatch);
}

// Needs at least one point, because front() and back() are read. The loop counts as closed only if
// the last point repeats the first exactly.
inline void AddLoop(CLayer& layer, const std::vector<CPoint2D>& pts)
{
    auto* pLoop = new tagLoopTreeNode(0);
    pLoop->pPointList = new PointList;
    for (CPoint2D pt : pts)
        pLoop->pPointList->AddTail(pt);
    pLoop->bClosed = pts.front() == pts.back() ? 1 : 0;
    pLoop->GetBoundBox();
    layer.AddRawLoop(pLoop);
}

inline bool IsType(const ProgCmd& r, ProgCmdType t)
{
    return r.nType == t;
}

// The steps a PC_SEGMENT moves on axis 0 (X), 1 (Y) or 2 (E): the sum of its N increments.
inline double SegmentSteps(const ProgCmd& r, int nAxis)
{
    // The increment starts at v0 and grows by a per step, in units of 1/512. With n = 4, v0 = 512
    // and a = 128 the sum is 2048 + 128 * 6 = 2816, or 5.5 steps. The casts restore the sign of
    // values stored as unsigned 16-bit numbers.
    const double n = r.ArgUInt16(0);
    const double v0 = static_cast<std::int16_t>(r.ArgUInt16(2 + nAxis));
    const double a = static_cast<std::int16_t>(r.ArgUInt16(5 + nAxis));
    return (n * v0 + a * n * (n - 1.0) / 2.0) / 512.0;
}

// The path speed at the start of a segment in mm/s.
inline double SegmentSpeed(const ProgCmd& r, double dFreq, double dSteps)
{
    // Increments are turned into mm/s by the clock and the steps per mm: 512 at p = 1000, 50 MHz
    // and 644 steps gives 50000 / 644, about 77.6 mm/s.
    const double p = r.ArgUInt16(1);
    const double vx = static_cast<std::int16_t>(r.ArgUInt16(2)) * dFreq / (p * 512.0 * dSteps);
    const double vy = static_cast<std::int16_t>(r.ArgUInt16(3)) * dFreq / (p * 512.0 * dSteps);
    return std::sqrt(vx * vx + vy * vy);
}

// Each segment counts with its starting speed; without any segment the result is 0.
inline double MaxSegmentSpeed(const std::vector<ProgCmd>& recs)
{
    double v = 0.0;
    for (const ProgCmd& r : recs)
        if (IsType(r, PC_SEGMENT))
            v = std::max(v, SegmentSpeed(r, 50000000.0, 644.0));
    return v;
}

inline int CountType(const std::vector<ProgCmd>& recs, ProgCmdType t)
{
    int n = 0;
    for (const ProgCmd& r : recs)
        n += IsType(r, t) ? 1 : 0;
    return n;
}

} // namespace compiler_test
