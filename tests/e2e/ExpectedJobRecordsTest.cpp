/*
 * Compares ExpectedJobRecords with what a simulated printer stored: the same cube is sliced and
 * run once through the helper and once through PrintModel, over USB and over Wi-Fi, and the bytes
 * must match. The cube has to be sliced anew between the two runs, because the helper leaves the
 * engine's list of sliced models empty.
 */
#include "ExpectedJobRecords.h"

#include "slicer/PrintJobInfo.h"
#include "slicer/PrintModel.h"
#include "slicer/SlicerSTL.h"
#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/PrintJobFixtures.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace print_job_test;

constexpr int kSlot = 9;

class ExpectedJobRecordsTest : public SimPrinterJobTest,
                               public ::testing::WithParamInterface<std::tuple<Channel, int>> {
protected:
    // A 20 mm cube in the middle of the printer's plate, sliced onto the engine's list.
    std::int32_t SliceCube(SliceProgress* pProgress, CBoundBox2D clip) const
    {
        g_bAppendSlice = 0;
        // The mean of the limits also fits a plate that does not start at 0: limits of -50 and 150
        // give 50, and the cube spans 40 to 60.
        const double dX = (printer.dXMin + printer.dXMax) / 2.0;
        const double dY = (printer.dYMin + printer.dYMax) / 2.0;
        CSTLModel mesh;
        fixtures::AddBox(mesh, CPoint3D(dX - 10.0, dY - 10.0, 0.0), CPoint3D(dX + 10.0, dY + 10.0, 20.0));
        SliceParam param = fixtures::DefaultSliceParam();
        CLayerModel preview;
        return SlicerSTL(&mesh, &preview, &param, pProgress, clip);
    }
};

// The helper's records are what the printer's slot holds after the engine sent the same job, in
// blocks over USB and streamed over Wi-Fi.
TEST_P(ExpectedJobRecordsTest, EqualTheSlotOfTheSameJob)
{
    const auto [channel, nFirmware] = GetParam();
    Start(channel, nFirmware);
    SetPrintJobInfo(kSlot, JobName("cube").data(), 0.2, 0);
    PrintJobInputs inputs;
    inputs.record = printer;
    inputs.mode = MainProgramMode();
    inputs.temperatures = {210.0, 0.0, 50.0};
    inputs.clip = CBoundBox2D(CPoint2D(printer.dXMin, printer.dYMin), CPoint2D(printer.dXMax, printer.dYMax));
    const auto slice = [this](SliceProgress* pProgress, CBoundBox2D clip) {
        return SliceCube(pProgress, clip);
    };
    const std::vector<ProgCmd> expected = ExpectedJobRecords(inputs, slice);
    // The helper reports failure as an empty result, so this stops a failed run from being
    // compared as if it were a job's records.
    ASSERT_FALSE(expected.empty());

    SliceProgress sliceProgress{};
    ASSERT_GT(SliceCube(&sliceProgress, inputs.clip), 0);
    // PrintModel gets its own copies, made from the same inputs the helper had, so both runs start
    // alike.
    tag_KSPrint record = inputs.record;
    PrintMode mode = inputs.mode;
    C2DCompTable table;
    PrintProgress progress;
    progress.nAsk = 1;
    ASSERT_EQ(PrintModel(nullptr, &record, 0, &mode, &table, &progress, inputs.temperatures.data()),
              PRINT_DONE);
    EXPECT_EQ(Bytes(Records(core->Jobs().SlotRecords(kSlot))), Bytes(expected));
}

INSTANTIATE_TEST_SUITE_P(BlocksAndStream, ExpectedJobRecordsTest,
                         ::testing::Values(std::make_tuple(Channel::kUsb, 347),
                                           std::make_tuple(Channel::kWifi, 346)),
                         [](const auto& info) {
                             // gtest needs a distinct name for each parameter set; the channel
                             // alone is enough while no channel is listed twice.
                             return std::get<0>(info.param) == Channel::kUsb ? "UsbBlocks" : "WifiStream";
                         });

} // namespace
