/*
 * Exercises CUsbTransport on simulated printers: building the device table, selecting and opening
 * by index, transferring, and recovering when a transfer fails. The fixture owns the simulated
 * backend and collects log lines; tests inject faults through the backend and then read its
 * counters to see how often the transport enumerated, opened or reset pipes. Some tests go through
 * CPrinterLink to prove that a whole command and its reply survive a recovery. The count of open
 * handles is checked in many places, because a reopen must close the old handle first.
 */
#include "printerlink/CUsbTransport.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/LinkLog.h"
#include "printerlink/PrinterCommand.h"
#include "tools/printer-sim/CSimClock.h"
#include "tools/printer-sim/CSimUsbBackend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

SimUsbPrinterSetup PrinterWithSerial(std::string strSerial)
{
    SimUsbPrinterSetup setup;
    setup.strUsbSerial = std::move(strSerial);
    return setup;
}

class CUsbTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<CSimUsbBackend>();
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        SetLinkLogSink([this](std::string_view strLine) { log.emplace_back(strLine); });
    }
    void TearDown() override { SetLinkLogSink(nullptr); }

    // Serial numbers follow the index, SN0, SN1 and so on, so a table entry can be traced to its
    // printer.
    void AddPrinters(int nCount)
    {
        for (int i = 0; i < nCount; ++i)
            backend->AddPrinter(PrinterWithSerial("SN" + std::to_string(i)));
    }

    // One 'v' exchange through the link; the printer's reply tells which printer answered.
    int AskVariable(CPrinterLink& link, std::int32_t& nValue)
    {
        const std::uint8_t command[] = {CMD_GET_VAR, 30};
        std::uint8_t reply[4] = {};
        int nLength = sizeof reply;
        const int nResult = link.SendCommand(command, reply, 2, &nLength);
        // Stored even when the exchange fails, so callers check the result before they trust
        // nValue.
        nValue = ReadInt32LE(reply);
        return nResult;
    }

    std::shared_ptr<CSimUsbBackend> backend;
    std::vector<std::string> log;
};

TEST_F(CUsbTransportTest, UnplugBetweenTwoCommandsReopensTheSameIndex)
{
    AddPrinters(3);
    // Distinct values, 100 to 102, make each printer recognizable by its answer.
    for (int i = 0; i < 3; ++i)
        backend->Core(i)->SetVariable(30, 100 + i);
    CSimClock clock;
    CPrinterLink link(backend, clock);
    ASSERT_EQ(link.Usb().SelectUSBDevice(1), 1);
    std::int32_t nValue = 0;
    ASSERT_EQ(AskVariable(link, nValue), 1);
    EXPECT_EQ(nValue, 101);

    const int nEnumerations = backend->EnumerationCount();
    // The open handle is now stale. The next write fails once, the transport enumerates once more,
    // reopens index 1 and repeats the write, all inside one SendCommand.
    backend->Bounce(1);
    ASSERT_EQ(AskVariable(link, nValue), 1);
    EXPECT_EQ(nValue, 101);
    EXPECT_EQ(backend->FailedWriteCount(), 1);
    EXPECT_EQ(backend->EnumerationCount(), nEnumerations + 1);
    EXPECT_EQ(link.Usb().GetCurrentDevice(), 1);
    // One command before the bounce and one after: the failed write did not reach the printer, so
    // the repeat does not run a command twice.
    EXPECT_EQ(backend->Core(1)->ReceivedCommands().size(), 2u);
    EXPECT_EQ(backend->OpenHandleCount(), 1);
}

// A write has three attempts: the first, one after a plain reopen and one after a reopen that also
// resets the pipes. Two failures therefore still end in success, while three return 0 with the
// device left open.
TEST_F(CUsbTransportTest, SecondFailureReopensWithPipesReset)
{
    AddPrinters(1);
    CUsbTransport usb(backend);
    ASSERT_EQ(usb.SelectUSBDevice(0), 1);
    const std::uint8_t command[] = {CMD_CLEAR};

    backend->FailNextTransfers(0, 2);
    EXPECT_EQ(usb.WriteUSB(command, 1), 1);
    EXPECT_EQ(backend->PipeResetCount(), 2) << "both bulk pipes are reset";

    backend->FailNextTransfers(0, 3);
    EXPECT_EQ(usb.WriteUSB(command, 1), 0);
    EXPECT_EQ(backend->OpenHandleCount(), 1);
}

