/*
 * Checks the planner that turns a polyline into motor segments, each lasting N periods of P timer
 * ticks and carrying step counts, start increments and changes of increment for X, Y and the
 * extruder. A planning test sets the public fields of a CPathGen, hands over points through Plan
 * and then reads the nodes, the totals and the segments that SegmentsOf copies out. Hand-worked
 * paths pin down times and step counts, while random walks check rules that hold for any path.
 * Settings must be in place before Plan, and a fresh planner is needed wherever the extruder total
 * should start at zero.
 */
#include "slicer/CPathGen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <random>
#include <vector>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

// Must equal the default nTimerFreq, since SegmentTime and the expected periods use it for
// planners whose timer frequency is left alone.
constexpr double kFreq = 50000000.0;

void Fill(PointList& list, const std::vector<CPoint2D>& pts)
{
    list.RemoveAll();
    for (const CPoint2D& pt : pts)
        list.AddTail(pt);
}

// Copies the segments, so they stay valid after the planner plans again. GetNext returns the
// element at pos and moves pos on, to null after the last one; an empty plan gives an empty
// vector.
std::vector<tagPathSegment> SegmentsOf(const CPathGen& gen)
{
    std::vector<tagPathSegment> out;
    KS__POSITION pos = gen.Segments().GetHeadPosition();
    while (pos)
        out.push_back(gen.Segments().GetNext(pos));
    return out;
}

void Plan(CPathGen& gen, const std::vector<CPoint2D>& pts)
{
    PointList list;
    Fill(list, pts);
    gen.Plan(list);
}

// Seconds the segment lasts. With P 25000 and N 301 that is 7525000 ticks, or 0.1505 s.
double SegmentTime(const tagPathSegment& s)
{
    return static_cast<double>(s.P) * s.N / kFreq;
}

TEST(CPathGenTest, ConstructorSetsTheDefaults)
{
    const CPathGen gen;
    EXPECT_EQ(gen.dStepsPerUnit[0], 333.0);
    EXPECT_EQ(gen.dStepsPerUnit[1], 666.0);
    EXPECT_EQ(gen.dStepsPerUnit[2], 1015.0);
    EXPECT_EQ(gen.dStepsPerUnit[3], 35.0);
    EXPECT_EQ(gen.dMinTime, 0.0005);
    EXPECT_FALSE(gen.bStopExtrusionAtEnd);
    EXPECT_EQ(gen.nTimerFreq, 50000000);
    EXPECT_EQ(gen.Segments().GetCount(), 0);
    EXPECT_EQ(gen.dTotalTime, 0.0);
    EXPECT_EQ(gen.dTotalExtruderSteps, 0.0);
}

// Two points 0.05 mm apart at 20 mm/s: both kept (the thinning distance is 0.005 mm), both at
// speed 0 without blends, and the peak speed min(20, sqrt(0.05 x accel)) sets the time: a
// triangle of 2 Y / accel, or a trapezoid once the peak is capped.
TEST(CPathGenTest, ShortLineRisesToItsPeakAndStops)
{
    for (const double dAccel : {1000.0, 20000.0}) {
        SCOPED_TRACE(dAccel);
        CPathGen gen;
        gen.dSpeed = 20.0;
        gen.dAccel = dAccel;
        Plan(gen, {{0.0, 0.0}, {0.05, 0.0}});
        ASSERT_EQ(gen.Nodes().size(), 2u);
        for (const tagPathNode& node : gen.Nodes()) {
            EXPECT_EQ(node.v, 0.0);
            EXPECT_EQ(node.d, 0.0);
        }
        // At 1000 mm/s^2 the peak is sqrt(50) = 7.07 mm/s, the ramps fill all 0.05 mm and the
        // second term of dExpected vanishes: 0.0141 s. At 20000 mm/s^2 the peak would be 31.6 and
        // is capped at 20; the ramps take 0.02 mm, and the other 0.03 mm at 20 mm/s bring the time
        // to 0.002 + 0.0015 = 0.0035 s.
        const double dPeak = std::min(20.0, std::sqrt(0.05 * dAccel));
        const double dRamp = dPeak * dPeak / dAccel; // both ramps' length
        const double dExpected = 2.0 * dPeak / dAccel + (0.05 - dRamp) / dPeak;
        EXPECT_NEAR(gen.dTotalTime, dExpected, dExpected * 0.01);
    }
}

