/*
 * Checks the printer-control functions against a simulated USB printer, comparing both their
 * results and the exact bytes that arrive. Plug installs a new simulator behind the process-wide
 * link and reads its description first, because that read fills the record used for motor scales
 * and sets the firmware state that decides how commands are sent. The table-driven test covers the
 * command bytes, while the later ones plant variables or reply faults in the simulator and look at
 * the values handed back. Since the link outlives a test, TearDown takes the simulator off it and
 * resets the firmware flag.
 */
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCartridge.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterHeaters.h"
#include "printerlink/PrinterMotion.h"
#include "printerlink/PrinterPorts.h"
#include "printerlink/PrinterPrograms.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/PrinterSystemVars.h"
#include "tools/printer-sim/CSimUsbBackend.h"

#include "WireBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// A CMD_SET_VAR as it must reach the printer.
Bytes Var(std::uint8_t nIndex, std::int32_t nValue)
{
    return Cat({{CMD_SET_VAR, nIndex}, Int32(nValue)});
}

// The exports talk to the process's link; each test plugs in its own simulated printer and
// reads its description, which also tells the library the printer's firmware.
class PrinterControlApiTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CPrinterLink::Process().Usb().SetBackend(nullptr);
        CPrinterLink::Process().SetNewFirmware(false);
    }

    // Can be called repeatedly within one test: each call replaces the printer, so variables,
    // received commands and queued faults start afresh. A failing assertion in here leaves only
    // Plug, not the test that called it.
    void Plug(std::int32_t nFirmware)
    {
        backend = std::make_shared<CSimUsbBackend>();
        SimUsbPrinterSetup setup;
        setup.printer.nFirmwareVersion = nFirmware;
        backend->AddPrinter(setup);
        CPrinterLink::Process().SetWifiMode(false);
        CPrinterLink::Process().Usb().SetBackend(backend);
        ASSERT_EQ(GetPrinterInfo(&record), 1);
        // The description's own commands count as seen; without this the first NewCommands would
        // return them along with those of the function under test.
        nSeen = Core().ReceivedCommands().size();
    }

    CPrinterSimCore& Core() { return *backend->Core(0); }

    // The commands the printer received since the last call, first bytes unshifted.
    std::vector<Bytes> NewCommands()
    {
        const std::vector<Bytes> all = Core().ReceivedCommands();
        // Valid only while nSeen is no larger than the list, which is why Plug sets it anew for
        // each simulator. With nSeen at 6 and 8 commands in all, the last two are returned.
        std::vector<Bytes> fresh(all.begin() + static_cast<long>(nSeen), all.end());
        nSeen = all.size();
        return fresh;
    }

    std::shared_ptr<CSimUsbBackend> backend;
    tag_KSPrint record;
    std::size_t nSeen = 0;
};

// The call gets the record that Plug has just read, because GetMotorPos needs the axis scales in
// it; the other entries ignore the argument.
struct WireCase {
    std::string strName;
    std::function<int(const tag_KSPrint&)> call;
    int nResult;
    // An empty list means that the call must be refused before anything goes out, as for port 356.
    // LoadRomProg(7) also returns 0, but its command is sent first.
    std::vector<Bytes> commands;
};

