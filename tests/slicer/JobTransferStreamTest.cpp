/*
 * Checks CJobTransfer::StreamRecords, which sends records from the head of a list as far as the
 * printer has room and leaves the rest for the next pass. A result of 1 says only that nothing
 * failed, not that the list is empty, so a caller repeats the pass. How large the simulated buffer
 * is and how fast it drains is configured before streaming and decides where a pass stops. ROM
 * programs keep their place in the list and need room of their own, so one that has to wait holds
 * back the records behind it.
 */
#include "JobTransferFixtures.h"

#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterPrograms.h"
#include "printerlink/PrinterSystemVars.h"

#include <gtest/gtest.h>

using namespace JobTransferFixtures;

namespace {

using StreamTest = UsbTransferTest;

// Streams the list as the driver does: passes until it is empty, one record allowed without
// room after every 100th pass. Returns the number of passes, -1 when one failed or the list
// never emptied.
int StreamAll(CJobTransfer& transfer, ProgCmdList& records)
{
    // The limit turns a transfer that makes no progress into a failed test instead of a hang.
    for (int nPass = 1; nPass <= 10000; ++nPass) {
        if (transfer.StreamRecords(records) != 1)
            return -1;
        if (records.IsEmpty())
            return nPass;
        // Pass 100 lets pass 101 send one record even if the printer still reports no room. The
        // check for an empty list comes first, so no allowance is granted for a finished list.
        if (nPass % 100 == 0)
            transfer.AllowOneRecordWithoutRoom();
    }
    return -1;
}

} // namespace

TEST_F(StreamTest, ASlowPrinterRecordsEverythingInOrderAndLoadsTheRomProgramWhenThereIsRoom)
{
    // A buffer of 100 records that drains 10 records a command, and a job-start program of 64
    // records: loading it needs room 64, and takes that room.
    Printer().Jobs().Configure({100, 10});
    // Numbers from 50000 can't be mistaken for the host's own records, which run from 0 to 579.
    const std::vector<ProgCmd> rom = Numbered(64, 50000);
    Printer().SetRomProgramRecords(2, Images(rom));
    // From here on the printer records what it receives into the slot, which is where the result
    // is read below.
    ASSERT_EQ(UseSDProgramBuf(kSlot, 1), 1);
    ASSERT_EQ(SetPrinterStatus(19), 1);

    ProgCmdList records;
    AppendNumbered(records, 80);
    // With 80 records ahead of it in a buffer of 100, the program doesn't find its room of 64
    // until enough of them have drained.
    AppendProgCmd(records, ProgCmd::RunRom(2));
    AppendNumbered(records, 500, 80);
    for (int i = 0; i < 3; ++i)
        AppendProgCmd(records, ProgCmd::End());
    ASSERT_GT(StreamAll(transfer, records), 0);

    int nStatus = 0;
    // The queries themselves let the printer go on, as a command drains ten records: a full buffer
    // of 100 needs ten of them, and 20 leave a margin.
    for (int i = 0; i < 20 && nStatus != 1; ++i)
        ASSERT_EQ(GetPrinterStatus(&nStatus), 1);
    EXPECT_EQ(nStatus, 1);
    // The program's own records stand where the RunRom record was in the list: 80 + 64 + 500 + 3 =
    // 647 records.
    std::vector<ProgCmd> expected = Numbered(80);
    expected.insert(expected.end(), rom.begin(), rom.end());
    const std::vector<ProgCmd> rest = Numbered(500, 80);
    expected.insert(expected.end(), rest.begin(), rest.end());
    expected.insert(expected.end(), 3, ProgCmd::End());
    EXPECT_EQ(FirstDifference(AsRecords(Printer().Jobs().SlotRecords(kSlot)), expected), -1);
    EXPECT_EQ(Printer().Jobs().OverflowRecords(), 0);
    // However many passes the program waits at the head, it is loaded once.
    EXPECT_EQ(CommandsOf(Printer(), CMD_ROM).size(), 1u);
    for (const auto& packet : CommandsOf(Printer(), CMD_PROGRAM))
        EXPECT_LE(packet[1], CJobTransfer::kMaxPacketRecords);
}

TEST_F(StreamTest, ARomProgramWaitsAtTheHeadUntilThereIsRoomForIt)
{
    // Without draining, 50 records leave room for 50, fewer than the 64 the program needs. It
    // stays with the five behind it, 6 in all, although those five would fit.
    Printer().Jobs().Configure({100, 0});
    ProgCmdList records;
    AppendNumbered(records, 50);
    AppendProgCmd(records, ProgCmd::RunRom(2));
    AppendNumbered(records, 5, 50);
    ASSERT_EQ(transfer.StreamRecords(records), 1);
    ASSERT_EQ(records.GetCount(), 6);
    EXPECT_EQ(records.GetHead()->nType, PC_RUN_ROM);
    EXPECT_TRUE(CommandsOf(Printer(), CMD_ROM).empty());
    // The printer's buffer is emptied: room 100, the program is loaded, and 36 more fit.
    ASSERT_EQ(ClearProgramBuf(), 1);
    ASSERT_EQ(transfer.StreamRecords(records), 1);
    EXPECT_TRUE(records.IsEmpty());
    // The program number travels as a digit character, not as a binary value.
    EXPECT_EQ(CommandsOf(Printer(), CMD_ROM), (std::vector<CPrinterSimCore::Reply>{{CMD_ROM, '2'}}));
}

