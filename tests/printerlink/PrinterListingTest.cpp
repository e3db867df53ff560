/*
 * Checks how attached USB printers are listed, selected by serial number and identified, using two
 * simulated printers whose firmware takes different command forms. NameBlock plants a printer's
 * name in its SD block, and the listing must bring the same raw bytes back into the caller's
 * arrays. Listing printers connects them in turn on the one process-wide link, so some tests then
 * send a command and look at which simulator got it and in which form. The Listing helper fills
 * its arrays with marker values to show what a call left alone.
 */
#include "printerlink/PrinterListing.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/LinkLog.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterPrograms.h"
#include "tools/printer-sim/CSimUsbBackend.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Field = std::array<char, 32>;

// SD block 17 as the host writes it: marker 123457 and 32 raw UTF-16LE bytes of the name.
Bytes NameBlock(const std::u16string& strName)
{
    // Holds four marker bytes, 32 name bytes and four zero bytes. A name shorter than 16 units
    // stays padded with zeros and a longer one is cut; U+0100 is stored as 00 01.
    Bytes block(40, 0);
    WriteInt32LE(block.data(), 123457);
    for (std::size_t i = 0; i < strName.size() && i < 16; ++i) {
        block[4 + 2 * i] = static_cast<std::uint8_t>(strName[i] & 0xFF);
        block[5 + 2 * i] = static_cast<std::uint8_t>(strName[i] >> 8);
    }
    return block;
}

Field NameField(const Bytes& block)
{
    Field field{};
    std::memcpy(field.data(), block.data() + 4, field.size());
    return field;
}

Field TextField(const char* szText)
{
    // At most 32 characters fit. Comparing whole arrays instead of C strings also checks that the
    // bytes after the text are zero.
    Field field{};
    std::memcpy(field.data(), szText, std::strlen(szText));
    return field;
}

// Has room for 20 printers, the largest limit that the tests pass to GetUSBPrinterList; the arrays
// must grow along with that limit.
struct Listing {
    int nCount = 0;
    char names[20][32];
    char serials[20][32];
    int types[20];

    Listing()
    {
        std::memset(names, 0x55, sizeof names);
        std::memset(serials, 0x55, sizeof serials);
        std::fill(std::begin(types), std::end(types), -7);
    }
    Field Name(int i) const
    {
        Field field;
        std::memcpy(field.data(), names[i], field.size());
        return field;
    }
    Field Serial(int i) const
    {
        Field field;
        std::memcpy(field.data(), serials[i], field.size());
        return field;
    }
};

// Two USB printers: A (firmware 320, takes command bytes as they are) at index 0 and B
// (firmware 600, takes them shifted) at index 1.
class PrinterListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<CSimUsbBackend>();
        SimUsbPrinterSetup a;
        a.printer.nFirmwareVersion = 320;
        a.printer.nModelCode = 10105;
        a.printer.nSerialNumber = 1001;
        // The USB serial is separate from the serial number in the description: ConnectUSBPrinter
        // matches 1001, while GetCurPrinterSN returns SIMA.
        a.strUsbSerial = "SIMA";
        SimUsbPrinterSetup b;
        b.printer.nFirmwareVersion = 600;
        b.printer.nSerialNumber = 1002;
        b.strUsbSerial = "SIMB";
        backend->AddPrinter(a);
        backend->AddPrinter(b);
        // A's name starts with U+0100, whose first byte is 0.
        backend->Core(0)->SetSdBlock(17, nameA);
        backend->Core(1)->SetSdBlock(17, nameB);
        CPrinterLink::Process().SetWifiMode(false);
        CPrinterLink::Process().SetNewFirmware(false);
        CPrinterLink::Process().Usb().SetBackend(backend);
    }
    void TearDown() override
    {
        // SerialNumberNeedsAUsbPrinter installs a sink that refers to its local vector, which is
        // gone by now, so the sink is removed before anything else touches the link.
        SetLinkLogSink(nullptr);
        CPrinterLink::Process().SetWifiMode(false);
        CPrinterLink::Process().SetNewFirmware(false);
        CPrinterLink::Process().Usb().SetBackend(nullptr);
    }

    CPrinterSimCore& Core(int i) { return *backend->Core(i); }

    const Bytes nameA = NameBlock(u"\u0100bc");
    const Bytes nameB = NameBlock(u"Desk");
    std::shared_ptr<CSimUsbBackend> backend;
};

