/*
 * Drives CJobTransfer::SendRecordBlocks against a simulated USB printer and checks what ends up in
 * the printer's slot, what went over the wire and how far the committed offset moved. Records
 * carry their own index, so a lost, repeated or swapped one shows up as a first difference. SetUp
 * has already chosen the slot and begun a job; tests that loop over cases call it again for a new
 * printer, while the transfer and its clock live on. Faults are armed on the simulator before a
 * send, and the number of commits then tells how often a block was written.
 */
#include "JobTransferFixtures.h"

#include "printerlink/PrinterCommand.h"

#include <gtest/gtest.h>

using namespace JobTransferFixtures;

namespace {

using BlockTest = UsbTransferTest;

// A block is 50 pages of five packets with 70 records, so 50 * 5 * 70 = 17500 records, and it
// moves the committed offset by 50 * 14 = 700.
constexpr int kBlock = CJobTransfer::kBlockRecords;

} // namespace

TEST_F(BlockTest, WholeBlocksGoAndTheLastLayerIsFilledWithEnds)
{
    struct Case {
        const char* szName;
        int nRecords;
        bool bLast;
        bool bFirmware320;
        int nBlocks;
        int nLeft;
    };
    const Case cases[] = {
        {"two whole blocks", 2 * kBlock, false, true, 2, 0},
        {"one record short of a third", 2 * kBlock + 1, false, true, 2, 1},
        {"the last layer's 100 records", 100, true, true, 1, 0},
        {"the last layer spills one record past a whole block", kBlock + 1, true, true, 2, 0},
        {"old packet format", 100, true, false, 1, 0},
        {"less than a block waits for the next layer", 100, false, true, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Puts a new printer behind the link, so that slot contents and the command log of the
        // previous case don't count here.
        SetUp();
        // Begins the job once more, because SetUp begins it with true and the old packet format
        // needs false.
        transfer.BeginJob("20240001", &progress, c.bFirmware320);
        // The clock keeps counting over the cases, so the wait is measured as a difference.
        const long long nSleptBefore = clock.SleptMs();
        ProgCmdList records;
        AppendNumbered(records, c.nRecords);
        ASSERT_EQ(transfer.SendRecordBlocks(records, c.bLast), 1);
        EXPECT_EQ(records.GetCount(), c.nLeft);
        // What is left must be the tail of the list: of 35001 records, the one left over carries
        // the number 35000.
        if (c.nLeft > 0) {
            EXPECT_EQ(records.GetHead()->ArgInt32(0), c.nRecords - c.nLeft);
        }
        FreeProgCmds(records);

        // The slot must hold the records and then End up to the block's edge. For 17501 records in
        // two blocks nSent is min(17501, 35000) = 17501 and 17499 End records follow; for 100
        // records that wait it is min(100, 0) = 0 and the slot stays empty.
        const int nSent = std::min(c.nRecords, c.nBlocks * kBlock);
        std::vector<ProgCmd> expected = Numbered(nSent);
        expected.resize(static_cast<std::size_t>(c.nBlocks) * kBlock, ProgCmd::End());
        EXPECT_EQ(FirstDifference(AsRecords(Printer().Jobs().SlotRecords(kSlot)), expected), -1);
        EXPECT_EQ(transfer.CommittedOffset(), 700 * c.nBlocks);
        EXPECT_EQ(Printer().GetVariable(193), 0);
        EXPECT_EQ(Printer().Jobs().OverflowRecords(), 0);
        const auto packets = CommandsOf(Printer(), CMD_PROGRAM);
        ASSERT_EQ(packets.size(), static_cast<std::size_t>(250 * c.nBlocks));
        // Records have 20 bytes, so 70 of them with a two-byte head take 1402. In groups of three
        // the same 70 take 23 * 64 + 2 + 20 = 1494. A short last layer has packets of full size
        // too, as End records fill it up.
        for (const auto& packet : packets)
            ASSERT_EQ(packet.size(), c.bFirmware320 ? 1402u : 1494u);
        EXPECT_EQ(clock.SleptMs() - nSleptBefore, 100 * c.nBlocks);
    }
}

// The driver works with the process's transfer; its tests give it their clock.
TEST_F(BlockTest, TheProcessTransferWaitsOnTheClockItIsGiven)
{
    CJobTransfer& process = CJobTransfer::Process();
    process.SetClock(clock);
    process.BeginJob("20240001", &progress, true);
    ProgCmdList records;
    AppendNumbered(records, 10);
    // An EXPECT, because a failed send must not leave the test before the system clock is put
    // back: the process's transfer outlives this test's clock.
    EXPECT_EQ(process.SendRecordBlocks(records, true), 1);
    process.SetClock(ILinkClock::System());
    EXPECT_EQ(clock.SleptMs(), 100);
    EXPECT_EQ(process.CommittedOffset(), 700);
}

TEST_F(BlockTest, OldFormatPacketsAreGroupsOfThreeWithTwoSpareBytes)
{
    transfer.BeginJob("20240001", &progress, false);
    const std::vector<ProgCmd> records = Numbered(70, 1000);
    // 70 records make 23 full groups and a last one with a single record, as 23 * 3 = 69.
    ASSERT_EQ(transfer.WritePacket(70, records.data()), 1);
    const auto packets = CommandsOf(Printer(), CMD_PROGRAM);
    ASSERT_EQ(packets.size(), 1u);
    const auto& packet = packets[0];
    ASSERT_EQ(packet.size(), 1494u);
    for (int g = 0; g < 24; ++g) {
        const std::size_t nAt = static_cast<std::size_t>(g) * 64;
        EXPECT_EQ(packet[nAt], CMD_PROGRAM) << g;
        EXPECT_EQ(packet[nAt + 1], g < 23 ? 3 : 1) << g;
        // The last group ends right after its record, at byte 1494, so spare bytes looked up there
        // would lie past the packet.
        if (g < 23) {
            EXPECT_EQ(packet[nAt + 62], 0) << g;
            EXPECT_EQ(packet[nAt + 63], 0) << g;
        }
        const int nFirst = 3 * g;
        // For the last group this compares min(3, 70 - 69) = 1 record; a fixed three would read
        // past the end of both buffers.
        EXPECT_EQ(std::memcmp(&packet[nAt + 2], &records[static_cast<std::size_t>(nFirst)],
                              static_cast<std::size_t>(std::min(3, 70 - nFirst)) * sizeof(ProgCmd)),
                  0)
            << g;
    }
    // Group heads and spare bytes are gone on the printer's side: its buffer holds the plain
    // records back to back.
    EXPECT_EQ(Printer().ProgramBuffer(), Images(records));
    // An empty packet and one record more than the 72 a packet can hold are both refused.
    EXPECT_EQ(transfer.WritePacket(0, records.data()), 0);
    EXPECT_EQ(transfer.WritePacket(73, records.data()), 0);
}

TEST_F(BlockTest, CommitsNameTheSlotAndTheOffsetOfEachPage)
{
    ProgCmdList records;
    AppendNumbered(records, kBlock);
    ASSERT_EQ(transfer.SendRecordBlocks(records, false), 1);
    const auto commits = CommandsOf(Printer(), CMD_COMMIT);
    ASSERT_EQ(commits.size(), 50u);
    EXPECT_EQ(commits[0], (CPrinterSimCore::Reply{0x63, kSlot, 0x0E, 0, 0, 0, 0}));
    EXPECT_EQ(commits[1], (CPrinterSimCore::Reply{0x63, kSlot, 0x0E, 14, 0, 0, 0}));
    // The last four bytes are the offset, low byte first: the last page starts at 49 * 14 = 686 =
    // 0x02AE.
    EXPECT_EQ(commits[49], (CPrinterSimCore::Reply{0x63, kSlot, 0x0E, 0xAE, 0x02, 0, 0}));
    // Five packets of 70 records come before each commit.
    const auto received = Printer().ReceivedCommands();
    // Counted over the unfiltered log, since lists filtered by command lose the order between
    // packets and commits.
    int nPackets = 0;
    for (const auto& command : received) {
        if (command[0] == CMD_PROGRAM)
            ++nPackets;
        if (command[0] == CMD_COMMIT) {
            EXPECT_EQ(nPackets, 5);
            nPackets = 0;
        }
    }
}

TEST_F(BlockTest, AShortPageCountWritesTheBlockAgainFromTheSameOffset)
{
    ProgCmdList first;
    AppendNumbered(first, kBlock);
    ASSERT_EQ(transfer.SendRecordBlocks(first, false), 1);
    ASSERT_EQ(transfer.CommittedOffset(), 700);

    // Armed only after the first block is committed, so the repeat has to start at 700 and not at
    // 0.
    Printer().Jobs().ShortenPageCounts(1);
    ProgCmdList second;
    AppendNumbered(second, kBlock, kBlock);
    ASSERT_EQ(transfer.SendRecordBlocks(second, false), 1);
    EXPECT_EQ(transfer.CommittedOffset(), 1400);
    const auto commits = Printer().Jobs().Commits();
    // 50 commits of the first block, 50 of the attempt with the short count and 50 of its repeat.
    // The last two groups name the same offsets, 700 to 1386, so the repeat overwrites the failed
    // attempt instead of following it.
    ASSERT_EQ(commits.size(), 150u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(commits[50 + static_cast<std::size_t>(i)].nOffset, 700 + 14 * i);
        EXPECT_EQ(commits[100 + static_cast<std::size_t>(i)].nOffset, 700 + 14 * i);
    }
    EXPECT_EQ(FirstDifference(AsRecords(Printer().Jobs().SlotRecords(kSlot)), Numbered(2 * kBlock)), -1);
}

TEST_F(BlockTest, TenFailedAttemptsFailTheTransfer)
{
    Printer().Jobs().ShortenPageCounts(10);
    ProgCmdList records;
    AppendNumbered(records, kBlock);
    EXPECT_EQ(transfer.SendRecordBlocks(records, false), 0);
    // Ten attempts of 50 pages each, after which the transfer gives up; none of them moves the
    // committed offset.
    EXPECT_EQ(Printer().Jobs().Commits().size(), 500u);
    EXPECT_EQ(transfer.CommittedOffset(), 0);
    FreeProgCmds(records);
}

TEST_F(BlockTest, AFailingResetReconnectsBySerialNumber)
{
    Printer().Jobs().ShortenPageCounts(1);
    // A short count alone just leads to a rewrite. The failing resets on top of it force a
    // reconnect, and the info command in the log is the sign of that.
    Printer().Jobs().FailHandshakeResets(2);
    ProgCmdList records;
    AppendNumbered(records, kBlock);
    ASSERT_EQ(transfer.SendRecordBlocks(records, false), 1);
    EXPECT_FALSE(CommandsOf(Printer(), CMD_INFO).empty());
    EXPECT_EQ(transfer.CommittedOffset(), 700);
}

TEST_F(BlockTest, AnUnplugDuringABlockReconnectsAndRewritesTheBlock)
{
    struct Case {
        const char* szName;
        int nPages;
        // Six commands are a whole page, so 6 stops on a page's edge, while 3 stops with packets
        // buffered that no commit has followed.
        int nCommands;
    };
    // A page is five packets and its commit; the printer keeps what it buffered while it was away.
    const Case cases[] = {
        {"between two pages", 9, 6},
        {"three packets into a page", 10, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        SetUp();
        // The printer goes away until the host has looked for it three times.
        backend->UnplugAfterPages(0, c.nPages, c.nCommands, 3);
        ProgCmdList records;
        // Ten records more than a block, sent as the last layer, make two blocks. The unplug falls
        // into the first, so the second also shows that the offset is right after the recovery.
        AppendNumbered(records, kBlock + 10);
        ASSERT_EQ(transfer.SendRecordBlocks(records, true), 1);
        EXPECT_FALSE(CommandsOf(Printer(), CMD_INFO).empty());
        EXPECT_EQ(transfer.CommittedOffset(), 1400);
        std::vector<ProgCmd> expected = Numbered(kBlock + 10);
        expected.resize(2 * kBlock, ProgCmd::End());
        // Packets buffered before the unplug must not end up in front of the rewritten ones, which
        // would shift the records that follow.
        EXPECT_EQ(FirstDifference(AsRecords(Printer().Jobs().SlotRecords(kSlot)), expected), -1);
        EXPECT_EQ(Printer().GetVariable(193), 0);
        // Takes this case's backend off the link; after the last case gtest calls TearDown again,
        // which just sets null a second time.
        TearDown();
    }
}