// Several expected values are packed. SetOutPort from port 100 on writes variable 84 with 79 in
// the low byte, the port less 100 in the next byte and the state in bit 16: 100 on is 79 + 65536 =
// 65615, 101 off is 79 + 256 = 335. Port 356 would need 256 in that one byte and is refused.
// SupportNozzleUpDown writes the same variable: 45656 for up, and 1000 * 65536 more, 65581656, for
// down.
std::vector<WireCase> WireCases()
{
    // Other entries show scaling: PlatformHeat halves 110 to 55 but sends 3 unchanged, and
    // SetCartridgeInfo sends 230 as 115, 750 as 750000 and its first argument with the lowest byte
    // first. The ROM program is 7 plus the nozzle for extruding and 9 plus the nozzle for
    // withdrawing, so nozzle 2 extrudes with 9 and nozzle 1 withdraws with 10. SetLedFreq must
    // give -1 for NaN as it does for 0, since NaN has no integer value to convert to.
    return {
        {"MotorJog", [](auto&) { return MotorJog(2, -1.5, 10.0); }, 1, {Jog(CMD_JOG, 2, 10.0f, -1.5f)}},
        {"MotorJogTo",
         [](auto&) { return MotorJogTo(0, 20.0, 30.0); },
         1,
         {Jog(CMD_JOG_TO, 0, 30.0f, 20.0f)}},
        {"StopMotor", [](auto&) { return StopMotor(1); }, 1, {{CMD_STOP_MOTOR, '1', 0}}},
        {"StopAllMove",
         [](auto&) { return StopAllMove(); },
         1,
         {{CMD_STOP_MOTOR, '0', 0},
          {CMD_STOP_MOTOR, '1', 0},
          {CMD_STOP_MOTOR, '2', 0},
          {CMD_STOP_MOTOR, '3', 0},
          {CMD_STOP}}},
        {"GetMotorPos",
         [](const tag_KSPrint& rec) {
             // Just the traffic matters here: variable 148 is raised to 999 for the query and must
             // be put back to 0 after it. The position itself is checked in
             // MotorPositionIsStepsOverTheRecordsScale.
             double dPosition = 0.0;
             return GetMotorPos(2, &rec, &dPosition);
         },
         1,
         {Var(148, 999), {CMD_MOTOR_POS, '2'}, Var(148, 0)}},
        {"SetTemperature nozzle 1", [](auto&) { return SetTemperature(1, 210); }, 1, {Var(57, 210)}},
        {"SetTemperature nozzle 2", [](auto&) { return SetTemperature(2, 200); }, 1, {Var(58, 200)}},
        {"SetTemperature platform 11", [](auto&) { return SetTemperature(11, 60); }, 1, {Var(59, 60)}},
        {"SetTemperature platform 12", [](auto&) { return SetTemperature(12, 61); }, 1, {Var(59, 61)}},
        {"SetTemperature extra sensor", [](auto&) { return SetTemperature(21, 5); }, 0, {}},
        {"SetHeaterStatus nozzle 1", [](auto&) { return SetHeaterStatus(1, 1); }, 1, {Var(20, 1)}},
        {"SetHeaterStatus nozzle 2", [](auto&) { return SetHeaterStatus(2, 1); }, 1, {Var(21, 1)}},
        {"SetHeaterStatus platform", [](auto&) { return SetHeaterStatus(11, 0); }, 1, {Var(22, 0)}},
        {"SetHeaterStatus unknown", [](auto&) { return SetHeaterStatus(3, 1); }, 0, {}},
        {"PlatformHeat 3", [](auto&) { return PlatformHeat(3); }, 1, {Var(22, 3)}},
        {"PlatformHeat 110", [](auto&) { return PlatformHeat(110); }, 1, {Var(22, 55)}},
        {"SetOutPort 100 on", [](auto&) { return SetOutPort(100, 1); }, 1, {Var(84, 65615)}},
        {"SetOutPort 101 off", [](auto&) { return SetOutPort(101, 0); }, 1, {Var(84, 335)}},
        {"SetOutPort 5", [](auto&) { return SetOutPort(5, 1); }, 1, {{CMD_OUTPORT, '5', '1'}}},
        {"SetOutPort beyond the output word", [](auto&) { return SetOutPort(356, 1); }, 0, {}},
        {"GetInPort 3",
         [](auto&) {
             int nValue = 0;
             return GetInPort(3, &nValue);
         },
         1,
         {{CMD_INPORT, '3'}}},
        {"GetInPort 100",
         [](auto&) {
             int nValue = 0;
             return GetInPort(100, &nValue);
         },
         1,
         {{CMD_GET_VAR, 87}}},
        {"SupportNozzleUpDown up", [](auto&) { return SupportNozzleUpDown(1); }, 1, {Var(84, 45656)}},
        {"SupportNozzleUpDown down", [](auto&) { return SupportNozzleUpDown(0); }, 1, {Var(84, 65581656)}},
        {"SetLedFreq 20", [](auto&) { return SetLedFreq(20.0); }, 1, {Var(142, 25)}},
        {"SetLedFreq 0", [](auto&) { return SetLedFreq(0.0); }, 1, {Var(142, -1)}},
        {"SetLedFreq NaN",
         [](auto&) { return SetLedFreq(std::numeric_limits<double>::quiet_NaN()); },
         1,
         {Var(142, -1)}},
        {"SetCartridgeInfo",
         [](auto&) { return SetCartridgeInfo(0x01020304, 1, 2, 230, 5, 750); },
         1,
         {Cat({{CMD_CARTRIDGE, 0x80, 0x04, 0x03, 0x02, 0x01, 1, 2, 115, 5, 0, 0, 0, 0},
               Int32(750000),
               {0, 0, 0, 0}})}},
        {"SetZPrecision on", [](auto&) { return SetZPrecision(1); }, 1, {Var(148, 999)}},
        {"SetPrinterStatus", [](auto&) { return SetPrinterStatus(19); }, 1, {Var(16, 19)}},
        {"ClearProgramBuf", [](auto&) { return ClearProgramBuf(); }, 1, {{CMD_CLEAR}}},
        {"StartResumeProgram", [](auto&) { return StartResumeProgram(); }, 1, {{CMD_START}}},
        {"PauseProgram", [](auto&) { return PauseProgram(); }, 1, {{CMD_PAUSE}}},
        {"StopProgram", [](auto&) { return StopProgram(); }, 1, {{CMD_STOP}}},
        {"LoadRomProg 2", [](auto&) { return LoadRomProg(2); }, 1, {{CMD_ROM, '2'}}},
        {"LoadRomProg missing", [](auto&) { return LoadRomProg(7); }, 0, {{CMD_ROM, '7'}}},
        {"LoadRomProg 32 would read a record", [](auto&) { return LoadRomProg(32); }, 0, {}},
        {"LoadRunRomProg",
         [](auto&) { return LoadRunRomProg(4); },
         1,
         {{CMD_CLEAR}, {CMD_ROM, '4'}, {CMD_START}}},
        {"InitialPrinter",
         [](auto&) { return InitialPrinter(); },
         1,
         {Var(16, 0), {CMD_CLEAR}, {CMD_ROM, '0'}, {CMD_START}}},
        {"ExtrudeMaterial nozzle 2",
         [](auto&) { return ExtrudeMaterial(2, 230); },
         1,
         {Var(58, 230), {CMD_CLEAR}, {CMD_ROM, '0' + 9}, {CMD_START}}},
        {"WithdrawMaterial nozzle 1",
         [](auto&) { return WithdrawMaterial(1, 220); },
         1,
         {Var(57, 220), {CMD_CLEAR}, {CMD_ROM, '0' + 10}, {CMD_START}}},
        {"ExtrudeMaterial nozzle 3", [](auto&) { return ExtrudeMaterial(3, 230); }, 0, {}},
        {"ReadCMDFromSD", [](auto&) { return ReadCMDFromSD(); }, 1, {Var(56, 1)}},
        {"UseSDProgramBuf slot", [](auto&) { return UseSDProgramBuf(3, 1); }, 1, {{CMD_SD_PROGRAM, 3, 1}}},
        {"UseSDProgramBuf none", [](auto&) { return UseSDProgramBuf(-1, 0); }, 1, {Var(55, 0), Var(56, 0)}},
        {"GetStopLayer", [](auto&) { return GetStopLayer(); }, 0, {{CMD_JOB, 'B', 'A'}}},
        {"ResumeStopedJob", [](auto&) { return ResumeStopedJob(); }, 0, {{CMD_JOB, 'R', 'E'}}},
        {"GetTotalPrintTime", [](auto&) { return GetTotalPrintTime(); }, 0, {{CMD_RECORD, 3}}},
        {"SetSystemFuncs",
         [](auto&) { return SetSystemFuncs(0x5, 1); },
         5,
         {{CMD_SYSFUNC, 4}, Cat({{CMD_SYSFUNC, 5}, Int32(5)})}},
    };
}

