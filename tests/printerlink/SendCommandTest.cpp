/*
 * Drives CPrinterLink::SendCommand against a simulated USB printer and checks each exchange from
 * both ends: the result, length and bytes the caller gets, and what the backend counted or the
 * printer core received. The reply length is passed by pointer and works both ways, as capacity
 * going in and as bytes delivered coming out. The fixture tests run on one link with a simulated
 * clock, so the retry waits can be counted exactly. The last test builds its own link and lets two
 * threads compete for it.
 */
#include "printerlink/ByteOrder.h"
#include "printerlink/CLinkSequence.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterCommand.h"
#include "tools/printer-sim/CSimClock.h"
#include "tools/printer-sim/CSimUsbBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Each test gets a new backend, printer and link, so the write, read and sleep counts start at
// zero.
class SendCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<CSimUsbBackend>();
        backend->AddPrinter();
        link = std::make_unique<CPrinterLink>(backend, clock);
        // The four bytes all differ, so a wrong byte order or a cut in the wrong place shows up.
        // On the wire the value is 04 03 02 01.
        backend->Core(0)->SetVariable(16, 0x01020304);
    }

    // Builds a variable request padded with zeros to nLength, to test length limits with a command
    // the simulator still answers. nLength must be at least 2, because the first two bytes are
    // written without a check.
    std::vector<std::uint8_t> GetVarCommand(int nLength, std::uint8_t nIndex = 16)
    {
        std::vector<std::uint8_t> command(static_cast<std::size_t>(nLength), 0);
        command[0] = CMD_GET_VAR;
        command[1] = nIndex;
        return command;
    }

    // Declared before the link, which sleeps on this very object. Members are destroyed in reverse
    // order, so the clock outlives the link.
    CSimClock clock;
    std::shared_ptr<CSimUsbBackend> backend;
    std::unique_ptr<CPrinterLink> link;
};

TEST_F(SendCommandTest, CommandOf2049BytesFailsWithoutTransfer)
{
    const std::vector<std::uint8_t> command = GetVarCommand(2049);
    std::uint8_t reply[8] = {};
    int nLength = sizeof reply;
    EXPECT_EQ(link->SendCommand(command.data(), reply, 2049, &nLength), 0);
    EXPECT_EQ(backend->WriteCount(), 0);
    // The length is refused before the link even looks for a printer.
    EXPECT_EQ(backend->EnumerationCount(), 0);
}

TEST_F(SendCommandTest, CommandOf2048BytesIsSentWhole)
{
    const std::vector<std::uint8_t> command = GetVarCommand(2048);
    std::uint8_t reply[8] = {};
    int nLength = sizeof reply;
    ASSERT_EQ(link->SendCommand(command.data(), reply, 2048, &nLength), 1);
    // The capacity of 8 has been replaced by the 4 bytes that arrived.
    ASSERT_EQ(nLength, 4);
    EXPECT_EQ(ReadInt32LE(reply), 0x01020304);
    const auto received = backend->Core(0)->ReceivedCommands();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), 2048u);
}

