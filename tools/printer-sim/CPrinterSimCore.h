#pragma once

#include "printerlink/tagCartridgeInfo.h"
#include "tools/printer-sim/CSimJobStore.h"
#include "tools/printer-sim/CSimWifiModule.h"
#include "tools/printer-sim/PrinterSimConfig.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class CSimJobStepper;

// The simulated printer without any transport: the bytes of one command in, the reply messages
// out, and the printer's state. A USB side delivers each reply as one read; a Wi-Fi side frames
// them. What the simulator answers where the protocol leaves it open is in SimReplyFormats.h.
// All members may be called from any thread.
class CPrinterSimCore {
public:
    using Reply = std::vector<std::uint8_t>;

    explicit CPrinterSimCore(PrinterSimConfig config = {});
    CPrinterSimCore(const CPrinterSimCore&) = delete;
    CPrinterSimCore& operator=(const CPrinterSimCore&) = delete;

    // Handles one command as it came over the wire (first byte shifted by new firmware) and
    // returns its replies in order; empty when the command has none.
    std::vector<Reply> HandleCommand(std::span<const std::uint8_t> command);

    // Faults, each applied once, in the order given, to the next commands that have a reply:
    // their reply nReply (0 the first; a command without that many replies is left alone) is
    // not sent at all, or is cut to nBytes.
    void DropNextReply(int nReply = 0);
    void ShortenNextReply(int nBytes, int nReply = 0);

    // A printer slow to take a command: the next command nCommand (as the firmware understands
    // it) waits, before it is handled, until ReleaseHeldCommand, and the transport's transfer
    // waits with it; other commands, from other threads, pass meanwhile. WaitForHeldCommand tells
    // whether one waits (within limit). ReleaseHeldCommand also drops a hold nothing reached yet.
    // Release before the core or its transport goes.
    void HoldCommand(std::uint8_t nCommand);
    bool WaitForHeldCommand(std::chrono::milliseconds limit);
    void ReleaseHeldCommand();

    const PrinterSimConfig& Config() const { return m_config; }
    // True when the printer expects shifted command bytes (firmware above 500).
    bool ExpectsShiftedCommands() const;

    std::int32_t GetVariable(int nIndex) const;
    void SetVariable(int nIndex, std::int32_t nValue);
    // Stores a float variable (temperatures, height) as the printer sends it: its bits.
    void SetVariableFloat(int nIndex, float fValue);

    // The commands received, first byte as the firmware understood it (unshifted).
    std::vector<Reply> ReceivedCommands() const;
    // The same from the nFirst-th command on (empty when no more came), for a watcher that
    // follows them as they come.
    std::vector<Reply> ReceivedCommandsFrom(std::size_t nFirst) const;
    // The first bytes exactly as they came over the wire.
    std::vector<std::uint8_t> ReceivedWireBytes() const;
    std::vector<std::uint8_t> ProgramBuffer() const;
    std::vector<std::uint8_t> SdBlock(int nBlock) const;
    void SetSdBlock(int nBlock, std::vector<std::uint8_t> data);
    std::int32_t MotorSteps(int nAxis) const;
    // While set, axis position reads (CMD_MOTOR_POS) get no reply.
    void SetPositionReadsFail(bool bFail);
    // While set, axis moves (CMD_JOG, CMD_JOG_TO) are acknowledged but move nothing.
    void SetMotionHeld(bool bHeld);
    void SetStoppedLayer(std::int32_t nLayer);
    int StartCount() const;
    // The records of ROM program n, 20-byte images back to back, that the printer answers to a
    // record request (CMD_ROM 80 + n, index); an index past them answers a record of type 0.
    void SetRomProgramRecords(int nProgram, std::vector<std::uint8_t> records);
    // After ROM program n has run, the next nReads reads of variable 0 answer 2 (running).
    void KeepRomBusy(int nProgram, int nReads);
    // Stepping mode of the job store: runs up to nRecords records of the running program, or
    // all that are left; the number run.
    int RunRecords(int nRecords);
    int RunToEnd();
    // The ROM programs run, in order.
    std::vector<int> RomProgramsRun() const;
    // The fields of the last CMD_CARTRIDGE (the bytes after the command byte), empty before one.
    std::vector<std::uint8_t> CartridgeFields() const;
    // The printer's Wi-Fi module, which takes the requests 0x80 to 0x87.
    CSimWifiModule& WifiModule() { return m_wifiModule; }
    // Its program buffer and SD program slots: whole jobs, their faults and what they ran.
    CSimJobStore& Jobs() { return m_jobs; }
    void SetCartridge(const tagCartridgeInfo& cartridge);

    // The stepper that follows the jobs started (nullptr: none); CSimJobStepper sets itself. The
    // core hands it CMD_START, CMD_PAUSE and CMD_STOP under its lock once it has handled them.
    void SetJobStepper(CSimJobStepper* pStepper);
    // Runs fn(variables) under the core's lock, so that a change of several variables, and
    // whatever state fn keeps beside them, reads as one. fn must not call the core's locking
    // members (the job store's are free to use).
    template <typename Fn>
    decltype(auto) WithVariables(Fn&& fn)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Fn>(fn)(m_variables);
    }

private:
    struct Fault {
        bool bDrop = false;
        int nBytes = 0;
        int nReply = 0;
    };

    // The command byte as the firmware understands it.
    std::uint8_t DecodedCommand(std::uint8_t nWireByte) const;
    void WaitWhileHeld(std::span<const std::uint8_t> command);
    std::vector<Reply> Dispatch(std::uint8_t nCommand, std::span<const std::uint8_t> command);
    std::int32_t VariableLocked(int nIndex) const;
    // The height probe's reading on input port 7 where the nozzle is now.
    bool ProbeReadingLocked() const;
    double AxisPositionLocked(int nAxis) const;
    void ApplyHeatersLocked();
    void RunLoadedRomLocked();
    Reply RomRecordLocked(int nProgram, int nIndex) const;
    std::span<const std::uint8_t> RomProgramLocked(int nProgram) const;

    const PrinterSimConfig m_config;
    mutable std::mutex m_mutex;
    // The hold has a lock of its own: a held command waits outside the core's lock.
    std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    std::optional<std::uint8_t> m_heldCommand;
    bool m_bHolding = false;
    std::deque<Fault> m_faults;
    std::map<int, std::int32_t> m_variables;
    std::map<int, std::vector<std::uint8_t>> m_sdBlocks;
    std::map<int, std::vector<std::uint8_t>> m_romRecords;
    std::vector<Reply> m_received;
    std::vector<std::uint8_t> m_wireBytes;
    std::array<std::int32_t, 4> m_motorSteps{};
    std::int32_t m_nFunctionMask = 0;
    std::int32_t m_nStoppedLayer = 0;
    std::int32_t m_nTotalPrintTime = 0;
    int m_nStarts = 0;
    bool m_bPositionReadsFail = false;
    bool m_bMotionHeld = false;
    int m_nLoadedRom = -1;
    std::map<int, int> m_romBusyReads;
    int m_nBusyReads = 0;
    std::vector<int> m_romRuns;
    std::vector<std::uint8_t> m_cartridgeFields;
    CSimWifiModule m_wifiModule;
    CSimJobStore m_jobs;
    CSimJobStepper* m_pStepper = nullptr;
    tagCartridgeInfo m_cartridge = SimReplyFormats::kInitialCartridge;
};