TEST(CPathGenTest, CollinearInnerNodesKeepTheNominalSpeed)
{
    CPathGen gen;
    gen.dSpeed = 25.0;
    Plan(gen, {{0, 0}, {10, 10}, {12, 12}, {30, 30}, {31, 31}, {60, 60}});
    const auto& nodes = gen.Nodes();
    ASSERT_EQ(nodes.size(), 6u);
    // The measure of the turn, c, may carry rounding from the directions, but the speed is
    // compared exactly: such a remainder must not pull a node below the nominal speed.
    for (std::size_t i = 1; i + 1 < nodes.size(); ++i) {
        EXPECT_NEAR(nodes[i].c, 0.0, 1e-12) << i;
        EXPECT_EQ(nodes[i].v, 25.0) << i;
    }
    EXPECT_EQ(nodes.front().v, 0.0);
    EXPECT_EQ(nodes.back().v, 0.0);
}

TEST(CPathGenTest, AReversalHalvesTheCornerSpeed)
{
    CPathGen gen;
    gen.dSpeed = 50.0;
    Plan(gen, {{0, 0}, {10, 0}, {0, 0}});
    ASSERT_EQ(gen.Nodes().size(), 3u);
    // sqrt(80) is about 8.94 mm/s. The turn measure is 0 for straight on and 2 for a full
    // reversal, so the middle node gets 4.47 mm/s, well under the nominal 50.
    EXPECT_DOUBLE_EQ(gen.dCornerSpeed, std::sqrt(0.01 * 8.0 * 1000.0));
    EXPECT_EQ(gen.Nodes()[1].c, 2.0);
    EXPECT_DOUBLE_EQ(gen.Nodes()[1].v, gen.dCornerSpeed / 2.0);
}

TEST(CPathGenTest, ThinningDropsNearPointsButNeverTheEnd)
{
    CPathGen gen;
    gen.dSpeed = 20.0; // thinning distance 0.005 mm
    // 0.004 and 1.003 lie within 0.005 mm of the point kept before them and go. The end is only
    // 0.0022 mm from (2, 0), so there the earlier point gives way and the end stays: three nodes
    // at 0, 1 and 2.001.
    Plan(gen, {{0, 0}, {0.004, 0}, {1, 0}, {1.003, 0}, {2, 0}, {2.001, 0.002}});
    ASSERT_EQ(gen.Nodes().size(), 3u);
    EXPECT_EQ(gen.Nodes()[1].x, 1.0);
    EXPECT_EQ(gen.Nodes()[2].x, 2.001);
    EXPECT_EQ(gen.Nodes()[2].y, 0.002);

    // Here all points lie within 0.005 mm of the start, so no pair is left to travel. The plan
    // becomes empty and the nodes of the plan above are gone too.
    Plan(gen, {{0, 0}, {0.001, 0}, {0.002, 0.001}});
    EXPECT_TRUE(gen.Nodes().empty());
    EXPECT_EQ(gen.Segments().GetCount(), 0);
}

// Accelerating to 3 mm/s at 10000 mm/s^2 takes 0.0003 s: no segment of its own. The first
// segment (half of the 0.333 s cruise) starts where the path starts, at rest, and covers the
// ramp's 4.5 steps (at 10000 steps per mm) as well.
TEST(CPathGenTest, AMotionShorterThanASegmentJoinsTheNext)
{
    CPathGen gen;
    gen.dSpeed = 3.0;
    gen.dAccel = 10000.0;
    gen.dStepsPerUnit[0] = 10000.0;
    Plan(gen, {{0, 0}, {1, 0}});
    const std::vector<tagPathSegment> segs = SegmentsOf(gen);
    ASSERT_GE(segs.size(), 2u);
    const double dRamp = 9.0 / 20000.0; // mm
    const double dCruise = 1.0 - 2.0 * dRamp;
    // Rounding to a multiple of 50 ticks moves a period by at most 25 ticks, and the segment
    // repeats that error N times.
    const double dPeriodRounding = segs[0].N * 25.0 / kFreq;
    EXPECT_NEAR(SegmentTime(segs[0]), 0.0003 + dCruise / 6.0, dPeriodRounding);
    // The two lengths add up to 0.99955 mm; half of that at 10000 steps per mm is 4997.75, cut to
    // 4997.
    EXPECT_EQ(segs[0].dX, static_cast<int>(std::trunc(10000.0 * (dRamp + dCruise) / 2.0)));
    EXPECT_GT(segs[0].Ax, 0);
    int nSteps = 0;
    for (const tagPathSegment& s : segs)
        nSteps += s.dX;
    EXPECT_EQ(nSteps, 10000);
}

