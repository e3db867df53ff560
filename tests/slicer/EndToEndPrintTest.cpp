#include "PrintJobFixtures.h"

#include "printerlink/PrinterCommand.h"
#include "slicer/CJobTransfer.h"
#include "slicer/CPrintJob.h"
#include "slicer/PrintJobState.h"
#include "slicer/SlicerSTL.h"
#include "tests/geometry/MeshFixtures.h"
#include "tests/slicer/MotionReader.h"
#include "tests/support/CRecordingJobSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using namespace print_job_test;

namespace {

constexpr int kSlot = 6;
constexpr char kJobName[32] = "cube";

constexpr double kCubeSide = 20.0;

// The job of every case: a 20 mm cube sliced onto the engine's list with the main program's
// settings for 0.2 mm layers (shells, fills and raft), in the middle of the printer's build area;
// bRobust takes the robust outline of a mesh that need not be closed, else the solid slice.
void SliceCube(const tag_KSPrint& printer, bool bRobust)
{
    ReleaseAllSlicedModels();
    g_bAppendSlice = 0;
    CSTLModel mesh;
    const double dX = (printer.dXMin + printer.dXMax) / 2.0;
    const double dY = (printer.dYMin + printer.dYMax) / 2.0;
    const double h = kCubeSide / 2.0;
    fixtures::AddBox(mesh, CPoint3D(dX - h, dY - h, 0.0), CPoint3D(dX + h, dY + h, kCubeSide));
    SliceParam param{};
    param.dLayerThick = 0.2;
    param.dRaftHeight = 6.6 * 0.2;
    param.dLineWidth = 0.4;
    param.dFillSpace = 0.4085;
    param.dSupportSpace = 0.6;
    param.nShellCount = 2;
    param.dFillOverlap = 0.2;
    param.nFillInterval = 4;
    param.nSupportInterval = 8;
    param.dSurfAngle = 45.0;
    param.nSurfLayer = 3;
    param.dSupportAngle = 30.0;
    param.dSupportArea = 3.0;
    param.nSupportLayer = 3;
    param.bUnSolidModel = bRobust ? 1 : 0;
    SliceProgress progress{};
    CLayerModel preview;
    const CBoundBox2D plate(CPoint2D(printer.dXMin, printer.dYMin), CPoint2D(printer.dXMax, printer.dYMax));
    ASSERT_EQ(SlicerSTL(&mesh, &preview, &param, &progress, plate), 1);
    ASSERT_GT(g_SlicedModels.GetCount(), 0);
}

// What the printer records of a streamed job: each ROM program loaded where the stream names it.
std::vector<ProgCmd> WithRomsLoaded(const std::vector<ProgCmd>& records)
{
    std::vector<ProgCmd> out;
    for (const ProgCmd& r : records) {
        if (r.nType == PC_RUN_ROM) {
            const std::vector<ProgCmd> rom = RomRecords(r.ArgInt32(0), kRomLength);
            out.insert(out.end(), rom.begin(), rom.end());
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// The motion the printer makes of the job: every layer extrudes one thickness above the one
// before (the model part of a layer the support gap above its raft part); the head stays on the
// plate, the model layers within the part and the raft layers within the raft's rim around it
// (the first layer also lays the priming line beside it); no move jumps 1 mm or more
// unretracted, so the chunks of a path meet end to start; nothing is pushed while retracted; the
// material pushed is within 1 % of the job's estimate.
void ExpectSoundMotion(const motion_test::Motion& motion, const tag_KSPrint& printer,
                       const PrintProgress& progress)
{
    constexpr double kThickness = 0.2;
    // The raft's column is grown by 2 mm and its lines reach up to 10 support spacings (0.6 mm)
    // beyond it.
    constexpr double kRaftRim = 8.5;
    constexpr double kLineWidth = 0.4;
    ASSERT_EQ(static_cast<int>(motion.layers.size()), progress.nTotalLayer.load());
    const double dGap = printer.dNozzleOffsets[2];
    const double dX = (printer.dXMin + printer.dXMax) / 2.0;
    const double dY = (printer.dYMin + printer.dYMax) / 2.0;
    const auto within = [&](const motion_test::Extent& e, double dRim) {
        const double h = kCubeSide / 2.0 + dRim;
        return e.Within(dX - h, dY - h, dX + h, dY + h);
    };
    const double dFirst = motion.layers.begin()->second.dLow;
    int nExpected = 1;
    int nModelLayers = 0;
    for (const auto& [nLayer, layer] : motion.layers) {
        SCOPED_TRACE(testing::Message() << "layer " << nLayer);
        EXPECT_EQ(nLayer, nExpected++);
        const double dz = dFirst + (nLayer - 1) * kThickness;
        for (double dHeight : {layer.dLow, layer.dHigh}) {
            EXPECT_TRUE(std::fabs(dHeight - dz) < 1e-4 || std::fabs(dHeight - dz - dGap) < 1e-4)
                << dHeight - dz;
        }
        const bool bModelOnly = std::fabs(layer.dLow - dz - dGap) < 1e-4;
        nModelLayers += bModelOnly ? 1 : 0;
        if (nLayer > 1) {
            EXPECT_TRUE(within(layer.extruded, bModelOnly ? kLineWidth : kRaftRim));
        }
    }
    EXPECT_GE(nModelLayers, static_cast<int>(kCubeSide / kThickness) - 1);
    EXPECT_TRUE(motion.reached.Within(printer.dXMin, printer.dYMin, printer.dXMax, printer.dYMax));
    EXPECT_LT(motion.dLargestUnretractedJump, 1.0);
    EXPECT_EQ(motion.nRetractedExtrusions, 0);
    EXPECT_GT(motion.nSegments, 1000);
    EXPECT_NEAR(motion.dExtrudedMm * 0.0001, progress.dMaterial, 0.01 * progress.dMaterial);
}

class EndToEndPrint : public SimPrinterJobTest,
                      public ::testing::WithParamInterface<std::tuple<Channel, int, bool>> {};

} // namespace

TEST_P(EndToEndPrint, TheSlotHoldsTheSinkRecordsAndThePrinterRunsTheJob)
{
    const auto [channel, nFirmware, bRobust] = GetParam();
    Start(channel, nFirmware);
    SetPrintJobInfo(kSlot, kJobName, 0.2, 0);
    PrintMode mode = MainProgramMode();
    const double temperatures[3] = {210.0, 0.0, 50.0};

    // The same job through a sink.
    tag_KSPrint sinkPrinter = printer;
    CRecordingJobSink sink;
    for (int n : kRomPrograms)
        sink.SetRomProgram(n, RomRecords(n, kRomLength));
    tagPrintJobState state;
    CPrintJob sinkJob(sink, state, clock);
    PrintMode sinkMode = mode;
    PrintProgress sinkProgress;
    sinkProgress.nAsk = 1;
    C2DCompTable sinkGrid;
    SliceCube(printer, bRobust);
    ASSERT_EQ(sinkJob.Run(nullptr, &sinkPrinter, 0, &sinkMode, &sinkGrid, &sinkProgress, temperatures),
              PRINT_DONE);
    const bool bBlock = nFirmware > 346;
    const std::vector<ProgCmd> expected = bBlock ? sink.Records() : WithRomsLoaded(sink.Records());

    SliceCube(printer, bRobust);
    PrintProgress progress;
    progress.nAsk = 1;
    C2DCompTable grid;
    ASSERT_EQ(PrintModel(nullptr, &printer, 0, &mode, &grid, &progress, temperatures), PRINT_DONE);
    EXPECT_EQ(progress.nResult, PRINT_DONE);
    EXPECT_EQ(g_SlicedModels.GetCount(), 0);
    EXPECT_EQ(progress.nTotalLayer, sinkProgress.nTotalLayer);
    // 20 mm of 0.2 mm layers over the raft.
    EXPECT_GE(progress.nTotalLayer, 100);

    const std::vector<ProgCmd> slot = Records(core->Jobs().SlotRecords(kSlot));
    ASSERT_EQ(slot.size(), expected.size());
    EXPECT_EQ(Bytes(slot), Bytes(expected));
    if (bBlock) {
        EXPECT_EQ(slot.size() % CJobTransfer::kBlockRecords, 0u);
    }

    const std::vector<std::uint8_t> info = core->SdBlock(100 + kSlot);
    ASSERT_EQ(info.size(), 60u);
    EXPECT_EQ(info[0], 0x80);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[13])), kJobName);

