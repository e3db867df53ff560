#include "ExpectedJobRecords.h"
#include "ProgramWithPrinters.h"

#include "app/AppShutdown.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterCommand.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterWIFI.h"
#include "tests/slicer/PrintJobFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using print_job_test::Bytes;
using print_job_test::Records;

using EndToEnd = ProgramWithPrinters;

constexpr int kJobSlot = 9;
// The page's printer states: ready, printing, paused.
const std::string kReady = "1";
const std::string kPrinting = "2";
const std::string kPaused = "3";

// Today's date as the reprint tab shows a job's, "YYYY/MM/DD".
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y/%m/%d", &local);
    return text;
}

bool Shown(ProgramDriver& driver, const std::string& id)
{
    return driver.Evaluate("String(!document.getElementById('" + id + "').hidden)") == "true";
}

bool Enabled(ProgramDriver& driver, const std::string& id)
{
    return driver.Evaluate("String(!document.getElementById('" + id + "').disabled)") == "true";
}

// The whole part of the leading number of a text; -1 when it has none.
int LeadingNumber(const std::string& text)
{
    const std::size_t digit = text.find_first_of("0123456789");
    return digit == std::string::npos ? -1 : std::stoi(text.substr(digit));
}

// What the job passed to the engine keeps to the driver's contract: the engine's own list of
// sliced models, the profile of the chosen 0.2 mm, a 3 x 3 table from the printer's record, the
// question allowed and no cancel.
void ExpectContract(const PrintJobInputs& inputs)
{
    EXPECT_TRUE(inputs.bNullModelList);
    ASSERT_GE(inputs.nSetIndex, 0);
    ASSERT_LT(inputs.nSetIndex, tag_KSPrint::kMaxSets);
    // Value 1 of a profile is its layer thickness.
    EXPECT_NEAR(inputs.record.sets[inputs.nSetIndex].dValue[1], 0.2, 1e-6);
    EXPECT_EQ(inputs.nTableX, 3);
    EXPECT_EQ(inputs.nTableY, 3);
    ASSERT_EQ(inputs.tableValues.size(), 9u);
    for (std::size_t i = 0; i < inputs.tableValues.size(); ++i)
        EXPECT_EQ(inputs.tableValues[i], inputs.record.dCompTable[i]) << "table point " << i;
    EXPECT_EQ(inputs.nAsk, 1);
    EXPECT_EQ(inputs.bCancel, 0);
}

// The printer takes the job's first record packet only when the test lets it, so the page's
// sending row stays up however fast the job is sliced and sent; any way out of the test's steps
// lets it go.
class HeldRecords {
public:
    explicit HeldRecords(CPrinterSimCore& printer) : m_printer(printer) { m_printer.HoldCommand(CMD_PROGRAM); }
    HeldRecords(const HeldRecords&) = delete;
    HeldRecords& operator=(const HeldRecords&) = delete;
    ~HeldRecords() { m_printer.ReleaseHeldCommand(); }

private:
    CPrinterSimCore& m_printer;
};

// While the printer holds the job's first records, the page shows the sending row with its
// progress, and neither slicing nor a running job.
void ExpectSendingShown(ProgramDriver& driver, CPrinterSimCore& printer)
{
    ASSERT_TRUE(driver.WaitUntil([&printer] { return printer.WaitForHeldCommand(std::chrono::milliseconds(0)); }))
        << "the job sent no records; the page showed: " << EndToEnd::Popups(driver);
    ASSERT_TRUE(driver.WaitUntil([&] {
        return Shown(driver, "pp-send") && LeadingNumber(EndToEnd::Text(driver, "#pp-send-text")) >= 0;
    })) << "the page does not show the job sending: \""
        << EndToEnd::Text(driver, "#pp-send-text") << "\"";
    EXPECT_LE(LeadingNumber(EndToEnd::Text(driver, "#pp-send-text")), 100);
    EXPECT_FALSE(Shown(driver, "pp-slice"));
    EXPECT_FALSE(Shown(driver, "pp-job"));
}

// The job the program ended with equals the engine's own records for it, byte for byte.
void ExpectSlotHoldsTheJob(ProgramDriver& driver, CPrinterSimCore& printer)
{
    ASSERT_TRUE(driver.WaitUntil([] { return !CPrintModel::IsJobActive(); })) << "the job never ended";
    const std::optional<PrintJobInputs> inputs = CPrintModel::LastJobInputs();
    ASSERT_TRUE(inputs.has_value()) << "the job never reached the engine";
    EXPECT_EQ(inputs->bEstimateOnly, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectContract(*inputs));
    const std::vector<ProgCmd> expected = ExpectedJobRecords(*inputs);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Bytes(Records(printer.Jobs().SlotRecords(kJobSlot))), Bytes(expected));
}

