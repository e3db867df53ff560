/*
 * Plays the printer's side of the command protocol: HandleCommand takes one command, undoes the
 * firmware's shift of its first byte, logs it and has Dispatch change the simulated state and
 * build the replies. That state sits behind m_mutex, and functions ending in Locked expect the
 * caller to hold it. A second mutex serves the hold, which lets another thread stop a chosen
 * command before it is handled. Job commands go on to m_jobs, and an attached stepper is told
 * after the dispatch. Queued faults come last and alter finished replies, so a command whose reply
 * they drop has still taken effect.
 */
#include "tools/printer-sim/CPrinterSimCore.h"

#include "printerlink/ByteOrder.h"
#include "printerlink/PrinterCommand.h"
#include "tools/printer-sim/CSimJobStepper.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include "SimRecordReplies.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

using SimRecordReplies::BuildStatusRecord;
using SimRecordReplies::BuildUsbDescription;
using SimRecordReplies::BuildWifiDescription;

namespace {

using Reply = CPrinterSimCore::Reply;

// The value goes out low byte first: 500 becomes F4 01 00 00.
Reply Int32Reply(std::int32_t nValue)
{
    Reply reply(4);
    WriteInt32LE(reply.data(), nValue);
    return reply;
}

Reply Acknowledgement()
{
    return Reply{SimReplyFormats::kAcknowledgement};
}

// A reported 1543 counts as 100 and so gets unshifted commands, although the number itself is
// above the limit. The connect reply still carries 1543.
int EffectiveFirmware(std::int32_t nReported)
{
    return nReported == 1543 ? 100 : nReported;
}

// Guards the indexes into m_motorSteps and kStepsPerUnit, since axis numbers come straight from
// command bytes.
bool IsAxis(int nAxis)
{
    return nAxis >= 0 && nAxis < 4;
}

} // namespace

CPrinterSimCore::CPrinterSimCore(PrinterSimConfig config) : m_config(std::move(config))
{
    for (const auto& [nIndex, nValue] : SimReplyFormats::kInitialVariables)
        m_variables[nIndex] = nValue;
}

bool CPrinterSimCore::ExpectsShiftedCommands() const
{
    return EffectiveFirmware(m_config.nFirmwareVersion) > kNewFirmwareVersion;
}

// Connect is exempt from the shift because its reply is what tells the host the firmware version.
// The cast keeps the subtraction within one byte.
std::uint8_t CPrinterSimCore::DecodedCommand(std::uint8_t nWireByte) const
{
    if (ExpectsShiftedCommands() && nWireByte != CMD_CONNECT)
        return static_cast<std::uint8_t>(nWireByte - kCommandShift);
    return nWireByte;
}

void CPrinterSimCore::HoldCommand(std::uint8_t nCommand)
{
    std::lock_guard lock(m_holdMutex);
    m_heldCommand = nCommand;
}

// Returns true once a command is being held, also if that was so before the call, and false if the
// limit passes first.
bool CPrinterSimCore::WaitForHeldCommand(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_holdMutex);
    return m_holdChanged.wait_for(lock, limit, [this] { return m_bHolding; });
}

// Also clears a hold that no command has reached yet, so a matching command arriving later goes
// straight through.
void CPrinterSimCore::ReleaseHeldCommand()
{
    std::lock_guard lock(m_holdMutex);
    m_heldCommand.reset();
    m_bHolding = false;
    m_holdChanged.notify_all();
}

// Blocks the thread that brought the command until ReleaseHeldCommand is called. With no hold
// armed the optional is empty, differs from any byte, and the function returns at once.
void CPrinterSimCore::WaitWhileHeld(std::span<const std::uint8_t> command)
{
    std::unique_lock lock(m_holdMutex);
    if (command.empty() || m_heldCommand != DecodedCommand(command[0]))
        return;
    // A hold works once: it is disarmed before the wait, so the next command of the same kind is
    // not stopped.
    m_heldCommand.reset();
    m_bHolding = true;
    m_holdChanged.notify_all();
    m_holdChanged.wait(lock, [this] { return !m_bHolding; });
}