// 3.001 mm at 10 mm/s with a near-instant ramp: one 0.3 s cruise of 601 periods, cut in two.
TEST(CPathGenTest, AMotionAboveFiveHundredPeriodsIsCutIntoEqualParts)
{
    CPathGen gen;
    gen.dSpeed = 10.0;
    gen.dAccel = 1.0e6;
    // The ramps take only 0.00005 mm each. The cruise of about 0.30009 s needs 600.2 periods of
    // 0.0005 s, rounded up to 601; two halves of 300.1 periods round up to 301 each. The whole
    // path is 999.33 steps, so the two counts must add up to 999 even though each may be off by
    // one from 499.67.
    Plan(gen, {{0, 0}, {3.001, 0}});
    const std::vector<tagPathSegment> segs = SegmentsOf(gen);
    ASSERT_EQ(segs.size(), 2u);
    for (const tagPathSegment& s : segs) {
        EXPECT_EQ(s.N, 301);
        EXPECT_NEAR(SegmentTime(s), 0.15005, 2e-4);
        EXPECT_NEAR(s.dX, 333.0 * 3.001 / 2.0, 1.0);
    }
    EXPECT_EQ(segs[0].dX + segs[1].dX, 999);
}

TEST(CPathGenTest, PeriodsAreWholeMultiplesOfFiftyTicks)
{
    struct Case {
        double dTicks;
        int nExpected;
    };
    // The boundary is half of 50 and goes up: 25 gives 50 and 75 gives 100, where rounding half to
    // even would turn 25 into 0. Less than 25 ticks gives a period of 0.
    const Case cases[] = {{24.0, 0}, {24.9, 0}, {25.0, 50}, {74.0, 50}, {75.0, 100}, {kFreq * 0.0005, 25000},
                          {0.0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CPathGen::PeriodTicks(c.dTicks), c.nExpected) << c.dTicks;
}

TEST(CPathGenTest, ATimerFrequencyOfZeroOrBelowCountsAsTwentyMegahertz)
{
    std::vector<std::vector<tagPathSegment>> plans;
    for (const std::int32_t nFreq : {20000000, 0, -7}) {
        CPathGen gen;
        gen.nTimerFreq = nFreq;
        Plan(gen, {{0, 0}, {5, 0}, {5, 5}});
        plans.push_back(SegmentsOf(gen));
        ASSERT_FALSE(plans.back().empty());
        // 0.0005 s at 20 MHz is 10000 ticks; the default 50 MHz would give 25000 and fail here.
        EXPECT_LE(plans.back().front().P, 10000) << nFreq;
    }
    // The first plan, made with an explicit 20 MHz, is the reference. Comparing whole records also
    // covers fields added to the segment later.
    for (std::size_t i = 1; i < plans.size(); ++i) {
        ASSERT_EQ(plans[i].size(), plans[0].size());
        for (std::size_t k = 0; k < plans[0].size(); ++k)
            EXPECT_EQ(std::memcmp(&plans[i][k], &plans[0][k], sizeof(tagPathSegment)), 0) << i << " " << k;
    }
}

TEST(CPathGenTest, FewerThanTwoPointsKeepThePreviousPlan)
{
    CPathGen gen;
    Plan(gen, {{0, 0}, {10, 0}});
    const int nSegments = gen.Segments().GetCount();
    ASSERT_GT(nSegments, 0);
    // One point or none leaves the old plan standing, unlike two or more points that thin out to
    // nothing, which empty it.
    Plan(gen, {{3, 3}});
    Plan(gen, {});
    EXPECT_EQ(gen.Segments().GetCount(), nSegments);
    EXPECT_EQ(gen.Nodes().size(), 2u);
}

TEST(CPathGenTest, UnusableSettingsOrPointsLeaveAnEmptyPlan)
{
    struct Case {
        const char* szName;
        double dSpeed, dAccel, dMinTime;
        CPoint2D end;
    };
    // Comparisons with a NaN are false, so a test such as speed <= 0 alone would let it through
    // into the plan.
    const double nan = std::nan("");
    const Case cases[] = {
        {"zero speed", 0.0, 1000.0, 0.0005, {10, 0}},
        {"negative acceleration", 20.0, -1.0, 0.0005, {10, 0}},
        {"zero segment time", 20.0, 1000.0, 0.0, {10, 0}},
        {"speed not a number", nan, 1000.0, 0.0005, {10, 0}},
        {"point not a number", 20.0, 1000.0, 0.0005, {nan, 0}},
    };
    for (const Case& c : cases) {
        CPathGen gen;
        // A good plan comes first, so the zeros below show that the refused call cleared the old
        // result and its total time.
        Plan(gen, {{0, 0}, {10, 10}});
        gen.dSpeed = c.dSpeed;
        gen.dAccel = c.dAccel;
        gen.dMinTime = c.dMinTime;
        Plan(gen, {{0, 0}, c.end});
        EXPECT_EQ(gen.Segments().GetCount(), 0) << c.szName;
        EXPECT_TRUE(gen.Nodes().empty()) << c.szName;
        EXPECT_EQ(gen.dTotalTime, 0.0) << c.szName;
    }
}

// A corner of 90 degrees: the blend into the last pair (the first motion with Y steps) still
// extrudes; nothing after it does.
TEST(CPathGenTest, StopExtrusionAtEndStopsAfterTheBlendIntoTheLastPair)
{
    CPathGen plain;
    CPathGen stopping;
    for (CPathGen* gen : {&plain, &stopping}) {
        gen->dExtrusion = 1.0;
        // 1000 extruder steps per mm give even short segments a step in the plain plan, so a zero
        // in the other plan comes from the flag.
        gen->dStepsPerUnit[3] = 1000.0;
        gen->bStopExtrusionAtEnd = gen == &stopping;
        Plan(*gen, {{0, 0}, {10, 0}, {10, 10}});
    }
    const std::vector<tagPathSegment> a = SegmentsOf(plain);
    const std::vector<tagPathSegment> b = SegmentsOf(stopping);
    ASSERT_EQ(a.size(), b.size());
    std::size_t nBlend = 0;
    // The first pair runs along X only, so the first segment with Y steps is the blend at the
    // corner.
    while (nBlend < b.size() && b[nBlend].dY == 0)
        ++nBlend;
    ASSERT_LT(nBlend + 1, b.size());
    for (std::size_t i = 0; i <= nBlend; ++i)
        EXPECT_EQ(b[i].dE, a[i].dE) << i;
    EXPECT_GT(b[nBlend].dE, 0);
    for (std::size_t i = nBlend + 1; i < b.size(); ++i) {
        EXPECT_GT(a[i].dE, 0) << i;
        EXPECT_EQ(b[i].dE, 0) << i;
        EXPECT_EQ(b[i].Ae, 0) << i;
    }
}

// The extruder's steps keep adding up over the plans of one planner, as over the chunks of a
// polyline.
TEST(CPathGenTest, ExtruderStepsAddUpOverPlans)
{
    CPathGen gen;
    gen.dExtrusion = 0.1;
    Plan(gen, {{0, 0}, {10, 0}});
    // 10 mm x 0.1 x 35 is 35 steps; the 20 mm of the next plan raise the total to 105.
    EXPECT_NEAR(gen.dTotalExtruderSteps, 10 * 0.1 * 35.0, 1e-9);
    Plan(gen, {{10, 0}, {10, 20}});
    EXPECT_NEAR(gen.dTotalExtruderSteps, 30 * 0.1 * 35.0, 1e-9);
}

// A random polyline: a walk of 2 to 120 points with steps from microns to millimetres and any
// turn, planned at random speeds.
struct RandomChunk {
    std::vector<CPoint2D> pts;
    double dSpeed;
    double dAccel;
};

RandomChunk MakeChunk(std::mt19937& rng)
{
    std::uniform_int_distribution<int> count(2, 120);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi);
    // Exponents of ten: lengths run from 0.001 to 10 mm with every decade equally likely, so
    // thinning gets as much work as long moves.
    std::uniform_real_distribution<double> logStep(-3.0, 1.0);
    std::uniform_real_distribution<double> speed(2.0, 150.0);
    std::uniform_real_distribution<double> accel(100.0, 20000.0);
    RandomChunk chunk{{}, speed(rng), accel(rng)};
    // The start has negative X and positive Y, so truncation toward zero is tried on both signs.
    CPoint2D pt(std::uniform_real_distribution<double>(-140.0, 0.0)(rng),
                std::uniform_real_distribution<double>(0.0, 140.0)(rng));
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        chunk.pts.push_back(pt);
        const double a = angle(rng);
        const double len = std::pow(10.0, logStep(rng));
        pt = CPoint2D(pt.x + len * std::cos(a), pt.y + len * std::sin(a));
    }
    return chunk;
}