// Every function's commands as the printer receives them, for a printer that takes its command
// bytes as they are and for one that takes them shifted.
TEST_F(PrinterControlApiTest, FunctionsSendTheirCommandsAndVariableWrites)
{
    // The two versions lie on either side of 500, above which the first byte of a command is
    // shifted. Both are at least 351, which the job, cartridge and function commands need, so one
    // table serves both.
    for (const std::int32_t nFirmware : {352, 600}) {
        for (const WireCase& c : WireCases()) {
            // A new printer for each case keeps an earlier entry's state, such as a function mask
            // left at 5, from changing the result.
            Plug(nFirmware);
            EXPECT_EQ(c.call(record), c.nResult) << c.strName << ", firmware " << nFirmware;
            EXPECT_EQ(NewCommands(), c.commands) << c.strName << ", firmware " << nFirmware;
            const Bytes wire = Core().ReceivedWireBytes();
            const std::uint8_t nShift = nFirmware > 500 ? kCommandShift : 0;
            // The wire list also holds the first bytes of the description's commands, so the
            // expected ones are matched from its end: for the five commands of StopAllMove, the
            // last five bytes.
            for (std::size_t i = 0; i < c.commands.size(); ++i)
                EXPECT_EQ(wire[wire.size() - c.commands.size() + i], c.commands[i][0] + nShift) << c.strName;
        }
    }
}

