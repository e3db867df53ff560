/*
 * Runs GetRomProg against a simulated printer and checks both what it returns and what it asks
 * for. Each test stores record images in the simulator, fills the output with marker records,
 * reads the program and compares the result byte by byte. The commands the simulator received show
 * where reading stopped. The link, its firmware flag and its Wi-Fi mode belong to the process, so
 * the fixture sets them before each test, and the Wi-Fi test puts its own changes back.
 */
#include "slicer/RomProgramReader.h"

#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/WifiApi.h"
#include "tools/printer-sim/CSimUsbBackend.h"
#include "tools/printer-sim/CSimWifiServer.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using RomArray = std::array<ProgCmd, kRomProgramRecords>;

// The simulator takes stored records as raw bytes laid end to end. The copy is skipped for an
// empty program, where data() may be null.
std::vector<std::uint8_t> Images(const std::vector<ProgCmd>& records)
{
    std::vector<std::uint8_t> bytes(records.size() * sizeof(ProgCmd));
    if (!records.empty())
        std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

// Compares all the bytes of a record, so differences in argument bytes that the type does not use
// count as well.
bool SameImage(const ProgCmd& a, const ProgCmd& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Marks every record of the output so that what GetRomProg leaves alone can be seen.
RomArray Untouched()
{
    RomArray out;
    out.fill(ProgCmd::SetVar(255, 255));
    return out;
}

// GetRomProg talks through the process's printer link; each test plugs in a fresh simulated
// USB printer.
class RomProgramReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<CSimUsbBackend>();
        backend->AddPrinter();
        CPrinterLink::Process().Usb().SetBackend(backend);
        CPrinterLink::Process().SetNewFirmware(false);
        CPrinterLink::Process().SetWifiMode(false);
    }
    void TearDown() override { CPrinterLink::Process().Usb().SetBackend(nullptr); }

    CPrinterSimCore& Printer() { return *backend->Core(0); }
    // Keeps only the three-byte CMD_ROM commands, so other traffic on the link does not disturb
    // the counts.
    std::vector<CPrinterSimCore::Reply> RecordRequests()
    {
        std::vector<CPrinterSimCore::Reply> requests;
        for (const auto& command : Printer().ReceivedCommands())
            if (command.size() == 3 && command[0] == CMD_ROM)
                requests.push_back(command);
        return requests;
    }

    std::shared_ptr<CSimUsbBackend> backend;
};

TEST_F(RomProgramReaderTest, ReadsRecordsUpToTheFirstOfTypeZeroOrBelow)
{
    const ProgCmd a = ProgCmd::SetVar(20, 1);
    const ProgCmd b = ProgCmd::Move(-30.0f, 1.0f, -30.0f, 2.0f);
    ProgCmd negative = ProgCmd::Param(7);
    negative.nType = -5;
    struct Case {
        const char* szName;
        std::vector<ProgCmd> rom;
        int nExpected;
    };
    const Case cases[] = {
        {"nothing stored: first record of type 0", {}, 0},
        {"two records then the printer's zero", {a, b}, 2},
        {"a negative type ends the program", {a, negative, b}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Each case needs a new printer, because the received commands pile up and RecordRequests
        // would otherwise count those of earlier cases.
        SetUp();
        Printer().SetRomProgramRecords(5, Images(c.rom));
        RomArray out = Untouched();
        ASSERT_EQ(GetRomProg(5, out.data()), c.nExpected);
        for (int i = 0; i < c.nExpected; ++i)
            EXPECT_TRUE(SameImage(out[i], c.rom[i])) << i;
        // The end is marked with type -1 whatever type stopped the reading, be it 0 or -5, and the
        // record after it keeps its marker.
        EXPECT_EQ(out[c.nExpected].nType, -1);
        EXPECT_TRUE(SameImage(out[c.nExpected + 1], Untouched()[0]));
        const auto requests = RecordRequests();
        // The record that ends the program has to be requested too: two valid records take three
        // requests, with indexes 0, 1 and 2.
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.nExpected + 1));
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i], (CPrinterSimCore::Reply{CMD_ROM, 85, static_cast<std::uint8_t>(i)}));
    }
}