std::vector<Reply> CPrinterSimCore::HandleCommand(std::span<const std::uint8_t> command)
{
    // Must come before m_mutex is taken; otherwise a held command would block the getters and
    // setters that another thread uses meanwhile.
    WaitWhileHeld(command);
    std::lock_guard lock(m_mutex);
    if (command.empty())
        return {};
    m_wireBytes.push_back(command[0]);
    // Module codes are recognised just for unshifted firmware. They are logged as they came and
    // return early, so they pass by the job tick, the stepper and the fault queue.
    if (!ExpectsShiftedCommands() && CSimWifiModule::IsModuleCode(command[0])) {
        m_received.emplace_back(command.begin(), command.end());
        return m_wifiModule.Handle(command);
    }
    const std::uint8_t nCommand = DecodedCommand(command[0]);
    // The decoded byte goes into the log copy alone. Dispatch gets it as nCommand, while
    // command[0] stays as received, also in the span handed on to m_jobs.
    Reply decoded(command.begin(), command.end());
    decoded[0] = nCommand;
    m_received.push_back(std::move(decoded));
    // Runs before the dispatch, so a command that reads a variable sees whatever this changes.
    m_jobs.Tick(m_variables);

    std::vector<Reply> replies = Dispatch(nCommand, command);
    // Called with m_mutex held, which is why the variables are handed over; the stepper must not
    // call back into functions here that lock it.
    if (m_pStepper != nullptr)
        m_pStepper->OnCommandLocked(nCommand, m_variables);
    // A command without a reply leaves the queue alone; one with replies uses up one fault, even
    // if nReply is out of range and nothing changes. Shortening to 1 cuts a 4-byte reply to its
    // first byte, and shortening to 9 leaves it whole.
    if (!replies.empty() && !m_faults.empty()) {
        const Fault fault = m_faults.front();
        m_faults.pop_front();
        if (fault.nReply >= 0 && fault.nReply < static_cast<int>(replies.size())) {
            const auto it = replies.begin() + fault.nReply;
            if (fault.bDrop)
                replies.erase(it);
            else if (static_cast<int>(it->size()) > fault.nBytes)
                it->resize(static_cast<std::size_t>(std::max(fault.nBytes, 0)));
        }
    }
    return replies;
}

