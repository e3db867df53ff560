#pragma once

#include "tools/printer-sim/SimJobFormats.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

// How a simulated printer takes whole jobs.
struct SimJobConfig {
    // Records the program buffer holds.
    std::int32_t nProgramRoom = SimReplyFormats::kProgramCapacity;
    // Records that move from the buffer to the recording slot before each command.
    int nDrainPerCommand = SimJobFormats::kDrainAll;
    // Records of a started slot run at the start and before each later command.
    int nRunPerCommand = SimJobFormats::kRunAll;
};

// The job side of a simulated printer: its program buffer, the program slots of its SD card,
// page commits with their handshake variable, and running a slot (SimJobFormats.h has the rules).
// The core calls the command handlers under its own lock with its system variables; the
// observers and fault knobs may be called from any thread.
class CSimJobStore {
public:
    using Record = std::array<std::uint8_t, SimReplyFormats::kProgramRecordSize>;
    using Variables = std::map<int, std::int32_t>;

    struct CommitEntry {
        int nSlot;
        std::int32_t nOffset;
        int nRecords;
    };

    CSimJobStore() = default;
    CSimJobStore(const CSimJobStore&) = delete;
    CSimJobStore& operator=(const CSimJobStore&) = delete;

    void Configure(const SimJobConfig& config);

    // Command handlers for the core. Tick runs before every command.
    void Tick(Variables& variables);
    void TakeProgram(std::span<const std::uint8_t> command);
    void Commit(std::span<const std::uint8_t> command, Variables& variables);
    void Clear();
    std::int32_t FreeRoom();
    void SelectSlot(int nSlot, int nFlag);
    // Records (20-byte images back to back) of a ROM program loaded while a slot records; false,
    // taking nothing, when no slot records.
    bool LoadRom(std::span<const std::uint8_t> records);
    // Runs the selected slot, or in stepping mode starts it (or resumes the paused program);
    // false when there is nothing to run.
    bool RunSlot(Variables& variables);
    // CMD_PAUSE and CMD_STOP of a stepped program.
    void Pause(Variables& variables);
    void Stop(Variables& variables);
    // Variable SV_SD_PROGRAM written as 0: the printer's own buffer again, recording ends.
    void EndRecording();
    // Stepping mode: runs up to nRecords records of the running program (a paused one does not
    // move); the number run.
    int Step(Variables& variables, int nRecords);
    // True (and counted down) when this write of the handshake variable is to fail.
    bool TakeHandshakeResetFault();

    // Stepping mode (off by default): a started slot runs only as the test steps it.
    void SetStepping(bool bStepping);

    // Fault knobs.
    void ReportNoRoom(int nPolls);
    // The next nBlocks blocks of kPagesPerBlock commits each count one page fewer (their first).
    void ShortenPageCounts(int nBlocks);
    void FailHandshakeResets(int nWrites);

    // Observers.
    std::vector<std::uint8_t> ProgramBuffer() const;
    std::vector<Record> SlotRecords(int nSlot) const;
    std::vector<Record> ExecutedRecords() const;
    std::vector<CommitEntry> Commits() const;
    int OverflowRecords() const;
    // The slot that records, -1 when none does.
    int RecordingSlot() const;
    // Stepping mode: a program runs; it is paused; the records of it run so far.
    bool IsRunning() const;
    bool IsPaused() const;
    int RecordsRun() const;

private:
    enum class Run { kNone, kRunning, kPaused };

    void AppendLocked(const std::uint8_t* pRecords, std::size_t nRecords);
    // Runs one record of the run slot at m_nRunPosition; false once the run has ended.
    bool RunOneLocked(Variables& variables);
    void EndRunLocked(Variables& variables);
    // Runs up to nRecords more records of a running program; the number run.
    int StepLocked(Variables& variables, int nRecords);

    mutable std::mutex m_mutex;
    SimJobConfig m_config;
    std::vector<Record> m_buffer;
    std::map<int, std::vector<Record>> m_slots;
    std::vector<Record> m_executed;
    std::vector<CommitEntry> m_commits;
    int m_nRecordingSlot = -1;
    int m_nRunSlot = -1;
    int m_nOverflow = 0;
    int m_nNoRoomPolls = 0;
    int m_nShortBlocks = 0;
    int m_nCommitsInShortBlock = 0;
    int m_nFailingResets = 0;
    bool m_bStepping = false;
    Run m_run = Run::kNone;
    std::size_t m_nRunPosition = 0;
};
