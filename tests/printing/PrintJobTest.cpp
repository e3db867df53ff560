#include "HoldingClock.h"
#include "PrintJobSupport.h"
#include "PrintingRig.h"
#include "tests/slicer/PipelineFixtures.h"

#include "app/AppShutdown.h"
#include "base/MessageTable.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/RomProgram.h"
#include "printerlink/SystemVarIndex.h"
#include "printerlink/tagPrintJob.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrintingEnvironment.h"
#include "slicer/CJobTransfer.h"
#include "slicer/CPrinterJobSink.h"
#include "slicer/PrintModel.h"
#include "slicer/SlicedModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace printing_test;

bool HasScriptStarting(const std::vector<std::string>& scripts, const std::string& head)
{
    return std::any_of(scripts.begin(), scripts.end(),
                       [&head](const std::string& script) { return script.rfind(head, 0) == 0; });
}

// The stop the job offers to the page and the stop operations: both flags together.
void GiveStop()
{
    CPrintModel& model = *CPrintModel::Instance();
    model.m_bStopLayer = 1;
    model.m_bStopSend = 1;
}

// Whether the host had the printer run ROM program n (load request, then start) at the end of
// what it sent.
bool EndsRunningRom(PrintingRig& rig, int n)
{
    const std::vector<CPrinterSimCore::Reply> commands = rig.Printer().ReceivedCommands();
    const std::size_t nCount = commands.size();
    return nCount >= 2 && commands[nCount - 2] == CPrinterSimCore::Reply{CMD_ROM, static_cast<std::uint8_t>('0' + n)} &&
           commands[nCount - 1] == CPrinterSimCore::Reply{CMD_START};
}

// The 32 name bytes of a job of nCubes models named "cube.stl": their names joined, cut to 16
// UTF-16LE units, zero-filled.
std::string CubeJobName(int nCubes = 1)
{
    std::string text;
    for (int i = 0; i < nCubes; ++i)
        text += "cube.stl";
    std::string name(32, '\0');
    for (std::size_t i = 0; i < std::min<std::size_t>(text.size(), 16); ++i)
        name[2 * i] = text[i];
    return name;
}

class PrintJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMessageTable();
        CPrintModel::ResetForTests();
        ReleaseAllSlicedModels();
    }
    void TearDown() override
    {
        JoinJob();
        CPrintModel::ResetForTests();
        ReleaseAllSlicedModels();
    }

    // Runs a cube job with a full kilogram to its end and gives the status snapshot taken once the
    // sending thread has sent every record and the monitor has shown that progress.
    static SnapshotMembers RunJobWatchingProgress(PrintingRig& rig)
    {
        SnapshotMembers sending;
        HoldingClock clock(rig.Clock(), HoldingClock::kAllSentWait, [&sending] {
            CPrintConfig& config = *CPrintConfig::Instance();
            WaitFor([&config] {
                return config.m_nSend_CurLayer > 0 && config.m_nSend_CurLayer == g_PrintProgress.nCurLayer;
            });
            sending = TakeSnapshot(&CPrintConfig::GetPrinterStatusJson);
        });
        RunJob(false, 1000);
        return sending;
    }

    // The sending progress of a finished cube job as the snapshot showed it while the job sent.
    static void ExpectSendingProgress(const SnapshotMembers& sending)
    {
        const std::string layers = std::to_string(g_PrintProgress.nTotalLayer.load());
        EXPECT_GT(g_PrintProgress.nTotalLayer, 0);
        EXPECT_EQ(MemberText(sending, "m_bSendIsRuning"), "1");
        EXPECT_EQ(MemberText(sending, "m_nSend_CurLayer"), layers);
        EXPECT_EQ(MemberText(sending, "m_nSend_TotalLayer"), layers);
    }

    // Connects the rig's Wi-Fi printer as the page does after a discovery, and lets one status
    // cycle take it in (the connection type the job's monitor keeps).
    static void ConnectFoundPrinter(PrintingRig& rig)
    {
        std::wstring strError;
        ASSERT_TRUE(CPrintModel::Instance()->ConnectPrinter_WIFI_RefreshList(
            strError, std::to_wstring(rig.Printer().Config().nSerialNumber), L""));
        CPrintConfig::Instance()->UpdatePrinterStatus();
        ASSERT_EQ(CPrintConfig::Instance()->m_nPrinterConnectType, 1);
    }
};