TEST_F(PrinterListingTest, ListsEveryPrinterWithTypeSerialAndRawName)
{
    ASSERT_EQ(ConnectUSBPrinter("1001"), 1);
    Listing list;
    list.nCount = GetUSBPrinterList(20, list.names, list.serials, list.types);
    ASSERT_EQ(list.nCount, 2);
    EXPECT_EQ(list.types[0], 10105);
    EXPECT_EQ(list.types[1], 10110);
    EXPECT_EQ(list.Serial(0), TextField("1001"));
    EXPECT_EQ(list.Serial(1), TextField("1002"));
    EXPECT_EQ(list.Name(0), NameField(nameA));
    EXPECT_EQ(list.Name(1), NameField(nameB));
    EXPECT_EQ(list.types[2], -7);
}

// Reading each printer's description connects it, which switches the command form to that
// printer's firmware; afterwards commands must again have the form of the selected printer.
TEST_F(PrinterListingTest, ListingLeavesTheSelectedPrintersFirmwareState)
{
    struct Case {
        const char* szSerial;
        int nIndex;
        const char* szUsbSerial;
        bool bShifted;
    };
    for (const Case c : {Case{"1001", 0, "SIMA", false}, Case{"1002", 1, "SIMB", true}}) {
        // The test framework has already run SetUp once; running it again gives the second round
        // fresh printers and a reset link.
        SetUp();
        ASSERT_EQ(ConnectUSBPrinter(c.szSerial), 1) << c.szSerial;
        Listing list;
        ASSERT_EQ(GetUSBPrinterList(20, list.names, list.serials, list.types), 2);

        ASSERT_EQ(SetSystemVar(148, 7), 1) << c.szSerial;
        EXPECT_EQ(Core(c.nIndex).GetVariable(148), 7);
        EXPECT_EQ(Core(c.nIndex).ReceivedWireBytes().back(), CMD_SET_VAR + (c.bShifted ? kCommandShift : 0));
        EXPECT_EQ(CPrinterLink::Process().IsNewFirmware(), c.bShifted);

        // The firmware gate follows the selected printer too: 320 knows no job commands.
        const std::size_t nBefore = Core(c.nIndex).ReceivedCommands().size();
        EXPECT_EQ(GetStopLayer(), c.bShifted ? 0 : -1);
        EXPECT_EQ(Core(c.nIndex).ReceivedCommands().size(), nBefore + (c.bShifted ? 1 : 0));

        char szSerial[64];
        ASSERT_EQ(GetCurPrinterSN(szSerial), 1);
        EXPECT_STREQ(szSerial, c.szUsbSerial);
    }
}

// The printer selected before the listing is gone: the listing leaves the other one selected,
// and commands must then take that printer's form, not the vanished one's.
TEST_F(PrinterListingTest, ListingAfterTheSelectedPrinterLeftTakesTheRemainingPrintersState)
{
    ASSERT_EQ(ConnectUSBPrinter("1001"), 1);
    ASSERT_FALSE(CPrinterLink::Process().IsNewFirmware());
    backend->Unplug(0);
    Listing list;
    ASSERT_EQ(GetUSBPrinterList(20, list.names, list.serials, list.types), 1);
    EXPECT_EQ(list.Serial(0), TextField("1002"));

    ASSERT_EQ(SetSystemVar(148, 7), 1);
    // Without A, B moves up to the first place in the list, but the simulator still keeps it as
    // core 1.
    EXPECT_EQ(Core(1).GetVariable(148), 7);
    EXPECT_EQ(Core(1).ReceivedWireBytes().back(), CMD_SET_VAR + kCommandShift);
    const std::size_t nBefore = Core(1).ReceivedCommands().size();
    EXPECT_EQ(GetStopLayer(), 0);
    EXPECT_EQ(Core(1).ReceivedCommands().size(), nBefore + 1);
}

