/*
 * Runs CJobTransfer over a real socket to a simulated Wi-Fi printer and checks where this differs
 * from USB: streaming doesn't ask for room, blocks go without the extra wait, and a lost
 * connection is replaced by the caller. For the last, the transfer puts a question into
 * PrintProgress and waits, while a second thread answers it or cancels the job. The two threads
 * meet only in the atomic fields of PrintProgress and in the link's socket.
 */
#include "JobTransferFixtures.h"

#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace JobTransferFixtures;

namespace {

constexpr int kBlock = CJobTransfer::kBlockRecords;

// Stands in for the caller's monitor thread: when the transfer asks for the Wi-Fi link, it
// either hands in a new connection and answers 1, or cancels the job.
class Monitor {
public:
    Monitor(PrintProgress& progress, CSimWifiServer& server, bool bCancel)
        : m_thread([this, &progress, &server, bCancel] {
              std::atomic<std::int32_t>& ask = progress.nAsk;
              while (!m_bStop.load()) {
                  if (ask.load() == PrintProgress::kAskReconnect) {
                      // Counted before the answer, so the number is settled by the time the
                      // transfer returns.
                      m_nQuestions.fetch_add(1);
                      if (bCancel) {
                          // Leaves the question unanswered and ends the thread, so a cancelled
                          // question is counted just once.
                          progress.bCancel.store(1);
                          return;
                      }
                      // The new socket must be in place before the answer, because the transfer
                      // goes on as soon as it sees it. The answer also closes the question, which
                      // keeps the next round from counting it again.
                      SetWifiSockin(server.Connect());
                      ask.store(PrintProgress::kAskAllowed);
                  }
                  // Polls in real time, unlike the transfer, whose simulated waits take none.
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    // The thread holds references to progress and the server and must be over before they go.
    // Destroying a std::thread that was not joined would also end the process.
    ~Monitor()
    {
        m_bStop.store(true);
        m_thread.join();
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    int Questions() const { return m_nQuestions.load(); }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nQuestions{0};
    // Declared last, so that the flag and the counter exist before the thread starts to read them.
    std::thread m_thread;
};

} // namespace

TEST_F(WifiTransferTest, StreamingTakes72RecordsAPassWithoutAskingForRoom)
{
    ProgCmdList records;
    AppendNumbered(records, 200);
    // A pass sends a single packet here, while over USB one pass goes on for as long as there is
    // room.
    const int nCounts[] = {72, 72, 56};
    for (int nCount : nCounts) {
        const int nBefore = records.GetCount();
        ASSERT_EQ(transfer.StreamRecords(records), 1);
        EXPECT_EQ(nBefore - records.GetCount(), nCount);
    }
    // Packets have no reply: one exchange that has makes sure the printer has them all.
    int nState = 0;
    ASSERT_EQ(GetSystemVar(0, nState), 1);
    EXPECT_TRUE(CommandsOf(*core, CMD_FREE_SLOTS).empty());
    EXPECT_EQ(core->ProgramBuffer(), Images(Numbered(200)));
}

TEST_F(WifiTransferTest, BlocksGoWithoutTheUsbWait)
{
    ProgCmdList records;
    AppendNumbered(records, 100);
    ASSERT_EQ(transfer.SendRecordBlocks(records, true), 1);
    EXPECT_EQ(transfer.CommittedOffset(), 700);
    // The same block over USB waits 100 ms.
    EXPECT_EQ(clock.SleptMs(), 0);
    std::vector<ProgCmd> expected = Numbered(100);
    expected.resize(kBlock, ProgCmd::End());
    EXPECT_EQ(FirstDifference(AsRecords(core->Jobs().SlotRecords(kSlot)), expected), -1);
}

TEST_F(WifiTransferTest, ALostLinkIsAskedForAndTheJobGoesOnOnANewConnection)
{
    // Lets the transfer ask for a new link, and is set before the monitor starts watching the
    // field.
    progress.nAsk = PrintProgress::kAskAllowed;
    // The handshake read after the block's pages finds the connection gone.
    server->CloseOnNextReply();
    Monitor monitor(progress, *server, false);
    ProgCmdList records;
    AppendNumbered(records, kBlock);
    ASSERT_EQ(transfer.SendRecordBlocks(records, false), 1);
    EXPECT_EQ(monitor.Questions(), 1);
    EXPECT_EQ(progress.nAsk.load(), PrintProgress::kAskAllowed);
    EXPECT_EQ(transfer.CommittedOffset(), 700);
    // 50 commits before the connection was lost and 50 of the rewrite. The offset still moves by
    // one block, as only the attempt whose handshake succeeded counts.
    EXPECT_EQ(core->Jobs().Commits().size(), 100u);
    EXPECT_EQ(FirstDifference(AsRecords(core->Jobs().SlotRecords(kSlot)), Numbered(kBlock)), -1);
    // A lower bound, since the monitor answers in real time while the simulated clock runs on, so
    // the number of waits differs from run to run.
    EXPECT_GE(clock.SleptMs(), 1000);
}

TEST_F(WifiTransferTest, CancellingTheQuestionFailsTheTransfer)
{
    progress.nAsk = PrintProgress::kAskAllowed;
    server->CloseOnNextReply();
    Monitor monitor(progress, *server, true);
    ProgCmdList records;
    AppendNumbered(records, kBlock);
    // The pages had gone out, but their handshake never succeeded, so the offset stays at 0.
    EXPECT_EQ(transfer.SendRecordBlocks(records, false), 0);
    EXPECT_EQ(monitor.Questions(), 1);
    // The question is still open; the cancel alone ended the wait.
    EXPECT_EQ(progress.nAsk.load(), PrintProgress::kAskReconnect);
    EXPECT_EQ(transfer.CommittedOffset(), 0);
}
