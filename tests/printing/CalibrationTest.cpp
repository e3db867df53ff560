/*
 * Checks the calibration steps one by one on a simulated printer: the range check, the grid boxes,
 * lowering the nozzle, a single probing, the grid and the nozzle height. Tests shape the plate or
 * switch through the printer's probe settings, run one step, and judge it by its result, the
 * commands sent after a mark, the record and the SD blocks. Heights are positive in the
 * calibration calls but negated as positions on axis 2. Expected heights come from
 * FirstStepAtOrAbove, because probing stops at whole motor steps and so slightly above the real
 * surface.
 */
#include "CalibrationBench.h"

#include "base/MessageTable.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printing/Calibration.h"
#include "printing/PrinterCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace printing_test;

// One probing step in mm, about 0.0202, since 0.02 mm is not a whole number of motor steps.
constexpr double kOneStep = 13.0 / 644.0;

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Index of the first command at or after nFrom that matches, or the command count.
template <class Match>
std::size_t FindCommand(const std::vector<std::vector<std::uint8_t>>& commands, Match match,
                        std::size_t nFrom = 0)
{
    // A start equal to the count is allowed and returns the count, so a search that found nothing
    // can still serve as the start of the next one.
    for (std::size_t i = nFrom; i < commands.size(); ++i)
        if (match(commands[i]))
            return i;
    return commands.size();
}

bool IsOutPort17(const std::vector<std::uint8_t>& c, char value)
{
    // The port is sent as a single character, '0' + 17, and not as two digits; the value is the
    // character '0' or '1'.
    return c.size() >= 3 && c[0] == CMD_OUTPORT && c[1] == '0' + 17 && c[2] == value;
}

TEST(CalibrationRangeTest, NozzleHeightWithinFifteenBelowAndThreeAboveTheTop)
{
    CalibrationBench bench;
    ASSERT_EQ(bench.Record().dNozzleMaxHeight, 140.0);
    // Both limits are included: 140 - 15 = 125 and 140 + 3 = 143. An accepted height leaves the
    // error text as it was.
    for (const double height : {125.0, 143.0, 134.5}) {
        std::wstring error = L"untouched";
        EXPECT_TRUE(CheckNozzleHeight(height, error)) << height;
        EXPECT_EQ(error, L"untouched");
    }
    for (const double height : {124.99, 143.01}) {
        std::wstring error;
        EXPECT_FALSE(CheckNozzleHeight(height, error)) << height;
        EXPECT_TRUE(error.starts_with(TranslateText(L"ERROR: Nozzleheight set error</br>Correct range:")));
        EXPECT_TRUE(EndsWith(error, L"125 - 143")) << std::string(error.begin(), error.end());
    }
}

TEST(CalibrationBoxesTest, BuildAreaLessTenAndModel10105SplitsIt)
{
    struct Case {
        std::int32_t nSystemType;
        CPoint2D box1Min, box1Max, box2Min, box2Max;
    };
    // The area of -140 to 0 by 0 to 140 loses 10 on each side. Most simply both boxes are the
    // whole rest, while 10105 gets two that overlap from -90 to -50 in x and from 45 to 95 in y.
    const Case cases[] = {
        {10110, {-130, 10}, {-10, 130}, {-130, 10}, {-10, 130}},
        {10105, {-130, 10}, {-50, 95}, {-90, 45}, {-10, 130}},
    };
    for (const Case& c : cases) {
        tag_KSPrint record;
        record.nSystemType = c.nSystemType;
        record.dXMin = -140.0;
        record.dXMax = 0.0;
        record.dYMin = 0.0;
        record.dYMax = 140.0;
        CBoundBox2D box1;
        CBoundBox2D box2;
        CalcCalibrateBoxes(&record, box1, box2);
        const double got[] = {box1.ptMin.x, box1.ptMin.y, box1.ptMax.x, box1.ptMax.y,
                              box2.ptMin.x, box2.ptMin.y, box2.ptMax.x, box2.ptMax.y};
        const double want[] = {c.box1Min.x, c.box1Min.y, c.box1Max.x, c.box1Max.y,
                               c.box2Min.x, c.box2Min.y, c.box2Max.x, c.box2Max.y};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(got[i], want[i]) << c.nSystemType << " value " << i;
    }
}

