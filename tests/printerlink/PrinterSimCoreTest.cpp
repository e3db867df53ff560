#include "printerlink/PrinterCommand.h"
#include "tools/printer-sim/CPrinterSimCore.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include "WireBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_CONNECT, 0}), std::vector<Bytes>{Int32(620)});
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_GET_VAR + kCommandShift, 16}), std::vector<Bytes>{Int32(5)});
    EXPECT_EQ(core.ReceivedCommands().back(), (Bytes{CMD_GET_VAR, 16}));
    EXPECT_EQ(core.ReceivedWireBytes().back(), 0x80);
}

TEST(PrinterSimCore, Version1543IsAnOldFirmware)
{
    PrinterSimConfig config;
    config.nFirmwareVersion = 1543;
    CPrinterSimCore core(config);
    EXPECT_FALSE(core.ExpectsShiftedCommands());
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_CONNECT, 0}), std::vector<Bytes>{Int32(1543)});
}

TEST(PrinterSimCore, FaultsApplyOnceInOrderToAnsweredCommands)
{
    CPrinterSimCore core;
    core.SetVariable(10, 0x11223344);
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
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_JOB, 'R', 'E'}), std::vector<Bytes>{Int32(1)});
    EXPECT_EQ(core.HandleCommand(Bytes{CMD_JOB, 'R', 'E'}), std::vector<Bytes>{Int32(0)});
}

} // namespace
