#include "CompilerFixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

using namespace compiler_test;

constexpr double kNozzleHeight = 134.5;

struct TemperatureCase {
    int nLayer;
    int nNozzle1;
    int nNozzle2;
};

class LayerPreambleTest : public ::testing::TestWithParam<TemperatureCase> {};

// An empty layer gets the preamble and the temperatures of its place, nothing else, and a speed
// scale that is a number.
TEST_P(LayerPreambleTest, PreambleThenTemperatures)
{
    const TemperatureCase& c = GetParam();
    CompilerSetup s;
    s.compiler.SetTemperatures(270, 280, 230, 240, 60);
    CLayer layer;
    layer.m_dZ = 0.4;
    s.compiler.CompileLayer(layer, c.nLayer);
    const std::vector<ProgCmd> recs = Drain(s.compiler.records);

    std::vector<ProgCmd> expected = {
        ProgCmd::SetVar(10, c.nLayer), ProgCmd::SetVar(11, std::bit_cast<std::int32_t>(0.4f)),
        ProgCmd::SetVar(20, 1),        ProgCmd::SetVar(21, 1),
        ProgCmd::SetVar(22, 1),        ProgCmd::LayerSetup(),
        ProgCmd::SetVar(16, 2),        ProgCmd::SetVar(28, 1)};
    if (c.nNozzle1 > 0) {
        expected.push_back(ProgCmd::SetVar(57, c.nNozzle1));
        expected.push_back(ProgCmd::SetVar(58, c.nNozzle2));
    }
    EXPECT_TRUE(SameRecords(recs, expected)) << recs.size() << " records";
    EXPECT_DOUBLE_EQ(s.compiler.dSpeedScale, 0.5);
    EXPECT_TRUE(std::isfinite(s.compiler.dTotalTime));
    EXPECT_TRUE(s.compiler.bRetractPending);
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerPreambleTest,
                         ::testing::Values(TemperatureCase{1, 280, 240}, TemperatureCase{2, 275, 235},
                                           TemperatureCase{3, 270, 230}, TemperatureCase{4, 0, 0}));

struct ScaleCase {
    double dEstimate;
    double dThick;
    double dFactor;
    double dWidthPlusHeight;
    bool bSlow;
    double dScale;
};

class SpeedScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(SpeedScaleTest, Scale)
{
    const ScaleCase& c = GetParam();
    EXPECT_NEAR(CLayerCompiler::SpeedScale(c.dEstimate, c.dThick, c.dFactor, c.dWidthPlusHeight, c.bSlow),
                c.dScale, 5e-4);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeedScaleTest,
                         ::testing::Values(ScaleCase{10.0, 0.2, 1.0, 20.0, false, 0.8839}, // 10 x 10 mm
                                           ScaleCase{1000.0, 0.2, 1.0, 400.0, false, 1.0}, // m below 1
                                           ScaleCase{0.1, 0.4, 1.0, 5.0, false, 0.5},      // m above 2
                                           ScaleCase{10.0, 0.2, 1.0, 20.0, true, 0.5},     // slow mode
                                           ScaleCase{0.0, 0.2, 1.0, 0.0, false, 0.5},      // empty layer
                                           ScaleCase{0.0, 0.2, 0.0, 20.0, false, 0.5}));   // factor 0 too

TEST(LayerCompiler, GridMarginByModel)
{
    for (const auto& [nModel, dMargin] : {std::pair{10105, 40.0}, std::pair{10110, 10.0}}) {
        tag_KSPrint printer = MakePrinter();
        printer.nSystemType = nModel;
        for (int i = 0; i < 9; ++i)
            printer.dCompTable[i] = 0.01 * (i + 1);
        PrintMode mode;
        C2DCompTable grid;
        CLayerCompiler c;
        c.SetupCompiler(printer, printer.sets[0], mode, &grid);
        EXPECT_EQ(grid.nX, 3);
        EXPECT_EQ(grid.nY, 3);
        EXPECT_DOUBLE_EQ(grid.dXMin, -140.0 + dMargin);
        EXPECT_DOUBLE_EQ(grid.dXMax, 0.0 - dMargin);
        EXPECT_DOUBLE_EQ(grid.dYMin, 0.0 + dMargin);
        EXPECT_DOUBLE_EQ(grid.dYMax, 140.0 - dMargin);
        EXPECT_DOUBLE_EQ(grid.GetPoint(1, 2), 0.06);
        EXPECT_DOUBLE_EQ(grid.GetPoint(2, 0), 0.07);
        EXPECT_DOUBLE_EQ(c.dRetract, 20.0);
        EXPECT_DOUBLE_EQ(c.dNozzleHeight, kNozzleHeight);
    }
}