TEST(CalibrationLowerTest, NozzleAboveTopLessFiftyComesDownToIt)
{
    struct Case {
        double dHeight;
        bool bLowered;
    };
    // The limit is 140 - 50 = 90, so 100 comes down to 90 and 80 stays where it is, without a stop
    // command.
    for (const Case c : {Case{100.0, true}, Case{80.0, false}}) {
        CalibrationBench bench;
        ASSERT_NE(PrinterCtrl::Instance().MotorJogTo(2, -c.dHeight, 20.0), 0);
        const std::size_t mark = bench.Mark();
        LowerNozzleFromTop();
        const auto commands = bench.CommandsSince(mark);
        const bool bStopped =
            FindCommand(commands, [](const auto& m) { return m[0] == CMD_STOP; }) < commands.size();
        EXPECT_EQ(bStopped, c.bLowered) << c.dHeight;
        EXPECT_EQ(bench.Position(2), c.bLowered ? -90.0 : -c.dHeight);
        if (c.bLowered) {
            // The move must be the last command, after the stop. Byte 1 is the axis, and two
            // little-endian floats follow, the second being the target position, negative for a
            // height.
            const auto& jog = commands.back();
            ASSERT_EQ(jog[0], CMD_JOG_TO);
            EXPECT_EQ(jog[1], 2);
            EXPECT_EQ(ReadFloat32LE(&jog[2]), 15.0f);
            EXPECT_EQ(ReadFloat32LE(&jog[6]), -90.0f);
        }
    }
}