// The start increment as the firmware computes it, in 32-bit arithmetic that wraps.
std::int32_t FirmwareStartIncrement(std::int32_t nPeriods, std::int32_t nSteps, std::int32_t nChange)
{
    const auto n = static_cast<std::uint32_t>(nPeriods);
    // Adding n x g before the division and taking g off after it keeps the dividend positive in
    // the usual range, so the division rounds down for backward moves as well. For -3 steps in 4
    // periods, -1025 / 4 becomes -257, not -256.
    const std::uint32_t g = 268435455u / n;
    // The product is formed unsigned because signed overflow is undefined. It is made signed again
    // before the shift, so a negative change stays negative when halved.
    const std::int32_t nHalf =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(nChange) * n * (n - 1u)) >> 1;
    const std::uint32_t nSum =
        n * g + 512u * static_cast<std::uint32_t>(nSteps) - static_cast<std::uint32_t>(nHalf) + 511u;
    return static_cast<std::int32_t>(nSum) / nPeriods - static_cast<std::int32_t>(g);
}

void ExpectFirmwareIncrements(const std::vector<tagPathSegment>& segs)
{
    for (const tagPathSegment& s : segs) {
        EXPECT_EQ(s.V0x, FirmwareStartIncrement(s.N, s.dX, s.Ax));
        EXPECT_EQ(s.V0y, FirmwareStartIncrement(s.N, s.dY, s.Ay));
        EXPECT_EQ(s.V0e, FirmwareStartIncrement(s.N, s.dE, s.Ae));
    }
}