    const auto commands = JobCommands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[commands.size() - 3][0], CMD_CLEAR);
    const CPrinterSimCore::Reply& select = commands[commands.size() - 2];
    ASSERT_GE(select.size(), 3u);
    EXPECT_EQ(CPrinterSimCore::Reply(select.begin(), select.begin() + 3),
              (CPrinterSimCore::Reply{CMD_SD_PROGRAM, kSlot, 0}));
    EXPECT_EQ(commands.back()[0], CMD_START);

    // The printer ran the slot up to its first PC_END.
    const auto firstEnd =
        std::find_if(slot.begin(), slot.end(), [](const ProgCmd& r) { return r.nType == PC_END; });
    ASSERT_NE(firstEnd, slot.end());
    const std::vector<ProgCmd> executed = Records(core->Jobs().ExecutedRecords());
    EXPECT_EQ(executed.size(), static_cast<std::size_t>(firstEnd - slot.begin()) + 1);
    ASSERT_FALSE(executed.empty());
    EXPECT_EQ(executed.back().nType, PC_END);
    EXPECT_EQ(core->GetVariable(16), 1);
    EXPECT_EQ(core->GetVariable(0), 3);

    ExpectSoundMotion(motion_test::ReadMotion(slot, printer), printer, progress);
}

INSTANTIATE_TEST_SUITE_P(BackendsAndTransfers, EndToEndPrint,
                         ::testing::Combine(::testing::Values(Channel::kUsb, Channel::kWifi),
                                            ::testing::Values(347, 346), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Channel::kUsb ? "Usb" : "Wifi") +
                                    (std::get<1>(info.param) > 346 ? "Blocks" : "Streaming") +
                                    (std::get<2>(info.param) ? "Robust" : "Solid");
                         });
