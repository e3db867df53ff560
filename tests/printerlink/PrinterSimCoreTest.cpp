/*
 * Drives the simulated printer core with raw command bytes and compares the replies, and through
 * accessors the state, that result. HandleCommand takes one command and returns a list of replies,
 * where an empty list means that nothing is sent back. Variables, outputs, motor positions, SD
 * slots and the program buffer live in the core and carry over between commands, so the order
 * inside a test matters, while a new core starts afresh. Further tests inject faults, probe a
 * simulated plate, step through recorded jobs and hold a command in a second thread.
 */
#include "printerlink/PrinterCommand.h"
#include "tools/printer-sim/CPrinterSimCore.h"
#include "tools/printer-sim/SimJobFormats.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include "WireBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(PrinterSimCore, AnswersEachCommandAsTheProtocolSays)
{
    CPrinterSimCore core;
    const Bytes ack{SimReplyFormats::kAcknowledgement};
    struct Case {
        Bytes command;
        std::vector<Bytes> replies;
    };
    // One core runs the cases in order and later ones rely on earlier ones: variable 57 is written
    // and then read, one program record lowers the free slots by one until the clear, and the 3
    // bytes written to SD block 17 come back as 4 with a zero added. Switching on port 5 makes
    // variable 86 equal 1 << 5 = 32, and a jog to -2.5 at 644 steps per unit gives -1610. An
    // incomplete or unknown command gets no reply.
    const Case cases[] = {
        {{CMD_CONNECT, 0}, {Int32(352)}},
        {Cat({{CMD_SET_VAR, 57}, Int32(210)}), {ack}},
        {{CMD_GET_VAR, 57}, {Int32(210)}},
        {{CMD_GET_VAR, 0}, {Int32(3)}},
        {{CMD_PROGRAM, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {}},
        {{CMD_FREE_SLOTS}, {Int32(SimReplyFormats::kProgramCapacity - 1)}},
        {{CMD_CLEAR}, {ack}},
        {{CMD_FREE_SLOTS}, {Int32(SimReplyFormats::kProgramCapacity)}},
        {{CMD_COMMIT, 0, 14, 0, 0, 0, 0}, {}},
        {{CMD_SD_WRITE, 17, 3, 'a', 'b', 'c'}, {{3}}},
        {{CMD_SD_READ, 17, 4}, {{'a', 'b', 'c', 0}}},
        {{CMD_SD_READ, 17, 61}, {}},
        {{CMD_OUTPORT, '0' + 5, '1'}, {ack}},
        {{CMD_GET_VAR, 86}, {Int32(32)}},
        {{CMD_INPORT, '0' + 3}, {{'0'}}},
        {Jog(CMD_JOG_TO, 2, 10.0f, -2.5f), {ack}},
        {{CMD_MOTOR_POS, '2'}, {Cat({Int32(-1610), {SimReplyFormats::kMotorPosTrailer}})}},
        {{CMD_ROM, '0' + 8}, {Int32(1)}},
        {{CMD_ROM, '0' + 7}, {Int32(0)}},
        {{CMD_JOB, 'B', 'A'}, {Int32(0)}},
        {Cat({{CMD_SYSFUNC, 0x05}, Int32(6)}), {Int32(6)}},
        {{CMD_SYSFUNC, 0x04}, {Int32(6)}},
        {{CMD_GET_VAR}, {}},
        {{0x7F, 1, 2}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core.HandleCommand(c.command), c.replies) << "command byte " << int(c.command[0]);
}

TEST(PrinterSimCore, NewFirmwareUnshiftsEveryCommandButConnect)
{
    PrinterSimConfig config;
    config.nFirmwareVersion = 620;
    CPrinterSimCore core(config);
    core.SetVariable(16, 5);
    // Connect goes out unshifted because its reply is what carries the version that decides about
    // the shift.
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_CONNECT, 0}), std::vector<Bytes>{Int32(620)});
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_GET_VAR + kCommandShift, 16}), std::vector<Bytes>{Int32(5)});
    // The command log holds the byte after unshifting, while the wire log keeps it as it arrived.
    EXPECT_EQ(core.ReceivedCommands().back(), (Bytes{CMD_GET_VAR, 16}));
    EXPECT_EQ(core.ReceivedWireBytes().back(), 0x80);
}