// A slow ramp of 500 periods on a motor of a million steps per mm: A x N x (N - 1) leaves the
// 32-bit range and wraps as in the firmware.
TEST(CPathGenTest, IncrementsWrapAsThirtyTwoBitArithmetic)
{
    CPathGen gen;
    gen.dSpeed = 100.0;
    gen.dAccel = 400.0;
    gen.dStepsPerUnit[0] = 1.0e6;
    // The ramp takes 0.25 s, 500 periods, and covers 12.5 mm or 12.5 million steps. A is then near
    // 51200, and A x N x (N - 1) near 1.3e10, about six times the 32-bit limit.
    Plan(gen, {{0, 0}, {30, 0}});
    const std::vector<tagPathSegment> segs = SegmentsOf(gen);
    ASSERT_FALSE(segs.empty());
    const tagPathSegment& first = segs.front();
    EXPECT_GT(std::abs(std::int64_t{first.Ax} * first.N * (first.N - 1)), std::int64_t{INT32_MAX});
    ExpectFirmwareIncrements(segs);
}

// Adds up v0, v0 + a, v0 + 2a and so on over N periods in 64 bits and allows one step, 512, of
// error. It suits only segments whose increments did not wrap.
void ExpectSumsMatchSteps(const tagPathSegment& s, int nSegment)
{
    const auto sum = [&s](std::int64_t v0, std::int64_t a) {
        return std::int64_t{s.N} * v0 + a * s.N * (s.N - 1) / 2;
    };
    const std::int64_t axes[3][3] = {{s.V0x, s.Ax, s.dX}, {s.V0y, s.Ay, s.dY}, {s.V0e, s.Ae, s.dE}};
    for (const auto& axis : axes)
        EXPECT_LE(std::llabs(sum(axis[0], axis[1]) - 512 * axis[2]), 512) << "segment " << nSegment;
}

