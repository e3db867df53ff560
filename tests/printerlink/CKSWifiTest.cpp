/*
 * Tests the Wi-Fi command transport over a socket pair, with the test playing the printer on the
 * far end. Commands leave in frames with a 9-byte header, and a reply normally ends with the
 * acknowledge byte 0x06. The cases cover frame layout, replies that come in pieces, short or not
 * at all, and the rule that a failed exchange drops the socket, so later calls fail until
 * SetSocket is called again. The last test runs two callers at once through CPrinterLink.
 */
#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"

#include "LoopbackPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A header of 9 bytes and a payload padded to 64, the 0x40 in the header.
constexpr std::size_t kCommandFrame = 73;

// Joins the transport to one end of the pair. The limit of 5 s is generous so that slow machines
// do not fail; tests that expect a timeout lower it to 30 ms.
class CKSWifiTest : public ::testing::Test {
protected:
    CKSWifiTest()
    {
        wifi.SetSocket(pair.host());
        wifi.SetWaitLimit(5s);
    }

    // Sends command and returns the result; the reply lands in reply.
    int Exchange(const Bytes& command, Bytes& reply, int nMinReply = 0, bool bShift = false,
                 int capacity = 64)
    {
        reply.assign(static_cast<std::size_t>(capacity), 0);
        // Goes in as the capacity and comes back as the number of bytes stored, which the resize
        // below relies on.
        int length = capacity;
        const int result = wifi.SendCommand(command.data(), reply.data(), static_cast<int>(command.size()),
                                            &length, bShift, nMinReply);
        reply.resize(static_cast<std::size_t>(length));
        return result;
    }

    LoopbackPair pair;
    CKSWifi wifi;
};

// Program data as the transport recognises it: '/', the number of records, here 3, and 60 bytes of
// data.
Bytes ProgramPacket()
{
    Bytes cmd(62, 0x11);
    cmd[0] = '/';
    cmd[1] = 3;
    return cmd;
}

} // namespace

TEST_F(CKSWifiTest, VariableReadGoesOutAsPaddedCommandFrame)
{
    // The socket buffers the reply until it is read, so it can be written before the command is
    // sent and no second thread is needed.
    pair.PeerWrite({0x2A, 0, 0, 0, 0x06});
    Bytes reply;
    EXPECT_EQ(Exchange({'v', 10}, reply, 4), 1);
    EXPECT_EQ(reply, (Bytes{0x2A, 0, 0, 0, 0x06}));

    Bytes expect = {0xF0, 0xF0, 0x00, 0x0E, 0x20, 0x40, 0x00, 0x00, 0x00, 'v', 10};
    expect.resize(kCommandFrame, 0);
    EXPECT_EQ(pair.PeerRead(kCommandFrame), expect);
    EXPECT_EQ(wifi.GetSendCount(), 1);
}

TEST_F(CKSWifiTest, ProgramPacketsCarryTheCounterAndWaitForNoReply)
{
    const Bytes cmd = ProgramPacket();
    Bytes reply;
    EXPECT_EQ(Exchange(cmd, reply), 1);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(Exchange(cmd, reply), 1);

    // 75 bytes are 9 of header, 62 of packet and 4 of counter. The length byte in the header, 66,
    // covers packet and counter. The counter starts at 0 with its lowest byte first, so the second
    // frame ends in 1, 0, 0, 0.
    const Bytes first = pair.PeerRead(75);
    ASSERT_EQ(first.size(), 75u);
    const Bytes head = {0xF0, 0xF0, 0x00, 0x10, 0x20, 66, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), first.begin()));
    EXPECT_TRUE(std::equal(cmd.begin(), cmd.end(), first.begin() + 9));
    EXPECT_EQ(Bytes(first.end() - 4, first.end()), (Bytes{0, 0, 0, 0}));
    const Bytes second = pair.PeerRead(75);
    EXPECT_EQ(Bytes(second.end() - 4, second.end()), (Bytes{1, 0, 0, 0}));

    EXPECT_EQ(wifi.GetPacketCounter(), 2);
    // Two packets of 3 records make 6, and the bytes counted are the data without the two leading
    // bytes: 2 * 60 = 120.
    EXPECT_EQ(wifi.GetProgramRecordsSent(), 6);
    EXPECT_EQ(wifi.GetProgramFramesSent(), 2);
    EXPECT_EQ(wifi.GetProgramBytesSent(), 120);
    wifi.ResetPacketCounter();
    EXPECT_EQ(wifi.GetPacketCounter(), 0);
}