// Runs under m_mutex. An empty list means the printer stays silent, which is the answer to unknown
// commands and to those too short for the fields they need.
std::vector<Reply> CPrinterSimCore::Dispatch(std::uint8_t nCommand, std::span<const std::uint8_t> command)
{
    const std::size_t nLength = command.size();
    switch (nCommand) {
    case CMD_CONNECT:
        return {Int32Reply(m_config.nFirmwareVersion)};
    case CMD_GET_VAR:
        if (nLength < 2)
            return {};
        // Answers "running" for the counted reads and then the real variable: with m_nBusyReads at
        // 2, the third read is the first to show it.
        if (command[1] == SimJobFormats::kSystemStateVariable && m_nBusyReads > 0) {
            --m_nBusyReads;
            return {Int32Reply(SimJobFormats::kSystemRunning)};
        }
        return {Int32Reply(VariableLocked(command[1]))};
    case CMD_SET_VAR:
        if (nLength < 6)
            return {};
        // When this fault is taken, the write is neither stored nor acknowledged.
        if (command[1] == SimJobFormats::kHandshakeVariable && m_jobs.TakeHandshakeResetFault())
            return {};
        m_variables[command[1]] = ReadInt32LE(&command[2]);
        if (command[1] == SimJobFormats::kSdProgramVariable && m_variables[command[1]] == 0)
            m_jobs.EndRecording();
        // Done after any variable write, because it may have changed a heater's switch or its
        // target; the next read then sees the new temperature.
        ApplyHeatersLocked();
        return {Acknowledgement()};
    case CMD_PROGRAM:
        m_jobs.TakeProgram(command);
        return {};
    case CMD_COMMIT:
        m_jobs.Commit(command, m_variables);
        return {};
    case CMD_CLEAR:
        m_jobs.Clear();
        // Without this the next start would run the ROM program loaded earlier. The mark for none
        // is -1, since 0 is a valid program.
        m_nLoadedRom = -1;
        return {Acknowledgement()};
    case CMD_START:
        ++m_nStarts;
        if (m_nLoadedRom < 0)
            m_jobs.RunSlot(m_variables);
        else
            RunLoadedRomLocked();
        return {Acknowledgement()};
    case CMD_PAUSE:
        m_jobs.Pause(m_variables);
        return {Acknowledgement()};
    case CMD_STOP:
        m_jobs.Stop(m_variables);
        return {Acknowledgement()};
    case CMD_FREE_SLOTS:
        return {Int32Reply(m_jobs.FreeRoom())};
    case CMD_SYSFUNC:
        if (nLength >= 2 && command[1] == 0x05) {
            if (nLength < 6)
                return {};
            m_nFunctionMask = ReadInt32LE(&command[2]);
        } else if (nLength < 2 || command[1] != 0x04) {
            return {};
        }
        return {Int32Reply(m_nFunctionMask)};
    case CMD_INPORT: {
        if (nLength < 2)
            return {};
        // Ports are numbered by character from '0': '3' is port 3 and 'O' is port 31. A byte below
        // '0' gives a negative number and reads as not set.
        const int nPort = command[1] - '0';
        const bool bSet = nPort == SimReplyFormats::kProbePort
                              ? ProbeReadingLocked()
                              : nPort >= 0 && nPort < 32 && (VariableLocked(87) >> nPort & 1) != 0;
        return {Reply{static_cast<std::uint8_t>(bSet ? '1' : '0')}};
    }
    case CMD_OUTPORT: {
        if (nLength < 3)
            return {};
        const int nPort = command[1] - '0';
        if (nPort >= 0 && nPort < 32) {
            // Worked on as unsigned so that port 31 can use the top bit. Port 3 has mask 8; a
            // third byte other than '0' sets the bit.
            auto nBits = static_cast<std::uint32_t>(VariableLocked(86));
            const std::uint32_t nMask = 1u << nPort;
            nBits = command[2] != '0' ? (nBits | nMask) : (nBits & ~nMask);
            m_variables[86] = static_cast<std::int32_t>(nBits);
        }
        return {Acknowledgement()};
    }
    case CMD_JOG:
    case CMD_JOG_TO: {
        if (nLength < 10)
            return {};
        const int nAxis = command[1];
        if (IsAxis(nAxis) && !m_bMotionHeld) {
            // The distance is the float in bytes 6 to 9, rounded to whole steps: at 80 steps per
            // unit, 0.51 gives 41. A jog adds them, a jog-to replaces the position.
            const double dSteps = ReadFloat32LE(&command[6]) * SimReplyFormats::kStepsPerUnit[nAxis];
            const auto nSteps = static_cast<std::int32_t>(std::lround(dSteps));
            m_motorSteps[nAxis] = nCommand == CMD_JOG ? m_motorSteps[nAxis] + nSteps : nSteps;
        }
        return {Acknowledgement()};
    }
    // Jogs finish at once here, so there is no motion to stop, just a reply to give.
    case CMD_STOP_MOTOR:
        if (nLength < 2)
            return {};
        return {Acknowledgement()};
    case CMD_MOTOR_POS: {
        if (nLength < 2 || !IsAxis(command[1] - '0') || m_bPositionReadsFail)
            return {};
        Reply reply = Int32Reply(m_motorSteps[command[1] - '0']);
        reply.push_back(SimReplyFormats::kMotorPosTrailer);
        return {reply};
    }
    case CMD_ROM: {
        if (nLength < 2)
            return {};
        // The second byte chooses the meaning: from kRomRecordRequest up it asks for one record,
        // below that it is a digit naming the program to load.
        if (command[1] >= SimReplyFormats::kRomRecordRequest) {
            if (nLength < 3)
                return {};
            return {RomRecordLocked(command[1] - SimReplyFormats::kRomRecordRequest, command[2])};
        }
        const int nProgram = command[1] - '0';
        const auto& roms = SimReplyFormats::kRomPrograms;
        const bool bKnown = std::find(roms.begin(), roms.end(), nProgram) != roms.end();
        // The number is kept here when LoadRom returns false, and the next start then goes to
        // RunLoadedRomLocked. The reply is 1 for a known program either way.
        if (bKnown && !m_jobs.LoadRom(RomProgramLocked(nProgram)))
            m_nLoadedRom = nProgram;
        return {Int32Reply(bKnown ? 1 : 0)};
    }
    case CMD_JOB:
        if (nLength < 3)
            return {};
        if (command[1] == 'B' && command[2] == 'A')
            return {Int32Reply(m_nStoppedLayer)};
        if (command[1] == 'R' && command[2] == 'E') {
            const bool bResumed = m_nStoppedLayer > 0;
            m_nStoppedLayer = 0;
            return {Int32Reply(bResumed ? 1 : 0)};
        }
        return {};
    case CMD_SD_PROGRAM:
        if (nLength < 3)
            return {};
        m_variables[55] = command[1];
        m_jobs.SelectSlot(command[1], command[2]);
        return {Acknowledgement()};
    case CMD_SD_WRITE: {
        if (nLength < 3)
            return {};
        const int nBlockLength = command[2];
        // A block that is too long is not stored. The braces make a reply of one zero byte;
        // Reply(0) would be empty.
        if (nBlockLength > SimReplyFormats::kMaxSdBlockLength)
            return {Reply{0}};
        if (nLength < static_cast<std::size_t>(3 + nBlockLength))
            return {};
        m_sdBlocks[command[1]].assign(command.begin() + 3, command.begin() + 3 + nBlockLength);
        return {Reply{static_cast<std::uint8_t>(nBlockLength)}};
    }
    case CMD_SD_READ: {
        if (nLength < 3 || command[2] > SimReplyFormats::kMaxSdBlockLength)
            return {};
        // The reply has the length asked for, padded with zeros: 10 bytes from a 4-byte block give
        // 4 of data and 6 zeros, and an unknown block gives all zeros.
        Reply reply(command[2], 0);
        const auto it = m_sdBlocks.find(command[1]);
        if (it != m_sdBlocks.end())
            std::copy_n(it->second.begin(), std::min(reply.size(), it->second.size()), reply.begin());
        return {reply};
    }
    case CMD_CARTRIDGE:
        // 22 bytes in all; a Wi-Fi frame pads the command with zeros.
        if (nLength < 22)
            return {};
        m_cartridgeFields.assign(command.begin() + 1, command.begin() + 22);
        return {Reply{SimReplyFormats::kCartridgeAccepted}};
    case CMD_RECORD:
        if (nLength < 2)
            return {};
        if (command[1] == 1)
            return {BuildStatusRecord(m_variables, m_motorSteps, m_config.geometry)};
        if (command[1] == 2) {
            Reply reply(tagCartridgeInfo::kImageSize);
            m_cartridge.StoreImage(reply.data());
            return {reply};
        }
        if (command[1] == 3)
            return {Int32Reply(m_nTotalPrintTime)};
        return {};
    case CMD_INFO:
        if (nLength < 2)
            return {};
        if (command[1] == 'w')
            return BuildUsbDescription(m_config);
        if (command[1] == 0)
            return {BuildWifiDescription(m_config)};
        return {};
    default:
        return {};
    }
}