// A positive result is the height found. -1 means that no usable height was found, and -2 that the
// sensor input was already set when it was to be checked.
TEST(CalibrationDetectTest, ProbesUpToTheTriggerAndFailsClearly)
{
    struct Case {
        const char* name;
        double dPlate;
        std::int32_t nInputs;
        bool bPositionsFail;
        int nCheckSensor;
        double dExpected;
    };
    // A plate at 125.5 is only 0.5 mm above the start and counts as a failure. The set input bit
    // matters only when the check is asked for; without it the same plate gives its normal height.
    const Case cases[] = {
        {"flat plate", 130.37, 0, false, 0, FirstStepAtOrAbove(125.0, 130.37)},
        {"plate too close to the minimum", 125.5, 0, false, 0, -1.0},
        {"sensor input set", 130.37, 1 << 8, false, 1, -2.0},
        {"sensor input set but not checked", 130.37, 1 << 8, false, 0, FirstStepAtOrAbove(125.0, 130.37)},
        {"position reads fail", 130.37, 0, true, 0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSimConfig printer;
        printer.probe.plateHeights = {c.dPlate, c.dPlate, c.dPlate};
        CalibrationBench bench(printer);
        bench.Printer().SetVariable(87, c.nInputs);
        bench.Printer().SetPositionReadsFail(c.bPositionsFail);
        const std::size_t mark = bench.Mark();

        EXPECT_EQ(DetectHeight(c.nCheckSensor, 1, 140.0, -70.0, 70.0, 125.0), c.dExpected);

        const auto commands = bench.CommandsSince(mark);
        const auto jogs =
            std::count_if(commands.begin(), commands.end(), [](const auto& m) { return m[0] == CMD_JOG; });
        // At most 15 / 0.02 = 750 steps fit between the limits, plus a few to spare. This proves
        // that probing ends even when the position cannot be read.
        EXPECT_LE(jogs, (140.0 - 125.0) / 0.02 + 10);
        // The sensor check comes before the first move, so -2 leaves the axis alone; the other
        // outcomes return to the minimum height.
        if (c.dExpected == -2.0) {
            EXPECT_EQ(bench.MotionCommandsSince(mark), 0);
        } else {
            EXPECT_EQ(bench.Position(2), -125.0) << "back at the minimum";
        }
        const std::string log = bench.Rig().Shell().LogText();
        EXPECT_NE(log.find("DetectHeight minh:125 maxh:140"), std::string::npos);
        if (c.dExpected > 0.0) {
            // Only the first digits are compared: the step at or above 130.37 is 83971 / 644,
            // about 130.39.
            EXPECT_NE(log.find("DetectHeight Finished130.3"), std::string::npos);
        }
    }
}

TEST(CalibrationGridTest, TiltedPlateGivesHeightsAboveTheLowestPoint)
{
    struct Case {
        double dStoredHeight;
        // The search spans 30 to 5 mm below its reference. A stored 134.5 gives 104.5 to 129.5;
        // 100 is below the permitted 125, so the top of 140 is used and gives 110 to 135.
        const char* firstWindow;
    };
    // A stored height below the allowed range starts the first search from the top.
    for (const Case c : {Case{134.5, "minh:104.5 maxh:129.5"}, Case{100.0, "minh:110 maxh:135"}}) {
        SCOPED_TRACE(c.firstWindow);
        PrinterSimConfig printer;
        printer.probe.surface = TiltedPlate;
        CalibrationBench bench(printer);
        bench.ChangeRecord([&c](tag_KSPrint& r) { r.dNozzleHeight = c.dStoredHeight; });

        std::wstring error;
        ASSERT_TRUE(RunCalibration(error)) << std::string(error.begin(), error.end());
        const tag_KSPrint record = bench.Record();
        // The table holds differences from the lowest point, so that point itself is exactly 0.
        EXPECT_EQ(*std::min_element(std::begin(record.dCompTable), std::end(record.dCompTable)), 0.0);
        // A height can overshoot by nearly 0.0202 and lose nearly 0.01 when cut to two decimals,
        // so a difference of two strays by about 0.03, within the tolerance.
        for (int k = 0; k < 9; ++k) {
            EXPECT_GE(record.dCompTable[k], 0.0) << k;
            // Point k = 3 i + j lies i steps of 60 mm along x: 0.2 mm higher per step.
            EXPECT_NEAR(record.dCompTable[k], 0.2 * (k / 3), 0.035) << k;
        }
        EXPECT_EQ(bench.SdWrites(PrinterSDBlocks::kCompTable), 1);
        tag_KSPrint stored;
        ASSERT_TRUE(PrinterSDBlocks::Decode(PrinterSDBlocks::kCompTable,
                                            bench.Printer().SdBlock(PrinterSDBlocks::kCompTable).data(),
                                            stored));
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(stored.dCompTable[k], static_cast<double>(static_cast<float>(record.dCompTable[k])))
                << k;
        EXPECT_NE(bench.Rig().Shell().LogText().find(std::string("DetectHeight ") + c.firstWindow),
                  std::string::npos);
        // Parked over the grid's first point, 50 mm below the lowest height.
        EXPECT_EQ(bench.Position(0), -130.0);
        EXPECT_EQ(bench.Position(1), 10.0);
        EXPECT_NEAR(bench.Position(2), -(114.0 - 50.0), 0.03);
    }
}

TEST(CalibrationGridTest, GridStaysInTheRecordUnsavedWhenTheParkMoveDoesNotFinish)
{
    PrinterSimConfig printer;
    printer.probe.surface = TiltedPlate;
    CalibrationBench bench(printer);
    // The printer stays busy from the first wait after the grid is in the record.
    CPrinterSimCore& core = bench.Printer();
    // The pacer watches entry 8 because it lies on the high side of the plate. The lowest point's
    // entry stays 0 after calibration and could not show that the grid has arrived.
    bench.Rig().Clock().SetPacer([&bench, &core] {
        if (bench.Record().dCompTable[8] != 0.0)
            core.SetVariable(0, 2);
    });

    std::wstring error;
    EXPECT_FALSE(RunCalibration(error));
    // The pacer holds references to the bench and its printer, so it is removed as soon as the run
    // is over.
    bench.Rig().Clock().SetPacer(nullptr);
    EXPECT_EQ(error, TranslateText(L"ERROR: Printer error"));
    EXPECT_NEAR(bench.Record().dCompTable[8], 0.4, 0.035);
    // The table is saved only after the park move, so a run that fails there changes the record
    // but not the card.
    EXPECT_EQ(bench.SdWrites(PrinterSDBlocks::kCompTable), 0);
}

TEST(CalibrationGuardTest, HotNozzleOrProbeNotAtRestMovesNothing)
{
    struct Case {
        const char* name;
        bool bGrid;
        float fTemperature;
        double dHeightBefore;
        const wchar_t* error;
    };
    // 80 degrees are still allowed and 81 are not. The last case sits exactly on the limit, passes
    // the temperature check and is stopped by the sensor check instead.
    const Case cases[] = {
        {"grid, hot nozzle", true, 81.0f, 0.0, L"ERROR: Temperature is too high"},
        {"nozzle, hot nozzle", false, 81.0f, 0.0, L"ERROR: Temperature is too high"},
        {"grid, probe touching", true, 80.0f, 120.0, L"ERROR: Sensor not connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationBench bench;
        bench.SetNozzleTemperature(c.fTemperature);
        ASSERT_NE(PrinterCtrl::Instance().MotorJogTo(2, -c.dHeightBefore, 20.0), 0);
        const tag_KSPrint before = bench.Record();
        // Set after the preparing move, which would otherwise be counted as motion.
        const std::size_t mark = bench.Mark();
        std::wstring error;
        EXPECT_FALSE(c.bGrid ? RunCalibration(error) : AutoCalibrate_NozzleHeight(error));
        EXPECT_EQ(error, TranslateText(c.error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(bench.MotionCommandsSince(mark), 0);
        EXPECT_EQ(bench.Record().dNozzleHeight, before.dNozzleHeight);
    }
}

// Output 17 must go on before the first probing step and off again before the nozzle is measured,
// and it must also end off when the grid or the nozzle measurement fails.
TEST(CalibrationGridTest, Model10105EnablesTheProbeForTheGridOnly)
{
    struct Case {
        const char* name;
        bool bCentreReachable;
        double dSwitchHeight;
        bool bOk;
        const wchar_t* error;
    };
    const Case cases[] = {
        {"grid and nozzle", true, 134.58, true, L""},
        {"switch never pressed", true, 200.0, false, L"ERROR: Calibration failure"},
        {"point 4 never reached", false, 134.58, false, L"ERROR: Printer error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSimConfig printer;
        printer.nModelCode = 10105;
        const bool bReachable = c.bCentreReachable;
        printer.probe.surface = [bReachable](double dX, double dY) {
            // Point 4 is the middle of the second box: x = (-90 - 10) / 2 = -50 and y = (45 + 130)
            // / 2 = 87.5. A plate at 1000 mm there is out of reach.
            const bool bCentre = std::abs(dX + 50.0) < 1.0 && std::abs(dY - 87.5) < 1.0;
            return bCentre && !bReachable ? 1000.0 : 130.0;
        };
        printer.probe.dSwitchHeight = c.dSwitchHeight;
        CalibrationBench bench(printer);
        const std::size_t mark = bench.Mark();

        std::wstring error;
        EXPECT_EQ(RunCalibration(error), c.bOk);
        EXPECT_EQ(error, c.bOk ? std::wstring() : TranslateText(c.error));

        const auto commands = bench.CommandsSince(mark);
        const auto isJog = [](const auto& m) { return m[0] == CMD_JOG; };
        const std::size_t on = FindCommand(commands, [](const auto& m) { return IsOutPort17(m, '1'); });
        const std::size_t off = FindCommand(commands, [](const auto& m) { return IsOutPort17(m, '0'); });
        ASSERT_LT(on, commands.size());
        ASSERT_LT(off, commands.size());
        EXPECT_LT(on, FindCommand(commands, isJog)) << "enabled before the first probing step";
        // The first read of input 8 after the output went off marks the start of the nozzle
        // measurement.
        const std::size_t sensorRead = FindCommand(
            commands, [](const auto& m) { return m[0] == CMD_INPORT && m[1] == '0' + 8; }, off);
        // If the first jog after switching off is also the first after the sensor read, none lies
        // between them. Without a nozzle measurement both searches return the command count.
        EXPECT_EQ(FindCommand(commands, isJog, off), FindCommand(commands, isJog, sensorRead))
            << "no probing step between disabling and the nozzle measurement";
        // An unfinished grid ends the run before the nozzle is measured.
        EXPECT_EQ(sensorRead < commands.size(), c.bCentreReachable);
        EXPECT_EQ(bench.Printer().GetVariable(86) >> 17 & 1, 0);
        if (c.bOk) {
            const tag_KSPrint record = bench.Record();
            const double dFound = FirstStepAtOrAbove(125.0, 134.58);
            // This model subtracts the mean of entries 0 and 1 and adds 0.3, where the other
            // models tested here subtract entry 1 alone.
            EXPECT_EQ(record.dNozzleHeight,
                      Hundredths(dFound - (record.dCompTable[0] + record.dCompTable[1]) / 2.0 + 0.3));
        }
    }
}

TEST(CalibrationNozzleTest, SwitchHeightLessTheCompensationAtTheProbePoint)
{
    struct Case {
        const char* name;
        std::int32_t nModelCode;
        double dComp1;
        std::int32_t nInputs;
        const wchar_t* error;
    };
    const double dFound = FirstStepAtOrAbove(125.0, 134.58);
    // In the third case the compensation leaves 0.004 mm, which is cut to 0.00 and treated as a
    // failure. An empty error text marks the cases that must succeed.
    const Case cases[] = {
        {"measured", 10110, 0.15, 0, L""},
        {"model index 4 at its own point", 10112, 0.15, 0, L""},
        {"value cuts to 0.00", 10110, dFound - 0.004, 0, L"ERROR: Calibration failure"},
        {"sensor input set", 10110, 0.15, 1 << 8, L"ERROR: Sensor not connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSimConfig printer;
        printer.nModelCode = c.nModelCode;
        printer.probe.dSwitchHeight = 134.58;
        CalibrationBench bench(printer);
        bench.Printer().SetVariable(87, c.nInputs);
        bench.ChangeRecord([&c](tag_KSPrint& r) {
            // A known old height, so that a failed run can be shown to have left it in place.
            r.dNozzleHeight = 130.0;
            r.dCompTable[1] = c.dComp1;
        });
        const std::size_t mark = bench.Mark();

        std::wstring error;
        const bool bOk = AutoCalibrate_NozzleHeight(error);
        EXPECT_EQ(bOk, *c.error == L'\0');
        const auto commands = bench.CommandsSince(mark);
        const bool bReadVariable100 = FindCommand(commands, [](const auto& m) {
                                          return m[0] == CMD_GET_VAR && m[1] == 100;
                                      }) < commands.size();
        // Only model 10112 asks the printer for variable 100.
        EXPECT_EQ(bReadVariable100, c.nModelCode == 10112);
        if (!bOk) {
            EXPECT_EQ(error, TranslateText(c.error));
            EXPECT_EQ(bench.Record().dNozzleHeight, 130.0);
            EXPECT_EQ(bench.SdWrites(PrinterSDBlocks::kNozzleHeight), 0);
            continue;
        }
        const double dHeight = bench.Record().dNozzleHeight;
        // 134.5885 - 0.15 = 134.4385 is cut to 134.43, not rounded to 134.44.
        EXPECT_EQ(dHeight, Hundredths(dFound - 0.15));
        EXPECT_NEAR(dHeight, 134.43, kOneStep);
        tag_KSPrint stored;
        ASSERT_TRUE(PrinterSDBlocks::Decode(PrinterSDBlocks::kNozzleHeight,
                                            bench.Printer().SdBlock(PrinterSDBlocks::kNozzleHeight).data(),
                                            stored));
        // Compared without narrowing to float, unlike the compensation table.
        EXPECT_EQ(stored.dNozzleHeight, dHeight);
        EXPECT_EQ(bench.Position(0), -130.0);
        EXPECT_EQ(bench.Position(1), 10.0);
        EXPECT_EQ(bench.Position(2), -75.0);
        EXPECT_NE(bench.Rig().Shell().LogText().find("AutoCalibrate_NozzleHeight: 134.4"), std::string::npos);
    }
}

} // namespace