// The sent job starts on the printer; the page shows it printing with its layer, percent and
// minutes as the test steps it, then ready, with the job's summary.
void StepJobToItsEnd(ProgramDriver& driver, CPrinterSimCore& printer, int nSummariesBefore)
{
    ASSERT_TRUE(driver.WaitUntil([&printer] { return printer.Jobs().IsRunning(); }))
        << "the job never started; the page showed: " << EndToEnd::Popups(driver);
    ASSERT_TRUE(driver.WaitUntil([&] {
        return EndToEnd::PageStatus(driver) == kPrinting && Shown(driver, "pp-job");
    })) << "the page does not show the printer printing: "
        << EndToEnd::PageStatus(driver);
    const int nTotal = static_cast<int>(printer.Jobs().SlotRecords(kJobSlot).size());
    ASSERT_GT(nTotal, 0);
    ASSERT_GT(printer.RunRecords(nTotal / 2), 0);
    ASSERT_TRUE(driver.WaitUntil([&] {
        return LeadingNumber(EndToEnd::Text(driver, "#pp-job-layer")) > 0 &&
               LeadingNumber(EndToEnd::Text(driver, "#pp-job-text")) > 0 &&
               LeadingNumber(EndToEnd::Text(driver, "#pp-job-time")) >= 0;
    })) << "the page shows no progress: layer \""
        << EndToEnd::Text(driver, "#pp-job-layer") << "\", \"" << EndToEnd::Text(driver, "#pp-job-text")
        << "\", \"" << EndToEnd::Text(driver, "#pp-job-time") << "\"";
    const int nPercent = LeadingNumber(EndToEnd::Text(driver, "#pp-job-text"));
    EXPECT_LE(nPercent, 100);
    printer.RunToEnd();
    EXPECT_FALSE(printer.Jobs().IsRunning());
    ASSERT_TRUE(driver.WaitUntil([&] {
        return EndToEnd::PageStatus(driver) == kReady && !Shown(driver, "pp-job");
    })) << "the page does not show the printer ready: "
        << EndToEnd::PageStatus(driver);
    ASSERT_TRUE(driver.WaitUntil([&] { return EndToEnd::SummaryCount(driver) > nSummariesBefore; }))
        << "no summary of the job was shown";
    const std::string summary =
        driver.Evaluate("(function () { var all = document.querySelectorAll('.popup-success .popup-text');"
                        " return all[all.length - 1].textContent; })()");
    EXPECT_NE(summary.find_first_of("0123456789"), std::string::npos) << summary;
    // The progress rows came in the order of the job; the slicing and sending rows show only when
    // a status snapshot falls into them.
    const std::string seen = driver.Evaluate("window.e2e.seen.join(' ')");
    EXPECT_EQ(seen.substr(seen.size() - std::string("pp-job").size()), "pp-job") << seen;
    const std::vector<std::string> order = {"pp-slice", "pp-send", "pp-job"};
    std::size_t nLast = 0;
    for (const std::string& row : order) {
        const std::size_t at = seen.find(row);
        if (at == std::string::npos)
            continue;
        EXPECT_GE(at, nLast) << seen;
        nLast = at;
    }
}

// The program ended cleanly, and the printer gate and the Wi-Fi object outlived the shutdown.
void ExpectCleanEnd(int nCode)
{
    EXPECT_EQ(nCode, 0);
    EXPECT_TRUE(ShutdownWasClean());
    ASSERT_NE(PrinterWIFI::Instance(), nullptr);
    EXPECT_TRUE(PrinterCtrl::Instance().TryLock()) << "the printer gate is held after the shutdown";
    PrinterCtrl::Instance().Unlock();
}

