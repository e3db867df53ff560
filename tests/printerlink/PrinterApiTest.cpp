/*
 * Tests the exported printer functions over USB, from connecting to reading and writing system
 * variables and raw exchanges. These functions take no link argument but use the one
 * CPrinterLink::Process() returns, so the fixture swaps a simulated backend into it and resets its
 * mode flags. Tests then compare what a function returns with what the simulated printer received
 * or holds.
 */
#include "printerlink/PrinterApi.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterCommand.h"
#include "tools/printer-sim/CSimUsbBackend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The exports talk to the process's link; each test plugs in fresh simulated printers.
class PrinterApiTest : public ::testing::Test {
protected:
    void SetUp() override { Plug(SimUsbPrinterSetup{}); }
    void TearDown() override
    {
        // The process's link outlives the test, so the backend and the firmware flag are taken
        // back here to keep them from leaking into later tests.
        CPrinterLink::Process().Usb().SetBackend(nullptr);
        CPrinterLink::Process().SetNewFirmware(false);
    }

    // May be called again within a test, which then continues with a different printer; backend
    // points to the latest one.
    void Plug(SimUsbPrinterSetup setup)
    {
        backend = std::make_shared<CSimUsbBackend>();
        backend->AddPrinter(std::move(setup));
        CPrinterLink::Process().Usb().SetBackend(backend);
        CPrinterLink::Process().SetNewFirmware(false);
        // Wi-Fi mode is part of the shared link too, and left on it would keep the commands away
        // from the USB backend.
        CPrinterLink::Process().SetWifiMode(false);
    }
    void PlugFirmware(std::int32_t nVersion)
    {
        SimUsbPrinterSetup setup;
        setup.printer.nFirmwareVersion = nVersion;
        Plug(setup);
    }

    std::shared_ptr<CSimUsbBackend> backend;
};

// The command shift starts above version 500: 500 leaves it off and 501 turns it on. A reported
// 1543 is returned as 100, without the shift.
TEST_F(PrinterApiTest, ConnectReportsTheVersionAndSetsTheShift)
{
    struct Case {
        std::int32_t nReported;
        int nExpected;
        bool bShift;
    };
    const Case cases[] = {{352, 352, false}, {500, 500, false}, {501, 501, true}, {1543, 100, false}};
    for (const Case& c : cases) {
        PlugFirmware(c.nReported);
        EXPECT_EQ(ConnectToPrinter(), c.nExpected) << c.nReported;
        EXPECT_EQ(CPrinterLink::Process().IsNewFirmware(), c.bShift) << c.nReported;
    }
}

TEST_F(PrinterApiTest, OldPrinterConnectsAfterANewOne)
{
    PlugFirmware(620);
    ASSERT_EQ(ConnectToPrinter(), 620);
    int nValue = 0;
    EXPECT_EQ(GetSystemVar(16, nValue), 1);
    EXPECT_EQ(nValue, 1);

    PlugFirmware(340);
    EXPECT_EQ(ConnectToPrinter(), 340);
    // The first byte on the wire must be the plain CMD_CONNECT; a shift left over from version 620
    // would change it.
    EXPECT_EQ(backend->Core(0)->ReceivedWireBytes().at(0), CMD_CONNECT);
    EXPECT_FALSE(CPrinterLink::Process().IsNewFirmware());
}

// Both a printer that stays silent and a link without a backend give 0.
TEST_F(PrinterApiTest, ConnectFailsWhenNoPrinterAnswers)
{
    backend->Core(0)->DropNextReply();
    EXPECT_EQ(ConnectToPrinter(), 0);
    CPrinterLink::Process().Usb().SetBackend(nullptr);
    EXPECT_EQ(ConnectToPrinter(), 0);
}

TEST_F(PrinterApiTest, SystemVariablesRoundTrip)
{
    ASSERT_EQ(SetSystemVar(148, 999), 1);
    EXPECT_EQ(backend->Core(0)->GetVariable(148), 999);
    // A negative value with a zero low half shows that all four bytes and the sign survive the
    // trip.
    ASSERT_EQ(SetSystemVar(84, -65536), 1);
    int nValue = 0;
    ASSERT_EQ(GetSystemVar(84, nValue), 1);
    EXPECT_EQ(nValue, -65536);
}

TEST_F(PrinterApiTest, SystemVariableFailuresLeaveTheValue)
{
    int nValue = 42;
    // Three bytes are too few for an int32, so the call fails and the caller's variable keeps 42.
    backend->Core(0)->ShortenNextReply(3);
    EXPECT_EQ(GetSystemVar(16, nValue), 0);
    EXPECT_EQ(nValue, 42);
    for (const int nIndex : {-1, 256}) {
        EXPECT_EQ(GetSystemVar(nIndex, nValue), 0);
        EXPECT_EQ(SetSystemVar(nIndex, 1), 0);
    }
    EXPECT_EQ(nValue, 42);
    // The one command is the shortened read: the indexes -1 and 256 do not fit the command's
    // single index byte and are refused before anything is sent.
    EXPECT_EQ(backend->Core(0)->ReceivedCommands().size(), 1u);
}

TEST_F(PrinterApiTest, GetPrinterResponseIsTheExchange)
{
    PlugFirmware(620);
    ASSERT_EQ(ConnectToPrinter(), 620);
    backend->Core(0)->SetVariable(7, 1234);
    const unsigned char command[] = {CMD_GET_VAR, 7};
    unsigned char reply[16] = {};
    int nLength = sizeof reply;
    ASSERT_EQ(GetPrinterResponse(command, reply, 2, &nLength), 1);
    EXPECT_EQ(nLength, 4);
    EXPECT_EQ(ReadInt32LE(reply), 1234);
    // Firmware 620 uses shifted commands, but the shift must not be written into the caller's
    // buffer.
    EXPECT_EQ(command[0], CMD_GET_VAR);
    // Over USB a reply is one read whatever size the caller expects.
    nLength = sizeof reply;
    ASSERT_EQ(GetPrinterResponse(command, reply, 2, &nLength, 4), 1);
    EXPECT_EQ(nLength, 4);
}

} // namespace