// When reopening finds no printer, the selection falls back to -1 and no handle stays open. The
// read then returns -1, which differs from the 0 of a read that got no data.
TEST_F(CUsbTransportTest, PrinterGoneForGoodFailsAndForgetsTheSelection)
{
    AddPrinters(1);
    CUsbTransport usb(backend);
    ASSERT_EQ(usb.SelectUSBDevice(0), 1);
    backend->Unplug(0);
    const std::uint8_t command[] = {CMD_CLEAR};
    EXPECT_EQ(usb.WriteUSB(command, 1), 0);
    EXPECT_EQ(usb.GetCurrentDevice(), -1);
    EXPECT_EQ(backend->OpenHandleCount(), 0);
    std::uint8_t buffer[8];
    EXPECT_EQ(usb.ReadUSBWithTimeout(buffer, sizeof buffer, 200), -1);
}

// Of 22 printers the first 20 are kept, with indexes 0 to 19, and the surplus is reported in a
// single log line, not one per printer.
TEST_F(CUsbTransportTest, TableHoldsTwentyPrinters)
{
    AddPrinters(22);
    CUsbTransport usb(backend);
    EXPECT_EQ(usb.EnumUSBDevices(), 20);
    EXPECT_EQ(usb.GetDeviceCount(), 20);
    EXPECT_STREQ(usb.GetEntry(19)->szDevicePath, "sim-usb:19");
    EXPECT_EQ(usb.GetEntry(20), nullptr);
    EXPECT_EQ(log.size(), 1u);
    ASSERT_EQ(usb.SelectUSBDevice(19), 1);
    EXPECT_STREQ(usb.GetEntry(19)->szSerial, "SN19");
}

// With two printers, 2 is the first index past the end. SelectUSBDevice falls back to device 0 for
// such values, whereas GetHandle refuses them and leaves the open device alone.
TEST_F(CUsbTransportTest, IndexOutsideTheTableSelectsDeviceZero)
{
    AddPrinters(2);
    CUsbTransport usb(backend);
    for (const int nIndex : {5, 2, -1, -100}) {
        EXPECT_EQ(usb.SelectUSBDevice(nIndex), 1) << nIndex;
        EXPECT_EQ(usb.GetCurrentDevice(), 0) << nIndex;
    }
    EXPECT_EQ(usb.GetHandle(2, 0), 0);
    EXPECT_EQ(usb.GetHandle(-1, 0), 0);
    EXPECT_EQ(backend->OpenHandleCount(), 1);
}

// A missing backend is accepted as well and behaves like a machine without printers.
TEST_F(CUsbTransportTest, NoPrinterMeansNoSelection)
{
    CUsbTransport usb(backend);
    EXPECT_EQ(usb.SelectUSBDevice(0), 0);
    EXPECT_EQ(usb.GetCurrentDevice(), -1);
    const std::uint8_t command[] = {CMD_CLEAR};
    EXPECT_EQ(usb.WriteUSB(command, 1), 0);
    CUsbTransport none(nullptr);
    EXPECT_EQ(none.EnumUSBDevices(), 0);
}

// No device is selected beforehand; the value 100 shows that printer 0 answered and not the second
// one.
TEST_F(CUsbTransportTest, FirstTransferSelectsDeviceZero)
{
    AddPrinters(2);
    backend->Core(0)->SetVariable(30, 100);
    CSimClock clock;
    CPrinterLink link(backend, clock);
    std::int32_t nValue = 0;
    ASSERT_EQ(AskVariable(link, nValue), 1);
    EXPECT_EQ(nValue, 100);
    EXPECT_EQ(link.Usb().GetCurrentDevice(), 0);
}

