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
    // Runs the selected slot; false when none is selected.
    bool RunSlot(Variables& variables);
    // True (and counted down) when this write of the handshake variable is to fail.
    bool TakeHandshakeResetFault();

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

private:
    void AppendLocked(const std::uint8_t* pRecords, std::size_t nRecords);
    // Runs up to nRecords more records of the running slot; the run's end makes the printer ready
    // and idle.
    void RunLocked(Variables& variables, int nRecords);

    mutable std::mutex m_mutex;
    SimJobConfig m_config;
    std::vector<Record> m_buffer;
    std::map<int, std::vector<Record>> m_slots;
    std::vector<Record> m_executed;
    std::vector<CommitEntry> m_commits;
    int m_nRecordingSlot = -1;
    int m_nRunSlot = -1;
    bool m_bRunning = false;
    std::size_t m_nRunPos = 0;
    int m_nOverflow = 0;
    int m_nNoRoomPolls = 0;
    int m_nShortBlocks = 0;
    int m_nCommitsInShortBlock = 0;
    int m_nFailingResets = 0;
};
