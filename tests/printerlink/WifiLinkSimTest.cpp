#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/WifiApi.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include "SimWifiLinkTest.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <cstdint>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The exports over the process's Wi-Fi transport.
class WifiLinkSimTest : public SimWifiLinkTest {
protected:
    void SetUp() override { StartWifi(PrinterSimConfig{}); }

    static int SendProgramPacket()
    {
        std::vector<std::uint8_t> packet(62, 0x11);
        packet[0] = CMD_PROGRAM;
        packet[1] = 3;
        int nLength = 0;
        return SendCommand(packet.data(), nullptr, static_cast<int>(packet.size()), &nLength);
    }
};

} // namespace

TEST_F(WifiLinkSimTest, ModeAndSocketExports)
{
    EXPECT_EQ(IsWifiMode(), 1);
    EXPECT_GE(GetWifiSockin(), 0);
    SetWifiWaitTime(7);
    EXPECT_EQ(CKSWifi::Instance().GetWaitLimit(), 7s);
    EXPECT_EQ(SetWifiMode(0), 1);
    EXPECT_EQ(IsWifiMode(), 0);
}

TEST_F(WifiLinkSimTest, VariablesAndAcknowledgedCommandsStayInStep)
{
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(SetSystemVar(50 + i, 1000 * i + 6), 1);
        int nValue = 0;
        ASSERT_EQ(GetSystemVar(50 + i, nValue), 1);
        EXPECT_EQ(nValue, 1000 * i + 6);
    }
    EXPECT_EQ(ConnectToPrinter(), 352);
}

TEST_F(WifiLinkSimTest, ReplySplitInTwoCompletes)
{
    core->SetVariable(16, 0x01020304);
    server->SplitNextReply(2, 20ms);
    int nValue = 0;
    ASSERT_EQ(GetSystemVar(16, nValue), 1);
    EXPECT_EQ(nValue, 0x01020304);
}

TEST_F(WifiLinkSimTest, AckByteAtTheEndOfASegmentInsideTheValue)
{
    // The value's bytes are 10 06 00 00: the first write ends with 0x06.
    core->SetVariable(16, 0x0610);
    server->SplitNextReply(2, 30ms);
    int nValue = 0;
    ASSERT_EQ(GetSystemVar(16, nValue), 1);
    EXPECT_EQ(nValue, 0x0610);
    // Nothing was left in the stream for the next reply.
    ASSERT_EQ(GetSystemVar(0, nValue), 1);
    EXPECT_EQ(nValue, 3);
}

TEST_F(WifiLinkSimTest, UnansweredCommandForgetsTheSocket)
{
    CKSWifi::Instance().SetWaitLimit(50ms);
    server->DropNextReply();
    const int nBefore = server->FramesReceived();
    int nValue = 77;
    EXPECT_EQ(GetSystemVar(16, nValue), 0);
    EXPECT_EQ(nValue, 77);
    EXPECT_EQ(GetWifiSockin(), -1);

    // The unanswered frame reached the simulator, though on a loaded machine its thread may
    // count it only after the link gave up waiting.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (server->FramesReceived() == nBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    const int nFrames = server->FramesReceived();
    EXPECT_EQ(nFrames, nBefore + 1);
    EXPECT_EQ(GetSystemVar(16, nValue), 0);
    EXPECT_EQ(SendProgramPacket(), 0);
    EXPECT_EQ(server->FramesReceived(), nFrames);

    // A new connection handed in brings the link back.
    CKSWifi::Instance().SetWaitLimit(5s);
    SetWifiSockin(server->Connect());
    EXPECT_EQ(GetSystemVar(16, nValue), 1);
    EXPECT_EQ(nValue, 1);
}

TEST_F(WifiLinkSimTest, PeerClosingTheConnection)
{
    server->CloseOnNextReply();
    int nValue = 0;
    EXPECT_EQ(GetSystemVar(16, nValue), 0);
    EXPECT_EQ(GetWifiSockin(), -1);
    EXPECT_EQ(GetSystemVar(16, nValue), 0);
}