// For each heater, a nonzero variable 20 + i copies the whole-number target in 57 + i to 6 + i as
// float bits: 200 in variable 57 becomes the bits of 200.0f in variable 6. Heating takes no time,
// and a heater switched off keeps its last temperature.
void CPrinterSimCore::ApplyHeatersLocked()
{
    constexpr int kHeaters = 3;
    for (int i = 0; i < kHeaters; ++i) {
        if (VariableLocked(20 + i) == 0)
            continue;
        m_variables[6 + i] = std::bit_cast<std::int32_t>(static_cast<float>(VariableLocked(57 + i)));
    }
}

void CPrinterSimCore::RunLoadedRomLocked()
{
    if (m_nLoadedRom < 0)
        return;
    m_romRuns.push_back(m_nLoadedRom);
    const auto busy = m_romBusyReads.find(m_nLoadedRom);
    // Replaces any count left from an earlier run; a program without an entry is not busy at all.
    m_nBusyReads = busy == m_romBusyReads.end() ? 0 : busy->second;
    if (m_nLoadedRom == 0)
        m_variables[16] = 1;
}

double CPrinterSimCore::AxisPositionLocked(int nAxis) const
{
    return m_motorSteps[static_cast<std::size_t>(nAxis)] /
           SimReplyFormats::kStepsPerUnit[static_cast<std::size_t>(nAxis)];
}