TEST(PrinterSimCore, Version1543IsAnOldFirmware)
{
    PrinterSimConfig config;
    // Numerically above 620, yet unshifted: the choice cannot be a plain "at least this version"
    // comparison.
    config.nFirmwareVersion = 1543;
    CPrinterSimCore core(config);
    EXPECT_FALSE(core.ExpectsShiftedCommands());
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_CONNECT, 0}), std::vector<Bytes>{Int32(1543)});
}

TEST(PrinterSimCore, FaultsApplyOnceInOrderToAnsweredCommands)
{
    CPrinterSimCore core;
    core.SetVariable(10, 0x11223344);
    // Faults queue up, and a command without a reply uses none. The program command is empty by
    // nature, the first read loses its reply, the second is cut to the two low bytes 0x44 and
    // 0x33, and the third is whole again.
    core.DropNextReply();
    core.ShortenNextReply(2);
    const Bytes program{CMD_PROGRAM, 0};
    EXPECT_TRUE(core.HandleCommand(program).empty());
    EXPECT_TRUE(core.HandleCommand(Bytes{CMD_GET_VAR, 10}).empty());
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_GET_VAR, 10}), std::vector<Bytes>{Bytes({0x44, 0x33})});
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_GET_VAR, 10}), std::vector<Bytes>{Int32(0x11223344)});
}

TEST(PrinterSimCore, ResumeAnswersWhetherAJobWasStopped)
{
    CPrinterSimCore core;
    core.SetStoppedLayer(42);
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_JOB, 'B', 'A'}), std::vector<Bytes>{Int32(42)});
    // A resume uses up the stopped job, so a second one answers 0.
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_JOB, 'R', 'E'}), std::vector<Bytes>{Int32(1)});
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_JOB, 'R', 'E'}), std::vector<Bytes>{Int32(0)});
}

} // namespace

namespace {

// The probe's reading on input port 7 with the nozzle at (x, y) and height h, port 17 as given.
char ProbeReading(CPrinterSimCore& core, float fX, float fY, float fHeight, bool bEnabled)
{
    core.HandleCommand(Jog(CMD_JOG_TO, 0, 50.0f, fX));
    core.HandleCommand(Jog(CMD_JOG_TO, 1, 50.0f, fY));
    // Height is the negated position of axis 2, so a nozzle at 110 is jogged to -110. The port is
    // read straight afterwards, which relies on a jog having arrived when HandleCommand returns.
    core.HandleCommand(Jog(CMD_JOG_TO, 2, 10.0f, -fHeight));
    // Ports are coded as '0' plus the number in one byte, also above 9: port 17 is sent as 65, the
    // letter 'A'.
    core.HandleCommand(Bytes{CMD_OUTPORT, '0' + 17, static_cast<std::uint8_t>(bEnabled ? '1' : '0')});
    const std::vector<Bytes> replies = core.HandleCommand(Bytes{CMD_INPORT, '0' + 7});
    // '?' matches no expected reading, so a missing or oversized reply fails the comparison
    // instead of being indexed.
    return replies.size() == 1 && replies[0].size() == 1 ? static_cast<char>(replies[0][0]) : '?';
}

} // namespace

