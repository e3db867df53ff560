#include "ExpectedJobRecords.h"
#include "FaultRoad.h"
#include "ProgramWithPrinters.h"

#include "app/AppShutdown.h"
#include "base/WorkerCounter.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printerlink/RomProgram.h"
#include "printerlink/tagPrintJob.h"
#include "printing/CPrintModel.h"
#include "slicer/CJobTransfer.h"
#include "tests/slicer/PrintJobFixtures.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace fault_road;

constexpr int kSlot = CPrintModel::kDefaultJobSlot;
constexpr int kInfoBlock = 100 + kSlot;
const std::string kTransferQuestion = "ERROR: Data transfer failed, try again?";

// The page offsets of a job's commits: those committed more than once, and those of its second
// block.
struct PageCounts {
    std::set<std::int32_t> repeated;
    std::set<std::int32_t> secondBlock;
};

PageCounts CountPages(const std::vector<CSimJobStore::CommitEntry>& commits)
{
    constexpr std::int32_t nBlockOffsets = CJobTransfer::kPagesPerBlock * CJobTransfer::kPageOffsetStep;
    std::map<std::int32_t, int> counts;
    for (const CSimJobStore::CommitEntry& commit : commits)
        ++counts[commit.nOffset];
    PageCounts pages;
    for (const auto& [nOffset, nCount] : counts) {
        if (nCount > 1)
            pages.repeated.insert(nOffset);
        if (nOffset >= nBlockOffsets && nOffset < 2 * nBlockOffsets)
            pages.secondBlock.insert(nOffset);
    }
    return pages;
}