// Near the switch point the height decides against the switch height; anywhere else it decides
// against the surface. Height is axis 2 with its sign turned round.
bool CPrinterSimCore::ProbeReadingLocked() const
{
    const SimProbeSetup& probe = m_config.probe;
    const double dX = AxisPositionLocked(0);
    const double dY = AxisPositionLocked(1);
    const double dHeight = -AxisPositionLocked(2);
    const std::array<double, 2> switchPoint =
        probe.switchPoint.value_or(SimReplyFormats::DefaultSwitchPoint(m_config));
    // The reach is a square, tested on X and Y separately, and it takes precedence over the
    // surface.
    if (std::abs(dX - switchPoint[0]) <= SimReplyFormats::kSwitchReach &&
        std::abs(dY - switchPoint[1]) <= SimReplyFormats::kSwitchReach)
        return dHeight < probe.dSwitchHeight;

    double dSurface = 0.0;
    if (probe.surface) {
        dSurface = probe.surface(dX, dY);
    } else {
        const auto& g = m_config.geometry;
        const auto& h = probe.plateHeights;
        // Lays a plane through three heights: h[0] at the low X and Y corner, h[1] at high X, h[2]
        // at high Y. With X from 0 to 200 and heights 10 and 12, X 100 adds 1. The limits of an
        // axis must differ, or the slope divides by zero.
        const double dSlopeX = (h[1] - h[0]) / (g[1] - g[0]);
        const double dSlopeY = (h[2] - h[0]) / (g[3] - g[2]);
        dSurface = h[0] + (dX - g[0]) * dSlopeX + (dY - g[2]) * dSlopeY;
    }
    const bool bTouching = dHeight >= dSurface;
    if (m_config.nModelCode != SimReplyFormats::kInvertedProbeModel)
        return bTouching;
    // This model reads set unless it is both touching and enabled through its bit in variable 86,
    // which CMD_OUTPORT can set.
    const bool bEnabled = (VariableLocked(86) >> SimReplyFormats::kProbeEnablePort & 1) != 0;
    return !(bEnabled && bTouching);
}

void CPrinterSimCore::SetPositionReadsFail(bool bFail)
{
    std::lock_guard lock(m_mutex);
    m_bPositionReadsFail = bFail;
}

// While held, jogs are still acknowledged but leave the position as it was.
void CPrinterSimCore::SetMotionHeld(bool bHeld)
{
    std::lock_guard lock(m_mutex);
    m_bMotionHeld = bHeld;
}

// nReply counts from 0 within the replies to one command. Calls line up, one fault for each
// command that has replies.
void CPrinterSimCore::DropNextReply(int nReply)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(Fault{true, 0, nReply});
}

void CPrinterSimCore::ShortenNextReply(int nBytes, int nReply)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(Fault{false, nBytes, nReply});
}

// Uses find so that reading an unknown variable gives 0 without adding an entry.
std::int32_t CPrinterSimCore::VariableLocked(int nIndex) const
{
    const auto it = m_variables.find(nIndex);
    return it == m_variables.end() ? 0 : it->second;
}

std::int32_t CPrinterSimCore::GetVariable(int nIndex) const
{
    std::lock_guard lock(m_mutex);
    return VariableLocked(nIndex);
}

void CPrinterSimCore::SetVariable(int nIndex, std::int32_t nValue)
{
    std::lock_guard lock(m_mutex);
    m_variables[nIndex] = nValue;
}

void CPrinterSimCore::SetVariableFloat(int nIndex, float fValue)
{
    // Stores the bit pattern, not a rounded number: 1.0f becomes 0x3F800000. SetVariable takes the
    // lock, so it is not taken here.
    SetVariable(nIndex, std::bit_cast<std::int32_t>(fValue));
}