// A user connects the USB printer, opens the cube and prints it at 0.2 mm; the page follows the
// job to its end, the printer's slot holds the engine's own records and the reprint tab lists it.
TEST_F(EndToEnd, UsbPrintCube)
{
    const std::string dayBefore = Today();
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(FollowPage(driver));
        ASSERT_NO_FATAL_FAILURE(ConnectUsbPrinter(driver));
        ASSERT_NO_FATAL_FAILURE(OpenCube(driver));
        const int nSummaries = SummaryCount(driver);
        std::optional<HeldRecords> held(std::in_place, UsbPrinter());
        ASSERT_NO_FATAL_FAILURE(ChooseLayerAndPress(driver, "#pp-print"));
        ASSERT_NO_FATAL_FAILURE(ExpectSendingShown(driver, UsbPrinter()));
        held.reset();
        ASSERT_NO_FATAL_FAILURE(StepJobToItsEnd(driver, UsbPrinter(), nSummaries));
        EXPECT_NE(driver.Evaluate("window.e2e.seen.join(' ')").find("pp-send pp-job"), std::string::npos);
        ASSERT_NO_FATAL_FAILURE(ExpectSlotHoldsTheJob(driver, UsbPrinter()));
        ASSERT_TRUE(driver.Click("#pp-tab-reprint"));
        const std::string slot = "#pp-slot-" + std::to_string(kJobSlot) + " .pp-slot-text";
        ASSERT_TRUE(driver.WaitUntil([&] { return Text(driver, slot).rfind("cube.stl ", 0) == 0; }))
            << "the reprint tab does not list the job: " << Text(driver, slot);
        const std::string listed = Text(driver, slot);
        EXPECT_TRUE(listed.find(dayBefore) != std::string::npos || listed.find(Today()) != std::string::npos)
            << listed;
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
    });
    ExpectCleanEnd(code);
}

// A user finds the locked Wi-Fi printer by the network search, is refused with a wrong password
// (the link stays on USB), connects with the right one and prints the cube, streamed.
TEST_F(EndToEnd, WifiPrintCube)
{
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(FollowPage(driver));
        ASSERT_NO_FATAL_FAILURE(FindWifiPrinter(driver));
        ASSERT_NO_FATAL_FAILURE(ConnectWifiPrinter(driver, "wrong123"));
        ASSERT_TRUE(driver.WaitUntil([&] {
            return Text(driver, ".popup-error .popup-text") == "ERROR: Printer password error";
        })) << "no password error was shown: "
            << Text(driver, ".popup-error .popup-text");
        EXPECT_FALSE(CPrinterLink::Process().IsWifiMode()) << "a refused connection left the link on Wi-Fi";
        ASSERT_TRUE(driver.WaitForScript(
            "String(document.querySelector('#pr-wifi-list .pr-connect').disabled)", "false"));
        ASSERT_NO_FATAL_FAILURE(ConnectWifiPrinter(driver, kWifiPassword));
        ASSERT_NO_FATAL_FAILURE(ExpectConnected(driver, "#pr-wifi-list", "wifi", kWifiName));
        EXPECT_TRUE(CPrinterLink::Process().IsWifiMode());
        ASSERT_TRUE(driver.Click("#pr-close"));
        ASSERT_NO_FATAL_FAILURE(OpenCube(driver));
        const int nSummaries = SummaryCount(driver);
        ASSERT_NO_FATAL_FAILURE(ChooseLayerAndPress(driver, "#pp-print"));
        ASSERT_NO_FATAL_FAILURE(StepJobToItsEnd(driver, WifiPrinter(), nSummaries));
        ASSERT_NO_FATAL_FAILURE(ExpectSlotHoldsTheJob(driver, WifiPrinter()));
        EXPECT_TRUE(UsbPrinter().Jobs().SlotRecords(kJobSlot).empty()) << "the job went to the USB printer";
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
    });
    ExpectCleanEnd(code);
    EXPECT_EQ(Host().LogText().find(kWifiPassword), std::string::npos) << "the password was logged";
}

