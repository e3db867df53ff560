/*
 * Compiles one generated job many times with different thread counts, batch sizes and ways of
 * handing over layers, and demands bit-identical output. MakeJob builds the layers once, and
 * RunJob takes them through an estimating pass and a final pass, collecting records, layer
 * results, totals and the end position in a JobOutput. The reference is a single thread compiling
 * layer by layer; each other combination is compared with it. The job itself must stay unchanged
 * between runs, so RunJob copies the layers wherever the compiler takes them over.
 */
#include "CompilerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace compiler_test;

// A 30-layer job: three rings of contours, zigzag fills, supports, and raft lines on the first two
// layers, shifted a little from layer to layer.
std::vector<std::unique_ptr<CLayer>> MakeJob()
{
    // The fixed seed makes the layers repeatable from one test run to the next.
    std::mt19937 rng(30);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<std::unique_ptr<CLayer>> job;
    for (int n = 1; n <= 30; ++n) {
        auto layer = std::make_unique<CLayer>();
        layer->m_dZ = 0.2 * n;
        for (int ring = 0; ring < 3; ++ring) {
            std::vector<CPoint2D> pts;
            // Radii near 8, 14 and 20 with at most 0.3 of jitter keep the rings at least 5.4
            // apart.
            const double r = 8.0 + 6.0 * ring + jitter(rng);
            for (int i = 0; i < 150; ++i) {
                const double a = 2.0 * std::numbers::pi * i / 150;
                pts.emplace_back(-70.0 + r * std::cos(a), 70.0 + r * std::sin(a));
            }
            // Repeating the first point is what makes AddLoop mark the ring as closed.
            pts.push_back(pts.front());
            AddLoop(*layer, pts);
        }
        for (int h = 0; h < 20; ++h) {
            const double y = 55.0 + 1.5 * h + jitter(rng);
            // Two lines half a millimetre apart in opposite directions, so the end of the first
            // lies next to the start of the second.
            AddHatch(*layer, 500,
                     {CEdge2D(CPoint2D(-80, y), CPoint2D(-60, y)),
                      CEdge2D(CPoint2D(-60, y + 0.5), CPoint2D(-80, y + 0.5))});
        }
        for (int h = 0; h < 10; ++h) {
            const double x = -100.0 + 1.2 * h + jitter(rng);
            AddHatch(*layer, 1000 + h % 3, {CEdge2D(CPoint2D(x, 40), CPoint2D(x, 100))});
            if (n <= 2)
                AddHatch(*layer, n == 1 ? 2050 : 2150,
                         {CEdge2D(CPoint2D(x - 30, 40), CPoint2D(x - 30, 100))});
        }
        job.push_back(std::move(layer));
    }
    return job;
}

struct JobOutput {
    std::vector<ProgCmd> records;
    std::vector<CLayerCompiler::LayerResult> layers;
    double dTotals[3];
    CPoint2D ptEnd;
};