// From the three points, the plate height is 112 + 2x/140 + 4y/140, so at (-70, 70) it is 112 - 1
// + 2 = 113. Cases in pairs sit 0.1 below the contact height and exactly on it, since touching
// counts from equality. On model 10110 the switch reads the opposite way to the plate: 0 when
// pressed, 1 when free.
TEST(PrinterSimCore, ProbeReadsThePlateUnderTheNozzleAndTheSwitchAtItsPoint)
{
    struct Case {
        std::int32_t nModelCode;
        float fX, fY, fHeight;
        bool bEnabled;
        char reading;
    };
    // The plate is the plane through 110 at (-140, 0), 112 at (0, 0) and 114 at (-140, 140).
    const Case cases[] = {
        {10110, -140.0f, 0.0f, 109.9f, false, '0'},
        {10110, -140.0f, 0.0f, 110.0f, false, '1'},
        {10110, 0.0f, 0.0f, 111.9f, false, '0'},
        {10110, 0.0f, 0.0f, 112.0f, false, '1'},
        {10110, -70.0f, 70.0f, 112.9f, false, '0'},
        {10110, -70.0f, 70.0f, 113.0f, false, '1'},
        // The switch: 3 mm left of the build area, halfway along Y.
        {10110, -143.0f, 70.0f, 134.9f, false, '1'},
        {10110, -143.0f, 70.0f, 135.0f, false, '0'},
        {10112, -123.0f, 61.0f, 135.0f, false, '0'},
        {10105, 1.0f, -196.0f, 134.9f, true, '1'},
        {10105, 1.0f, -196.0f, 135.0f, false, '0'},
        // Model 10105 reads 1 at rest and 0 touching, and only while port 17 is 1.
        {10105, -70.0f, 70.0f, 112.9f, true, '1'},
        {10105, -70.0f, 70.0f, 113.0f, true, '0'},
        {10105, -70.0f, 70.0f, 113.0f, false, '1'},
    };
    for (const Case& c : cases) {
        PrinterSimConfig config;
        config.nModelCode = c.nModelCode;
        config.probe.plateHeights = {110.0, 112.0, 114.0};
        // A new core for each case, so that no position or port 17 state is left over from the one
        // before.
        CPrinterSimCore core(config);
        EXPECT_EQ(ProbeReading(core, c.fX, c.fY, c.fHeight, c.bEnabled), c.reading)
            << c.nModelCode << " at " << c.fX << ", " << c.fY << ", " << c.fHeight;
    }
}

TEST(PrinterSimCore, ProbeFollowsAConfiguredSurfaceAndSwitch)
{
    PrinterSimConfig config;
    // The function replaces the plane with a step at X = -70: 100 to the left of it, 120 from
    // there on, whatever Y is.
    config.probe.surface = [](double dX, double) { return dX < -70.0 ? 100.0 : 120.0; };
    config.probe.switchPoint = std::array<double, 2>{-20.0, 20.0};
    config.probe.dSwitchHeight = 130.0;
    CPrinterSimCore core(config);
    EXPECT_EQ(ProbeReading(core, -100.0f, 10.0f, 100.0f, false), '1');
    EXPECT_EQ(ProbeReading(core, -50.0f, 10.0f, 119.9f, false), '0');
    EXPECT_EQ(ProbeReading(core, -20.0f, 20.0f, 129.9f, false), '1');
    // Half a millimetre off in both axes still hits the switch. The plate alone would read 1 here,
    // 130 being above 120.
    EXPECT_EQ(ProbeReading(core, -20.5f, 20.5f, 130.0f, false), '0');
    // At 140 a switch in this place would be pressed and read 0; the 1 comes from the plate at
    // 100.
    EXPECT_EQ(ProbeReading(core, -143.0f, 70.0f, 140.0f, false), '1') << "no switch at the default point";
}

TEST(PrinterSimCore, OtherInputPortsAreBitsOfVariable87AndPositionReadsCanFail)
{
    CPrinterSimCore core;
    // Bits 8 and 7 are both set, 384 in total, but port 7 still reads 0, because the probe answers
    // it and not the variable.
    core.SetVariable(87, 1 << 8 | 1 << 7);
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_INPORT, '0' + 8}), std::vector<Bytes>{{'1'}});
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_INPORT, '0' + 7}), std::vector<Bytes>{{'0'}});

    core.SetPositionReadsFail(true);
    EXPECT_TRUE(core.HandleCommand(Bytes{CMD_MOTOR_POS, '2'}).empty());
    core.SetPositionReadsFail(false);
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_MOTOR_POS, '2'}).size(), 1u);
}

