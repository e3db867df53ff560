/*
 * Runs print jobs against a simulated printer, mostly through PrintModel, and checks which
 * commands reach it. Start sets up the printer with a given channel and firmware, SetPrintJobInfo
 * chooses the slot in the process-wide CJobTransfer, and JobCommands returns the job's traffic,
 * each command beginning with its code. The tests follow the order in which a job can fail:
 * settings are checked before any traffic, the start program and the printer's readiness before a
 * program is sent, and stops or a lack of room during sending. Waiting is counted by the fixture's
 * clock, so its length can be checked in milliseconds.
 */
#include "PrintJobFixtures.h"

#include "printerlink/PrinterCommand.h"
#include "slicer/CJobTransfer.h"
#include "slicer/CPrintJob.h"
#include "slicer/CPrinterJobSink.h"
#include "slicer/PrintJobState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace print_job_test;

namespace {

using PrintModelTest = SimPrinterJobTest;

// Reduces each command to its code, so that a sequence can be compared without the arguments. No
// command may be empty, as the first byte is read unchecked.
std::vector<std::uint8_t> FirstBytes(const std::vector<CPrinterSimCore::Reply>& commands)
{
    std::vector<std::uint8_t> out;
    for (const auto& c : commands)
        out.push_back(c[0]);
    return out;
}

bool Contains(const std::vector<CPrinterSimCore::Reply>& commands, std::uint8_t nCommand)
{
    for (const auto& c : commands)
        if (c[0] == nCommand)
            return true;
    return false;
}

// The ROM programs whose records the job asked for, in order of their first request.
std::vector<int> RomReads(const std::vector<CPrinterSimCore::Reply>& commands)
{
    std::vector<int> out;
    // A request for program n has 80 + n in its second byte, and a 0 in the third marks the first
    // one, so {CMD_ROM, 82, 0} yields 2 and later requests for the same program are passed over.
    // The size is tested before the third byte is read because CMD_ROM also comes with two bytes,
    // as in the abort.
    for (const auto& c : commands)
        if (c[0] == CMD_ROM && c.size() >= 3 && c[1] >= 80 && c[2] == 0)
            out.push_back(c[1] - 80);
    return out;
}

} // namespace

TEST_F(PrintModelTest, AnEstimateOfNothingNeverTalksToThePrinter)
{
    Start(Channel::kUsb, 347);
    // The list is global, so models left in it by other code would otherwise be estimated here.
    ReleaseAllSlicedModels();
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    progress.bEstimateOnly = 1;
    progress.nAsk = 1;
    EXPECT_EQ(PrintModel(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), PRINT_DONE);
    EXPECT_EQ(progress.nResult, PRINT_DONE);
    EXPECT_EQ(progress.nTotalLayer, 0);
    EXPECT_TRUE(JobCommands().empty());
}