// The program's message boxes as the user meets them: each box's text is kept and the box is
// answered with the button labelled answer ("YES", "NO" as the message table labels them).
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::string answer)
        : m_driver(gtktest::IsMessageBox, [this, answer = std::move(answer)](GtkWidget* box) {
              const std::lock_guard lock(m_mutex);
              m_texts.push_back(gtktest::WindowText(box));
              return gtktest::ClickWidget(gtktest::ButtonLabelled(box, answer));
          })
    {
    }
    std::vector<std::string> Texts() const
    {
        const std::lock_guard lock(m_mutex);
        return m_texts;
    }
    bool Acted() const { return m_driver.Acted(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
    gtktest::WindowDriver m_driver;
};

bool InfoBlockComplete(CPrinterSimCore& printer)
{
    const std::vector<std::uint8_t> block = printer.SdBlock(kInfoBlock);
    return !block.empty() && (block[0] & tagPrintJob::kValid) != 0;
}

// Once the program's last job has ended: the printer's slot holds exactly the engine's own
// records for it.
void ExpectSlotHoldsTheLastJob(CPrinterSimCore& printer)
{
    const std::optional<PrintJobInputs> inputs = CPrintModel::LastJobInputs();
    ASSERT_TRUE(inputs.has_value()) << "the job never reached the engine";
    const std::vector<std::uint8_t> expected = print_job_test::Bytes(ExpectedJobRecords(*inputs));
    ASSERT_FALSE(expected.empty());
    const std::vector<std::uint8_t> slot = SlotBytes(printer.Jobs(), kSlot);
    EXPECT_TRUE(slot == expected) << "records lost, changed or sent twice: " << slot.size() << " bytes, "
                                  << expected.size() << " expected";
}

// Both printers carry a nozzle height set by a calibration and a full spool, as printers that
// have printed before.
class EndToEndFaults : public ProgramWithPrinters {
protected:
    static constexpr double kNozzleHeight = 134.0;

    EndToEndFaults()
    {
        // A Wi-Fi job in blocks needs firmware that takes them; the other Wi-Fi faults stream.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_bBlockWifi = test != nullptr && std::string_view(test->name()) == "WifiReplyDropped";
        if (m_bBlockWifi)
            m_nWifiFirmware = 347;
    }

    void SetUp() override
    {
        ProgramWithPrinters::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A job the printers were sent runs at once: these tests look at what reached the slot,
        // and a second print must find the printer ready.
        UsbPrinter().Jobs().SetStepping(false);
        WifiPrinter().Jobs().SetStepping(false);
        tag_KSPrint record{};
        record.dNozzleHeight = kNozzleHeight;
        record.nMaterial1 = 1;
        record.dMaterialTotal1 = 1.0;
        for (const int nBlock : {PrinterSDBlocks::kNozzleHeight, PrinterSDBlocks::kMaterial1}) {
            std::vector<std::uint8_t> block(PrinterSDBlocks::BlockSize(nBlock));
            ASSERT_EQ(PrinterSDBlocks::Encode(nBlock, record, block.data()), block.size());
            UsbPrinter().SetSdBlock(nBlock, block);
            WifiPrinter().SetSdBlock(nBlock, block);
        }
        if (m_bBlockWifi) {
            // The print monitor connects back without a password: the printer it is to find
            // again asks for none.
            CSimDiscoveryResponder::Announcement announcement;
            announcement.nSerialNumber = kWifiSerialNumber;
            announcement.nSystemType = WifiPrinter().Config().nModelCode;
            announcement.strName = u"Wifi Sim";
            Responder().SetAnnouncement(announcement);
            Responder().SetPassword("");
        }
    }

    enum class Link { kUsb, kWifi };

    // The main page followed and its popups recorded, the printer of link connected from the
    // printer panel and the cube opened: Print is next.
    void ReadyToPrint(ProgramDriver& driver, Link link)
    {
        ASSERT_NO_FATAL_FAILURE(FollowPage(driver));
        ASSERT_TRUE(RecordPopups(driver));
        if (link == Link::kUsb)
            ASSERT_NO_FATAL_FAILURE(ConnectUsbPrinter(driver));
        else
            ASSERT_NO_FATAL_FAILURE(ConnectTheWifiPrinter(driver));
        ASSERT_NO_FATAL_FAILURE(OpenCube(driver));
    }

    // Print panel: 0.2 mm and Print; the job has started.
    void PrintCube(ProgramDriver& driver)
    {
        ASSERT_NO_FATAL_FAILURE(ChooseLayerAndPress(driver, "#pp-print"));
        ASSERT_TRUE(driver.WaitUntil([] { return CPrintModel::IsJobActive(); })) << "the job did not start";
    }

private:
    // Printer panel: the network search lists the Wi-Fi printer; Connect, with the password when
    // it asks for one; it is the current one.
    void ConnectTheWifiPrinter(ProgramDriver& driver)
    {
        if (m_bBlockWifi) {
            ASSERT_TRUE(driver.Click("#pr-open"));
            ASSERT_TRUE(driver.WaitForScript("String(document.getElementById('pr-panel').hidden)", "false"));
            ASSERT_TRUE(driver.Click("#pr-wifi-search"));
            ASSERT_TRUE(driver.WaitForScript("String(document.querySelectorAll('#pr-wifi-list li').length)", "1"))
                << "the network search did not list the printer: " << Text(driver, "#pr-wifi-note");
            ASSERT_TRUE(driver.Click("#pr-wifi-list .pr-connect"));
        } else {
            ASSERT_NO_FATAL_FAILURE(FindWifiPrinter(driver));
            ASSERT_NO_FATAL_FAILURE(ConnectWifiPrinter(driver, kWifiPassword));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectConnected(driver, "#pr-wifi-list", "wifi", kWifiName));
        ASSERT_TRUE(driver.Click("#pr-close"));
    }

    bool m_bBlockWifi = false;
};

// The printer closes the connection in the middle of a streamed job. A stream has no second try:
// the job fails with one popup and no question, its slot is not marked complete, and the status
// bar shows the printer lost; a new connect finds it again and a new print completes.
TEST_F(EndToEndFaults, WifiLinkClosedMidStream)
{
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(ReadyToPrint(driver, Link::kWifi));
        {
            BoxAnswerer boxes("NO");
            ASSERT_NO_FATAL_FAILURE(PrintCube(driver));
            ASSERT_TRUE(driver.WaitUntil([&] { return WifiServer().PacketCounters().size() >= 3; }))
                << "the job was not streamed";
            WifiServer().CloseOnNextReply();
            ASSERT_TRUE(WaitJobEnded(driver)) << "the job did not end";
            EXPECT_TRUE(driver.WaitUntil([&] { return !RecordedPopups(driver).empty(); })) << "the failure was not shown";
            const std::vector<std::string> popups = RecordedPopups(driver);
            ASSERT_EQ(popups.size(), 1u) << ::testing::PrintToString(popups);
            EXPECT_EQ(popups.front().rfind("ERROR|ERROR: Data transfer failure ", 0), 0u) << popups.front();
            EXPECT_FALSE(boxes.Acted()) << "a question came";
        }
        EXPECT_FALSE(InfoBlockComplete(WifiPrinter())) << "a failed job is marked complete";
        EXPECT_TRUE(driver.WaitUntil([&] { return StatusBarState(driver) == "printer-panel.state.none"; }))
            << "the status bar still shows the lost printer: " << StatusBarState(driver);

        ASSERT_TRUE(ConnectWifiAgain(driver, kWifiPassword)) << "the printer was not found again";
        ASSERT_TRUE(EndAbandonedTransfer(driver)) << "Stop did not make the printer ready";
        ASSERT_TRUE(PrintAgain(driver));
        ASSERT_TRUE(WaitJobEnded(driver));
        const std::vector<std::string> popups = RecordedPopups(driver);
        EXPECT_EQ(std::count_if(popups.begin(), popups.end(), [](const std::string& p) { return p.rfind("ERROR|", 0) == 0; }),
                  1)
            << ::testing::PrintToString(popups);
        EXPECT_EQ(popups.back().rfind(" |Print: ", 0), 0u) << "the new print ended without its summary: " << popups.back();
        ASSERT_NO_FATAL_FAILURE(ExpectSlotHoldsTheLastJob(WifiPrinter()));
        ASSERT_TRUE(driver.CloseByCaption());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
}

// One reply in the second block of a USB job never comes: the block is sent again without a
// question, and the slot holds the job's records.
TEST_F(EndToEndFaults, UsbReplyDropped)
{
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(ReadyToPrint(driver, Link::kUsb));
        BoxAnswerer boxes("NO");
        ASSERT_NO_FATAL_FAILURE(PrintCube(driver));
        ASSERT_TRUE(driver.WaitUntil(
            [&] { return UsbPrinter().Jobs().Commits().size() >= CJobTransfer::kPagesPerBlock + 2u; }))
            << "the job's second block was not sent";
        UsbPrinter().DropNextReply();
        ASSERT_TRUE(WaitJobEnded(driver)) << "the job did not end";
        EXPECT_FALSE(boxes.Acted()) << "a question came";
        const PageCounts pages = CountPages(UsbPrinter().Jobs().Commits());
        EXPECT_FALSE(pages.secondBlock.empty());
        EXPECT_EQ(pages.repeated, pages.secondBlock) << "not just the second block was sent again";
        EXPECT_TRUE(InfoBlockComplete(UsbPrinter()));
        EXPECT_FALSE(PopupShown(driver, "ERROR")) << RecordedPopups(driver).back();
        ASSERT_NO_FATAL_FAILURE(ExpectSlotHoldsTheLastJob(UsbPrinter()));
        ASSERT_TRUE(driver.CloseByCaption());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
}

// The USB printer is unplugged three packets into a page of the job's second block. Back two
// enumerations later, the engine finds it again by its serial number and writes the block again
// without a question: the slot holds the job's records. Staying away, the job fails with its
// result in a popup, the status bar shows no printer and the slot is not marked complete; once
// the printer is plugged in again the status cycle finds it and a new print completes.
TEST_F(EndToEndFaults, UsbUnplugMidJob)
{
    constexpr int kCutAfterPages = CJobTransfer::kPagesPerBlock + 10;
    constexpr int kPacketsIntoPage = 3;
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(ReadyToPrint(driver, Link::kUsb));
        BoxAnswerer boxes("NO");
        // Each job ends with one popup: its summary or its failure.
        const auto printEnded = [&](std::size_t nPopupsBefore) {
            return driver.WaitUntil([&] { return RecordedPopups(driver).size() > nPopupsBefore; }) &&
                   WaitJobEnded(driver);
        };

        UsbBackend().UnplugAfterPages(0, kCutAfterPages, kPacketsIntoPage, 2);
        const int nEnumerations = UsbBackend().EnumerationCount();
        ASSERT_NO_FATAL_FAILURE(PrintCube(driver));
        ASSERT_TRUE(printEnded(0)) << "the job did not end";
        EXPECT_EQ(RecordedPopups(driver).front().rfind(" |Print: ", 0), 0u) << RecordedPopups(driver).front();
        EXPECT_GE(UsbBackend().EnumerationCount(), nEnumerations + 2) << "the printer was never away";
        const PageCounts pages = CountPages(UsbPrinter().Jobs().Commits());
        EXPECT_FALSE(pages.repeated.empty()) << "no page was written again";
        EXPECT_TRUE(std::includes(pages.secondBlock.begin(), pages.secondBlock.end(), pages.repeated.begin(),
                                  pages.repeated.end()))
            << "pages outside the cut block were written again";
        EXPECT_TRUE(InfoBlockComplete(UsbPrinter()));
        ASSERT_NO_FATAL_FAILURE(ExpectSlotHoldsTheLastJob(UsbPrinter()));

        UsbBackend().UnplugAfterPages(0, kCutAfterPages, kPacketsIntoPage, 0);
        ASSERT_TRUE(PrintAgain(driver));
        ASSERT_TRUE(printEnded(1)) << "the job did not end";
        EXPECT_EQ(RecordedPopups(driver).back(), "ERROR|ERROR: Data transfer failure 6");
        EXPECT_TRUE(driver.WaitUntil([&] { return StatusBarState(driver) == "printer-panel.state.none"; }))
            << "the status bar still shows the printer: " << StatusBarState(driver);
        EXPECT_FALSE(InfoBlockComplete(UsbPrinter())) << "a failed job is marked complete";

        UsbBackend().Replug(0);
        ASSERT_TRUE(driver.WaitUntil([&] { return StatusBarLink(driver) == "USB" && PrinterShown(driver); }))
            << "the status cycle did not find the printer again: " << StatusBarState(driver);
        ASSERT_TRUE(EndAbandonedTransfer(driver)) << "Stop did not make the printer ready";
        ASSERT_TRUE(PrintAgain(driver));
        ASSERT_TRUE(printEnded(2)) << "the new print did not end";
        EXPECT_EQ(RecordedPopups(driver).back().rfind(" |Print: ", 0), 0u) << RecordedPopups(driver).back();
        EXPECT_FALSE(boxes.Acted()) << "a question came";
        ASSERT_NO_FATAL_FAILURE(ExpectSlotHoldsTheLastJob(UsbPrinter()));
        ASSERT_TRUE(driver.CloseByCaption());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
}

// The reply that confirms the second block of a Wi-Fi job sent in blocks never comes: after the
// link's wait the link is lost and the user is asked whether to try again; Yes finds the printer
// again, it connects back, the block is written again and the job completes with its records.
TEST_F(EndToEndFaults, WifiReplyDropped)
{
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(ReadyToPrint(driver, Link::kWifi));
        // The job-start program's first record is of type 6: its reply's first byte, alone in a
        // piece of its own, is also the byte that ends a reply.
        WifiServer().SplitNextReplyAfter(CMD_ROM, 1, 1, std::chrono::milliseconds(50));
        // Pages and their commits have no reply: the next reply is the block's page count.
        WifiServer().DropNextReplyAfter(CMD_COMMIT, CJobTransfer::kPagesPerBlock + 10);
        const int nConnections = WifiServer().Connections();
        BoxAnswerer boxes("YES");
        ASSERT_NO_FATAL_FAILURE(PrintCube(driver));
        ASSERT_TRUE(driver.WaitUntil([&] { return !RecordedPopups(driver).empty(); }))
            << "the job did not end; boxes: " << ::testing::PrintToString(boxes.Texts());
        ASSERT_TRUE(WaitJobEnded(driver));
        const std::vector<std::string> boxTexts = boxes.Texts();
        ASSERT_EQ(boxTexts.size(), 1u) << ::testing::PrintToString(boxTexts);
        EXPECT_EQ(boxTexts.front().rfind(kTransferQuestion, 0), 0u) << boxTexts.front();
        EXPECT_EQ(WifiServer().Connections(), nConnections + 1) << "the printer did not connect back";
        const std::vector<std::string> popups = RecordedPopups(driver);
        ASSERT_EQ(popups.size(), 1u) << ::testing::PrintToString(popups);
        EXPECT_EQ(popups.front().rfind(" |Print: ", 0), 0u) << popups.front();
        const PageCounts pages = CountPages(WifiPrinter().Jobs().Commits());
        EXPECT_EQ(pages.repeated, pages.secondBlock) << "not just the second block was sent again";
        EXPECT_TRUE(InfoBlockComplete(WifiPrinter()));
        ASSERT_NO_FATAL_FAILURE(ExpectSlotHoldsTheLastJob(WifiPrinter()));
        ASSERT_TRUE(driver.CloseByCaption());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
}

// Replies in the middle of a streamed job arrive in two pieces, the first of one byte: nothing is
// shown, no packet is sent again and the slot holds the job's records.
TEST_F(EndToEndFaults, WifiRepliesSplit)
{
    constexpr int kSplitReplies = 6;
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(ReadyToPrint(driver, Link::kWifi));
        BoxAnswerer boxes("NO");
        ASSERT_NO_FATAL_FAILURE(PrintCube(driver));
        ASSERT_TRUE(driver.WaitUntil([&] { return WifiServer().PacketCounters().size() >= 3; }))
            << "the job was not streamed";
        // A printer with no room left keeps the stream under way however slowly the program's
        // window answers the caption.
        WifiPrinter().Jobs().ReportNoRoom(std::numeric_limits<int>::max());
        for (int n = 0; n < kSplitReplies; ++n)
            WifiServer().SplitNextReply(1, std::chrono::milliseconds(50));
        ASSERT_TRUE(WaitJobEnded(driver)) << "the job did not end";
        // The job's packets are counted from 0; one sent again would repeat its number.
        const std::vector<std::int32_t> counters = WifiServer().PacketCounters();
        for (std::size_t i = 0; i < counters.size(); ++i)
            ASSERT_EQ(counters[i], static_cast<std::int32_t>(i)) << "packets lost or sent again";
        ASSERT_NO_FATAL_FAILURE(ExpectSlotHoldsTheLastJob(WifiPrinter()));
        EXPECT_FALSE(boxes.Acted()) << "a question came";
        const std::vector<std::string> popups = RecordedPopups(driver);
        ASSERT_EQ(popups.size(), 1u) << ::testing::PrintToString(popups);
        EXPECT_EQ(popups.front().rfind(" |Print: ", 0), 0u) << popups.front();
        ASSERT_TRUE(driver.CloseByCaption());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
}

// The caption's close in the middle of a streamed job, with the page's status query open and a
// nozzle move of the page waiting for the printer the job holds: the program ends cleanly with its
// settings saved, the printer got the engine's abort and no record after it, and no printing
// thread is left.
TEST_F(EndToEndFaults, ShutdownDuringTransfer)
{
    std::filesystem::file_time_type closedAt;
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(ReadyToPrint(driver, Link::kWifi));
        ASSERT_NO_FATAL_FAILURE(PrintCube(driver));
        ASSERT_TRUE(driver.WaitUntil([&] { return WifiServer().PacketCounters().size() >= 3; }))
            << "the job was not streamed";
        // A printer with no room left keeps the stream under way however slowly the program's
        // window answers the caption.
        WifiPrinter().Jobs().ReportNoRoom(std::numeric_limits<int>::max());
        const std::size_t nWorkers = WorkerCounter::Shell().Running();
        driver.Evaluate("Bridge.call('async_nozzle_moveto', {pos: '50'}); 'sent'");
        ASSERT_TRUE(driver.WaitUntil([&] { return WorkerCounter::Shell().Running() > nWorkers; }))
            << "the move was not started";
        closedAt = std::filesystem::file_time_type::clock::now();
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
    ASSERT_TRUE(std::filesystem::exists(Host().SettingsFile()));
    EXPECT_GE(std::filesystem::last_write_time(Host().SettingsFile()), closedAt) << "the settings were not saved";

    const std::vector<int> roms = WifiPrinter().RomProgramsRun();
    ASSERT_FALSE(roms.empty());
    EXPECT_EQ(roms.back(), ROM_ABORT) << "the printer was not stopped";
    const std::vector<CPrinterSimCore::Reply> commands = WifiPrinter().ReceivedCommands();
    const auto abort = std::find_if(commands.begin(), commands.end(), [](const CPrinterSimCore::Reply& c) {
        return c.size() >= 2 && c[0] == CMD_ROM && c[1] == '0' + ROM_ABORT;
    });
    ASSERT_NE(abort, commands.end());
    EXPECT_TRUE(std::none_of(abort, commands.end(), [](const CPrinterSimCore::Reply& c) {
        return !c.empty() && c[0] == CMD_PROGRAM;
    })) << "records were sent after the abort";
    EXPECT_TRUE(std::none_of(abort, commands.end(), [](const CPrinterSimCore::Reply& c) {
        return !c.empty() && (c[0] == CMD_STOP || c[0] == CMD_JOG_TO || c[0] == CMD_JOG);
    })) << "the waiting move reached the printer after the abort";
    EXPECT_FALSE(InfoBlockComplete(WifiPrinter())) << "an aborted job is marked complete";
    EXPECT_FALSE(CPrintModel::IsJobActive());
    for (const std::thread* handle : {&g_hThreadLayer, &g_hThreadLayerMonitor, &g_hThreadPrint, &g_hThreadPrintMonitor,
                                     &g_hStatusThread})
        EXPECT_FALSE(handle->joinable()) << "a printing thread was left";
    EXPECT_EQ(WorkerCounter::Shell().Running(), 0u) << "a page command's worker was left";
}

// The Wi-Fi printer answers the search but never connects back: after the connection's rounds the
// user is told the printer gives no answer, the link stays in USB mode, and the USB printer can
// still be connected.
TEST_F(EndToEndFaults, ConnectNoAnswer)
{
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(FollowPage(driver));
        ASSERT_TRUE(RecordPopups(driver));
        Responder().StaySilentOnConnect();
        ASSERT_NO_FATAL_FAILURE(FindWifiPrinter(driver));
        ASSERT_NO_FATAL_FAILURE(ConnectWifiPrinter(driver, kWifiPassword));
        ASSERT_TRUE(driver.WaitUntil([&] { return !RecordedPopups(driver).empty(); })) << "no failure was shown";
        EXPECT_EQ(RecordedPopups(driver), std::vector<std::string>{"ERROR|ERROR: Printer no response"});
        EXPECT_EQ(WifiServer().Connections(), 0);
        EXPECT_FALSE(CPrinterLink::Process().IsWifiMode()) << "the link was left in Wi-Fi mode";
        EXPECT_NE(StatusBarLink(driver), "Wi-Fi");
        ASSERT_TRUE(driver.Click("#pr-close"));
        ASSERT_NO_FATAL_FAILURE(ConnectUsbPrinter(driver)) << "the USB printer did not answer afterwards";
        EXPECT_EQ(RecordedPopups(driver).size(), 1u) << ::testing::PrintToString(RecordedPopups(driver));
        ASSERT_TRUE(driver.CloseByCaption());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
}

} // namespace
