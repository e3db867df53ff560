/*
 * Runs whole calibrations against the simulated printer and compares the record in CPrintConfig
 * with what the printer's card returns when read again. The grid has to run before the nozzle
 * measurement, which subtracts entry 1 of the table the grid produced.
 */
#include "CalibrationBench.h"

#include "printerlink/PrinterSDBlocks.h"
#include "printing/Calibration.h"
#include "printing/PrinterCtrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace printing_test;

// What the printer's SD card says after a fresh connect.
tag_KSPrint ReadBack()
{
    tag_KSPrint record;
    EXPECT_NE(PrinterCtrl::Instance().GetPrinterInfo(&record), 0);
    return record;
}

TEST(CalibrationEndToEnd, GridThenNozzleOnTiltedPlate)
{
    PrinterSimConfig printer;
    printer.probe.surface = TiltedPlate;
    printer.probe.dSwitchHeight = 134.58;
    CalibrationBench bench(printer);

    std::wstring error;
    ASSERT_TRUE(RunCalibration(error)) << std::string(error.begin(), error.end());
    ASSERT_TRUE(AutoCalibrate_NozzleHeight(error)) << std::string(error.begin(), error.end());

    const tag_KSPrint calibrated = bench.Record();
    // Entry 8 lies two grid steps of 60 mm along x, so the plate is 0.4 mm higher there.
    EXPECT_NEAR(calibrated.dCompTable[8], 0.4, 0.035);
    EXPECT_EQ(calibrated.dNozzleHeight,
              Hundredths(FirstStepAtOrAbove(125.0, 134.58) - calibrated.dCompTable[1]));
    const tag_KSPrint card = ReadBack();
    EXPECT_EQ(card.dNozzleHeight, calibrated.dNozzleHeight);
    // The card holds the table as 32-bit floats, so the record's doubles are narrowed before an
    // exact comparison.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(card.dCompTable[k], static_cast<double>(static_cast<float>(calibrated.dCompTable[k]))) << k;
    std::wstring rangeError;
    EXPECT_TRUE(CheckNozzleHeight(card.dNozzleHeight, rangeError));
}

TEST(CalibrationEndToEnd, NozzleOverWifi)
{
    PrinterSimConfig printer;
    printer.probe.dSwitchHeight = 134.58;
    CalibrationBench bench(printer, PrinterChannel::kWifi);
    // Changes the record alone, which shows that the measurement takes its compensation from there
    // and not from the card.
    bench.ChangeRecord([](tag_KSPrint& r) { r.dCompTable[1] = 0.15; });

    std::wstring error;
    ASSERT_TRUE(AutoCalibrate_NozzleHeight(error)) << std::string(error.begin(), error.end());
    const double dHeight = bench.Record().dNozzleHeight;
    // 134.5885 - 0.15 is 134.4385, cut to 134.43.
    EXPECT_EQ(dHeight, Hundredths(FirstStepAtOrAbove(125.0, 134.58) - 0.15));
    EXPECT_EQ(bench.SdWrites(PrinterSDBlocks::kNozzleHeight), 1);
    EXPECT_EQ(ReadBack().dNozzleHeight, dHeight);
    EXPECT_EQ(bench.Position(2), -75.0);
}

} // namespace