TEST_F(PrinterListingTest, PrinterWithoutDescriptionIsListedAsUnknown)
{
    ASSERT_EQ(ConnectUSBPrinter("1001"), 1);
    // B's next answer, to the listing's connect, is lost.
    Core(1).DropNextReply();
    Listing list;
    ASSERT_EQ(GetUSBPrinterList(20, list.names, list.serials, list.types), 2);
    // A printer that does not answer still takes its place in the list and counts towards the
    // result, with type 0 and fixed texts in place of its name and serial number.
    EXPECT_EQ(list.types[1], 0);
    EXPECT_EQ(list.Name(1), TextField("Unknow printer"));
    EXPECT_EQ(list.Serial(1), TextField("Unknow SN"));
    EXPECT_EQ(list.Serial(0), TextField("1001"));
    char szSerial[64];
    ASSERT_EQ(GetCurPrinterSN(szSerial), 1);
    EXPECT_STREQ(szSerial, "SIMA");
}

TEST_F(PrinterListingTest, NameIsBlankOnlyWhenItsFirstUnitIsZero)
{
    // The explicit length is needed, as a string built from the bare literal would end at its
    // leading zero. B's whole field must come back as zeros, x and y included, while A's first
    // unit 0x0100 is not zero although its first byte is.
    const Bytes blank = NameBlock(std::u16string(u"\0xy", 3));
    Core(1).SetSdBlock(17, blank);
    Listing list;
    ASSERT_EQ(GetUSBPrinterList(20, list.names, list.serials, list.types), 2);
    EXPECT_EQ(list.Name(0), NameField(nameA));
    EXPECT_EQ(list.Name(0)[0], 0);
    EXPECT_EQ(list.Name(1), Field{});
}

TEST_F(PrinterListingTest, MaxLimitsTheListAndNullArraysAreSkipped)
{
    Listing list;
    ASSERT_EQ(GetUSBPrinterList(1, list.names, list.serials, list.types), 1);
    EXPECT_EQ(list.types[1], -7);
    EXPECT_EQ(list.names[1][0], 0x55);
    // Null arrays do not change the count, so a caller can ask for the number of printers alone.
    EXPECT_EQ(GetUSBPrinterList(20, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(GetUSBPrinterList(0, list.names, list.serials, list.types), 0);
}

TEST_F(PrinterListingTest, ConnectNeedsAnExactSerialNumber)
{
    ASSERT_EQ(ConnectUSBPrinter("1002"), 1);
    // A prefix, a longer number and a USB serial must all miss, and a miss has to leave B selected
    // with its shifted command form.
    for (const char* szSerial : {"100", "10020", "", "SIMA"})
        EXPECT_EQ(ConnectUSBPrinter(szSerial), 0) << szSerial;
    EXPECT_EQ(ConnectUSBPrinter(nullptr), 0);
    char szSerial[64];
    ASSERT_EQ(GetCurPrinterSN(szSerial), 1);
    EXPECT_STREQ(szSerial, "SIMB");
    EXPECT_TRUE(CPrinterLink::Process().IsNewFirmware());
}

TEST_F(PrinterListingTest, SerialNumberNeedsAUsbPrinter)
{
    std::vector<std::string> lines;
    // The text is copied into a string, because a view need not stay valid after the sink returns.
    SetLinkLogSink([&](std::string_view strLine) { lines.emplace_back(strLine); });
    char szSerial[64];
    std::memset(szSerial, 'Z', sizeof szSerial);
    // Nothing selected yet.
    EXPECT_EQ(GetCurPrinterSN(szSerial), 0);

    ASSERT_EQ(ConnectUSBPrinter("1001"), 1);
    // The printer stays plugged in; the mode alone makes both calls fail, and they must do so
    // without writing to the caller's arrays.
    CPrinterLink::Process().SetWifiMode(true);
    EXPECT_EQ(GetCurPrinterSN(szSerial), 0);
    EXPECT_EQ(szSerial[0], 'Z');
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Don't call GetCurPrinterSN() in wifi mode"), std::string::npos);

    Listing list;
    EXPECT_EQ(GetUSBPrinterList(20, list.names, list.serials, list.types), 0);
    EXPECT_EQ(list.types[0], -7);
}

} // namespace