TEST_F(PrinterControlApiTest, OldFirmwareGetsNoJobCartridgeOrFunctionCommand)
{
    struct Case {
        std::int32_t nFirmware;
        bool bSent;
    };
    for (const Case c : {Case{350, false}, Case{351, true}}) {
        Plug(c.nFirmware);
        const int nLayer = GetStopLayer();
        const int nResumed = ResumeStopedJob();
        const int nFunctions = GetSystemFuncs();
        const int nNewFunctions = SetSystemFuncs(1, 1);
        const int nTime = GetTotalPrintTime();
        const int nCartridge = SetCartridgeInfo(1, 2, 3, 4, 5, 6);
        // Six calls give seven commands because SetSystemFuncs reads the mask before it writes the
        // new one. A stop layer of 0 means that no job was stopped, as opposed to the -1 of
        // firmware that cannot be asked.
        if (c.bSent) {
            EXPECT_EQ(nLayer, 0);
            EXPECT_EQ(nNewFunctions, 1);
            EXPECT_EQ(nCartridge, 1);
            EXPECT_EQ(NewCommands().size(), 7u);
        } else {
            EXPECT_EQ(nLayer, -1);
            EXPECT_EQ(nResumed, 0);
            EXPECT_EQ(nFunctions, 0);
            EXPECT_EQ(nNewFunctions, 0);
            EXPECT_EQ(nTime, -1);
            EXPECT_EQ(nCartridge, -1);
            EXPECT_TRUE(NewCommands().empty());
        }
    }
}

TEST_F(PrinterControlApiTest, TemperaturesAndHeaters)
{
    Plug(352);
    ASSERT_EQ(SetTemperature(1, 205), 1);
    ASSERT_EQ(SetHeaterStatus(1, 1), 1);
    float fDegrees = 0.0f;
    ASSERT_EQ(GetTemperature(1, &fDegrees), 1);
    EXPECT_EQ(fDegrees, 205.0f);
    int nOn = 0;
    ASSERT_EQ(GetHeaterStatus(1, &nOn), 1);
    EXPECT_EQ(nOn, 1);

    Core().SetVariableFloat(8, 61.5f);
    ASSERT_EQ(GetTemperature(12, &fDegrees), 1);
    EXPECT_EQ(fDegrees, 61.5f);

    // Byte 2 of the extra sensor's variable is its temperature.
    Core().SetVariable(92, 2311424);
    // 2311424 is 0x00234500, whose byte 2 is 0x23 = 35.
    ASSERT_EQ(GetTemperature(21, &fDegrees), 1);
    EXPECT_EQ(fDegrees, 35.0f);
    // With all bits set the byte must be taken as unsigned: 0xFF gives 255, not -1.
    Core().SetVariable(92, -1);
    ASSERT_EQ(GetTemperature(21, &fDegrees), 1);
    EXPECT_EQ(fDegrees, 255.0f);

    // A marker value: an unknown sensor number and a lost reply both have to leave the caller's
    // variable alone.
    fDegrees = -7.0f;
    EXPECT_EQ(GetTemperature(5, &fDegrees), 0);
    Core().DropNextReply();
    EXPECT_EQ(GetTemperature(2, &fDegrees), 0);
    EXPECT_EQ(fDegrees, -7.0f);
}