TEST_F(StreamTest, ARomProgramLoadsWithExactlyItsRoomAndNotWithOneLess)
{
    // With room 63 the program and the record behind it both stay, 2 in the list; with 64 the
    // program goes and 1 stays.
    for (int nRoom : {CJobTransfer::kRomProgramRoom - 1, CJobTransfer::kRomProgramRoom}) {
        SCOPED_TRACE(nRoom);
        SetUp();
        Printer().Jobs().Configure({nRoom, 0});
        ProgCmdList records;
        AppendProgCmd(records, ProgCmd::RunRom(2));
        AppendNumbered(records, 1);
        ASSERT_EQ(transfer.StreamRecords(records), 1);
        const bool bLoaded = nRoom == CJobTransfer::kRomProgramRoom;
        EXPECT_EQ(CommandsOf(Printer(), CMD_ROM).size(), bLoaded ? 1u : 0u);
        EXPECT_EQ(records.GetCount(), bLoaded ? 1 : 2);
        // The program took all the room there was: the record after it waits.
        EXPECT_TRUE(CommandsOf(Printer(), CMD_PROGRAM).empty());
        EXPECT_EQ(transfer.PrinterMadeRoom(), true);
        FreeProgCmds(records);
    }
}

TEST_F(StreamTest, PacketsHoldAtMost72RecordsAndAFailedRoomQueryFailsThePass)
{
    ProgCmdList records;
    AppendNumbered(records, 200);
    ASSERT_EQ(transfer.StreamRecords(records), 1);
    EXPECT_TRUE(records.IsEmpty());
    const auto packets = CommandsOf(Printer(), CMD_PROGRAM);
    // One pass goes on sending packets while there is room: 200 = 72 + 72 + 56. The second byte of
    // a packet is its record count.
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0][1], 72);
    EXPECT_EQ(packets[1][1], 72);
    EXPECT_EQ(packets[2][1], 56);
    EXPECT_EQ(Printer().ProgramBuffer(), Images(Numbered(200)));

    AppendNumbered(records, 3);
    // The lost reply is the one to the room query. Without an answer nothing may be sent, so the
    // list keeps its 3 records.
    Printer().DropNextReply();
    EXPECT_EQ(transfer.StreamRecords(records), 0);
    EXPECT_EQ(records.GetCount(), 3);
    FreeProgCmds(records);
}

TEST_F(StreamTest, ABusyPrinterGetsOneRecordOnlyWhenAllowedAfterAWait)
{
    // Three queries in a row answer that there is no room, one for each of the first three passes;
    // the fourth pass finds room again.
    Printer().Jobs().ReportNoRoom(3);
    ProgCmdList records;
    AppendNumbered(records, 5);
    EXPECT_EQ(transfer.StreamRecords(records), 1);
    EXPECT_EQ(records.GetCount(), 5);
    EXPECT_EQ(clock.SleptMs(), 0);

    // Lets the next pass send a single record in spite of the answer, after a wait of 200 ms. A
    // pass without the allowance returns at once, without sleeping.
    transfer.AllowOneRecordWithoutRoom();
    EXPECT_EQ(transfer.StreamRecords(records), 1);
    EXPECT_EQ(records.GetCount(), 4);
    EXPECT_EQ(clock.SleptMs(), 200);
    // The allowance is used up.
    EXPECT_EQ(transfer.StreamRecords(records), 1);
    EXPECT_EQ(records.GetCount(), 4);

    EXPECT_EQ(transfer.StreamRecords(records), 1);
    EXPECT_TRUE(records.IsEmpty());
    EXPECT_EQ(Printer().ProgramBuffer(), Images(Numbered(5)));
}

TEST_F(StreamTest, TheRecordedSlotRunsItsVariablesAndEndsReady)
{
    ASSERT_EQ(UseSDProgramBuf(kSlot, 1), 1);
    ASSERT_EQ(SetPrinterStatus(19), 1);
    ProgCmdList records;
    AppendProgCmd(records, ProgCmd::SetVar(16, 2));
    AppendProgCmd(records, ProgCmd::SetVar(76, 40));
    AppendProgCmd(records, ProgCmd::End());
    // Lies behind the End record, so a run must not get here: variable 76 keeps 40, and 3 of the 4
    // records are executed.
    AppendProgCmd(records, ProgCmd::SetVar(76, 99));
    ASSERT_EQ(transfer.StreamRecords(records), 1);
    int nStatus = 0;
    ASSERT_EQ(GetPrinterStatus(&nStatus), 1);
    // Recorded, not run: the status is still the host's.
    EXPECT_EQ(nStatus, 19);
    EXPECT_EQ(Printer().GetVariable(76), 0);

    ASSERT_EQ(ClearProgramBuf(), 1);
    // The same call with 1 opened the slot for recording; with 0 the start that follows runs what
    // was recorded.
    ASSERT_EQ(UseSDProgramBuf(kSlot, 0), 1);
    ASSERT_EQ(StartResumeProgram(), 1);
    EXPECT_EQ(Printer().GetVariable(76), 40);
    // The program set 2 here; after its End the variable reads 1.
    EXPECT_EQ(Printer().GetVariable(16), 1);
    EXPECT_EQ(Printer().GetVariable(0), 3);
    EXPECT_EQ(Printer().Jobs().ExecutedRecords().size(), 3u);
}