TEST_F(SendCommandTest, ProgramAndCommitAreNotAnswered)
{
    // A two-byte header announcing one record, then the record itself: a four-byte type and 16
    // bytes of data, 22 bytes in all.
    const std::uint8_t program[] = {CMD_PROGRAM, 1, 7, 0, 0,  0,  1,  2,  3,  4,  5,
                                    6,           7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::uint8_t commit[] = {CMD_COMMIT, 0, 14, 0, 0, 0, 0};
    // Deducing std::pair turns both arrays into pointers. Without that the two elements would have
    // different types, as the arrays differ in length, and could not share one list.
    for (const auto& [pCommand, nLength] :
         {std::pair{program, int(sizeof program)}, std::pair{commit, int(sizeof commit)}}) {
        int nReplyLength = 0;
        EXPECT_EQ(link->SendCommand(pCommand, nullptr, nLength, &nReplyLength), 1);
    }
    EXPECT_EQ(backend->ReadCount(), 0);
    // No reply confirms these commands, so the record stored in slot 0 is the evidence that both
    // arrived and were carried out.
    EXPECT_EQ(backend->Core(0)->Jobs().SlotRecords(0).size(), 1u);
}

TEST_F(SendCommandTest, ReplyIsCutToTheCapacity)
{
    const std::uint8_t command[] = {CMD_GET_VAR, 16};
    std::uint8_t reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The capacity is less than the four-byte reply. Of 04 03 02 01 only 04 03 may be copied, and
    // the 0xEE fill shows whether anything was written past them.
    int nLength = 2;
    ASSERT_EQ(link->SendCommand(command, reply, 2, &nLength), 1);
    EXPECT_EQ(nLength, 2);
    EXPECT_EQ(reply[0], 0x04);
    EXPECT_EQ(reply[1], 0x03);
    EXPECT_EQ(reply[2], 0xEE);
}

TEST_F(SendCommandTest, NullReplyBufferReadsAndDropsTheReply)
{
    const std::uint8_t command[] = {CMD_GET_VAR, 16};
    int nLength = 4;
    ASSERT_EQ(link->SendCommand(command, nullptr, 2, &nLength), 1);
    EXPECT_EQ(backend->ReadCount(), 1);
    // The next exchange gets its own reply, not a left-over.
    std::uint8_t reply[4] = {};
    nLength = sizeof reply;
    // The value changes between the exchanges, so a reply left over from the first would read
    // 0x01020304 instead of 77.
    backend->Core(0)->SetVariable(16, 77);
    ASSERT_EQ(link->SendCommand(command, reply, 2, &nLength), 1);
    EXPECT_EQ(ReadInt32LE(reply), 77);
}

TEST_F(SendCommandTest, ReadOnlyCallReadsOneReply)
{
    // The command goes out on its own; the read-only exchange collects its reply, as callers
    // of multi-reply commands do.
    const std::uint8_t command[] = {CMD_GET_VAR, 16};
    int nLength = 0;
    // A command pointer with length 0 is an error. Only a null command together with length 0
    // means read only.
    ASSERT_EQ(link->SendCommand(command, nullptr, 0, &nLength), 0) << "length 0 must fail";
    EXPECT_EQ(backend->WriteCount(), 0);
    // Writes below SendCommand, so the reply stays pending for the read-only call.
    ASSERT_EQ(link->Usb().WriteUSB(command, 2), 2);
    std::uint8_t reply[4] = {};
    nLength = sizeof reply;
    ASSERT_EQ(link->SendCommand(nullptr, reply, 0, &nLength), 1);
    EXPECT_EQ(nLength, 4);
    EXPECT_EQ(ReadInt32LE(reply), 0x01020304);
}

// The shift is applied to what goes out, not in place, so callers can reuse a command buffer or
// keep it const.
TEST_F(SendCommandTest, NewFirmwareShiftsTheWireByteNotTheCallersBuffer)
{
    link->SetNewFirmware(true);
    const std::uint8_t command[] = {CMD_GET_VAR, 16};
    std::uint8_t reply[4] = {};
    int nLength = sizeof reply;
    link->SendCommand(command, reply, 2, &nLength);
    EXPECT_EQ(command[0], CMD_GET_VAR);
    const std::vector<std::uint8_t> wire = backend->Core(0)->ReceivedWireBytes();
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0], 0x80);
}

// The host learns the firmware version from the connect reply, so this command has to be
// understood before it is known whether to shift.
TEST_F(SendCommandTest, ConnectIsNeverShifted)
{
    link->SetNewFirmware(true);
    const std::uint8_t command[] = {CMD_CONNECT, 0};
    std::uint8_t reply[4] = {};
    int nLength = sizeof reply;
    ASSERT_EQ(link->SendCommand(command, reply, 2, &nLength), 1);
    EXPECT_EQ(backend->Core(0)->ReceivedWireBytes().at(0), CMD_CONNECT);
    EXPECT_EQ(ReadInt32LE(reply), 352);
}