namespace {

// A 20-byte program record: type, two int32 arguments, zeros.
Bytes Record(std::int32_t nType, std::int32_t nFirst = 0, std::int32_t nSecond = 0)
{
    // 3 * 4 + 8 = 20 bytes, the size a program command carries per record.
    return Cat({Int32(nType), Int32(nFirst), Int32(nSecond), Bytes(8, 0)});
}

// Records slot nSlot of three layer records and an end, and selects it to run.
void RecordLayerSlot(CPrinterSimCore& core, std::uint8_t nSlot)
{
    // The last byte 1 opens the slot for recording, so the records that follow go there. Sending
    // it again with 0 closes the recording and selects the slot; without that step a start would
    // not have it to run.
    core.HandleCommand(Bytes{CMD_SD_PROGRAM, nSlot, 1});
    // The 4 is the number of records and must match what follows. The first three set variable 10
    // to 1, 2 and 3, which lets a test see how far the slot has run.
    core.HandleCommand(Cat({{CMD_PROGRAM, 4},
                            Record(SimJobFormats::kSetVarRecordType, 10, 1),
                            Record(SimJobFormats::kSetVarRecordType, 10, 2),
                            Record(SimJobFormats::kSetVarRecordType, 10, 3),
                            Record(SimJobFormats::kEndRecordType)}));
    core.HandleCommand(Bytes{CMD_SD_PROGRAM, nSlot, 0});
}

// Printer status (16) and system state (0).
std::pair<std::int32_t, std::int32_t> States(const CPrinterSimCore& core)
{
    return {core.GetVariable(16), core.GetVariable(0)};
}

} // namespace

// In stepping mode a started slot runs only as the test steps it; a pause keeps it, motionless
// and idle, through a stop of all moves; a start resumes it, a clear drops it.
TEST(PrinterSimCore, SteppingModeRunsPausesResumesAndStops)
{
    using State = std::pair<std::int32_t, std::int32_t>;
    CPrinterSimCore core;
    // Has to be on before the start, so that the slot waits for RunRecords or RunToEnd.
    core.Jobs().SetStepping(true);
    RecordLayerSlot(core, 9);
    core.HandleCommand(Bytes{CMD_START});
    EXPECT_EQ(States(core), State(2, 2));
    EXPECT_EQ(core.RunRecords(1), 1);
    EXPECT_EQ(core.GetVariable(10), 1);

    core.HandleCommand(Bytes{CMD_PAUSE});
    // The stop arrives while paused and must leave the job in place. The same command at a running
    // job, further down, ends it.
    core.HandleCommand(Bytes{CMD_STOP});
    EXPECT_TRUE(core.Jobs().IsPaused());
    EXPECT_EQ(core.GetVariable(0), 3);
    EXPECT_EQ(core.RunRecords(5), 0);

    core.HandleCommand(Bytes{CMD_START});
    EXPECT_EQ(States(core), State(2, 2));
    // Three of the four records are left after the single step: two layers and the end record,
    // which is counted as well.
    EXPECT_EQ(core.RunToEnd(), 3);
    EXPECT_EQ(core.GetVariable(10), 3);
    EXPECT_EQ(States(core), State(1, 3));

    core.HandleCommand(Bytes{CMD_START});
    EXPECT_EQ(core.RunRecords(1), 1);
    core.HandleCommand(Bytes{CMD_STOP});
    EXPECT_FALSE(core.Jobs().IsRunning());
    EXPECT_EQ(States(core), State(1, 3));

    core.HandleCommand(Bytes{CMD_START});
    core.HandleCommand(Bytes{CMD_PAUSE});
    core.HandleCommand(Bytes{CMD_CLEAR});
    EXPECT_FALSE(core.Jobs().IsPaused());
    // A start after the clear runs the slot from its beginning again.
    core.HandleCommand(Bytes{CMD_START});
    // Four, the full slot, shows that the clear forgot the paused position.
    EXPECT_EQ(core.RunToEnd(), 4);
}