TEST_F(CKSWifiTest, PageCommitWaitsForNoReply)
{
    Bytes reply;
    // The peer writes nothing here, so a result of 1 shows that the call did not wait for an
    // acknowledge.
    EXPECT_EQ(Exchange({'c', 0, 14, 0, 0, 0, 0}, reply), 1);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(pair.PeerRead(kCommandFrame)[9], 'c');
}

TEST_F(CKSWifiTest, NewFirmwareShiftsTheFirstByteOnTheWireOnly)
{
    const Bytes var = {'v', 10};
    pair.PeerWrite({1, 0, 0, 0, 0x06});
    Bytes reply;
    // Reply buffer and length may both be null when the caller only wants the result.
    EXPECT_EQ(wifi.SendCommand(var.data(), nullptr, 2, nullptr, true, 4), 1);
    EXPECT_EQ(var[0], 'v');
    // The shift adds 10: 'v' is 0x76 and goes out as 0x80, and '/' below, 0x2F, as 0x39. The
    // caller's buffer stays untouched.
    EXPECT_EQ(pair.PeerRead(kCommandFrame)[9], 0x80);

    // Shifted program data is no longer '/' on the wire: a padded command frame without a
    // packet counter, which still expects no reply.
    const Bytes cmd = ProgramPacket();
    EXPECT_EQ(Exchange(cmd, reply, 0, true), 1);
    const Bytes frame = pair.PeerRead(kCommandFrame);
    EXPECT_EQ(frame[3], 0x0E);
    EXPECT_EQ(frame[9], 0x39);
    EXPECT_EQ(frame[10], 3);
    EXPECT_EQ(wifi.GetPacketCounter(), 0);
    EXPECT_EQ(wifi.GetProgramFramesSent(), 1);
}

TEST_F(CKSWifiTest, ReplyInTwoPiecesCompletes)
{
    std::thread printer([&] {
        pair.PeerRead(kCommandFrame);
        pair.PeerWrite({0x10, 0x20});
        // The pause makes the two pieces arrive separately. The first does not end in 0x06, so the
        // transport has to go on reading.
        std::this_thread::sleep_for(20ms);
        pair.PeerWrite({0x30, 0x40, 0x06});
    });
    Bytes reply;
    const int result = Exchange({'v', 3}, reply);
    printer.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(reply, (Bytes{0x10, 0x20, 0x30, 0x40, 0x06}));
}

TEST_F(CKSWifiTest, AckByteInsideKnownSizedDataDoesNotEndTheReply)
{
    // The value 0x0610 puts 0x06 at the end of the first segment.
    pair.PeerWrite({0x10, 0x06});
    std::thread printer([&] {
        pair.PeerRead(kCommandFrame);
        std::this_thread::sleep_for(20ms);
        pair.PeerWrite({0x00, 0x00, 0x06});
    });
    Bytes reply;
    // The minimum of 4 is what keeps the reply open: after the first segment only two bytes are
    // there, though the last is 0x06. Without it the call would return early and leave the rest
    // for the next command to read.
    const int result = Exchange({'v', 3}, reply, 4);
    printer.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(reply, (Bytes{0x10, 0x06, 0x00, 0x00, 0x06}));
    EXPECT_EQ(wifi.GetSocket(), pair.host());
}

TEST_F(CKSWifiTest, ReplyIsCutToTheCapacity)
{
    pair.PeerWrite({1, 2, 3, 4, 5, 6, 7, 0x06});
    Bytes reply;
    // Success although the acknowledge lies beyond the three bytes kept: the whole reply is read,
    // and only the copy is cut.
    EXPECT_EQ(Exchange({'v', 3}, reply, 0, false, 3), 1);
    EXPECT_EQ(reply, (Bytes{1, 2, 3}));
}

TEST_F(CKSWifiTest, NoReplyForgetsTheSocket)
{
    wifi.SetWaitLimit(30ms);
    Bytes reply;
    EXPECT_EQ(Exchange({'v', 0}, reply), 0);
    // Dropping the socket also means that a late reply cannot be taken for the answer to another
    // command.
    EXPECT_EQ(wifi.GetSocket(), -1);
    // Takes the first frame off the peer's side, so that the check below would see only bytes from
    // the second call.
    ASSERT_EQ(pair.PeerRead(kCommandFrame).size(), kCommandFrame);

    EXPECT_EQ(Exchange({'v', 0}, reply), -1);
    EXPECT_FALSE(pair.PeerHasData());
    EXPECT_EQ(wifi.GetSendCount(), 1);
}

