/*
 * Runs CPrintConfig against a simulated printer and checks what comes out at the other ends: page
 * snapshots, scene calls, log text, stored settings and the printer's own blocks and commands. A
 * test sets simulator variables or plugs the USB link in and out, then runs one of the config's
 * cycles by hand, so each change is seen at a known step. Much of the checking is about counts,
 * because a signal, log line or script must appear once per change and not once per cycle. The
 * config is a singleton shared by the tests, and a rig has to exist before it is used.
 */
#include "PrintingRig.h"

#include "base/AppSemaphores.h"
#include "base/ConfigStore.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "geometry/CSTLModel.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printerlink/SystemVarIndex.h"
#include "printing/CPrintConfig.h"
#include "printing/PrinterCtrl.h"

#include "tests/slicer/PipelineFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace printing_test;

constexpr int kPrinterReady = 1;
// These are the Win32 button results IDOK and IDCANCEL, used as queued message box answers.
constexpr std::int32_t kWindowsOk = 1;
constexpr std::int32_t kWindowsCancel = 2;

// Takes the page's printer-change signal when it is pending.
bool Signalled()
{
    // A zero timeout polls without blocking. Since a successful wait uses the signal up, calling
    // this twice and expecting true then false proves that exactly one was pending.
    return g_sem_printer_changed.Wait(std::chrono::milliseconds(0));
}

std::string Setting(const char* key)
{
    std::string value = "missing";
    GetConfigValue(value, "Global", key);
    return value;
}

// The name is stored as two bytes per character, low byte first. Only the low byte is kept, so
// this suits ASCII names only; the bound keeps the last read inside a whole pair when the field
// has no terminator.
std::string NameOf(const tag_KSPrint& record)
{
    std::string name;
    for (std::size_t i = 0; i + 1 < sizeof record.szPrinterName && record.szPrinterName[i] != 0; i += 2)
        name.push_back(record.szPrinterName[i]);
    return name;
}

class CPrintConfigStatusTest : public ::testing::Test {
protected:
    PrintingRig rig;
    CPrintConfig& config = *CPrintConfig::Instance();
};