TEST(PrinterSimCore, RecordingEndsWhenTheSdProgramVariableIsCleared)
{
    CPrinterSimCore core;
    core.HandleCommand(Bytes{CMD_SD_PROGRAM, 2, 1});
    EXPECT_EQ(core.Jobs().RecordingSlot(), 2);
    // Writing 0 to variable 55 closes the recording just as the SD program command does; a slot of
    // -1 means that none is open.
    core.HandleCommand(Cat({{CMD_SET_VAR, 55}, Int32(0)}));
    EXPECT_EQ(core.Jobs().RecordingSlot(), -1);
}

TEST(PrinterSimCore, BusyRomProgramsAndHeldMotion)
{
    CPrinterSimCore core;
    // The busy time is counted in state reads, not in seconds: two reads answer 2, the third
    // answers 3.
    core.KeepRomBusy(8, 2);
    core.HandleCommand(Bytes{CMD_ROM, '0' + 8});
    core.HandleCommand(Bytes{CMD_START});
    for (const std::int32_t nState : {2, 2, 3})
        EXPECT_EQ(core.HandleCommand(Bytes{CMD_GET_VAR, 0}), std::vector<Bytes>{Int32(nState)});

    core.SetMotionHeld(true);
    // The jog is still acknowledged, but no steps follow. Unheld, -5 at 644 steps per unit would
    // give -3220.
    EXPECT_EQ(core.HandleCommand(Jog(CMD_JOG, 2, 10.0f, -5.0f)).size(), 1u);
    EXPECT_EQ(core.MotorSteps(2), 0);
}

// A held command waits in its transfer, the others pass meanwhile; release lets it through
// handled as usual, and the hold was for that one command only. New firmware's shifted byte
// is held by the command it means.
TEST(PrinterSimCore, HeldCommandWaitsUntilReleased)
{
    for (const std::int32_t nFirmware : {347, 620}) {
        PrinterSimConfig config;
        config.nFirmwareVersion = nFirmware;
        CPrinterSimCore core(config);
        const std::uint8_t nShift = core.ExpectsShiftedCommands() ? kCommandShift : 0;
        const Bytes program{static_cast<std::uint8_t>(CMD_PROGRAM + nShift), 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        const Bytes getState{static_cast<std::uint8_t>(CMD_GET_VAR + nShift), 0};
        // A zero timeout merely polls: nothing is held yet.
        EXPECT_FALSE(core.WaitForHeldCommand(std::chrono::milliseconds(0)));
        // Set before the thread starts, or the command could pass before the hold exists. It names
        // the unshifted byte for both firmwares.
        core.HoldCommand(CMD_PROGRAM);
        // HandleCommand blocks while its command is held, so it needs a thread of its own.
        std::thread sender([&] { core.HandleCommand(program); });
        ASSERT_TRUE(core.WaitForHeldCommand(std::chrono::seconds(30))) << "firmware " << nFirmware;
        EXPECT_EQ(core.HandleCommand(getState), std::vector<Bytes>{Int32(3)});
        // Only the state read is logged so far; a held command is entered once it is let through.
        EXPECT_EQ(core.ReceivedCommands().size(), 1u) << "the held command was handled";
        core.ReleaseHeldCommand();
        // The join must come before the checks, because the release alone doesn't mean that the
        // command has been handled.
        sender.join();
        EXPECT_EQ(core.ReceivedCommands().size(), 2u);
        EXPECT_EQ(core.ProgramBuffer().size(), 20u);
        EXPECT_FALSE(core.WaitForHeldCommand(std::chrono::milliseconds(0)));
        // Sent from the test's own thread, so a hold still in force would block here. Its 20
        // record bytes bring the buffer to 40.
        core.HandleCommand(program);
        EXPECT_EQ(core.ProgramBuffer().size(), 40u) << "a second command was held";
    }
}