TEST_F(PrintModelTest, UnusableSettingsAreRefusedBeforeAnyTrafficAndTheListIsReleased)
{
    Start(Channel::kUsb, 347);
    struct Case {
        const char* szName;
        bool bPrinter;
        bool bMode;
        bool bProgress;
        int nProfile;
        int nValue; // profile value set to fValue, -1 none
        double dValue;
    };
    // Profiles -1 and 10 lie outside the range, while 9 lies inside it but holds no settings. A
    // value that is not a number needs its own case: every ordered comparison with it is false, so
    // a plain test for "0 or less" would let it through.
    const Case cases[] = {
        {"null printer", false, true, true, 0, -1, 0.0},
        {"null options", true, false, true, 0, -1, 0.0},
        {"null progress", true, true, false, 0, -1, 0.0},
        {"profile -1", true, true, true, -1, -1, 0.0},
        {"profile 10", true, true, true, 10, -1, 0.0},
        {"profile never filled", true, true, true, 9, -1, 0.0},
        {"thickness 0", true, true, true, 0, 1, 0.0},
        {"thickness not a number", true, true, true, 0, 1, std::nan("")},
        {"contour speed 0", true, true, true, 0, 10, 0.0},
        {"travel speed negative", true, true, true, 0, 13, -150.0},
        {"fill acceleration 0", true, true, true, 0, 22, 0.0},
        {"support acceleration infinite", true, true, true, 0, 23, INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        SliceInto(Cube(2));
        // Each case spoils a copy, so the fixture's printer keeps good settings for the cases that
        // follow.
        tag_KSPrint record = printer;
        if (c.nValue >= 0)
            record.sets[0].dValue[c.nValue] = c.dValue;
        PrintMode mode = MainProgramMode();
        PrintProgress progress;
        progress.nAsk = 1;
        EXPECT_EQ(PrintModel(nullptr, c.bPrinter ? &record : nullptr, c.nProfile, c.bMode ? &mode : nullptr,
                             nullptr, c.bProgress ? &progress : nullptr, nullptr),
                  PRINT_UNUSABLE_SETTINGS);
        if (c.bProgress) {
            EXPECT_EQ(progress.nResult, PRINT_UNUSABLE_SETTINGS);
        }
        // The layers are released on a refusal as well; otherwise the next job would still find
        // them in the list.
        EXPECT_EQ(g_SlicedModels.GetCount(), 0);
        EXPECT_TRUE(JobCommands().empty());
    }
    // The settings are good this time, and a single temperature that is not a number is enough to
    // refuse the job.
    const double badTemperatures[3] = {std::nan(""), 0.0, 50.0};
    SliceInto(Cube(2));
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    EXPECT_EQ(PrintModel(nullptr, &printer, 0, &mode, nullptr, &progress, badTemperatures),
              PRINT_UNUSABLE_SETTINGS);
    EXPECT_TRUE(JobCommands().empty());
}

// Options that would put heights that are not numbers into every move, send the head beyond the
// machine or drop the motion of a kind of path are refused before the printer hears of the job.
TEST_F(PrintModelTest, HostilePrintOptionsAreRefusedBeforeAnythingIsSent)
{
    Start(Channel::kUsb, 346);
    struct Case {
        const char* szName;
        // A lambda without captures converts to this plain function pointer, so each case can
        // carry its own change to an otherwise good PrintMode.
        void (*edit)(PrintMode&);
    };
    const Case cases[] = {
        {"start x not a number", [](PrintMode& m) { m.dStartX = std::nan(""); }},
        {"start y not a number, start point unused",
         [](PrintMode& m) {
             // The start point is switched off, yet its y must still be a number for the job to be
             // accepted.
             m.bUseStartPoint = 0;
             m.dStartY = std::nan("");
         }},
        {"start x infinite", [](PrintMode& m) { m.dStartX = INFINITY; }},
        {"start point beyond the machine", [](PrintMode& m) { m.dStartX = 500.0; }},
        {"start y below the machine", [](PrintMode& m) { m.dStartY = -1.0; }},
        {"speed factor 0", [](PrintMode& m) { m.dSpeedFactor = 0.0; }},
        {"nozzle 2 speed factor not a number", [](PrintMode& m) { m.dNozzle2SpeedFactor = std::nan(""); }},
        {"contour speed multiplier -1", [](PrintMode& m) { m.dContourSpeedMul = -1.0; }},
        {"fill speed multiplier 0", [](PrintMode& m) { m.dFillSpeedMul = 0.0; }},
        {"support speed multiplier -1", [](PrintMode& m) { m.dSupportSpeedMul = -1.0; }},
        {"contour acceleration multiplier 0", [](PrintMode& m) { m.dContourAccelMul = 0.0; }},
        {"fill acceleration multiplier infinite", [](PrintMode& m) { m.dFillAccelMul = INFINITY; }},
        {"support acceleration multiplier -1", [](PrintMode& m) { m.dSupportAccelMul = -1.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        SliceInto(Cube(2));
        PrintMode mode = MainProgramMode();
        c.edit(mode);
        tag_KSPrint record = printer;
        PrintProgress progress;
        progress.nAsk = 1;
        EXPECT_EQ(PrintModel(nullptr, &record, 0, &mode, nullptr, &progress, nullptr),
                  PRINT_UNUSABLE_SETTINGS);
        EXPECT_EQ(progress.nResult, PRINT_UNUSABLE_SETTINGS);
        EXPECT_EQ(g_SlicedModels.GetCount(), 0);
        EXPECT_TRUE(JobCommands().empty());
        // The job works on a copy of the printer record, so comparing it with the original shows
        // that a refused job books no material.
        EXPECT_EQ(record.dMaterialUsed1, printer.dMaterialUsed1);
    }
    // The same job with the options as they come prints.
    SliceInto(Cube(2));
    // Without this run, a fixture whose jobs were refused for some other reason would pass all the
    // cases above.
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    progress.nAsk = 1;
    EXPECT_EQ(PrintModel(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), PRINT_DONE);
}

TEST_F(PrintModelTest, OldFirmwareStreamsAndNewFirmwareReadsTheRomsFirst)
{
    for (int nFirmware : {346, 347}) {
        SCOPED_TRACE(nFirmware);
        Start(Channel::kUsb, nFirmware);
        SetPrintJobInfo(4, JobName("cube").data(), 0.2, 0);
        SliceInto(Cube(3));
        PrintMode mode = MainProgramMode();
        PrintProgress progress;
        progress.nAsk = 1;
        ASSERT_EQ(PrintModel(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), PRINT_DONE);
        const auto commands = JobCommands();
        // This command names slot 4, chosen above, and is expected from the streamed job only; the
        // block job is recognised by its CMD_COMMIT instead.
        const std::vector<CPrinterSimCore::Reply> recordInto = {{CMD_SD_PROGRAM, 4, 1}};
        const bool bRecords = std::find(commands.begin(), commands.end(), recordInto[0]) != commands.end();
        if (nFirmware == 346) {
            EXPECT_TRUE(RomReads(commands).empty());
            EXPECT_TRUE(bRecords);
            EXPECT_FALSE(Contains(commands, CMD_COMMIT));
        } else {
            EXPECT_EQ(RomReads(commands), (std::vector<int>{2, 5, 12, 13}));
            // The very first command is already a ROM request, so the programs are fetched before
            // anything is written.
            EXPECT_EQ(commands[0][0], CMD_ROM);
            EXPECT_FALSE(bRecords);
            EXPECT_TRUE(Contains(commands, CMD_COMMIT));
        }
    }
}

TEST_F(PrintModelTest, AnEmptyJobStartProgramFailsTheBlockJobBeforeAnythingIsWritten)
{
    // The last argument leaves the ROM programs to the test, which fills 4, 5, 12 and 13 but not
    // 2, the start program.
    Start(Channel::kUsb, 347, false);
    for (int n : {4, 5, 12, 13})
        core->SetRomProgramRecords(n, Bytes(RomRecords(n, kRomLength)));
    SliceInto(Cube(2));
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    progress.nAsk = 1;
    EXPECT_EQ(PrintModel(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), PRINT_NO_START_PROGRAM);
    const auto commands = JobCommands();
    EXPECT_FALSE(Contains(commands, CMD_SD_WRITE));
    EXPECT_FALSE(Contains(commands, CMD_PROGRAM));
    EXPECT_FALSE(Contains(commands, CMD_START));
    EXPECT_EQ(g_SlicedModels.GetCount(), 0);
}

TEST_F(PrintModelTest, APrinterThatIsNotReadyGetsNoJob)
{
    Start(Channel::kUsb, 346);
    // A value of 1 in variable 0 makes the printer count as not ready, and the job has to find
    // that out before it sends CMD_PROGRAM.
    core->SetVariable(0, 1);
    SliceInto(Cube(2));
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    progress.nAsk = 1;
    EXPECT_EQ(PrintModel(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), PRINT_NOT_READY);
    EXPECT_FALSE(Contains(JobCommands(), CMD_PROGRAM));
    EXPECT_EQ(g_SlicedModels.GetCount(), 0);
}

namespace {

// The printer conversation, with the user stopping the job once layer 2 has gone out.
class StopAfterSecondLayer : public CPrinterJobSink {
public:
    // The sink works on the process's transfer, the same one in which SetPrintJobInfo has prepared
    // the slot.
    StopAfterSecondLayer(ILinkClock& clock, PrintProgress& progress)
        : CPrinterJobSink(CJobTransfer::Process(), clock), m_progress(progress)
    {
    }
    bool SendRecords(ProgCmdList& records, bool bLast) override
    {
        // The layer goes out before the stop is set, so layer 2 reaches the printer whole and the
        // job has to notice the stop before it sends layer 3.
        const bool bSent = CPrinterJobSink::SendRecords(records, bLast);
        if (++m_nLayers == 2)
            m_progress.bCancel.store(1);
        return bSent;
    }

private:
    PrintProgress& m_progress;
    int m_nLayers = 0;
};

} // namespace

TEST_F(PrintModelTest, AStopMidSendAbortsThePrinter)
{
    Start(Channel::kUsb, 346);
    SetPrintJobInfo(2, JobName("cube").data(), 0.2, 0);
    SliceInto(Cube(4));
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    progress.nAsk = 1;
    StopAfterSecondLayer sink(clock, progress);
    CPrintJob job(sink, g_PrintJobState, clock);
    // Only the time slept from here on belongs to the job. The difference of exactly 500 ms below
    // also shows that sending the two layers took no waiting.
    const long long nSleptBefore = clock.SleptMs();
    ASSERT_EQ(job.Run(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), PRINT_CANCELLED);
    EXPECT_EQ(progress.nCurLayer, 2);

    // After the second layer: 500 ms, every axis stopped, idle at once, out of the slot, ready,
    // and the abort program run.
    const auto commands = JobCommands();
    auto it = std::find_if(commands.begin(), commands.end(),
                           [](const CPrinterSimCore::Reply& c) { return c[0] == CMD_STOP_MOTOR; });
    ASSERT_NE(it, commands.end());
    // Starting at the first motor stop makes the positions below independent of how many commands
    // the layers took.
    const std::vector<CPrinterSimCore::Reply> tail(it, commands.end());
    // Leaving the slot and marking the printer ready are three variable writes.
    EXPECT_EQ(FirstBytes(tail),
              (std::vector<std::uint8_t>{CMD_STOP_MOTOR, CMD_STOP_MOTOR, CMD_STOP_MOTOR, CMD_STOP_MOTOR,
                                         CMD_STOP, CMD_GET_VAR, CMD_SET_VAR, CMD_SET_VAR, CMD_SET_VAR,
                                         CMD_CLEAR, CMD_ROM, CMD_START}));
    // Entry 10 is the CMD_ROM just before the final CMD_START. It names the abort program by the
    // character '4', not by a byte of value 4.
    EXPECT_EQ(tail[10], (CPrinterSimCore::Reply{CMD_ROM, '4'}));
    EXPECT_EQ(core->GetVariable(16), 1);
    EXPECT_EQ(clock.SleptMs() - nSleptBefore, 500);
}

// A printer that takes one record per command is slow, not dead: a streamed layer of thousands of
// records reaches it whole, however many passes that takes.
TEST_F(PrintModelTest, ASlowPrinterTakesAStreamedLayerWhole)
{
    Start(Channel::kUsb, 346);
    SetPrintJobInfo(3, JobName("slow").data(), 0.2, 0);
    core->Jobs().Configure({100, 1});
    CPrinterJobSink sink(CJobTransfer::Process(), clock);
    PrintProgress progress;
    // No CPrintJob drives the sink here, so the test itself begins the job and opens the program
    // before it sends records.
    sink.BeginJob(printer, progress);
    sink.OpenProgram(false);
    constexpr int kRecords = 5000;
    ProgCmdList records;
    std::vector<ProgCmd> expected;
    for (int i = 0; i < kRecords; ++i) {
        // Each record carries its own number, so one that is lost, sent twice or out of order
        // shows up in the comparison.
        expected.push_back(ProgCmd::Param(i));
        AppendProgCmd(records, expected.back());
    }
    ASSERT_TRUE(sink.SendRecords(records, true));
    // Records leave the list as they are sent, so an empty list means that none was left behind.
    EXPECT_TRUE(records.IsEmpty());
    // The printer has stored the earlier records in slot 3 and still holds the latest in its
    // buffer; only the two joined in this order give the whole layer.
    std::vector<std::uint8_t> taken = Bytes(Records(core->Jobs().SlotRecords(3)));
    const std::vector<std::uint8_t> buffered = core->Jobs().ProgramBuffer();
    taken.insert(taken.end(), buffered.begin(), buffered.end());
    EXPECT_EQ(taken, Bytes(expected));
    // The sink must wait for room: records sent beyond it would be counted as overflow.
    EXPECT_EQ(core->Jobs().OverflowRecords(), 0);
}

// A printer that never makes room fails the job after a minute without progress: the job ends
// with its result and the printer is stopped, instead of the job being held for ever.
TEST_F(PrintModelTest, APrinterThatNeverMakesRoomFailsTheStreamedJob)
{
    Start(Channel::kUsb, 346);
    SetPrintJobInfo(3, JobName("stuck").data(), 0.2, 0);
    core->Jobs().ReportNoRoom(std::numeric_limits<int>::max());
    SliceInto(Cube(2));
    PrintMode mode = MainProgramMode();
    PrintProgress progress;
    progress.nAsk = 1;
    EXPECT_EQ(PrintModel(nullptr, &printer, 0, &mode, nullptr, &progress, nullptr), PRINT_SEND_FAILED);
    EXPECT_EQ(progress.nResult, PRINT_SEND_FAILED);
    // The job gives up after 60000 ms without progress. The upper bound leaves some space for
    // shorter waits but not for a second full minute, so the limit may not be served again for
    // another layer or during the abort.
    EXPECT_GE(clock.SleptMs(), 60000);
    EXPECT_LT(clock.SleptMs(), 70000);
    EXPECT_TRUE(Contains(JobCommands(), CMD_STOP_MOTOR));
    // The job's information was never marked valid.
    const std::vector<std::uint8_t> info = core->SdBlock(103);
    // Slot 3 has its information in SD block 103. The block must exist before its flags are read,
    // and with bit 0x80 clear it does not count as a job.
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info[0] & 0x80, 0);
}