// Six steps of the pause sequence (the plain move is a record pair) go after layer 5's records
// and before layer 6's preamble, whether the layers are compiled one by one or together.
TEST(LayerCompiler, PauseBetweenLayers)
{
    for (const bool bBatch : {false, true}) {
        CompilerSetup s;
        s.mode.nPauseLayer[0] = 7;
        s.mode.nPauseLayer[1] = 5;
        CLayer layer;
        layer.m_dZ = 1.0;
        AddHatch(layer, 500, {CEdge2D(CPoint2D(-50, 50), CPoint2D(-40, 50))});
        if (bBatch) {
            s.compiler.CompileLayers({&layer, &layer, &layer}, 4, true);
        } else {
            for (int n = 4; n <= 6; ++n) {
                s.compiler.CompileLayer(layer, n);
                s.compiler.EmitPauseIfListed(n);
            }
        }
        const std::vector<ProgCmd> recs = Drain(s.compiler.records);
        std::size_t nLayer6 = 0;
        for (std::size_t i = 0; i < recs.size(); ++i)
            if (SameImage(recs[i], ProgCmd::SetVar(10, 6)))
                nLayer6 = i;
        ASSERT_GE(nLayer6, 7u);
        const std::vector<ProgCmd> pause = {ProgCmd::Move(150.0f, 0.0f, 150.0f, 0.0f),
                                            ProgCmd::Move(10000.0f, 30.0f, 10000.0f, 0.0f),
                                            ProgCmd::Output(4, 1),
                                            ProgCmd::Param(500),
                                            ProgCmd::Output(4, 0),
                                            ProgCmd::SetVar(12, 1),
                                            ProgCmd::SetVar(16, 3)};
        EXPECT_TRUE(SameRecords({recs.begin() + nLayer6 - 7, recs.begin() + nLayer6}, pause));
        EXPECT_EQ(CountType(recs, PC_OUTPUT), 2);
        EXPECT_EQ(recs[nLayer6 - 8].nType, PC_PARAM); // the end of layer 5's hatch
    }
}

// The XY travels of the emitted records: target point and the Z of the pair.
struct TravelTo {
    double x;
    double y;
    double z;
};

std::vector<TravelTo> XYTravels(const std::vector<ProgCmd>& recs)
{
    std::vector<TravelTo> out;
    for (std::size_t i = 0; i + 1 < recs.size(); ++i) {
        if (!IsType(recs[i], PC_MOVE))
            continue;
        if (recs[i].ArgFloat(0) < 0.0f)
            out.push_back({recs[i].ArgFloat(1), recs[i].ArgFloat(3), recs[i + 1].ArgFloat(1)});
        ++i; // the pair's Z and extruder half
    }
    return out;
}

// Id 1000 is support: printed first at the machine height; id 999 is model, printed after it
// at the model's extra height.
TEST(LayerCompiler, SupportAndModelParts)
{
    CompilerSetup s;
    s.printer.dNozzleOffsets[2] = 0.25;
    CLayer layer;
    layer.m_dZ = 2.0;
    AddHatch(layer, 999, {CEdge2D(CPoint2D(-50, 10), CPoint2D(-40, 10))});
    AddHatch(layer, 1000, {CEdge2D(CPoint2D(-50, 20), CPoint2D(-40, 20))});
    s.compiler.CompileLayer(layer, 7);
    const std::vector<TravelTo> t = XYTravels(Drain(s.compiler.records));
    ASSERT_EQ(t.size(), 4u); // each polyline: its travel, then its chunk's
    const float dz = static_cast<float>(2.0 - kNozzleHeight);
    EXPECT_FLOAT_EQ(t[0].y, 20.0f);
    EXPECT_FLOAT_EQ(t[0].z, dz);
    EXPECT_FLOAT_EQ(t[2].y, 10.0f);
    EXPECT_FLOAT_EQ(t[2].z, static_cast<float>(2.0 - kNozzleHeight + 0.25));
    EXPECT_EQ(s.compiler.nActiveNozzle, 1);
    EXPECT_TRUE(s.compiler.bSupportEmitted);
    EXPECT_TRUE(s.compiler.bModelEmitted);
}