TEST_F(CPrintConfigStatusTest, CycleCopiesTheStatusRecord)
{
    CPrinterSimCore& printer = rig.Printer();
    printer.SetVariable(SV_SYSTEM_STATE, 3);
    printer.SetVariable(SV_PRINTER_STATUS, kPrinterReady);
    printer.SetVariable(SV_CUR_LAYER, 5);
    printer.SetVariableFloat(SV_CUR_HEIGHT, 1.2f);
    printer.SetVariable(SV_TIME_REMAINING, 30);
    printer.SetVariable(SV_FINISHED_PERCENT, 50);
    printer.SetVariableFloat(SV_TEMPERATURE, 210.0f);
    // The temperatures sit in consecutive variables: the base is the first nozzle, the next the
    // second nozzle, and the one at +2 the plate. The second nozzle is not set and reads back as
    // 0.
    printer.SetVariableFloat(SV_TEMPERATURE + 2, 50.0f);
    ASSERT_TRUE(config.UpdatePrinterStatus());

    const SnapshotMembers members = TakeSnapshot(&CPrintConfig::GetPrinterStatusJson);
    // The order is compared as well as the names, so adding or moving a member in the snapshot
    // means changing this list.
    const std::vector<std::string> names = {
        "m_nSystemStatus", "m_nPrinterStatus", "m_fNozzleTemperature1", "m_fNozzleTemperature2",
        "m_fFlatTemperature", "m_nCurLayer", "m_nCurHeight", "m_nRemainPercent", "m_nRemainTime",
        "m_bLayerIsRuning", "m_nLayer_CurLayer", "m_nLayer_TotalLayer", "m_bSendIsRuning",
        "m_nSend_CurLayer", "m_nSend_TotalLayer", "m_bHaveModel", "m_dNozzleCurHeight", "m_strSystemType",
        "m_nMaterial1", "m_dNozzleHeight", "m_bImgTo3Ding", "m_fImgTo3D_Pencent", "m_bSaveImgTo3D",
        "m_bImgIsShow", "m_bOpen3DModeling", "m_nOpen3DModel_CurFace", "m_nOpen3DModel_TotalFacet",
        "m_bSave3DModeling", "m_strCurUser", "m_strCurTranID", "m_strPrinterName", "m_bPrinterChanged",
        "m_nPrinterConnectType", "m_bFix", "m_nFix_Percent", "m_nSystemType"};
    ASSERT_EQ(members.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(members[i].first, names[i]) << i;
    // Matched by position with the first nine names. The height 1.2 appears as 12, that is in
    // tenths, and the percentage comes before the remaining time.
    const std::vector<std::string> live = {"3", "1", "210", "0", "50", "5", "12", "50", "30"};
    for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_EQ(members[i].second, live[i]) << names[i];
    EXPECT_EQ(MemberText(members, "m_nPrinterConnectType"), "usb");
    EXPECT_EQ(MemberText(members, "m_nSystemType"), "10110");
    EXPECT_EQ(MemberText(members, "m_bPrinterChanged"), "1");
    // Taking a snapshot clears the changed flag: the first one reports the new link as 1, and the
    // next one already gives 0.
    EXPECT_EQ(MemberText(TakeSnapshot(&CPrintConfig::GetPrinterStatusJson), "m_bPrinterChanged"), "0");
}

TEST_F(CPrintConfigStatusTest, InfoSnapshotOfTheDefaultRecord)
{
    config.SetPrinterInfo(DefaultPrinterRecord());
    const SnapshotMembers members = TakeSnapshot(&CPrintConfig::GetPrinterInfoJson);
    ASSERT_EQ(members.size(), 14u);
    EXPECT_EQ(members.front().first, "m_nInfoVersion");
    EXPECT_EQ(members.front().second, "1");
    EXPECT_EQ(MemberText(members, "m_nFirmwareVer"), "347");
    EXPECT_EQ(MemberText(members, "m_dTotalMaterial"), "423");
    EXPECT_EQ(MemberText(members, "m_strSystemSN"), "20001043");
    EXPECT_EQ(members.back().first, "m_dTotalMaterial");
}

// The relink machine: one printer-change signal per link, change or loss, none while nothing
// changes.
TEST_F(CPrintConfigStatusTest, RelinkSignalsEachChangeOnce)
{
    rig.Printer().SetVariable(SV_PRINTER_STATUS, kPrinterReady);
    // Unplugged before the first cycle, the printer was never linked, so finding it absent sets
    // the status to -1 but counts as no change: no signal and no scene call.
    rig.UsbBackend()->Unplug(0);
    config.UpdatePrinterStatus();
    EXPECT_EQ(config.m_nPrinterStatus, -1);
    EXPECT_FALSE(Signalled());
    EXPECT_TRUE(rig.Scene().Calls().empty());

    rig.UsbBackend()->Replug(0);
    config.UpdatePrinterStatus();
    EXPECT_EQ(config.m_nPrinterStatus, kPrinterReady);
    // The build volume has to be set before the camera is fitted to it.
    EXPECT_EQ(rig.Scene().Calls(), (std::vector<std::string>{"SetBuildVolume -140 0 0 0 140 140", "FitCameraToScene"}));
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "SetPlaneSize2-14000140140\r"), 1);
    EXPECT_EQ(config.m_nModelIndex, 1);
    // This is the simulated printer's serial number, not the default record's 20001043, so the
    // link must have read the record from the printer.
    EXPECT_EQ(Setting("LastedPrinter_SN"), "20240001");
    EXPECT_EQ(Setting("LastedPrinter_ConnectType"), "0");
    EXPECT_EQ(Setting("LastedPrinter_NET"), "-1");
    EXPECT_TRUE(Signalled());
    EXPECT_FALSE(Signalled());

    // With the link unchanged the cycle repeats neither the scene calls nor the signal.
    config.UpdatePrinterStatus();
    EXPECT_EQ(rig.Scene().Calls().size(), 2u);
    EXPECT_FALSE(Signalled());

    rig.UsbBackend()->Unplug(0);
    config.UpdatePrinterStatus();
    // The second cycle after the loss must stay silent; the log line and the signal belong to the
    // moment the link goes down.
    config.UpdatePrinterStatus();
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "nStatus <0, bReLinked=true change to false; status: -1\r"), 1);
    EXPECT_TRUE(Signalled());
    EXPECT_FALSE(Signalled());
    // One status line for each of the five cycles run above, whether the printer was linked or
    // not.
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "【GetPrinterStatus】 【"), 5);
}

