/*
 * Runs CUsbPacketReader against scripted pipes, with no USB hardware. A test queues packets in a
 * ScriptedPipe, passes its Reader() callback to the reader and calls ReadReply, then checks the
 * joined bytes, the status and what is left in the pipe. StreamingPipe adds an endless sender on a
 * simulated clock, which shows that a reply is bounded in total time and not just per packet.
 * StreamingBackend and StreamingDevice put that same pipe beneath a CPrinterLink, so the last test
 * covers the path from command to reply. Callbacks and devices refer to the pipe, so the pipe has
 * to outlive them.
 */
#include "printerlink/src/CUsbPacketReader.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterCommand.h"
#include "tools/printer-sim/CSimClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

// A bulk IN pipe that hands out scripted packets and records the time-out of every read.
struct ScriptedPipe {
    struct Packet {
        UsbStatus eStatus;
        std::vector<std::uint8_t> bytes;
    };
    // Front is the next packet to arrive. Tests also look at what remains, to prove that the
    // reader stopped in time.
    std::deque<Packet> packets;
    // One entry per read call, including reads that found the pipe empty, so the list shows the
    // number of reads as well as their waits.
    std::vector<unsigned> timeouts;

    // The callback captures this: packets queued after the reader was built are still seen, and
    // the pipe must not be moved or destroyed while the reader is in use.
    CUsbPacketReader::PacketRead Reader()
    {
        return [this](std::uint8_t* pPacket, int nLength, unsigned nTimeoutMs) -> UsbTransfer {
            timeouts.push_back(nTimeoutMs);
            // An exhausted script acts like a silent device: it reports a time-out at once,
            // without really waiting.
            if (packets.empty())
                return {UsbStatus::Timeout, 0};
            Packet packet = packets.front();
            packets.pop_front();
            // A packet is taken from the queue whole, so bytes beyond nLength are lost and do not
            // turn up in the next read.
            const int n = std::min(nLength, static_cast<int>(packet.bytes.size()));
            // A zero-length packet has no bytes at all (its data() may be null).
            std::copy_n(packet.bytes.begin(), n, pPacket);
            return {packet.eStatus, n};
        };
    }
};

// Counts upward from nFirst, wrapping at 256. Consecutive packets can so form one sequence:
// Bytes(8) followed by Bytes(3, 8) equals Bytes(11), which exposes lost or reordered bytes.
std::vector<std::uint8_t> Bytes(int nCount, std::uint8_t nFirst = 0)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(nFirst + i);
    return bytes;
}

// A small packet size keeps the scripts short: 8 bytes make a full packet, and fewer end a reply.
constexpr int kPacket = 8;
constexpr unsigned kTimeout = 1000;
// The wait for a follow-up packet, kept far below kTimeout so that the recorded time-outs tell the
// two apart.
constexpr unsigned kGap = 50;

// A full packet of 8 and a short one of 3 give 11 bytes. The first read may wait the full
// kTimeout, the second just kGap, and no third read is made, so the next reply is left alone.
TEST(CUsbPacketReader, ShortPacketEndsTheReply)
{
    ScriptedPipe pipe;
    pipe.packets = {{UsbStatus::Ok, Bytes(8)}, {UsbStatus::Ok, Bytes(3, 8)}, {UsbStatus::Ok, Bytes(8, 50)}};
    std::uint8_t buffer[64] = {};
    const UsbTransfer result =
        CUsbPacketReader(pipe.Reader(), kPacket, kGap).ReadReply(buffer, sizeof buffer, kTimeout);
    EXPECT_EQ(result.eStatus, UsbStatus::Ok);
    ASSERT_EQ(result.nBytes, 11);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 11), Bytes(11));
    EXPECT_EQ(pipe.timeouts, (std::vector<unsigned>{kTimeout, kGap}));
    EXPECT_EQ(pipe.packets.size(), 1u) << "the next reply stays in the pipe";
}

// With 8 + 8 bytes no short packet marks the end, so a third read is needed. It finds nothing, and
// because data has already arrived this counts as the end of the reply, not as a time-out.
TEST(CUsbPacketReader, ReplyOnAPacketBoundaryEndsAfterTheGapNotTheTimeout)
{
    ScriptedPipe pipe;
    pipe.packets = {{UsbStatus::Ok, Bytes(8)}, {UsbStatus::Ok, Bytes(8, 8)}};
    std::uint8_t buffer[64] = {};
    const UsbTransfer result =
        CUsbPacketReader(pipe.Reader(), kPacket, kGap).ReadReply(buffer, sizeof buffer, kTimeout);
    EXPECT_EQ(result.eStatus, UsbStatus::Ok);
    EXPECT_EQ(result.nBytes, 16);
    EXPECT_EQ(pipe.timeouts, (std::vector<unsigned>{kTimeout, kGap, kGap}));
}