std::vector<Reply> CPrinterSimCore::ReceivedCommands() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<Reply> CPrinterSimCore::ReceivedCommandsFrom(std::size_t nFirst) const
{
    std::lock_guard lock(m_mutex);
    // Keeps the range below valid when the caller has already seen the whole log.
    if (nFirst >= m_received.size())
        return {};
    return {m_received.begin() + static_cast<std::ptrdiff_t>(nFirst), m_received.end()};
}

std::vector<std::uint8_t> CPrinterSimCore::ReceivedWireBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_wireBytes;
}

std::vector<std::uint8_t> CPrinterSimCore::ProgramBuffer() const
{
    return m_jobs.ProgramBuffer();
}

std::vector<std::uint8_t> CPrinterSimCore::SdBlock(int nBlock) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sdBlocks.find(nBlock);
    return it == m_sdBlocks.end() ? std::vector<std::uint8_t>{} : it->second;
}

void CPrinterSimCore::SetSdBlock(int nBlock, std::vector<std::uint8_t> data)
{
    std::lock_guard lock(m_mutex);
    m_sdBlocks[nBlock] = std::move(data);
}

std::int32_t CPrinterSimCore::MotorSteps(int nAxis) const
{
    std::lock_guard lock(m_mutex);
    return IsAxis(nAxis) ? m_motorSteps[static_cast<std::size_t>(nAxis)] : 0;
}

void CPrinterSimCore::SetStoppedLayer(std::int32_t nLayer)
{
    std::lock_guard lock(m_mutex);
    m_nStoppedLayer = nLayer;
}

int CPrinterSimCore::StartCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nStarts;
}

void CPrinterSimCore::SetRomProgramRecords(int nProgram, std::vector<std::uint8_t> records)
{
    std::lock_guard lock(m_mutex);
    m_romRecords[nProgram] = std::move(records);
}

Reply CPrinterSimCore::RomRecordLocked(int nProgram, int nIndex) const
{
    constexpr std::size_t nSize = SimReplyFormats::kProgramRecordSize;
    Reply record(nSize, 0);
    const auto it = m_romRecords.find(nProgram);
    const std::size_t nOffset = static_cast<std::size_t>(nIndex) * nSize;
    // The whole record has to fit: index 2 needs at least three full records, otherwise the reply
    // is all zeros.
    if (it != m_romRecords.end() && nOffset + nSize <= it->second.size())
        std::copy_n(it->second.begin() + static_cast<long>(nOffset), nSize, record.begin());
    return record;
}

// The span points into the map's own storage, so it holds just while the lock is kept and the
// entry is not replaced.
std::span<const std::uint8_t> CPrinterSimCore::RomProgramLocked(int nProgram) const
{
    const auto it = m_romRecords.find(nProgram);
    return it == m_romRecords.end() ? std::span<const std::uint8_t>{}
                                    : std::span<const std::uint8_t>(it->second);
}

std::vector<int> CPrinterSimCore::RomProgramsRun() const
{
    std::lock_guard lock(m_mutex);
    return m_romRuns;
}

std::vector<std::uint8_t> CPrinterSimCore::CartridgeFields() const
{
    std::lock_guard lock(m_mutex);
    return m_cartridgeFields;
}

void CPrinterSimCore::SetCartridge(const tagCartridgeInfo& cartridge)
{
    std::lock_guard lock(m_mutex);
    m_cartridge = cartridge;
}

// Takes effect when the program is next started, as the number of state reads answered with
// "running".
void CPrinterSimCore::KeepRomBusy(int nProgram, int nReads)
{
    std::lock_guard lock(m_mutex);
    m_romBusyReads[nProgram] = nReads;
}

int CPrinterSimCore::RunRecords(int nRecords)
{
    std::lock_guard lock(m_mutex);
    return m_jobs.Step(m_variables, nRecords);
}

int CPrinterSimCore::RunToEnd()
{
    // RunRecords takes the lock, so it must not be taken here as well.
    return RunRecords(std::numeric_limits<int>::max());
}

// The core keeps a bare pointer, so it must be set to null before the stepper is destroyed. Taking
// the lock means that no call into the old stepper from HandleCommand is still running when this
// returns.
void CPrinterSimCore::SetJobStepper(CSimJobStepper* pStepper)
{
    std::lock_guard lock(m_mutex);
    m_pStepper = pStepper;
}