TEST_F(CPrintConfigStatusTest, StartUpPlaneSizeKeepsItsSeparators)
{
    // The separator goes between the logged numbers. The relink path logs the same five values
    // with none, which is why they run together there as -14000140140.
    CPrintConfig::ApplyPrinterPlaneSize(DefaultPrinterRecord(), L"SetPlaneSize1 ", L" ");
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "SetPlaneSize1 -140 0 0 140 140\r"), 1);
    EXPECT_EQ(rig.Scene().Calls(), (std::vector<std::string>{"SetBuildVolume -140 0 0 0 140 140", "FitCameraToScene"}));
    // A maximum height of 1.0 or less is not used: the scene still has only the two calls from
    // before.
    for (const double height : {1.0, 0.0, -5.0}) {
        tag_KSPrint printer = DefaultPrinterRecord();
        printer.dNozzleMaxHeight = height;
        CPrintConfig::ApplyPrinterPlaneSize(printer, L"SetPlaneSize1 ", L" ");
    }
    EXPECT_EQ(rig.Scene().Calls().size(), 2u);
}

TEST_F(CPrintConfigStatusTest, InformationRefusedWhileSending)
{
    // The empty record makes a read visible: had the refused call fetched or defaulted anything,
    // the type would no longer be 0. The refusal also writes no log line.
    config.SetPrinterInfo(tag_KSPrint{});
    config.m_bSendIsRuning = true;
    EXPECT_FALSE(config.GetPrinterInformation());
    config.m_bSendIsRuning = false;
    EXPECT_EQ(config.GetPrinterInfoCopy().nSystemType, 0);
    EXPECT_EQ(rig.Shell().LogText(), "");
}

TEST_F(CPrintConfigStatusTest, InformationWithoutPrinterFromStoreElseDefault)
{
    rig.UsbBackend()->Unplug(0);
    tag_KSPrint stored = DefaultPrinterRecord();
    // A type of its own marks the stored record, so it can be told from the built-in default.
    stored.nSystemType = 10113;
    ASSERT_TRUE(CPrintConfig::SavePrinterInfoToConfig(stored));
    ASSERT_TRUE(config.GetPrinterInformation());
    EXPECT_EQ(config.GetPrinterInfoCopy().nSystemType, 10113);
    EXPECT_EQ(CountOf(rig.Shell().LogText(), "GetPrinterInformation from default"), 0);

    // Three hex digits cannot form whole bytes, so the stored record does not decode and the
    // default is used instead.
    SetConfigValue("Global", CPrintConfig::kRecordKey, "0A1");
    ASSERT_TRUE(config.GetPrinterInformation());
    EXPECT_EQ(config.GetPrinterInfoCopy().nSystemType, DefaultPrinterRecord().nSystemType);
    const std::string log = rig.Shell().LogText();
    EXPECT_EQ(CountOf(log, "GetPrinterInformation from default Success\r"), 1);
    // The log keeps growing over both calls, so the lines written on either path count 2, while
    // the line for the default appears once.
    EXPECT_EQ(CountOf(log, "GetPrinterInformation Success NozzleHeight: 134.5\r"), 2);
    EXPECT_EQ(CountOf(log, "Printername:  QV SN: 20001043\r"), 2);
}