struct PrimingCase {
    double dBuildXMax;
    double dLineX;
    double dLength;
};

class PrimingLineTest : public ::testing::TestWithParam<PrimingCase> {};

// The first layer starts with a priming line right of the layer: 40 mm long, or 60 mm when the
// build area leaves no room beside the layer.
TEST_P(PrimingLineTest, PlacedBesideTheLayer)
{
    const PrimingCase& c = GetParam();
    CompilerSetup s;
    s.printer.dXMax = c.dBuildXMax;
    s.Reset(nullptr);
    CLayer layer;
    layer.m_dZ = 0.2;
    AddHatch(layer, 500, {CEdge2D(CPoint2D(-60, 50), CPoint2D(-40, 50))});
    s.compiler.CompileLayer(layer, 1);
    const std::vector<ProgCmd> recs = Drain(s.compiler.records);
    const std::vector<TravelTo> t = XYTravels(recs);
    ASSERT_GE(t.size(), 1u);
    EXPECT_FLOAT_EQ(t[0].x, static_cast<float>(c.dLineX));
    EXPECT_FLOAT_EQ(t[0].y, 20.0f);
    double dSteps = 0.0;
    std::size_t i = 0;
    for (; i < recs.size() && !SameImage(recs[i], ProgCmd::Param(1)); ++i)
        dSteps += IsType(recs[i], PC_SEGMENT) ? SegmentSteps(recs[i], 1) : 0.0;
    EXPECT_NEAR(dSteps / 644.0, c.dLength, 0.05); // a segment may round up by a step
    EXPECT_TRUE(SameImage(recs[i + 1], ProgCmd::Param(500)));
}

INSTANTIATE_TEST_SUITE_P(Cases, PrimingLineTest,
                         ::testing::Values(PrimingCase{0.0, -37.5, 40.0}, PrimingCase{-38.0, -38.0, 60.0}));

TEST(LayerCompiler, ContourStartsNearestAndEndsTrimmed)
{
    CompilerSetup s;
    CLayer layer;
    layer.m_dZ = 0.2;
    AddLoop(layer, {CPoint2D(0, 0), CPoint2D(10, 0), CPoint2D(10, 10), CPoint2D(0, 10), CPoint2D(0, 0)});
    AddLoop(layer, {CPoint2D(30, 0), CPoint2D(30, 10)});
    s.compiler.ptCurrent = CPoint2D(11, 9);
    CLayer planned;
    const double dEstimate = s.compiler.PlanLayer(layer, planned);
    ASSERT_EQ(planned.m_RootLoopList.GetCount(), 2);
    const tagLoopTreeNode* pSquare = planned.m_RootLoopList.GetHead();
    std::vector<CPoint2D> pts;
    KS__POSITION pos = pSquare->pPointList->GetHeadPosition();
    while (pos)
        pts.push_back(pSquare->pPointList->GetNext(pos));
    const std::vector<CPoint2D> expected = {CPoint2D(10, 10), CPoint2D(0, 10), CPoint2D(0, 0),
                                            CPoint2D(10, 0), CPoint2D(10, 10 - 0.47)};
    ASSERT_EQ(pts.size(), expected.size());
    for (std::size_t i = 0; i < pts.size(); ++i)
        EXPECT_TRUE(pts[i] == expected[i]) << i << ": " << pts[i].x << ", " << pts[i].y;
    // The open loop is copied from its start, though its end lies nearer.
    const tagLoopTreeNode* pOpen = planned.m_RootLoopList.GetTail();
    EXPECT_TRUE(pOpen->pPointList->GetHead() == CPoint2D(30, 0));
    EXPECT_TRUE(s.compiler.ptCurrent == CPoint2D(30, 10 - 0.47));
    // Lengths 39.53 and 9.53 at 30 mm/s, travels 1.41 and 20.62 at 150 mm/s, 7 points, 2 loops.
    EXPECT_NEAR(dEstimate, 49.06 / 30.0 + (std::sqrt(2.0) + std::hypot(20.0, 9.53)) / 150.0 + 0.014 + 0.06,
                1e-3);
}