// The empty packet is an end mark that adds no bytes: the result stays at 8 and the 2-byte packet
// behind it is not touched.
TEST(CUsbPacketReader, ZeroLengthPacketEndsTheReply)
{
    ScriptedPipe pipe;
    pipe.packets = {{UsbStatus::Ok, Bytes(8)}, {UsbStatus::Ok, {}}, {UsbStatus::Ok, Bytes(2)}};
    std::uint8_t buffer[64] = {};
    const UsbTransfer result =
        CUsbPacketReader(pipe.Reader(), kPacket, kGap).ReadReply(buffer, sizeof buffer, kTimeout);
    EXPECT_EQ(result.nBytes, 8);
    EXPECT_EQ(pipe.packets.size(), 1u);
}

// A transfer can time out after part of the data has come in. Those 5 bytes must be kept, so the
// status turns into Ok.
TEST(CUsbPacketReader, TimeoutWithBytesIsData)
{
    ScriptedPipe pipe;
    pipe.packets = {{UsbStatus::Timeout, Bytes(5)}};
    std::uint8_t buffer[64] = {};
    const UsbTransfer result =
        CUsbPacketReader(pipe.Reader(), kPacket, kGap).ReadReply(buffer, sizeof buffer, kTimeout);
    EXPECT_EQ(result.eStatus, UsbStatus::Ok);
    EXPECT_EQ(result.nBytes, 5);
}

// Without data the pipe's own status is passed on. In the last case 8 good bytes precede the
// failure, yet the result is Failed with 0 bytes: a broken reply is not handed out in part.
TEST(CUsbPacketReader, NothingWithinTheTimeoutAndFailures)
{
    struct Case {
        std::deque<ScriptedPipe::Packet> packets;
        UsbStatus eStatus;
    };
    const Case cases[] = {
        {{}, UsbStatus::Timeout},
        {{{UsbStatus::Failed, {}}}, UsbStatus::Failed},
        {{{UsbStatus::Ok, Bytes(8)}, {UsbStatus::Failed, {}}}, UsbStatus::Failed},
    };
    for (const Case& c : cases) {
        ScriptedPipe pipe;
        pipe.packets = c.packets;
        std::uint8_t buffer[64] = {};
        const UsbTransfer result =
            CUsbPacketReader(pipe.Reader(), kPacket, kGap).ReadReply(buffer, sizeof buffer, kTimeout);
        EXPECT_EQ(result.eStatus, c.eStatus);
        EXPECT_EQ(result.nBytes, 0);
    }
}

// The reply has 8 + 8 + 1 = 17 bytes for a capacity of 10, so the second packet is split: 2 bytes
// are stored and 6 dropped. Reading goes on to the short packet, as leftovers would otherwise be
// taken for the start of the next reply.
TEST(CUsbPacketReader, LongerReplyIsCutWithoutOverflow)
{
    ScriptedPipe pipe;
    pipe.packets = {{UsbStatus::Ok, Bytes(8)}, {UsbStatus::Ok, Bytes(8, 8)}, {UsbStatus::Ok, Bytes(1, 16)}};
    std::uint8_t buffer[12];
    // The two bytes past the stated capacity act as guards; a write beyond 10 would change the
    // 0xEE checked below.
    std::memset(buffer, 0xEE, sizeof buffer);
    const UsbTransfer result = CUsbPacketReader(pipe.Reader(), kPacket, kGap).ReadReply(buffer, 10, kTimeout);
    EXPECT_EQ(result.nBytes, 10);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 10), Bytes(10));
    EXPECT_EQ(buffer[10], 0xEE);
    EXPECT_TRUE(pipe.packets.empty()) << "the rest of the reply is read and dropped";
}

// A device that sends full packets while bStreaming is set, each one a millisecond after the
// last (on the test's clock); otherwise the pipe holds the scripted packets. The stream ends on
// its own after ten seconds, so that a reader without a bound fails the test instead of hanging.
struct StreamingPipe : ScriptedPipe {
    explicit StreamingPipe(CSimClock& clock) : clock(clock) {}

    // Hides the base class's Reader, which is not virtual: called through a ScriptedPipe
    // reference, the stream would be bypassed.
    CUsbPacketReader::PacketRead Reader()
    {
        return [this, scripted = ScriptedPipe::Reader()](std::uint8_t* pPacket, int nLength,
                                                         unsigned nTimeoutMs) -> UsbTransfer {
            // Counts scripted reads too, and is not reset when streaming stops.
            ++nReads;
            if (!bStreaming || nReads > kStreamPackets)
                return scripted(pPacket, nLength, nTimeoutMs);
            // Time has to advance here, since nothing else in the pipe moves the clock and the
            // reader's limit could otherwise not be reached.
            clock.Sleep(std::chrono::milliseconds(1));
            std::fill_n(pPacket, nLength, 0xAA);
            return {UsbStatus::Ok, nLength};
        };
    }

    static constexpr int kStreamPackets = 10000;
    CSimClock& clock;
    bool bStreaming = true;
    int nReads = 0;
};