TEST(CPathGenTest, RandomPolylinesKeepStepsExactAndFinite)
{
    std::mt19937 rng(20261217);
    for (int nChunk = 0; nChunk < 300; ++nChunk) {
        const RandomChunk chunk = MakeChunk(rng);
        SCOPED_TRACE(nChunk);
        CPathGen gen;
        gen.dSpeed = chunk.dSpeed;
        gen.dAccel = chunk.dAccel;
        gen.dExtrusion = 0.05;
        Plan(gen, chunk.pts);
        ASSERT_TRUE(std::isfinite(gen.dTotalTime));
        ASSERT_TRUE(std::isfinite(gen.dTotalExtruderSteps));
        for (const tagPathNode& node : gen.Nodes())
            ASSERT_TRUE(std::isfinite(node.v) && std::isfinite(node.d) && std::isfinite(node.c));

        ExpectFirmwareIncrements(SegmentsOf(gen));
        std::int64_t nX = 0;
        std::int64_t nY = 0;
        std::int64_t nE = 0;
        int nSegment = 0;
        for (const tagPathSegment& s : SegmentsOf(gen)) {
            ASSERT_GE(s.N, 1);
            ASSERT_LE(s.N, CPathGen::kMaxPeriods);
            ASSERT_GT(s.P, 0);
            ASSERT_EQ(s.P % 50, 0);
            ExpectSumsMatchSteps(s, nSegment++);
            nX += s.dX;
            nY += s.dY;
            nE += s.dE;
        }
        // Truncating absolute positions and subtracting them means the segments' rounding must
        // cancel out over the whole path rather than pile up. Chunks thinned to nothing have no
        // steps to compare.
        const CPoint2D& first = chunk.pts.front();
        const CPoint2D& last = chunk.pts.back();
        if (gen.Nodes().empty())
            continue;
        EXPECT_EQ(nX, static_cast<std::int64_t>(std::trunc(333.0 * last.x) - std::trunc(333.0 * first.x)));
        EXPECT_EQ(nY, static_cast<std::int64_t>(std::trunc(666.0 * last.y) - std::trunc(666.0 * first.y)));
        EXPECT_EQ(nE, static_cast<std::int64_t>(std::trunc(gen.dTotalExtruderSteps)));
    }
}

// With bStopExtrusionAtEnd, the extrusion lost against the same plan without it is the last
// pair's: at least what lies beyond the blend (its length less the blend distance), at most
// the pair, its blend and what was too short to go out before it.
TEST(CPathGenTest, RandomPolylinesStopExtrudingInTheLastPair)
{
    std::mt19937 rng(7);
    for (int nChunk = 0; nChunk < 200; ++nChunk) {
        const RandomChunk chunk = MakeChunk(rng);
        SCOPED_TRACE(nChunk);
        CPathGen plain;
        CPathGen stopping;
        for (CPathGen* gen : {&plain, &stopping}) {
            gen->dSpeed = chunk.dSpeed;
            gen->dAccel = chunk.dAccel;
            gen->dExtrusion = 0.05;
            gen->bStopExtrusionAtEnd = gen == &stopping;
            Plan(*gen, chunk.pts);
        }
        const auto& nodes = stopping.Nodes();
        if (nodes.size() < 2)
            continue;
        const std::vector<tagPathSegment> a = SegmentsOf(plain);
        const std::vector<tagPathSegment> b = SegmentsOf(stopping);
        ASSERT_EQ(a.size(), b.size());
        // Up to the first difference the plans agree; from there on the stopping plan may not
        // extrude again.
        std::size_t nSame = 0;
        while (nSame < b.size() && b[nSame].dE == a[nSame].dE)
            ++nSame;
        for (std::size_t i = nSame; i < b.size(); ++i) {
            EXPECT_EQ(b[i].dE, 0) << i;
            EXPECT_EQ(b[i].Ae, 0) << i;
        }
        const tagPathNode& lastStart = nodes[nodes.size() - 2];
        const double dPerMm = 0.05 * 35.0;
        const double dLost = plain.dTotalExtruderSteps - stopping.dTotalExtruderSteps;
        EXPECT_GE(dLost, (lastStart.lenNext - lastStart.d) * dPerMm - 1e-9);
        // The distance covered at full speed in one minimum segment time, 0.05 mm at 100 mm/s: the
        // most a motion too short for its own segment can carry over into the last pair.
        const double dCarried = chunk.dSpeed * stopping.dMinTime;
        EXPECT_LE(dLost, (lastStart.lenNext + 2.0 * lastStart.d + dCarried) * dPerMm + 1e-9);
    }
}

} // namespace