// Where the printer's name comes from after a read: the settings while the printer prints or
// when its record carries none, else the printer, whose name the settings then learn.
TEST_F(CPrintConfigStatusTest, InformationSettlesTheName)
{
    // A null storedName leaves the settings as they are, and a null storedAfter expects no name
    // there. Status 2 stands for a printing printer; the last row shows the settings winning
    // although the printer has a name of its own.
    struct Case {
        const char* printerName;
        std::int32_t nStatus;
        const char* storedName;
        const char* recordName;
        const char* storedAfter;
    };
    // Cases run in this order: the printer's settings section keeps what the one before left.
    const Case cases[] = {
        {"", 1, nullptr, "", nullptr},
        {"", 1, "Shelf", "Shelf", "Shelf"},
        {"Desk", 1, "Shelf", "Desk", "Desk"},
        {"Desk", 2, "Shelf", "Shelf", "Shelf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printerName) + " " + std::to_string(c.nStatus));
        ASSERT_TRUE(config.SetPrinterName(FromUtf8(c.printerName)));
        // Written after the printer's name is set and before the read, so the case's stored text
        // is what the read finds.
        if (c.storedName)
            SetConfigValue("Printer20240001", "PrinterName", c.storedName);
        // Set directly instead of through a status cycle, because a cycle could itself read the
        // information and settle the name early.
        config.m_nPrinterStatus = c.nStatus;
        ASSERT_TRUE(config.GetPrinterInformation());
        EXPECT_EQ(NameOf(config.GetPrinterInfoCopy()), c.recordName);
        std::wstring stored;
        EXPECT_EQ(config.GetPrinterNameFromConfig(stored), c.storedAfter != nullptr);
        if (c.storedAfter) {
            EXPECT_EQ(ToUtf8(stored), c.storedAfter);
        }
        // The saved record must carry the settled name too, not the one the printer sent.
        tag_KSPrint saved;
        ASSERT_TRUE(CPrintConfig::LoadPrinterInfoFromConfig(saved));
        EXPECT_EQ(NameOf(saved), c.recordName);
    }
}

TEST(CPrintConfigMaterialTest, RecordBelowTheCartridgeFirmwareElseTheCartridge)
{
    PrinterSimConfig old;
    old.nFirmwareVersion = 347;
    {
        // The inner scope ends this rig before the second one is built.
        PrintingRig rig{PrinterChannel::kUsb, old};
        CPrintConfig& config = *CPrintConfig::Instance();
        ASSERT_TRUE(config.SetMaterialInfo(1, 250));
        tag_KSPrint stored;
        const std::vector<std::uint8_t> block = rig.Printer().SdBlock(PrinterSDBlocks::kMaterial1);
        ASSERT_TRUE(PrinterSDBlocks::Decode(PrinterSDBlocks::kMaterial1, block.data(), stored));
        // The record keeps thousandths of the given amount, 250 / 1000 = 0.25, and a new amount
        // resets the used quantity to 0. The value has an exact binary form, so comparing for
        // equality works.
        EXPECT_EQ(stored.dMaterialTotal1, 0.25);
        EXPECT_EQ(stored.dMaterialUsed1, 0.0);
        EXPECT_EQ(config.GetPrinterInfoCopy().nMaterial1, 1);
        EXPECT_TRUE(rig.Printer().CartridgeFields().empty());
        EXPECT_FALSE(config.SetMaterialInfo(1, -5));
    }
    PrintingRig rig;
    CPrintConfig& config = *CPrintConfig::Instance();
    ASSERT_TRUE(config.GetPrinterInformation());
    ASSERT_TRUE(config.SetMaterialInfo(1, 250));
    EXPECT_EQ(CountOf(rig.Shell().LogText(), " (1,1,0,210,124,250\r"), 1);
    // The link sends the temperature halved and the amount in milligrams.
    const std::vector<std::uint8_t> fields = rig.Printer().CartridgeFields();
    // The last value read starts at byte 13 and takes four bytes, so 17 are needed.
    ASSERT_GE(fields.size(), 17u);
    std::int32_t nValue1 = 0;
    std::int32_t nMilligrams = 0;
    // Copied out bytewise because offsets 1 and 13 are not aligned for a 32-bit read.
    std::memcpy(&nValue1, fields.data() + 1, sizeof nValue1);
    std::memcpy(&nMilligrams, fields.data() + 13, sizeof nMilligrams);
    EXPECT_EQ(nValue1, 1);
    // The third byte is half of the logged 210, and 124 goes out unchanged. The amount below is
    // 250 * 1000 = 250000.
    EXPECT_EQ((std::vector<int>{fields[5], fields[6], fields[7], fields[8]}), (std::vector<int>{1, 0, 105, 124}));
    EXPECT_EQ(nMilligrams, 250000);
    EXPECT_FALSE(config.SetMaterialInfo(2, -5));
}

TEST(CPrintConfigNozzleHeightTest, RangeRefreshAndSave)
{
    PrintingRig rig;
    CPrintConfig& config = *CPrintConfig::Instance();
    config.SetPrinterInfo(DefaultPrinterRecord());
    std::wstring error;
    EXPECT_FALSE(config.SetNozzleHeight(100.0, error));
    EXPECT_FALSE(error.empty());
    // A height out of range gives its own message, which keeps it apart from the plain "error" of
    // a failed save.
    EXPECT_NE(error, L"error");

    error.clear();
    ASSERT_TRUE(config.SetNozzleHeight(132.25, error));
    EXPECT_EQ(error, L"");
    EXPECT_EQ(config.GetPrinterInfoCopy().dNozzleHeight, 132.25);
    tag_KSPrint stored;
    // Decoded from the printer's block, not from the config's copy, so this proves that the value
    // reached the printer.
    const std::vector<std::uint8_t> block = rig.Printer().SdBlock(PrinterSDBlocks::kNozzleHeight);
    ASSERT_TRUE(PrinterSDBlocks::Decode(PrinterSDBlocks::kNozzleHeight, block.data(), stored));
    EXPECT_EQ(stored.dNozzleHeight, 132.25);

    // The printer stops answering: the refresh still gives a record, but the save fails.
    rig.UsbBackend()->Unplug(0);
    // 133.0 passes the range check, as the plain "error" shows; the failure comes from the save.
    EXPECT_FALSE(config.SetNozzleHeight(133.0, error));
    EXPECT_EQ(error, L"error");
}

// The other-status cycle tells the page of scene changes only.
TEST(CPrintConfigOtherStatusTest, PageLearnsOfChangesOnly)
{
    PrintingRig rig;
    CPrintConfig& config = *CPrintConfig::Instance();
    // An empty scene equals the starting state, so the first cycle sends nothing.
    config.UpdateOtherStatus();
    EXPECT_TRUE(rig.Page().Scripts().empty());

    CSTLModel mesh;
    fixtures::AddCube20(mesh);
    const std::filesystem::path file = rig.Shell().Path() / "cube.stl";
    ASSERT_EQ(mesh.SaveSTLFile(file.string().c_str()), 1);
    const std::int32_t nFirst = rig.Scene().AddModelFile(file, SliceParam{});
    rig.Scene().AddModelFile(file, SliceParam{});
    // Each state is run through two cycles; the second must add no script.
    config.UpdateOtherStatus();
    config.UpdateOtherStatus();
    rig.Scene().SelectModel(nFirst, false);
    rig.Scene().SetCanUndo(true);
    config.UpdateOtherStatus();
    config.UpdateOtherStatus();
    // The third argument falls from 2 to 1 when one model is selected, while the fourth stays at
    // the two models loaded. The undo change is sent as a separate script after the model one.
    EXPECT_EQ(rig.Page().Scripts(),
              (std::vector<std::string>{"SYNC.model('1','1','2','2');", "SYNC.model('1','1','1','2');",
                                        "SYNC.canReturnBackAStep('1');"}));
}

// A job the printer broke off is offered for resumption when the printer is linked ready.
TEST(CPrintConfigBreakLayerTest, ResumesOnOkOnly)
{
    struct Case {
        std::int32_t nFirmware;
        std::int32_t nModel;
        std::int32_t nAnswer;
        bool bAsked;
        bool bResumed;
    };
    // Only the OK answer resumes; 0, which is neither button, counts as a refusal. Firmware 347 is
    // not asked at all, even with an OK waiting. Model 10105 additionally needs a jog command.
    const Case cases[] = {
        {352, 10110, kWindowsOk, true, true},
        {352, 10110, kWindowsCancel, true, false},
        {352, 10110, 0, true, false},
        {347, 10110, kWindowsOk, false, false},
        {352, 10105, kWindowsOk, true, true},
    };
    InitMessageTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nFirmware) + " " + std::to_string(c.nModel) + " " + std::to_string(c.nAnswer));
        // The singleton outlives each case. Without the reset, link state from the case before
        // could hide the new link that triggers the question.
        CPrintConfig::ResetForTests();
        PrinterSimConfig setup;
        setup.nFirmwareVersion = c.nFirmware;
        setup.nModelCode = c.nModel;
        PrintingRig rig{PrinterChannel::kUsb, setup};
        rig.Printer().SetVariable(SV_PRINTER_STATUS, kPrinterReady);
        rig.Printer().SetStoppedLayer(12);
        // The answer is queued in advance because the box opens inside the status cycle below.
        rig.Display().QueueMessageBoxAnswer(c.nAnswer);
        CPrintConfig::Instance()->UpdatePrinterStatus();

        const std::vector<std::string> boxes = rig.Display().Messages();
        // Fatal on a mismatch, since the first box is indexed right after.
        ASSERT_EQ(boxes.size(), c.bAsked ? 1u : 0u);
        if (c.bAsked) {
            EXPECT_EQ(boxes[0], "Print job stopped at 12th layer, resume the print?");
        }
        const std::vector<CPrinterSimCore::Reply> commands = rig.Printer().ReceivedCommands();
        const auto resume = std::find_if(commands.begin(), commands.end(), [](const CPrinterSimCore::Reply& cmd) {
            // The length is tested first, as received commands may be shorter than the
            // three-letter prefix.
            return cmd.size() >= 3 && cmd[0] == 'N' && cmd[1] == 'R' && cmd[2] == 'E';
        });
        EXPECT_EQ(resume != commands.end(), c.bResumed);
        const auto jog = std::find_if(commands.begin(), commands.end(),
                                      [](const CPrinterSimCore::Reply& cmd) { return !cmd.empty() && cmd[0] == 'J'; });
        EXPECT_EQ(jog != commands.end(), c.nModel == 10105);
        if (jog != commands.end()) {
            // Both iterators point into the same command list, so the smaller one was received
            // first: the jog must come before the resume.
            EXPECT_LT(jog, resume);
        }
    }
}

} // namespace
