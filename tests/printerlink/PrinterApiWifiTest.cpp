#include "printerlink/ByteOrder.h"
#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCartridge.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterMotion.h"
#include "printerlink/PrinterPorts.h"
#include "printerlink/PrinterPrograms.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/WifiApi.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include "SimWifiLinkTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The printer functions over the process's Wi-Fi transport, on a simulated printer whose
// description has been read.
class PrinterApiWifiTest : public SimWifiLinkTest {
protected:
    void SetUp() override
    {
        PrinterSimConfig config;
        config.nFirmwareVersion = 600;
        StartWifi(config);
        ASSERT_EQ(GetPrinterInfo(&record), 1);
    }

    tag_KSPrint record;
};

} // namespace

TEST_F(PrinterApiWifiTest, PositionWhoseLastDataByteIsTheEndMarker)
{
    // 2516582.5 mm of the extruder at 40 steps per mm are 0x06000004 steps: the position's last
    // byte is 0x06, and it arrives at the end of a segment of its own.
    ASSERT_EQ(MotorJogTo(3, 2516582.5, 10.0), 1);
    ASSERT_EQ(core->MotorSteps(3), 0x06000004);
    // The first fault goes to the precision write's one-byte reply and leaves it whole.
    server->SplitNextReply(4, 0ms);
    server->SplitNextReply(4, 30ms);
    double dPosition = 0.0;
    ASSERT_EQ(GetMotorPos(3, &record, &dPosition), 1);
    EXPECT_DOUBLE_EQ(dPosition, 2516582.5);
    // The exchange after it is in step.
    int nValue = 0;
    EXPECT_EQ(GetInPort(100, &nValue), 1);
    EXPECT_EQ(core->GetVariable(148), 0);
}

TEST_F(PrinterApiWifiTest, ProgramsPortsAndCartridge)
{
    EXPECT_EQ(InitialPrinter(), 1);
    EXPECT_EQ(core->RomProgramsRun(), (std::vector<int>{0}));
    EXPECT_EQ(ExtrudeMaterial(1, 215), 1);
    EXPECT_EQ(core->GetVariable(57), 215);
    core->SetVariable(87, 1 << 3);
    int nValue = 0;
    ASSERT_EQ(GetInPort(3, &nValue), 1);
    EXPECT_EQ(nValue, 1);
    EXPECT_EQ(SetCartridgeInfo(7, 1, 2, 200, 3, 1000), 1);
    EXPECT_EQ(core->CartridgeFields().size(), 21u);
    core->SetStoppedLayer(12);
    EXPECT_EQ(GetStopLayer(), 12);
}

TEST_F(PrinterApiWifiTest, RomRecordStartingWithTheAcknowledgementByte)
{
    // A record of type 6 begins with the byte 0x06, and here it ends a segment of its own.
    std::vector<std::uint8_t> record(20);
    WriteInt32LE(record.data(), 6);
    for (std::size_t i = 4; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(i);
    core->SetRomProgramRecords(5, record);
    core->SetVariable(30, 4321);
    server->SplitNextReply(1, 30ms);

    const unsigned char command[] = {CMD_ROM, 80 + 5, 0};
    unsigned char reply[64] = {};
    int nLength = sizeof reply;
    ASSERT_EQ(GetPrinterResponse(command, reply, sizeof command, &nLength, 20), 1);
    ASSERT_EQ(nLength, 21) << "the record and the final acknowledgement";
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 20), record);
    int nValue = 0;
    ASSERT_EQ(GetSystemVar(30, nValue), 1);
    EXPECT_EQ(nValue, 4321);
}

TEST_F(PrinterApiWifiTest, AcknowledgementAloneIsNoAnswer)
{
    core->SetVariable(87, 1 << 3);
    // The digit and the answer byte are cut away; the acknowledgement after them stays.
    core->ShortenNextReply(0);
    int nValue = 7;
    EXPECT_EQ(GetInPort(3, &nValue), 0);
    EXPECT_EQ(nValue, -48);
    core->ShortenNextReply(0);
    EXPECT_EQ(SetCartridgeInfo(7, 1, 2, 200, 3, 1000), 0);
    // Both replies were complete, so the link stays in step.
    ASSERT_EQ(GetInPort(3, &nValue), 1);
    EXPECT_EQ(nValue, 1);
}