TEST_F(SendCommandTest, MissingReplyFailsAndLeavesTheLengthAlone)
{
    backend->Core(0)->DropNextReply();
    const std::uint8_t command[] = {CMD_GET_VAR, 16};
    std::uint8_t reply[4] = {};
    int nLength = sizeof reply;
    EXPECT_EQ(link->SendCommand(command, reply, 2, &nLength), 0);
    // On failure the length still holds the capacity of 4, so only the return value tells whether
    // a reply came.
    EXPECT_EQ(nLength, 4);
}

// In Wi-Fi mode the link does not fall back to USB, even with a USB printer present.
TEST_F(SendCommandTest, WifiModeWithoutTransportFails)
{
    link->SetWifiMode(true);
    const std::uint8_t command[] = {CMD_GET_VAR, 16};
    int nLength = 0;
    EXPECT_EQ(link->SendCommand(command, nullptr, 2, &nLength), 0);
    EXPECT_EQ(backend->WriteCount(), 0);
}

TEST_F(SendCommandTest, BusyFlagHeldElsewhereFailsAfter201Attempts)
{
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bDone{false};
    // The flag has to be held by another thread, since the holding thread's own exchanges pass
    // through.
    std::thread holder([&] {
        CLinkSequence sequence(*link);
        bHeld = sequence.IsHeld();
        while (!bDone)
            std::this_thread::yield();
    });
    // Without this wait SendCommand could run before the sequence has taken the link, and would
    // then succeed.
    while (!bHeld)
        std::this_thread::yield();

    const std::uint8_t command[] = {CMD_GET_VAR, 16};
    int nLength = 0;
    // These checks must not return early: leaving the test before the join would destroy a running
    // std::thread, which ends the process.
    EXPECT_EQ(link->SendCommand(command, nullptr, 2, &nLength), 0);
    // 201 attempts have 200 pauses between them, at 10 ms each 2000 ms of simulated time.
    EXPECT_EQ(clock.Sleeps(), 200);
    EXPECT_EQ(clock.SleptMs(), 2000);
    EXPECT_EQ(backend->WriteCount(), 0);
    bDone = true;
    holder.join();

    // The sequence ended with its thread, which released the link.
    EXPECT_EQ(link->SendCommand(command, nullptr, 2, &nLength), 1);
}

TEST_F(SendCommandTest, SequenceHolderPassesThroughItsOwnExchanges)
{
    CLinkSequence sequence(*link);
    ASSERT_TRUE(sequence.IsHeld());
    const std::uint8_t command[] = {CMD_GET_VAR, 16};
    int nLength = 0;
    EXPECT_EQ(link->SendCommand(command, nullptr, 2, &nLength), 1);
    EXPECT_EQ(link->SendCommand(command, nullptr, 2, &nLength), 1);
    EXPECT_EQ(clock.Sleeps(), 0);
}

// Thread 0 asks for variable 100 and expects 1000, thread 1 asks for 101 and expects 2000. If the
// link let the two exchanges mix, a caller would see the other's value.
TEST(SendCommandThreads, EveryReplyReachesItsOwnCaller)
{
    auto backend = std::make_shared<CSimUsbBackend>();
    backend->AddPrinter();
    for (int i = 0; i < 2; ++i)
        backend->Core(0)->SetVariable(100 + i, 1000 * (i + 1));
    CSimClock clock(true);
    CPrinterLink link(backend, clock);

    constexpr int kRounds = 300;
    std::atomic<int> nMismatches{0};
    std::atomic<int> nFailures{0};
    auto worker = [&](int nThread) {
        const std::uint8_t command[] = {CMD_GET_VAR, static_cast<std::uint8_t>(100 + nThread)};
        for (int i = 0; i < kRounds; ++i) {
            std::uint8_t reply[4] = {};
            int nLength = sizeof reply;
            if (link.SendCommand(command, reply, 2, &nLength) != 1 || nLength != 4)
                ++nFailures;
            else if (ReadInt32LE(reply) != 1000 * (nThread + 1))
                ++nMismatches;
        }
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(nMismatches.load(), 0);
    // Two threads of 300 rounds make exactly 600 commands, so none was lost or sent twice.
    EXPECT_EQ(backend->Core(0)->ReceivedCommands().size(), 2u * kRounds);
}

} // namespace