TEST_F(RomProgramReaderTest, SixtyFourValidRecordsHaveNoTerminator)
{
    std::vector<ProgCmd> rom;
    // Three more records than the limit are stored, so it is the limit that stops the reading and
    // not the end of the data.
    for (int i = 0; i < kRomProgramRecords + 3; ++i)
        rom.push_back(ProgCmd::SetVar(100 + i, i));
    Printer().SetRomProgramRecords(12, Images(rom));
    RomArray out = Untouched();
    // The output has room for exactly kRomProgramRecords records, so a full program leaves no
    // place for a terminator and the caller must rely on the returned count.
    ASSERT_EQ(GetRomProg(12, out.data()), kRomProgramRecords);
    for (int i = 0; i < kRomProgramRecords; ++i)
        EXPECT_TRUE(SameImage(out[i], rom[i])) << i;
    EXPECT_EQ(RecordRequests().size(), static_cast<std::size_t>(kRomProgramRecords));
}

// A reply that fails or comes short ends the program where it happened: the stale bytes of a
// short reply must never reach a job.
TEST_F(RomProgramReaderTest, AFailedOrShortReplyEndsTheProgram)
{
    const std::vector<ProgCmd> rom = {ProgCmd::SetVar(20, 1), ProgCmd::Param(100), ProgCmd::RunRom(12)};
    struct Case {
        const char* szName;
        bool bDrop;
        int nBytes;
    };
    const Case cases[] = {{"dropped", true, 0}, {"12 of 20 bytes", false, 12}, {"19 of 20 bytes", false, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        SetUp();
        Printer().SetRomProgramRecords(2, Images(rom));
        // Faults apply to the next replies in order: the first is left whole, the second fails.
        Printer().ShortenNextReply(SimReplyFormats::kProgramRecordSize);
        if (c.bDrop)
            Printer().DropNextReply();
        else
            Printer().ShortenNextReply(c.nBytes);
        RomArray out = Untouched();
        ASSERT_EQ(GetRomProg(2, out.data()), 1);
        EXPECT_TRUE(SameImage(out[0], rom[0]));
        // The terminator must be zero apart from its type. Had the 12 or 19 bytes that arrived
        // been left in place, the comparison would fail.
        ProgCmd terminator = ProgCmd::Zeroed();
        terminator.nType = -1;
        EXPECT_TRUE(SameImage(out[1], terminator));
        // Two requests mean that the failed record is not asked for again and the third one is not
        // asked for at all.
        EXPECT_EQ(RecordRequests().size(), 2u);
    }
}

TEST_F(RomProgramReaderTest, OverWifiARecordBeginningWithTheAcknowledgementByteStaysWhole)
{
    using namespace std::chrono_literals;
    // A variable write (type 6) begins with 0x06, and here that byte ends a segment of its own.
    const std::vector<ProgCmd> rom = {ProgCmd::SetVar(20, 1), ProgCmd::Param(100)};
    const auto core = std::make_shared<CPrinterSimCore>();
    core->SetRomProgramRecords(2, Images(rom));
    core->SetVariable(30, 4321);
    CSimWifiServer server(core);
    // The simulated server's socket is handed over before Wi-Fi mode is switched on, so the
    // requests that follow have a connection to use.
    SetWifiSockin(server.Connect());
    SetWifiMode(1);
    CKSWifi::Instance().SetWaitLimit(5s);
    // The first byte arrives alone and the rest 30 ms later, well inside the five-second limit. A
    // reader that took the lone 0x06 for an acknowledgement would lose the start of the record.
    server.SplitNextReply(1, 30ms);

    RomArray out = Untouched();
    EXPECT_EQ(GetRomProg(2, out.data()), 2);
    EXPECT_TRUE(SameImage(out[0], rom[0]));
    EXPECT_TRUE(SameImage(out[1], rom[1]));
    int nValue = 0;
    // A second kind of query on the same connection shows that the stream is still in step: a byte
    // left over from the records would spoil this value.
    EXPECT_EQ(GetSystemVar(30, nValue), 1);
    EXPECT_EQ(nValue, 4321);
    // TearDown only unplugs the USB backend, so the mode, socket and wait limit are restored here
    // for the tests that follow.
    SetWifiMode(0);
    SetWifiSockin(-1);
    CKSWifi::Instance().SetWaitSeconds(CKSWifi::kDefaultWaitSeconds);
}

TEST_F(RomProgramReaderTest, BadArgumentsReadNothing)
{
    for (const int n : {-1, kMaxRomProgram + 1, 200}) {
        RomArray out = Untouched();
        EXPECT_EQ(GetRomProg(n, out.data()), 0) << n;
        // Even a refused program number writes the terminator into the first record, so the output
        // reads as an empty program.
        EXPECT_EQ(out[0].nType, -1) << n;
        EXPECT_TRUE(SameImage(out[1], Untouched()[0])) << n;
    }
    EXPECT_EQ(GetRomProg(5, nullptr), 0);
    EXPECT_TRUE(RecordRequests().empty());
}

} // namespace