TEST_F(PrinterControlApiTest, StatusVariablesAreReadAsThePrinterHoldsThem)
{
    Plug(352);
    Core().SetVariable(16, 19);
    Core().SetVariable(10, 42);
    Core().SetVariableFloat(11, 12.25f);
    Core().SetVariable(76, 57);
    Core().SetVariable(77, 3600);
    int nStatus = 0, nLayer = 0, nPercent = 0, nRemaining = 0;
    float fHeight = 0.0f;
    EXPECT_EQ(GetPrinterStatus(&nStatus), 1);
    EXPECT_EQ(GetCurLayer(&nLayer), 1);
    EXPECT_EQ(GetCurHeight(&fHeight), 1);
    EXPECT_EQ(GetFinishedPrecent(&nPercent), 1);
    EXPECT_EQ(GetTimeRemaining(&nRemaining), 1);
    EXPECT_EQ(nStatus, 19);
    EXPECT_EQ(nLayer, 42);
    EXPECT_EQ(fHeight, 12.25f);
    EXPECT_EQ(nPercent, 57);
    EXPECT_EQ(nRemaining, 3600);

    struct Case {
        std::int32_t nState;
        int nActive;
    };
    for (const Case c : {Case{2, 1}, Case{3, 0}, Case{0, 0}}) {
        Core().SetVariable(0, c.nState);
        int nRunning = -1, nPaused = -1;
        EXPECT_EQ(IsRunningProgram(&nRunning), 1);
        EXPECT_EQ(IsPauseProgram(&nPaused), 1);
        EXPECT_EQ(nRunning, c.nActive) << c.nState;
        EXPECT_EQ(nPaused, c.nActive) << c.nState;
    }

    Core().DropNextReply();
    nLayer = -5;
    EXPECT_EQ(GetCurLayer(&nLayer), 0);
    EXPECT_EQ(nLayer, -5);
}

TEST_F(PrinterControlApiTest, InputPortsFromDigitsAndFromTheInputBits)
{
    Plug(352);
    // Bits 0, 3 and 31 are set. Bit 31 is the sign bit, so port 131 also checks that the result is
    // masked to 1; a signed shift alone would give -1.
    Core().SetVariable(87, static_cast<std::int32_t>(0x80000009u));
    struct Case {
        int nPort;
        int nValue;
    };
    // Ports from 100 on are bit (port - 4) mod 32: 100 is bit 0, 131 bit 31, 132 bit 0 again.
    const Case cases[] = {{0, 1}, {3, 1}, {1, 0}, {100, 1}, {101, 0}, {103, 1}, {131, 1}, {132, 1}, {133, 0}};
    for (const Case& c : cases) {
        int nValue = -1;
        EXPECT_EQ(GetInPort(c.nPort, &nValue), 1) << c.nPort;
        EXPECT_EQ(nValue, c.nValue) << c.nPort;
    }

    Core().DropNextReply();
    int nValue = 7;
    EXPECT_EQ(GetInPort(2, &nValue), 0);
    // The digit path stores a result even on failure: an answer byte of 0 less the character '0',
    // which is 48, gives -48. The bit path below leaves the variable alone, so a caller must go by
    // the return value.
    EXPECT_EQ(nValue, -48);
    Core().DropNextReply();
    nValue = 7;
    EXPECT_EQ(GetInPort(100, &nValue), 0);
    EXPECT_EQ(nValue, 7);
}