TEST_F(CKSWifiTest, ReplyWithoutAckForgetsTheSocket)
{
    wifi.SetWaitLimit(30ms);
    pair.PeerWrite({1, 2, 3});
    Bytes reply;
    // Bytes without a final 0x06 give -1, while silence gives 0 in the test above. What did arrive
    // is still handed over.
    EXPECT_EQ(Exchange({'v', 0}, reply), -1);
    EXPECT_EQ(reply, (Bytes{1, 2, 3}));
    EXPECT_EQ(wifi.GetSocket(), -1);
}

TEST_F(CKSWifiTest, ShortReplyEndingWithAckIsReturnedAtTheTimeLimit)
{
    wifi.SetWaitLimit(30ms);
    pair.PeerWrite({1, 0x06});
    Bytes reply;
    // Two bytes never reach the minimum of 63, so the call waits out its limit. The final 0x06
    // then makes it a success, and the socket is kept.
    EXPECT_EQ(Exchange({'r', 1}, reply, 63), 1);
    EXPECT_EQ(reply, (Bytes{1, 0x06}));
    EXPECT_EQ(wifi.GetSocket(), pair.host());
}

TEST_F(CKSWifiTest, ClosedPeerFailsWithoutSignalAndForgetsTheSocket)
{
    pair.ClosePeer();
    Bytes reply;
    // The exact failure is left open, since a closed peer may be noticed on sending or on reading.
    EXPECT_NE(Exchange({'v', 0}, reply), 1);
    EXPECT_EQ(wifi.GetSocket(), -1);
    EXPECT_EQ(Exchange({'v', 0}, reply), -1);

    // Sending into the dead connection again must not raise SIGPIPE either; the failed send
    // forgets the socket again.
    wifi.SetSocket(pair.host());
    // The system may still accept the first send after the peer has closed, and a program packet
    // waits for no reply that would reveal it, hence several tries.
    for (int i = 0; i < 3 && wifi.GetSocket() != -1; ++i)
        Exchange(ProgramPacket(), reply);
    EXPECT_EQ(wifi.GetSocket(), -1);
}

TEST_F(CKSWifiTest, RefusesBadCommandsAndMissingSocket)
{
    const Bytes big(CKSWifi::kMaxCommand + 1, 'v');
    int length = 0;
    // Bad arguments give 0: a null command, a length of 0, or one byte more than kMaxCommand. A
    // missing socket gives -1. None of them may put a byte on the wire.
    EXPECT_EQ(wifi.SendCommand(nullptr, nullptr, 2, &length, false), 0);
    EXPECT_EQ(wifi.SendCommand(big.data(), nullptr, 0, &length, false), 0);
    EXPECT_EQ(wifi.SendCommand(big.data(), nullptr, CKSWifi::kMaxCommand + 1, &length, false), 0);
    wifi.SetSocket(-1);
    EXPECT_EQ(wifi.SendCommand(big.data(), nullptr, 2, &length, false), -1);
    EXPECT_FALSE(pair.PeerHasData());
}

TEST_F(CKSWifiTest, ConcurrentCallersThroughTheExchangeNeverInterleave)
{
    CPrinterLink link(nullptr);
    link.SetWifiTransport(&wifi);
    link.SetWifiMode(true);
    // The printer answers each command frame with its second byte, in order.
    constexpr int kPerCaller = 50;
    std::thread printer([&] {
        for (int i = 0; i < 2 * kPerCaller; ++i) {
            const Bytes frame = pair.PeerRead(kCommandFrame);
            if (frame.empty())
                return;
            // Index 10 is the second payload byte, the caller's tag, so each reply names the
            // caller whose frame it answers.
            pair.PeerWrite({frame[10], 0x06});
        }
    });
    auto caller = [&](std::uint8_t tag, int& good) {
        for (int i = 0; i < kPerCaller; ++i) {
            const Bytes cmd = {'v', tag};
            std::uint8_t reply[8] = {};
            int length = sizeof reply;
            // If the calls interleaved, one caller would read the other's tag or a broken reply
            // and its count would fall short. The tags differ from 0x06, so they cannot pass for
            // the acknowledge.
            if (link.SendCommand(cmd.data(), reply, 2, &length) == 1 && length == 2 && reply[0] == tag)
                ++good;
        }
    };
    int goodA = 0, goodB = 0;
    // std::thread copies its arguments, so std::ref is needed to reach the counters. Each thread
    // has its own, and they are read only after the joins.
    std::thread a(caller, 0xA1, std::ref(goodA));
    std::thread b(caller, 0xB2, std::ref(goodB));
    a.join();
    b.join();
    printer.join();
    EXPECT_EQ(goodA, kPerCaller);
    EXPECT_EQ(goodB, kPerCaller);
}