// The serial number of 70 characters is cut to 63 instead of making the open fail.
TEST_F(CUsbTransportTest, OpenReadsStringsCutTo63Characters)
{
    SimUsbPrinterSetup setup = PrinterWithSerial(std::string(70, '7'));
    setup.strProduct = "Kestrune K1";
    backend->AddPrinter(setup);
    CUsbTransport usb(backend);
    ASSERT_EQ(usb.SelectUSBDevice(0), 1);
    EXPECT_STREQ(usb.GetEntry(0)->szProduct, "Kestrune K1");
    EXPECT_EQ(std::string(usb.GetEntry(0)->szSerial), std::string(63, '7'));
    EXPECT_EQ(usb.GetEntry(0)->nPipeOut, 0x01);
    EXPECT_EQ(usb.GetEntry(0)->nPipeIn, 0x81);
}

// An interrupt endpoint may sit between the bulk pipes; an isochronous one or a missing bulk IN
// makes the selection fail.
TEST_F(CUsbTransportTest, EndpointLayoutsDecideTheOpen)
{
    struct Case {
        std::vector<UsbEndpointInfo> endpoints;
        int nExpected;
    };
    const Case cases[] = {
        {{{0x02, UsbEndpointType::Bulk, 64},
          {0x83, UsbEndpointType::Interrupt, 8},
          {0x82, UsbEndpointType::Bulk, 64}},
         1},
        {{{0x02, UsbEndpointType::Bulk, 64},
          {0x83, UsbEndpointType::Isochronous, 64},
          {0x82, UsbEndpointType::Bulk, 64}},
         0},
        {{{0x02, UsbEndpointType::Bulk, 64}}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        // A fresh backend per case starts with no open handles, so nExpected serves both as the
        // result and as the handle count.
        auto caseBackend = std::make_shared<CSimUsbBackend>();
        SimUsbPrinterSetup setup;
        setup.endpoints = c.endpoints;
        caseBackend->AddPrinter(setup);
        CUsbTransport usb(caseBackend);
        EXPECT_EQ(usb.SelectUSBDevice(0), c.nExpected) << c.endpoints.size();
        EXPECT_EQ(caseBackend->OpenHandleCount(), c.nExpected) << "a failed open closes the device";
    }
}

// The pipe time-outs are not vital to the open: both refusals are logged, OUT before IN, and the
// selection still succeeds.
TEST_F(CUsbTransportTest, RefusedPipeTimeoutIsLoggedAndTheOpenGoesOn)
{
    AddPrinters(1);
    backend->SetPipeTimeoutFails(true);
    CUsbTransport usb(backend);
    EXPECT_EQ(usb.SelectUSBDevice(0), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"KS_WinUSB: Can't Set BulkOut Timeout",
                                             "KS_WinUSB: Can't Set BulkIn Timeout"}));
}

TEST_F(CUsbTransportTest, ReopeningNeverLeaksHandles)
{
    AddPrinters(2);
    CUsbTransport usb(backend);
    // Each round opens twice, once in SelectUSBDevice and once in GetHandle, whose second argument
    // of 1 forces a reopen. Five rounds give the 10 opens checked at the end.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(usb.SelectUSBDevice(i % 2), 1);
        ASSERT_EQ(usb.GetHandle(i % 2, 1), 1);
        EXPECT_EQ(backend->OpenHandleCount(), 1);
    }
    // Enumerating again rebuilds the table, so the device that was open is closed first.
    usb.EnumUSBDevices();
    EXPECT_EQ(backend->OpenHandleCount(), 0);
    EXPECT_EQ(backend->OpenCount(), 10);
}

// A read that finds nothing returns 0 and is not an error; with data it returns the byte count,
// here the 4 bytes of an int32.
TEST_F(CUsbTransportTest, ReadWithTimeoutTellsNothingFromData)
{
    AddPrinters(1);
    CUsbTransport usb(backend);
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(usb.ReadUSBWithTimeout(buffer, sizeof buffer, 200), 0);
    const std::uint8_t command[] = {CMD_GET_VAR, 0};
    ASSERT_EQ(usb.WriteUSB(command, 2), 2);
    EXPECT_EQ(usb.ReadUSBWithTimeout(buffer, sizeof buffer, 200), 4);
    EXPECT_EQ(ReadInt32LE(buffer), 3);
}

} // namespace