TEST_F(PrintJobTest, RefusesWithoutModelAndStartsNothing)
{
    PrintingRig rig;
    RunJob(true);
    EXPECT_EQ(rig.Page().Scripts(),
              std::vector<std::string>{"Popup.tips('2','ERROR','ERROR:Model does not exist','0');"});
    EXPECT_FALSE(g_hThreadLayer.joinable());
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// A second request while a job runs (here between its slicing thread and its monitor) is refused
// and starts nothing; the running job goes on to its end.
TEST_F(PrintJobTest, SecondRequestDuringAJobIsRefused)
{
    PrintingRig rig;
    InitMessageTable();
    ASSERT_GT(AddCube(rig), 0);
    std::atomic<bool> bAsked{false};
    rig.Clock().SetPacer([&bAsked] {
        if (!bAsked.exchange(true))
            CPrintModel::Instance()->Print();
    });
    RunJob(true);
    const std::vector<std::string> scripts = rig.Page().Scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], "Popup.tips('2','ERROR','ERROR: Task cannot be performed during printing','0');");
    EXPECT_TRUE(HasScriptStarting({scripts[1]}, "Popup.tips('1',' ','Print: "));
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// A second job once the first has ended, with nothing joining the first job's threads between:
// their handles are reused, each ended thread joined first.
TEST_F(PrintJobTest, SecondJobReusesTheHandles)
{
    PrintingRig rig;
    ASSERT_GT(AddCube(rig), 0);
    CPrintConfig& config = *CPrintConfig::Instance();
    for (int n = 0; n < 2; ++n) {
        StartJob(true);
        ASSERT_TRUE(WaitFor([&config] { return !CPrintModel::IsJobActive() && !config.m_bSendIsRuning; }));
    }
    JoinJob();
    const std::vector<std::string> scripts = rig.Page().Scripts();
    ASSERT_EQ(scripts.size(), 2u);
    for (const std::string& script : scripts)
        EXPECT_TRUE(HasScriptStarting({script}, "Popup.tips('1',' ','Print: "));
}

