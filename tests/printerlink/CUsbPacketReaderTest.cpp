#include "printerlink/src/CUsbPacketReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// A bulk IN pipe that hands out scripted packets and records the time-out of every read.
struct ScriptedPipe {
    struct Packet {
        UsbStatus eStatus;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<Packet> packets;
    std::vector<unsigned> timeouts;

    CUsbPacketReader::PacketRead Reader()
    {
        return [this](std::uint8_t* pPacket, int nLength, unsigned nTimeoutMs) -> UsbTransfer {
            timeouts.push_back(nTimeoutMs);
            if (packets.empty())
                return {UsbStatus::Timeout, 0};
            Packet packet = packets.front();
            packets.pop_front();
            const int n = std::min(nLength, static_cast<int>(packet.bytes.size()));
            // A zero-length packet has no bytes at all (its data() may be null).
            std::copy_n(packet.bytes.begin(), n, pPacket);
            return {packet.eStatus, n};
        };
    }
};

std::vector<std::uint8_t> Bytes(int nCount, std::uint8_t nFirst = 0)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(nFirst + i);
    return bytes;
}

constexpr int kPacket = 8;
constexpr unsigned kTimeout = 1000;
constexpr unsigned kGap = 50;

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

TEST(CUsbPacketReader, LongerReplyIsCutWithoutOverflow)
{
    ScriptedPipe pipe;
    pipe.packets = {{UsbStatus::Ok, Bytes(8)}, {UsbStatus::Ok, Bytes(8, 8)}, {UsbStatus::Ok, Bytes(1, 16)}};
    std::uint8_t buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    const UsbTransfer result = CUsbPacketReader(pipe.Reader(), kPacket, kGap).ReadReply(buffer, 10, kTimeout);
    EXPECT_EQ(result.nBytes, 10);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 10), Bytes(10));
    EXPECT_EQ(buffer[10], 0xEE);
    EXPECT_TRUE(pipe.packets.empty()) << "the rest of the reply is read and dropped";
}

} // namespace