// A standalone polyline at machine height 1 on layer n, nozzle 1 active.
struct Emitter {
    explicit Emitter(int nLayer, int nFirmware = 500, C2DCompTable* pGrid = nullptr) : s(nFirmware, pGrid)
    {
        s.compiler.nLayer = nLayer;
        s.compiler.nActiveNozzle = 1;
    }
    std::vector<ProgCmd> Emit(int nID, const std::vector<CPoint2D>& pts, double dZ = 1.0)
    {
        PointList list;
        FillPolyline(list, nID, pts);
        s.compiler.EmitPolyline(list, dZ);
        return Drain(s.compiler.records);
    }
    CompilerSetup s;
};

std::vector<CPoint2D> Line(CPoint2D a, CPoint2D b, int nPoints)
{
    std::vector<CPoint2D> pts;
    for (int i = 0; i < nPoints; ++i) {
        const double f = static_cast<double>(i) / (nPoints - 1);
        pts.emplace_back(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f);
    }
    return pts;
}

TEST(PathEmission, ShortContourSlowsDown)
{
    Emitter e(3);
    EXPECT_NEAR(MaxSegmentSpeed(e.Emit(0, {CPoint2D(0, 0), CPoint2D(12, 0)})), 15.0, 0.05);
    EXPECT_NEAR(MaxSegmentSpeed(e.Emit(0, {CPoint2D(0, 0), CPoint2D(40, 0)})), 30.0, 0.1);
}

TEST(PathEmission, FewerThanTwoPointsEmitNothing)
{
    Emitter e(3);
    EXPECT_DOUBLE_EQ(
        [&] {
            PointList list;
            FillPolyline(list, 500, {CPoint2D(1, 1)});
            return e.s.compiler.EmitPolyline(list, 1.0);
        }(),
        0.0);
    EXPECT_TRUE(e.s.compiler.records.IsEmpty());
}