// Models of different thicknesses are refused before anything starts.
TEST_F(PrintJobTest, RefusesModelsOfDifferentThicknesses)
{
    PrintingRig rig;
    ASSERT_GT(AddCube(rig), 0);
    const std::int32_t nSecond = AddCube(rig);
    ASSERT_GT(nSecond, 0);
    SliceParam coarse = fixtures::DefaultSliceParam();
    coarse.dLayerThick = 0.3;
    rig.Scene().SetModelSliceParam(nSecond, coarse);
    RunJob(true);
    EXPECT_EQ(rig.Page().Scripts(),
              std::vector<std::string>{"Popup.tips('2','ERROR','ERROR: Models differ in layer thickness','0');"});
    EXPECT_FALSE(g_hThreadLayer.joinable());
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

class PrintJobEndToEnd : public PrintJobTest {};

// A preview slices and estimates: the summary, nothing run on the printer, the models keep their
// thicknesses, the gate and the job are free.
TEST_F(PrintJobEndToEnd, PreviewSendsNothing)
{
    PrintingRig rig;
    LoadRoms(rig);
    const std::int32_t nId = AddCube(rig);
    ASSERT_GT(nId, 0);
    RunJob(true);
    EXPECT_TRUE(HasScriptStarting(rig.Page().Scripts(), "Popup.tips('1',' ','Print: "));
    EXPECT_TRUE(rig.Printer().RomProgramsRun().empty());
    SliceParam param{};
    ASSERT_TRUE(rig.Scene().GetModelSliceParam(nId, param));
    EXPECT_EQ(param.dLayerThick, fixtures::DefaultSliceParam().dLayerThick);
    EXPECT_EQ(CPrintModel::Instance()->m_nPrintJobPos, CPrintModel::kDefaultJobSlot);
    EXPECT_FALSE(CPrintModel::IsJobActive());
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

// Windows button ids the scripted display answers with.
constexpr std::int32_t kOk = 1;
constexpr std::int32_t kCancel = 2;
constexpr std::int32_t kYes = 6;
constexpr std::int32_t kNo = 7;

// What every cube job that the printer took ends with: the summary, the engine's 100 (sent and
// started), the job slot back at its default holding the job's name, the job and the gate free.
void ExpectCubePrinted(PrintingRig& rig, int nCubes = 1)
{
    EXPECT_TRUE(HasScriptStarting(rig.Page().Scripts(), "Popup.tips('1',' ','Print: "));
    EXPECT_EQ(g_PrintProgress.nResult, PRINT_DONE);
    EXPECT_EQ(CPrintModel::Instance()->m_nPrintJobPos, CPrintModel::kDefaultJobSlot);
    const tagPrintJob job = StoredJobInfo(rig, CPrintModel::kDefaultJobSlot);
    EXPECT_EQ(std::string(job.szName, sizeof job.szName), CubeJobName(nCubes));
    EXPECT_EQ(job.nFlags & tagPrintJob::kValid, tagPrintJob::kValid);
    EXPECT_FALSE(rig.Printer().Jobs().ExecutedRecords().empty());
    EXPECT_FALSE(CPrintModel::IsJobActive());
    EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
}

// A block-transfer printer over USB takes the cube to its end.
TEST_F(PrintJobEndToEnd, UsbBlockCube)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig(347);
    const SnapshotMembers sending = RunJobWatchingProgress(*pRig);
    ExpectSendingProgress(sending);
    ExpectCubePrinted(*pRig);
}

// A streaming printer found by discovery on loopback and connected over Wi-Fi takes the cube to
// its end as well.
TEST_F(PrintJobEndToEnd, WifiStreamCube)
{
    PrinterSimConfig printer;
    printer.nFirmwareVersion = 346;
    PrintingRig rig(PrinterChannel::kWifiDiscovery, printer);
    LoadRoms(rig);
    ASSERT_GT(AddCube(rig), 0);
    ConnectFoundPrinter(rig);
    const SnapshotMembers sending = RunJobWatchingProgress(rig);
    ExpectSendingProgress(sending);
    ExpectCubePrinted(rig);
    EXPECT_EQ(rig.WifiServer()->Connections(), 1);
}

// The front door of a printer that asks for it is open: the user cancels and the job ends
// before anything is sent, silently; or the user closes it, answers OK, and the job prints.
TEST_F(PrintJobEndToEnd, FrontDoorAnswers)
{
    struct Case {
        std::int32_t nAnswer;
        bool bPrinted;
    };
    for (const Case& c : {Case{kCancel, false}, Case{kOk, true}}) {
        SCOPED_TRACE(c.nAnswer);
        CPrintModel::ResetForTests();
        const std::unique_ptr<PrintingRig> pRig = CubeRig(PrinterSimConfig{}.nFirmwareVersion, 10112);
        PrintingRig& rig = *pRig;
        // Input port 3 reads bit 3 of variable 87: the door is open.
        rig.Printer().SetVariable(87, 1 << 3);
        rig.Display().QueueMessageBoxAnswer(c.nAnswer);
        if (c.bPrinted)
            rig.Display().SetMessageBoxHook([&rig](const IShellDisplay::MessageBoxRequest&) {
                rig.Printer().SetVariable(87, 0);
            });
        RunJob(false, 1000);
        EXPECT_EQ(rig.Display().Messages(), std::vector<std::string>{"Please close the front door"});
        if (c.bPrinted) {
            ExpectCubePrinted(rig);
        } else {
            EXPECT_TRUE(rig.Page().Scripts().empty());
            EXPECT_TRUE(rig.Printer().SdBlock(CJobTransfer::kJobInfoBlockBase + 9).empty());
            EXPECT_FALSE(CPrintModel::IsJobActive());
        }
    }
}

// A printer that is busy: the engine's result 1 is shown as a failure with its code.
TEST_F(PrintJobEndToEnd, NotReadyShowsResult1)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig();
    PrintingRig& rig = *pRig;
    rig.Printer().SetVariable(SV_PRINTER_STATUS, 2);
    RunJob(false);
    EXPECT_EQ(rig.Page().Scripts(),
              std::vector<std::string>{"Popup.tips('2','ERROR','ERROR: Data transfer failure 1','0');"});
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// The job's stop, given while it slices (nothing reaches the printer) and while it streams its
// records (the printer is aborted, the engine ends with its cancel): nothing is shown either way.
TEST_F(PrintJobEndToEnd, StopWhileSlicingAndWhileSending)
{
    for (const bool bWhileSending : {false, true}) {
        SCOPED_TRACE(bWhileSending ? "while sending" : "while slicing");
        CPrintModel::ResetForTests();
        const std::unique_ptr<PrintingRig> pRig = CubeRig(346);
        PrintingRig& rig = *pRig;
        std::optional<HoldingClock> clock;
        if (bWhileSending) {
            // The printer has no room: the stop comes while the sending thread waits for it, which
            // goes on once the monitor has cancelled the job.
            rig.Printer().Jobs().ReportNoRoom(std::numeric_limits<int>::max());
            clock.emplace(rig.Clock(), CPrinterJobSink::kEmptyPassWait, [&rig] {
                GiveStop();
                WaitFor([] { return g_PrintProgress.bCancel != 0; });
                rig.Printer().Jobs().ReportNoRoom(0);
            });
        } else {
            // The first clock sleep is the pause between the slicing thread and its monitor.
            rig.Clock().SetPacer(GiveStop);
        }
        RunJob(false, 1000);
        EXPECT_TRUE(rig.Page().Scripts().empty());
        if (bWhileSending) {
            EXPECT_EQ(g_PrintProgress.nResult, PRINT_CANCELLED);
            EXPECT_TRUE(EndsRunningRom(rig, ROM_ABORT));
            EXPECT_EQ(rig.Printer().GetVariable(SV_PRINTER_STATUS), 1);
        } else {
            EXPECT_EQ(g_PrintProgress.nResult, 0);
            EXPECT_TRUE(rig.Printer().RomProgramsRun().empty());
        }
        EXPECT_FALSE(CPrintModel::IsJobActive());
        EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
    }
}

// The program ends while a job streams its records: the monitors end at the exit signal, the
// engine aborts the printer, and the shutdown joins all four job threads within its bound.
TEST_F(PrintJobEndToEnd, DestroyAllMidTransferEndsClean)
{
    const std::unique_ptr<PrintingRig> pRig = CubeRig(346);
    PrintingRig& rig = *pRig;
    rig.Printer().Jobs().ReportNoRoom(std::numeric_limits<int>::max());
    // The job waits on the program's own exit signal, which the shutdown opens.
    PrintingEnvironment::Install({.pClock = &rig.Clock(), .pScene = &rig.Scene()});
    std::atomic<bool> bUnderWay{false};
    HoldingClock clock(rig.Clock(), CPrinterJobSink::kEmptyPassWait, [&rig, &bUnderWay] {
        bUnderWay = true;
        WaitFor([] { return g_PrintProgress.bCancel != 0; });
        rig.Printer().Jobs().ReportNoRoom(0);
    });
    StartJob(false, 1000);
    ASSERT_TRUE(WaitFor([&bUnderWay] { return bUnderWay.load(); }));

    EXPECT_EQ(DestroyALL(), 0);
    EXPECT_TRUE(ShutdownWasClean());
    for (const std::thread* handle : {&g_hThreadLayer, &g_hThreadLayerMonitor, &g_hThreadPrint, &g_hThreadPrintMonitor})
        EXPECT_FALSE(handle->joinable());
    EXPECT_EQ(g_PrintProgress.nResult, PRINT_CANCELLED);
    EXPECT_TRUE(EndsRunningRom(rig, ROM_ABORT));
    EXPECT_TRUE(rig.Page().Scripts().empty());
    EXPECT_FALSE(CPrintModel::IsJobActive());
}

// The Wi-Fi link goes in the second block of a job of several blocks (two cubes side by side). The user wants the
// transfer again: the first reconnection fails (the printer now wants a password), which the
// box tells before the question comes back; the second finds the printer again, it connects
// back, the status cycle sees it sending, and the job resumes at the second block and ends.
TEST_F(PrintJobEndToEnd, WifiLinkLostMidTransfer)
{
    PrinterSimConfig printer;
    printer.nFirmwareVersion = 347;
    PrintingRig rig(PrinterChannel::kWifiDiscovery, printer);
    LoadRoms(rig);
    constexpr int kCubes = 2;
    for (int n = 0; n < kCubes; ++n)
        ASSERT_GT(AddCube(rig, n), 0);
    ConnectFoundPrinter(rig);
    rig.RunStatusCycle();
    rig.Responder()->SetPassword("kestrel9");
    rig.WifiServer()->CloseOnNextReplyAfter(CMD_COMMIT, CJobTransfer::kPagesPerBlock + 1);
    for (const std::int32_t nAnswer : {kYes, kOk, kYes})
        rig.Display().QueueMessageBoxAnswer(nAnswer);
    rig.Display().SetMessageBoxHook([&rig](const IShellDisplay::MessageBoxRequest& box) {
        if (box.text == L"ERROR: Printer connection error")
            rig.Responder()->SetPassword("");
    });

    RunJob(false, 1000);
    const std::string question = "ERROR: Data transfer failed, try again?";
    EXPECT_EQ(rig.Display().Messages(),
              (std::vector<std::string>{question, "ERROR: Printer connection error", question}));
    EXPECT_EQ(rig.Responder()->ConnectRequests(), 3);
    EXPECT_EQ(rig.WifiServer()->Connections(), 2);
    const std::vector<CSimJobStore::CommitEntry> commits = rig.Printer().Jobs().Commits();
    const std::int32_t nSecondBlock = CJobTransfer::kPagesPerBlock * CJobTransfer::kPageOffsetStep;
    EXPECT_EQ(std::count_if(commits.begin(), commits.end(),
                            [nSecondBlock](const CSimJobStore::CommitEntry& c) { return c.nOffset == nSecondBlock; }),
              2);
    EXPECT_GT(rig.Printer().Jobs().SlotRecords(9).size(), 2u * CJobTransfer::kBlockRecords);
    rig.StopStatusCycle();
    ExpectCubePrinted(rig, kCubes);
}

// The reconnection after the engine asked for the link (nAsk 4), on a USB printer whose status
// the cycle has read: a printer that sends again lets the job go on with the gate taken back; one
// that stays ready is checked ten times and the job is cancelled; one that is gone gets the box
// and the question again, and No cancels.
TEST_F(PrintJobTest, ReconnectionWaitsForThePrinterToSendAgain)
{
    struct Case {
        const char* name;
        std::int32_t nStatus;
        bool bUnplugged;
        std::vector<std::int32_t> answers;
        std::vector<std::string> messages;
        std::vector<std::string> scripts;
        bool bCancelled;
        int nStatusChecks;
    };
    const std::string question = "ERROR: Data transfer failed, try again?";
    const std::vector<Case> cases = {
        {"sending", 19, false, {kYes}, {question}, {}, false, 0},
        {"ready", 1, false, {kYes}, {question},
         {"Popup.tips('2','ERROR','ERROR: Data transfer failure','0');"}, true, 10},
        {"gone", 19, true, {kYes, kOk, kNo}, {question, "ERROR: Printer connection error", question}, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPrintModel::ResetForTests();
        PrintingRig rig;
        rig.Printer().SetVariable(SV_PRINTER_STATUS, c.nStatus);
        CPrintConfig& config = *CPrintConfig::Instance();
        config.UpdatePrinterStatus();
        if (c.bUnplugged)
            rig.UsbBackend()->Unplug(0);
        for (const std::int32_t nAnswer : c.answers)
            rig.Display().QueueMessageBoxAnswer(nAnswer);
        // The engine holds the gate and asks for the link.
        PrinterCtrl& gate = PrinterCtrl::Instance();
        ASSERT_TRUE(gate.TryLock());
        g_PrintProgress.nAsk = PrintProgress::kAskReconnect;
        std::thread monitor([] { CPrintModel::Thread_Print_Monitor(&g_PrintProgress); });
        ASSERT_TRUE(WaitFor([] { return g_PrintProgress.nAsk == PrintProgress::kAskAllowed; }));
        const bool bCancelled = g_PrintProgress.bCancel != 0;
        // A job that goes on is stopped to end the monitor.
        if (!bCancelled)
            GiveStop();
        monitor.join();

        EXPECT_EQ(rig.Display().Messages(), c.messages);
        EXPECT_EQ(rig.Page().Scripts(), c.scripts);
        EXPECT_EQ(bCancelled, c.bCancelled);
        EXPECT_EQ(CountOf(rig.Shell().LogText(), "m_nPrinterStatus: "), c.nStatusChecks);
        EXPECT_TRUE(gate.IsHeld());
        gate.Unlock();
    }
}

// No material left on the printer: the engine asks; No cancels the job and frees the gate,
// Yes prints it.
TEST_F(PrintJobEndToEnd, MaterialShortAnswers)
{
    struct Case {
        std::int32_t nAnswer;
        bool bPrinted;
    };
    for (const Case& c : {Case{kNo, false}, Case{kYes, true}}) {
        SCOPED_TRACE(c.nAnswer);
        CPrintModel::ResetForTests();
        const std::unique_ptr<PrintingRig> pRig = CubeRig(347);
        PrintingRig& rig = *pRig;
        rig.Display().QueueMessageBoxAnswer(c.nAnswer);
        RunJob(false, 0);
        EXPECT_EQ(rig.Display().Messages(),
                  std::vector<std::string>{"ERROR: Printer\u00A0material\u00A0shortage,still continue?"});
        const std::vector<std::string> scripts = rig.Page().Scripts();
        EXPECT_EQ(HasScriptStarting(scripts, "Popup.tips('1',' ','Print: "), c.bPrinted);
        if (!c.bPrinted) {
            EXPECT_TRUE(scripts.empty());
        }
        EXPECT_EQ(g_PrintProgress.nResult, c.bPrinted ? PRINT_DONE : PRINT_CANCELLED);
        EXPECT_FALSE(PrinterCtrl::Instance().IsHeld());
        EXPECT_FALSE(CPrintModel::IsJobActive());
    }
}

} // namespace