// Both passes of a job; nBatch layers per compile call (0: one by one), the helpers kept from call
// to call with bKeepHelpers. bGiveUp compiles as the print driver does: the estimate without
// records, and layers given up to the compiler, whose records the layer callback takes with
// their pause. bPlain takes the records as plain records.
JobOutput RunJob(const std::vector<std::unique_ptr<CLayer>>& job, int nThreads, int nBatch,
                 bool bKeepHelpers = false, bool bGiveUp = false, bool bPlain = false)
{
    // Declared before the setup, which holds a pointer to it, so that it is destroyed after the
    // compiler.
    C2DCompTable grid;
    CompilerSetup s(331, &grid);
    const double dTilt[9] = {0.0, 0.05, 0.1, 0.1, 0.15, 0.2, 0.2, 0.25, 0.3};
    std::copy(std::begin(dTilt), std::end(dTilt), s.printer.dCompTable);
    s.printer.dXYCalib[0] = 0.002;
    s.printer.dXYCalib[3] = -0.001;
    s.printer.dXYCalib[5] = 0.0005;
    s.printer.dNozzleOffsets[2] = 0.1;
    s.mode.bUseStartPoint = 1;
    s.mode.dStartX = -115.0;
    s.mode.dStartY = 60.0;
    s.mode.nPauseLayer[0] = 10;
    // The tilt, calibration, offset and start point were written after the constructor had already
    // set up the compiler, so they take effect only through this second setup. The thread count
    // and flags follow because Reset sets nThreads to 1.
    s.Reset(&grid);
    CLayerCompiler& c = s.compiler;
    c.nThreads = nThreads;
    c.bKeepHelpers = bKeepHelpers;
    c.bPlainRecords = bPlain;
    c.SetTemperatures(210, 220, 0, 0, 60);

    JobOutput out;
    // Empties both record stores, so the caller need not know whether bPlainRecords was set.
    const auto takeRecords = [&] {
        for (const ProgCmd& record : Drain(c.records))
            out.records.push_back(record);
        out.records.insert(out.records.end(), c.plainRecords.begin(), c.plainRecords.end());
        c.plainRecords.clear();
    };
    const auto takeLayer = [&](const CLayerCompiler::LayerResult& r) {
        // Results of both passes go into one vector, so the modulo restarts the expected number:
        // after 35 results the next must be layer 35 % 30 + 1 = 6. This also proves that layers
        // arrive in order.
        EXPECT_EQ(r.nLayer, static_cast<int>(out.layers.size() % job.size()) + 1);
        EXPECT_EQ(c.dLayerTime, r.dTime);
        // Called before the records are taken, so that a pause lands directly behind its own
        // layer.
        c.EmitPauseIfListed(r.nLayer);
        takeRecords();
        out.layers.push_back(r);
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Without bGiveUp the first pass makes records too, and they are dropped by ResetRecords
        // before the second pass. The totals are cleared as well, so they cover the final pass
        // alone.
        c.bMakeRecords = !bGiveUp || pass == 1;
        if (pass == 1) {
            c.ResetRecords();
            c.ResetTotals();
        }
        for (std::size_t i = 0; i < job.size();) {
            // The last batch takes what is left: 30 layers by 7 run as 7, 7, 7, 7 and 2.
            const std::size_t n = nBatch > 0 ? std::min(job.size() - i, static_cast<std::size_t>(nBatch)) : 1;
            std::vector<const CLayer*> run;
            for (std::size_t k = 0; k < n; ++k)
                run.push_back(job[i + k].get());
            const int nIndex = static_cast<int>(i) + 1;
            if (bGiveUp) {
                // CompileLayers takes ownership of these layers, while the job is still needed for
                // the second pass and for later runs.
                std::vector<std::unique_ptr<CLayer>> copies;
                for (const CLayer* pLayer : run)
                    copies.push_back(std::make_unique<CLayer>(*pLayer));
                // The flag is false because takeLayer calls EmitPauseIfListed itself.
                c.CompileLayers(std::move(copies), nIndex, false, takeLayer);
            } else if (nBatch > 0) {
                for (const auto& r : c.CompileLayers(run, nIndex, pass == 1))
                    out.layers.push_back(r);
            } else {
                const double dEstimate = c.CompileLayer(*run.front(), nIndex);
                out.layers.push_back({nIndex, dEstimate, c.dLayerTime, c.dExtruded1, c.dExtruded2});
                if (pass == 1)
                    c.EmitPauseIfListed(nIndex);
            }
            i += n;
        }
    }
    // The tail adds records after the last layer, so they have to be collected once more before
    // the output is complete.
    c.AppendJobTail();
    takeRecords();
    out.dTotals[0] = c.dTotalTime;
    out.dTotals[1] = c.dTotalExtruded1;
    out.dTotals[2] = c.dTotalExtruded2;
    out.ptEnd = c.ptCurrent;
    return out;
}

// Stricter than ==, as it tells 0.0 from -0.0, and it accepts a NaN with the same bits.
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The records, every layer's time and extrusion and the totals are identical, bit for bit,
// whatever the number of threads, however the layers are grouped into calls and whether the
// helpers are kept between calls.
TEST(LayerCompilerThreads, SameJobWithAnyThreadCount)
{
    const auto job = MakeJob();
    const JobOutput ref = RunJob(job, 1, 0);
    // Guards against a comparison that passes because both sides are nearly empty.
    ASSERT_GT(ref.records.size(), 10000u);
    EXPECT_GT(CountType(ref.records, PC_SEGMENT), 5000);
    EXPECT_GT(ref.dTotals[0], 0.0);
    EXPECT_GT(ref.dTotals[1], 0.0);
    struct Case {
        int nThreads;
        int nBatch;
        bool bKeepHelpers;
        bool bGiveUp = false;
        bool bPlain = false;
    };
    for (const auto& [nThreads, nBatch, bKeep, bGiveUp, bPlain] :
         {Case{1, 30, false}, Case{2, 30, false}, Case{8, 30, false}, Case{8, 7, false}, Case{8, 0, false},
          Case{2, 0, true}, Case{8, 7, true}, Case{8, 0, true}, Case{1, 16, false, true},
          Case{8, 16, true, true}, Case{3, 7, true, true}, Case{1, 16, false, true, true},
          Case{8, 16, true, true, true}, Case{8, 7, false, false, true}, Case{2, 0, true, false, true}}) {
        SCOPED_TRACE(testing::Message() << nThreads << " threads, batch " << nBatch << ", keep " << bKeep
                                        << ", given up " << bGiveUp << ", plain " << bPlain);
        const JobOutput o = RunJob(job, nThreads, nBatch, bKeep, bGiveUp, bPlain);
        EXPECT_TRUE(SameRecords(o.records, ref.records));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(SameBits(o.dTotals[i], ref.dTotals[i]));
        // Must hold before the loop indexes both vectors; each has 60 entries, 30 per pass.
        ASSERT_EQ(o.layers.size(), ref.layers.size());
        for (std::size_t i = 0; i < o.layers.size(); ++i) {
            EXPECT_EQ(o.layers[i].nLayer, ref.layers[i].nLayer);
            EXPECT_TRUE(SameBits(o.layers[i].dEstimate, ref.layers[i].dEstimate));
            EXPECT_TRUE(SameBits(o.layers[i].dTime, ref.layers[i].dTime));
            EXPECT_TRUE(SameBits(o.layers[i].dExtruded1, ref.layers[i].dExtruded1));
        }
        EXPECT_TRUE(SameBits(o.ptEnd.x, ref.ptEnd.x) && SameBits(o.ptEnd.y, ref.ptEnd.y));
    }
}

} // namespace