// The first short travel of a layer retracts and primes; the next short one does not.
TEST(PathEmission, PendingRetractionTakenOnce)
{
    Emitter e(7);
    e.s.compiler.bRetractPending = true;
    std::vector<ProgCmd> recs = e.Emit(500, {CPoint2D(0.8, 0), CPoint2D(10, 0)});
    ASSERT_GE(recs.size(), 7u);
    EXPECT_TRUE(SameImage(recs[0], ProgCmd::Move(-150.0f, 0.8f, -150.0f, 0.0f)));
    EXPECT_TRUE(SameImage(recs[1], ProgCmd::Move(-10000.0f, 1.0f, 10000.0f, -20.0f)));
    EXPECT_TRUE(SameImage(recs[2], ProgCmd::Move(0.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(SameImage(recs[3], ProgCmd::Move(0.0f, 0.0f, 10000.0f, 20.0f)));
    EXPECT_TRUE(SameImage(recs[4], ProgCmd::Move(-150.0f, 0.8f, -150.0f, 0.0f))); // the chunk's start
    EXPECT_EQ(recs[6].nType, PC_SEGMENT);
    EXPECT_FALSE(e.s.compiler.bRetractPending);

    recs = e.Emit(500, {CPoint2D(10.5, 0), CPoint2D(20, 0)});
    ASSERT_GE(recs.size(), 5u);
    EXPECT_TRUE(SameImage(recs[0], ProgCmd::Move(-150.0f, 10.5f, -150.0f, 0.0f)));
    EXPECT_TRUE(SameImage(recs[1], ProgCmd::Move(-10000.0f, 1.0f, 10000.0f, 0.0f)));
    EXPECT_TRUE(SameImage(recs[2], recs[0]));
    EXPECT_EQ(recs[4].nType, PC_SEGMENT);
}

// A raft base line far away: lift and retract, travel, lower and prime, wait; printed at a third
// of the support speed with the nozzle factor held at 1; a wait after it.
TEST(PathEmission, RaftBaseLiftsAndWaits)
{
    Emitter e(7);
    e.s.mode.dSpeedFactor = 1.5;
    const std::vector<ProgCmd> recs = e.Emit(2050, {CPoint2D(20, 0), CPoint2D(50, 0)});
    ASSERT_GE(recs.size(), 10u);
    EXPECT_TRUE(SameImage(recs[0], ProgCmd::Move(0.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(SameImage(recs[1], ProgCmd::Move(-10000.0f, 2.0f, 10000.0f, -20.0f)));
    EXPECT_TRUE(SameImage(recs[2], ProgCmd::Move(-150.0f, 20.0f, -150.0f, 0.0f)));
    EXPECT_TRUE(SameImage(recs[3], ProgCmd::Move(0.0f, 0.0f, 10000.0f, 0.0f)));
    EXPECT_TRUE(SameImage(recs[4], ProgCmd::Move(0.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(SameImage(recs[5], ProgCmd::Move(-10000.0f, 1.0f, 10000.0f, 20.0f)));
    EXPECT_TRUE(SameImage(recs[6], ProgCmd::Param(500)));
    EXPECT_TRUE(SameImage(recs[recs.size() - 2], ProgCmd::Param(1)));
    EXPECT_TRUE(SameImage(recs.back(), ProgCmd::Param(500)));
    EXPECT_NEAR(MaxSegmentSpeed(recs), 40.0 / 3.0, 0.05);
}

// With firmware 331 a polyline of 500 points goes out in k = 5 chunks of at most C = 101 points.
TEST(PathEmission, OldFirmwareChunks)
{
    Emitter e(7, 331);
    EXPECT_EQ(e.s.compiler.nChunkLimit, 120);
    EXPECT_EQ(e.s.compiler.nSegmentLimit, 600);
    e.s.compiler.ptCurrent = CPoint2D(-0.5, 0);
    const std::vector<ProgCmd> recs = e.Emit(500, Line(CPoint2D(0, 0), CPoint2D(49.9, 0), 500));
    EXPECT_EQ(CountType(recs, PC_PARAM), 5);
    const std::vector<TravelTo> t = XYTravels(recs);
    ASSERT_EQ(t.size(), 6u);
    for (int i = 1; i < 6; ++i)
        EXPECT_NEAR(t[i].x, (i - 1) * 10.0, 1e-4); // chunks start at points 0, 100, 200, 300, 400
}

struct Layer5Case {
    int nID;
    double dExtrusionRatio;
    double dSpeedRatio;
};

class Layer5Test : public ::testing::TestWithParam<Layer5Case> {};

// Support ids print with more material and slower on layer 5; fill ids do not change.
TEST_P(Layer5Test, ExtrusionAndSpeedAgainstLayer6)
{
    const Layer5Case& c = GetParam();
    double dExtruded[2], dSpeed[2];
    for (int i = 0; i < 2; ++i) {
        Emitter e(5 + i);
        dSpeed[i] = MaxSegmentSpeed(e.Emit(c.nID, {CPoint2D(0, 0), CPoint2D(30, 0)}));
        dExtruded[i] = e.s.compiler.dExtruded1;
    }
    EXPECT_NEAR(dExtruded[0] / dExtruded[1], c.dExtrusionRatio, 2e-3);
    EXPECT_NEAR(dSpeed[0] / dSpeed[1], c.dSpeedRatio, 2e-3);
    EXPECT_GT(dExtruded[1], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Ids, Layer5Test,
                         ::testing::Values(Layer5Case{1001, 1.3, 0.8}, Layer5Case{500, 1.0, 1.0}));

// On layers 1 to 4 the motion follows the grid: groups of nearly equal height offset, each after
// its own travel at the compensated height.
TEST(PathEmission, TiltedGridFollowedOnEarlyLayers)
{
    const double dSlope[9] = {0.0, 0.0, 0.0, 0.3, 0.3, 0.3, 0.6, 0.6, 0.6}; // rising along x
    for (int nLayer : {2, 4, 5}) {
        C2DCompTable grid;
        Emitter e(nLayer, 500, &grid);
        std::copy(std::begin(dSlope), std::end(dSlope), e.s.printer.dCompTable);
        e.s.Reset(&grid);
        e.s.compiler.nLayer = nLayer;
        e.s.compiler.ptCurrent = CPoint2D(-130, 70);
        const std::vector<TravelTo> t = XYTravels(e.Emit(500, {CPoint2D(-130, 70), CPoint2D(-10, 70)}));
        ASSERT_GE(t.size(), 2u);
        if (nLayer == 5) {
            EXPECT_EQ(t.size(), 2u);
            continue;
        }
        std::size_t nGroups = t.size() - 1;
        for (std::size_t i = 1; i < t.size(); ++i) {
            const double zoff = (4 - nLayer) * grid.CalComp(t[i].x, t[i].y) / 3.0;
            EXPECT_NEAR(t[i].z, 1.0 - zoff, 1e-5);
            if (i > 1) {
                EXPECT_LE(t[i - 1].z - t[i].z, 0.1 + 0.02);
            }
        }
        EXPECT_EQ(nGroups > 1, nLayer == 2) << nGroups;
    }
}

TEST(PathEmission, GroupsHoldAtMost200Points)
{
    C2DCompTable grid;
    Emitter e(2, 500, &grid);
    std::fill(std::begin(e.s.printer.dCompTable), std::end(e.s.printer.dCompTable), 0.1);
    e.s.Reset(&grid);
    e.s.compiler.ptCurrent = CPoint2D(-100, 70);
    const std::vector<TravelTo> t =
        XYTravels(e.Emit(500, Line(CPoint2D(-100, 70), CPoint2D(-55.1, 70), 450)));
    ASSERT_EQ(t.size(), 4u); // points 0..199, 199..398, 398..449
    EXPECT_NEAR(t[2].x, -100 + 199 * 0.1, 1e-4);
    EXPECT_NEAR(t[3].x, -100 + 398 * 0.1, 1e-4);
    EXPECT_NEAR(t[1].z, 1.0 - 2.0 * 0.1 / 3.0, 1e-6);
}

// A grid value that makes the flow 0 prints with the flow of a negative value, and nothing
// becomes a NaN.
TEST(PathEmission, ZeroFlowStaysFinite)
{
    C2DCompTable grid;
    Emitter e(2, 500, &grid);
    std::fill(std::begin(e.s.printer.dCompTable), std::end(e.s.printer.dCompTable), -0.7);
    e.s.Reset(&grid);
    const std::vector<ProgCmd> recs = e.Emit(500, {CPoint2D(-100, 70), CPoint2D(-60, 70)});
    EXPECT_GT(CountType(recs, PC_SEGMENT), 0);
    for (const ProgCmd& r : recs) {
        if (IsType(r, PC_MOVE)) {
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE(std::isfinite(r.ArgFloat(i)));
        }
    }
    EXPECT_TRUE(std::isfinite(e.s.compiler.dLayerTime));
    EXPECT_TRUE(std::isfinite(e.s.compiler.dExtruded1));
    EXPECT_NEAR(MaxSegmentSpeed(recs), 2.0 * 40.0, 0.2); // speed / 0.5
}

struct SegmentTotals {
    int nSegments = 0;
    int nLongestRun = 0;
    double dX = 0.0; // mm
    double dY = 0.0;
};

SegmentTotals SumSegments(const std::vector<ProgCmd>& recs)
{
    SegmentTotals t;
    int nRun = 0;
    for (const ProgCmd& r : recs) {
        if (!IsType(r, PC_SEGMENT)) {
            nRun = 0;
            continue;
        }
        ++t.nSegments;
        t.nLongestRun = std::max(t.nLongestRun, ++nRun);
        t.dX += std::fabs(SegmentSteps(r, 0)) / 644.0;
        t.dY += std::fabs(SegmentSteps(r, 1)) / 644.0;
    }
    return t;
}

// With the old firmware's limit of 600 segments, a contour of 200 sharp corners on a
// compensated layer (one group of 200 points, about 800 segments) is planned in parts: every
// motion of the whole plan (the large limit's) is still in the segments.
TEST(PathEmission, SegmentLimitKeepsEveryMotion)
{
    std::vector<CPoint2D> wave; // legs of 2 mm, alternately along x and y
    for (int i = 0; i < 200; ++i)
        wave.emplace_back(-130.0 + 2.0 * ((i + 1) / 2), 60.0 + 2.0 * ((i / 2) % 2));
    SegmentTotals totals[2];
    double dExtruded[2];
    for (int i = 0; i < 2; ++i) {
        C2DCompTable grid;
        Emitter e(2, i == 0 ? 331 : 500, &grid);
        e.s.compiler.ptCurrent = wave.front();
        totals[i] = SumSegments(e.Emit(0, wave));
        dExtruded[i] = e.s.compiler.dExtruded1;
    }
    EXPECT_GT(totals[1].nLongestRun, 600);
    EXPECT_GT(totals[0].nSegments, 600);
    EXPECT_LE(totals[0].nLongestRun, 600);
    // Each segment may round up by a step; the cut point loses one corner blend.
    EXPECT_NEAR(totals[0].dX, totals[1].dX, 0.1);
    EXPECT_NEAR(totals[0].dY, totals[1].dY, 0.1);
    EXPECT_NEAR(totals[0].dX, 200.0, totals[0].nSegments / 644.0);
    EXPECT_NEAR(dExtruded[0], dExtruded[1], 0.05);
}

// Below the limit the parts are never split: the records equal those of the large limit.
TEST(PathEmission, SegmentLimitNotReachedChangesNothing)
{
    const std::vector<CPoint2D> pts = {CPoint2D(0, 0), CPoint2D(20, 0), CPoint2D(20, 5), CPoint2D(0, 5)};
    Emitter a(7, 331);
    Emitter b(7, 500);
    b.s.compiler.nChunkLimit = a.s.compiler.nChunkLimit;
    EXPECT_TRUE(SameRecords(a.Emit(0, pts), b.Emit(0, pts)));
}

} // namespace

namespace {

using namespace compiler_test;

// With two nozzles the active nozzle's part goes first; the other part follows after a travel to
// its first point and the nozzle-select program, the supports shifted by nozzle 2's offset and
// printed below the model.
TEST(LayerCompiler, TwoNozzlesChangeBetweenParts)
{
    CompilerSetup s;
    s.mode.bDualNozzle = 1;
    s.printer.dNozzleOffsets[0] = 5.0;
    s.printer.dNozzleOffsets[1] = -2.0;
    s.printer.dNozzleOffsets[2] = 0.3;
    s.printer.dNozzleChangeTime = 7.0;
    s.compiler.nActiveNozzle = 1;
    CLayer layer;
    layer.m_dZ = 2.0;
    AddHatch(layer, 500, {CEdge2D(CPoint2D(-50, 10), CPoint2D(-40, 10))});
    AddHatch(layer, 1000, {CEdge2D(CPoint2D(-50, 20), CPoint2D(-40, 20))});
    AddHatch(layer, 2050, {CEdge2D(CPoint2D(-50, 30), CPoint2D(-40, 30))}); // raft stays with the model
    s.compiler.CompileLayer(layer, 7);
    const std::vector<ProgCmd> recs = Drain(s.compiler.records);
    std::size_t nRom = 0;
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (IsType(recs[i], PC_RUN_ROM))
            nRom = i;
    ASSERT_GT(nRom, 2u);
    EXPECT_TRUE(SameImage(recs[nRom], ProgCmd::RunRom(13)));
    EXPECT_EQ(CountType(recs, PC_RUN_ROM), 1);
    // The travel before the change goes to the shifted support start (its nearer end).
    EXPECT_TRUE(SameImage(recs[nRom - 2], ProgCmd::Move(-150.0f, -35.0f, -150.0f, 18.0f)));
    const std::vector<TravelTo> before =
        XYTravels({recs.begin(), recs.begin() + static_cast<std::ptrdiff_t>(nRom)});
    const std::vector<TravelTo> after =
        XYTravels({recs.begin() + static_cast<std::ptrdiff_t>(nRom), recs.end()});
    ASSERT_EQ(before.size(), 5u);       // model and raft: two each; the change travel
    EXPECT_FLOAT_EQ(before[0].z, 0.0f); // the raft line's lifted travel leaves Z alone
    EXPECT_FLOAT_EQ(before[1].z, static_cast<float>(2.0 - kNozzleHeight));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FLOAT_EQ(after[0].y, 18.0f);
    EXPECT_FLOAT_EQ(after[0].z, static_cast<float>(2.0 - kNozzleHeight - 0.3));
    EXPECT_EQ(s.compiler.nActiveNozzle, 2);
    EXPECT_GT(s.compiler.dExtruded2, 0.0);
    EXPECT_GT(s.compiler.dLayerTime, 7.0);
}

TEST(LayerCompiler, JobTailOnOldFirmware)
{
    CompilerSetup s(331);
    s.compiler.AppendJobTail();
    EXPECT_TRUE(SameRecords(Drain(s.compiler.records), {ProgCmd::SetVar(22, 0), ProgCmd::RunRom(5),
                                                        ProgCmd::End(), ProgCmd::End(), ProgCmd::End()}));
}

} // namespace