TEST_F(PrinterControlApiTest, MotorPositionIsStepsOverTheRecordsScale)
{
    Plug(600);
    ASSERT_EQ(MotorJog(0, 10.0, 20.0), 1);
    ASSERT_EQ(MotorJogTo(2, -2.5, 20.0), 1);
    double dPosition = 0.0;
    ASSERT_EQ(GetMotorPos(0, &record, &dPosition), 1);
    EXPECT_DOUBLE_EQ(dPosition, 10.0);
    ASSERT_EQ(GetMotorPos(2, &record, &dPosition), 1);
    EXPECT_DOUBLE_EQ(dPosition, -2.5);
    EXPECT_EQ(Core().GetVariable(148), 0);
    NewCommands();

    // A record without the axis's scale, or an axis that does not exist: nothing is asked.
    tag_KSPrint unscaled = record;
    unscaled.dStepsPerUnit[1] = 0.0;
    dPosition = 99.0;
    EXPECT_EQ(GetMotorPos(1, &unscaled, &dPosition), 0);
    EXPECT_EQ(GetMotorPos(4, &record, &dPosition), 0);
    EXPECT_EQ(GetMotorPos(-1, &record, &dPosition), 0);
    EXPECT_EQ(GetMotorPos(0, nullptr, &dPosition), 0);
    EXPECT_TRUE(NewCommands().empty());

    // A reply too short to hold the steps fails, and the precision is switched back all the same
    // (the first fault leaves the precision write's one-byte reply as it is).
    Core().ShortenNextReply(1);
    // This fault is for the position query. The write that puts variable 148 back to 0 comes third
    // and gets its reply whole.
    Core().ShortenNextReply(4);
    EXPECT_EQ(GetMotorPos(0, &record, &dPosition), 0);
    EXPECT_EQ(dPosition, 99.0);
    EXPECT_EQ(Core().GetVariable(148), 0);
}

TEST_F(PrinterControlApiTest, RomProgramsRunOnThePrinter)
{
    Plug(352);
    Core().SetVariable(16, 3);
    ASSERT_EQ(InitialPrinter(), 1);
    // InitialPrinter writes 0 here before it starts program 0, so the 1 shows that the program
    // really ran after the write.
    EXPECT_EQ(Core().GetVariable(16), 1);
    ASSERT_EQ(ExtrudeMaterial(1, 230), 1);
    ASSERT_EQ(WithdrawMaterial(2, 230), 1);
    // Extruding with nozzle 1 runs 7 + 1 = 8 and withdrawing with nozzle 2 runs 9 + 2 = 11.
    EXPECT_EQ(Core().RomProgramsRun(), (std::vector<int>{0, 8, 11}));
    EXPECT_EQ(Core().GetVariable(58), 230);
}

TEST_F(PrinterControlApiTest, StoppedJobIsReportedAndResumed)
{
    Plug(352);
    Core().SetStoppedLayer(17);
    EXPECT_EQ(GetStopLayer(), 17);
    EXPECT_EQ(ResumeStopedJob(), 1);
    // Resuming uses up the stopped job, so the layer reads 0 and a second resume has nothing to
    // do. A lost answer gives -1 instead, which keeps it apart from "no job".
    EXPECT_EQ(GetStopLayer(), 0);
    EXPECT_EQ(ResumeStopedJob(), 0);
    Core().DropNextReply();
    EXPECT_EQ(GetStopLayer(), -1);
}

TEST_F(PrinterControlApiTest, FunctionMaskBitsAreSetAndCleared)
{
    Plug(352);
    EXPECT_EQ(SetSystemFuncs(0x6, 1), 0x6);
    // A call changes just the bits it names: 0x6 | 0x9 is 0xF, and clearing 0x3 from that leaves
    // 0xC.
    EXPECT_EQ(SetSystemFuncs(0x9, 1), 0xF);
    EXPECT_EQ(SetSystemFuncs(0x3, 0), 0xC);
    EXPECT_EQ(GetSystemFuncs(), 0xC);
    // The mask cannot be read: the bits are set on an empty mask.
    Core().DropNextReply();
    // Had the mask been read, this would be 0xC | 0x1 = 0xD. The bits set earlier are gone, and
    // the return value gives no sign of the failed read.
    EXPECT_EQ(SetSystemFuncs(0x1, 1), 0x1);
}

TEST_F(PrinterControlApiTest, LeavingTheSdProgramBufferReportsFailedWrites)
{
    Plug(352);
    Core().SetVariable(55, 4);
    Core().SetVariable(56, 1);
    Core().DropNextReply();
    // The reply to the first write is lost, yet the printer has carried it out and the second
    // write still follows. Both variables therefore end at 0 although the call reports failure.
    EXPECT_EQ(UseSDProgramBuf(-1, 0), 0);
    EXPECT_EQ(Core().GetVariable(55), 0);
    EXPECT_EQ(Core().GetVariable(56), 0);
    // The slot number travels in one byte, so 256 cannot be sent.
    EXPECT_EQ(UseSDProgramBuf(256, 0), 0);
}

} // namespace