// At one packet per millisecond a 1000 ms limit allows about 1000 reads, far more than the 8 that
// fill the buffer. The reader thus keeps draining after the buffer is full, but gives up once the
// time-out has passed in all.
TEST(CUsbPacketReader, EndlessFullPacketsEndAtTheTimeoutInAll)
{
    CSimClock clock;
    StreamingPipe pipe(clock);
    const CUsbPacketReader reader(pipe.Reader(), kPacket, kGap, clock);
    std::uint8_t buffer[64] = {};
    const UsbTransfer result = reader.ReadReply(buffer, sizeof buffer, kTimeout);
    EXPECT_EQ(result.eStatus, UsbStatus::Ok);
    EXPECT_EQ(result.nBytes, 64) << "bytes past the capacity are dropped";
    EXPECT_LE(clock.SleptMs(), 1500);
    EXPECT_LE(pipe.nReads, static_cast<int>(kTimeout) + 1);

    // The same reader is used again, to show that a reply cut off by the time limit leaves nothing
    // behind that spoils the next one.
    pipe.bStreaming = false;
    pipe.packets = {{UsbStatus::Ok, Bytes(3, 7)}};
    const UsbTransfer next = reader.ReadReply(buffer, sizeof buffer, kTimeout);
    EXPECT_EQ(next.eStatus, UsbStatus::Ok);
    ASSERT_EQ(next.nBytes, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 3), Bytes(3, 7));
}

// An opened printer whose IN pipe is a StreamingPipe of 64-byte packets read as the product's
// libusb device reads it. Every command written queues its int32 answer 1234.
class StreamingDevice final : public IUsbDevice {
public:
    explicit StreamingDevice(StreamingPipe& pipe) : m_pipe(pipe) {}
    bool GetDeviceDescriptor(UsbDeviceDescriptor&) override { return false; }
    int GetStringDescriptor(std::uint8_t, std::uint16_t, std::uint8_t*, int) override { return 0; }
    bool QueryEndpoints(std::vector<UsbEndpointInfo>& endpoints) override
    {
        // Bit 7 of an endpoint address marks the IN direction, so this is one bulk pipe each way.
        endpoints = {{0x01, UsbEndpointType::Bulk, 64}, {0x81, UsbEndpointType::Bulk, 64}};
        return true;
    }
    bool SetPipeTimeout(std::uint8_t, unsigned) override { return true; }
    bool ResetPipe(std::uint8_t) override { return true; }
    UsbTransfer BulkWrite(std::uint8_t, const std::uint8_t*, int nLength) override
    {
        // Four bytes are short of a 64-byte packet, so the answer ends its reply without a wait
        // for the gap.
        std::vector<std::uint8_t> answer(4);
        WriteInt32LE(answer.data(), 1234);
        m_pipe.packets.push_back({UsbStatus::Ok, answer});
        return {UsbStatus::Ok, nLength};
    }
    UsbTransfer BulkRead(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity) override
    {
        return BulkReadFor(nPipe, pBuffer, nCapacity, 1000);
    }
    UsbTransfer BulkReadFor(std::uint8_t, std::uint8_t* pBuffer, int nCapacity,
                            unsigned nMilliseconds) override
    {
        // A reader is built per call and shares the pipe's clock, so its time limit runs on the
        // same simulated time as the stream.
        return CUsbPacketReader(m_pipe.Reader(), 64, kGap, m_pipe.clock)
            .ReadReply(pBuffer, nCapacity, nMilliseconds);
    }

private:
    StreamingPipe& m_pipe;
};

class StreamingBackend final : public IUsbBackend {
public:
    explicit StreamingBackend(StreamingPipe& pipe) : m_pipe(pipe) {}
    std::vector<std::string> EnumeratePaths() override { return {"streaming"}; }
    std::unique_ptr<IUsbDevice> Open(const std::string&) override
    {
        // A reopened device gets the same pipe, so closing and opening again does not stop the
        // stream.
        return std::make_unique<StreamingDevice>(m_pipe);
    }

private:
    StreamingPipe& m_pipe;
};

TEST(CUsbPacketReader, LinkIsFreeAgainAfterAnEndlessStream)
{
    CSimClock clock;
    StreamingPipe pipe(clock);
    CPrinterLink link(std::make_shared<StreamingBackend>(pipe), clock);
    const std::uint8_t command[] = {CMD_GET_VAR, 7};
    std::uint8_t reply[4] = {};
    int nLength = sizeof reply;
    // The result is not checked, as stream bytes are no real answer; what counts is that the call
    // returns in time.
    link.SendCommand(command, reply, sizeof command, &nLength);
    EXPECT_LE(clock.SleptMs(), 1500) << "the reply's read ends within the pipe's time-out";

    pipe.bStreaming = false;
    // Answers queued while the stream ran were never read; without this the next command would
    // receive an old one.
    pipe.packets.clear();
    // SendCommand takes the capacity in nLength and returns the reply's length there, so it is set
    // again before the second call.
    nLength = sizeof reply;
    ASSERT_EQ(link.SendCommand(command, reply, sizeof command, &nLength), 1);
    EXPECT_EQ(nLength, 4);
    EXPECT_EQ(ReadInt32LE(reply), 1234);
}

} // namespace