// During a job Pause holds the printer (only Resume then), Resume lets the job go on, and Stop,
// once confirmed in the page, ends it: the abort program runs and the rest of the job never does.
TEST_F(EndToEnd, PauseResumeStop)
{
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(FollowPage(driver));
        ASSERT_NO_FATAL_FAILURE(ConnectUsbPrinter(driver));
        ASSERT_NO_FATAL_FAILURE(OpenCube(driver));
        ASSERT_NO_FATAL_FAILURE(ChooseLayerAndPress(driver, "#pp-print"));
        CPrinterSimCore& printer = UsbPrinter();
        ASSERT_TRUE(driver.WaitUntil([&printer] { return printer.Jobs().IsRunning(); }))
            << "the job never started; the page showed: " << Popups(driver);
        ASSERT_TRUE(driver.WaitUntil([&] {
            return PageStatus(driver) == kPrinting && Enabled(driver, "pp-pause");
        })) << "the page does not offer Pause: "
            << PageStatus(driver);
        const int nTotal = static_cast<int>(printer.Jobs().SlotRecords(kJobSlot).size());
        ASSERT_GT(printer.RunRecords(nTotal / 4), 0);

        ASSERT_TRUE(driver.Click("#pp-pause"));
        ASSERT_TRUE(driver.WaitUntil([&] { return PageStatus(driver) == kPaused; }))
            << "the page does not show the printer paused: " << PageStatus(driver);
        EXPECT_TRUE(printer.Jobs().IsPaused());
        ASSERT_TRUE(
            driver.WaitUntil([&] { return Enabled(driver, "pp-resume") && !Enabled(driver, "pp-pause"); }));
        const int nRunAtPause = printer.Jobs().RecordsRun();
        EXPECT_EQ(printer.RunRecords(10), 0) << "a paused job moved";

        ASSERT_TRUE(driver.Click("#pp-resume"));
        ASSERT_TRUE(driver.WaitUntil([&] {
            return PageStatus(driver) == kPrinting && Enabled(driver, "pp-pause");
        })) << "the page does not show the printer printing again: "
            << PageStatus(driver);
        EXPECT_FALSE(printer.Jobs().IsPaused());
        ASSERT_GT(printer.RunRecords(10), 0) << "the resumed job does not go on";
        const int nRunAtStop = printer.Jobs().RecordsRun();
        EXPECT_GT(nRunAtStop, nRunAtPause);
        ASSERT_LT(nRunAtStop, nTotal);

        ASSERT_TRUE(driver.Click("#pp-stop"));
        ASSERT_TRUE(driver.WaitForScript("String(document.getElementById('pp-confirm').hidden)", "false"))
            << "Stop asked for no confirmation";
        EXPECT_TRUE(printer.Jobs().IsRunning()) << "Stop acted before it was confirmed";
        ASSERT_TRUE(driver.Click("#pp-confirm-yes"));
        ASSERT_TRUE(driver.WaitUntil([&] { return PageStatus(driver) == kReady; }))
            << "the page does not show the printer ready: " << PageStatus(driver);
        EXPECT_FALSE(printer.Jobs().IsRunning());
        const std::vector<int> roms = printer.RomProgramsRun();
        EXPECT_NE(std::find(roms.begin(), roms.end(), 3), roms.end()) << "the abort program did not run";
        EXPECT_EQ(printer.RunToEnd(), 0) << "the stopped job could still run";
        EXPECT_EQ(printer.Jobs().RecordsRun(), nRunAtStop);
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
    });
    ExpectCleanEnd(code);
}

// Preview shows the job's summary and sends nothing; Print then sends the whole job.
TEST_F(EndToEnd, PreviewThenPrint)
{
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_NO_FATAL_FAILURE(FollowPage(driver));
        ASSERT_NO_FATAL_FAILURE(ConnectUsbPrinter(driver));
        ASSERT_NO_FATAL_FAILURE(OpenCube(driver));
        const int nSummaries = SummaryCount(driver);
        ASSERT_NO_FATAL_FAILURE(ChooseLayerAndPress(driver, "#pp-preview"));
        ASSERT_TRUE(driver.WaitUntil([&] { return SummaryCount(driver) > nSummaries; }))
            << "the preview showed no summary";
        ASSERT_TRUE(driver.WaitUntil([] { return !CPrintModel::IsJobActive(); }))
            << "the preview never ended";
        const std::optional<PrintJobInputs> preview = CPrintModel::LastJobInputs();
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(preview->bEstimateOnly, 1);
        EXPECT_TRUE(UsbPrinter().Jobs().SlotRecords(kJobSlot).empty()) << "the preview sent records";
        EXPECT_TRUE(UsbPrinter().Jobs().Commits().empty()) << "the preview sent records";
        EXPECT_EQ(UsbPrinter().StartCount(), 0) << "the preview started the printer";

        const int nPrintSummaries = SummaryCount(driver);
        ASSERT_NO_FATAL_FAILURE(ChooseLayerAndPress(driver, "#pp-print"));
        ASSERT_NO_FATAL_FAILURE(StepJobToItsEnd(driver, UsbPrinter(), nPrintSummaries));
        ASSERT_NO_FATAL_FAILURE(ExpectSlotHoldsTheJob(driver, UsbPrinter()));
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
    });
    ExpectCleanEnd(code);
}

} // namespace