TEST_F(WifiLinkSimTest, ProgramPacketsAreCountedOnBothSides)
{
    core->SetVariable(192, 40);
    ASSERT_EQ(ResetWifiPackageCount(), 1);
    EXPECT_EQ(core->GetVariable(192), 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(SendProgramPacket(), 1);
    EXPECT_EQ(VerifyWifiPackageCount(), 0);
    EXPECT_EQ(server->PacketCounters(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(core->ProgramBuffer().size(), 5u * 60u);
}

TEST_F(WifiLinkSimTest, PacketsThePrinterMissed)
{
    ASSERT_EQ(ResetWifiPackageCount(), 1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(SendProgramPacket(), 1);
    // Reading the variable waits for the printer to have taken every packet sent before it.
    int nCounted = 0;
    ASSERT_EQ(GetSystemVar(192, nCounted), 1);
    ASSERT_EQ(nCounted, 100);
    core->SetVariable(192, 98);
    EXPECT_EQ(VerifyWifiPackageCount(), 2);
}

TEST_F(WifiLinkSimTest, PacketCountsAtTheEndsOfTheIntRangeAreComparedWithoutOverflow)
{
    struct Case {
        int nSent;
        std::int32_t nCounted;
        int nExpected;
    };
    const Case cases[] = {
        {0, INT32_MIN, INT32_MAX},
        {3, INT32_MIN, INT32_MAX},
        {0, INT32_MAX, -INT32_MAX},
        {3, -4, 7},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ResetWifiPackageCount(), 1);
        for (int i = 0; i < c.nSent; ++i)
            ASSERT_EQ(SendProgramPacket(), 1);
        int nCounted = 0;
        ASSERT_EQ(GetSystemVar(192, nCounted), 1);
        core->SetVariable(192, c.nCounted);
        EXPECT_EQ(VerifyWifiPackageCount(), c.nExpected) << c.nSent << " " << c.nCounted;
    }
}

TEST_F(WifiLinkSimTest, FirmwareAbove500ShiftsCommandsButNotTheConnect)
{
    PrinterSimConfig config;
    config.nFirmwareVersion = 620;
    StartWifi(config);
    ASSERT_EQ(ConnectToPrinter(), 620);
    core->SetVariable(16, 2);
    int nValue = 0;
    ASSERT_EQ(GetSystemVar(16, nValue), 1);
    EXPECT_EQ(nValue, 2);
    ASSERT_EQ(SendProgramPacket(), 1);
    ASSERT_EQ(GetSystemVar(16, nValue), 1);

    EXPECT_EQ(core->ReceivedWireBytes(),
              (std::vector<std::uint8_t>{CMD_CONNECT, CMD_GET_VAR + 10, CMD_PROGRAM + 10, CMD_GET_VAR + 10}));
    // Shifted program data travels in a command frame: no packet counter on the host, not
    // counted by the printer, so the two counts still agree.
    EXPECT_TRUE(server->PacketCounters().empty());
    EXPECT_EQ(CKSWifi::Instance().GetPacketCounter(), 0);
    EXPECT_EQ(VerifyWifiPackageCount(), 0);
    EXPECT_EQ(core->ProgramBuffer().size(), 60u);
}

TEST_F(WifiLinkSimTest, SimulatorSkipsUnknownFramesAndDropsAForeignStream)
{
    const int hRaw = server->Connect();
    ASSERT_GE(hRaw, 0);
    const timeval limit{5, 0}; // a simulator fault must fail the test, not hang it
    setsockopt(hRaw, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // A discovery-type frame is read and ignored; the command frame after it is answered.
    std::vector<std::uint8_t> bytes = {0xF0, 0xF0, 0x00, 0x01, 0x10,        0x02, 0x00, 0x00,
                                       0x00, 0xAA, 0xBB, 0xF0, 0xF0,        0x00, 0x0E, 0x20,
                                       0x02, 0x00, 0x00, 0x00, CMD_GET_VAR, 0};
    ASSERT_EQ(send(hRaw, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    std::uint8_t reply[8] = {};
    ASSERT_EQ(recv(hRaw, reply, 5, MSG_WAITALL), 5);
    EXPECT_EQ(reply[0], 3);
    EXPECT_EQ(reply[4], 0x06);

    // Bytes that do not start a frame end the connection.
    const std::uint8_t junk[9] = {0x12, 0x34};
    ASSERT_EQ(send(hRaw, junk, sizeof junk, MSG_NOSIGNAL), 9);
    EXPECT_EQ(recv(hRaw, reply, sizeof reply, 0), 0);
}
