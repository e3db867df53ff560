/*
 * Holds program records on their way through the simulated printer and runs them. TakeProgram and
 * LoadRom add records to m_buffer; from there Commit copies them into a given slot, or Tick drains
 * them into the slot being recorded. RunSlot starts or resumes the slot chosen by SelectSlot, and
 * Tick or Step moves through it, writing set-variable records into the caller's variables and
 * logging what ran. One mutex guards the members, and the Locked methods expect it to be held.
 */
#include "tools/printer-sim/CSimJobStore.h"

#include "printerlink/ByteOrder.h"

#include <algorithm>

namespace {

constexpr std::size_t kRecordSize = SimReplyFormats::kProgramRecordSize;
constexpr std::int32_t kEndType = SimJobFormats::kEndRecordType;
constexpr std::int32_t kSetVarType = SimJobFormats::kSetVarRecordType;
// Commit reads a four-byte offset from byte 3, so bytes 0 to 6 must be present.
constexpr std::size_t kCommitLength = 7;

std::int32_t RecordType(const CSimJobStore::Record& record)
{
    return ReadInt32LE(record.data());
}

} // namespace

void CSimJobStore::Configure(const SimJobConfig& config)
{
    std::lock_guard lock(m_mutex);
    m_config = config;
}

// Runs a batch of records unless stepping is on, then moves part of the buffer to the recording
// slot. With 5 records buffered and a drain of 2, three ticks move 2, 2 and 1.
void CSimJobStore::Tick(Variables& variables)
{
    std::lock_guard lock(m_mutex);
    if (!m_bStepping)
        StepLocked(variables, m_config.nRunPerCommand);
    if (m_nRecordingSlot < 0 || m_buffer.empty())
        return;
    // The clamp to 0 matters: a negative setting converted to size_t would become huge and drain
    // everything at once.
    const std::size_t nMove =
        std::min(m_buffer.size(), static_cast<std::size_t>(std::max(m_config.nDrainPerCommand, 0)));
    std::vector<Record>& slot = m_slots[m_nRecordingSlot];
    slot.insert(slot.end(), m_buffer.begin(), m_buffer.begin() + static_cast<long>(nMove));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(nMove));
    // Ready is reported when the buffer has run dry and the slot closes with an end record, so a
    // pause between program parts does not count as finished.
    if (m_buffer.empty() && !slot.empty() && RecordType(slot.back()) == kEndType)
        variables[SimJobFormats::kStatusVariable] = SimJobFormats::kStatusReady;
}

void CSimJobStore::TakeProgram(std::span<const std::uint8_t> command)
{
    std::lock_guard lock(m_mutex);
    // The core has taken the first byte for program data (new firmware sends it shifted); every
    // further group starts with the same byte.
    std::size_t nPos = 0;
    while (nPos + 2 <= command.size() && command[nPos] == command[0]) {
        const std::size_t nAvailable = (command.size() - nPos - 2) / kRecordSize;
        // The count byte is cut to the whole records that are present: a count of 10 with data for
        // 6 takes 6.
        const std::size_t nRecords = std::min<std::size_t>(command[nPos + 1], nAvailable);
        AppendLocked(&command[nPos + 2], nRecords);
        nPos += 2 + nRecords * kRecordSize;
        if (nPos >= command.size())
            break;
        nPos += SimJobFormats::kProgramGroupSpareBytes;
    }
}

// Records beyond the configured room are dropped and counted one by one, while those before them
// stay in the buffer.
void CSimJobStore::AppendLocked(const std::uint8_t* pRecords, std::size_t nRecords)
{
    for (std::size_t i = 0; i < nRecords; ++i) {
        if (m_buffer.size() >= static_cast<std::size_t>(std::max(m_config.nProgramRoom, 0))) {
            ++m_nOverflow;
            continue;
        }
        Record record;
        std::copy_n(pRecords + i * kRecordSize, kRecordSize, record.begin());
        m_buffer.push_back(record);
    }
}

// Writes the buffer over the slot from the given offset and empties it. A command that is too
// short changes nothing, while an empty buffer still counts as a commit.
void CSimJobStore::Commit(std::span<const std::uint8_t> command, Variables& variables)
{
    if (command.size() < kCommitLength)
        return;
    std::lock_guard lock(m_mutex);
    const int nSlot = command[1];
    const std::int32_t nOffset = ReadInt32LE(&command[3]);
    const std::size_t nFirst =
        static_cast<std::size_t>(std::max(nOffset, 0)) * SimJobFormats::kRecordsPerOffsetUnit;
    std::vector<Record>& slot = m_slots[nSlot];
    // A slot of 4 records that gets 2 more at position 8 grows to 10, with zeroed records in
    // places 4 to 7. A slot that is long enough keeps its length.
    if (slot.size() < nFirst + m_buffer.size())
        slot.resize(nFirst + m_buffer.size(), Record{});
    std::copy(m_buffer.begin(), m_buffer.end(), slot.begin() + static_cast<long>(nFirst));
    m_commits.push_back({nSlot, nOffset, static_cast<int>(m_buffer.size())});
    m_buffer.clear();
    if (m_nShortBlocks == 0) {
        ++variables[SimJobFormats::kHandshakeVariable];
        return;
    }
    // The first commit of a short block leaves the handshake counter alone, so the block raises it
    // by one less than kPagesPerBlock. Counting is normal again when m_nShortBlocks reaches 0.
    if (m_nCommitsInShortBlock > 0)
        ++variables[SimJobFormats::kHandshakeVariable];
    if (++m_nCommitsInShortBlock == SimJobFormats::kPagesPerBlock) {
        m_nCommitsInShortBlock = 0;
        --m_nShortBlocks;
    }
}

// Drops buffered records and a paused run, but leaves the slots and a run in progress alone.
void CSimJobStore::Clear()
{
    std::lock_guard lock(m_mutex);
    m_buffer.clear();
    if (m_run == Run::kPaused)
        m_run = Run::kNone;
}

std::int32_t CSimJobStore::FreeRoom()
{
    std::lock_guard lock(m_mutex);
    // A forced answer of 0 is used up by each poll, so after ReportNoRoom(2) the third poll gives
    // the real room.
    if (m_nNoRoomPolls > 0) {
        --m_nNoRoomPolls;
        return 0;
    }
    return std::max(m_config.nProgramRoom - static_cast<std::int32_t>(m_buffer.size()), 0);
}

// A nonzero flag empties the slot and records into it, leaving the run slot as it was; zero ends
// recording and makes this the slot to run.
void CSimJobStore::SelectSlot(int nSlot, int nFlag)
{
    std::lock_guard lock(m_mutex);
    if (nFlag != 0) {
        m_nRecordingSlot = nSlot;
        m_slots[nSlot].clear();
        return;
    }
    m_nRecordingSlot = -1;
    m_nRunSlot = nSlot;
}

bool CSimJobStore::LoadRom(std::span<const std::uint8_t> records)
{
    std::lock_guard lock(m_mutex);
    if (m_nRecordingSlot < 0)
        return false;
    std::size_t nRecords = 0;
    // The size test comes first, so a type is read from a whole record only. Counting stops at a
    // type of 0 or less, at the record limit or at the end of the data.
    while (nRecords < SimJobFormats::kMaxRomRecords && (nRecords + 1) * kRecordSize <= records.size() &&
           ReadInt32LE(&records[nRecords * kRecordSize]) > 0)
        ++nRecords;
    AppendLocked(records.data(), nRecords);
    return true;
}

// A paused run goes on from its old position without running a record here; otherwise the run
// starts again at record 0. With stepping on, the records wait for Step.
bool CSimJobStore::RunSlot(Variables& variables)
{
    std::lock_guard lock(m_mutex);
    if (m_run == Run::kPaused) {
        m_run = Run::kRunning;
        variables[SimJobFormats::kStatusVariable] = SimJobFormats::kStatusPrinting;
        variables[SimJobFormats::kSystemStateVariable] = SimJobFormats::kSystemRunning;
        return true;
    }
    if (m_nRunSlot < 0)
        return false;
    m_nRunPosition = 0;
    if (m_bStepping) {
        m_run = Run::kRunning;
        variables[SimJobFormats::kStatusVariable] = SimJobFormats::kStatusPrinting;
        variables[SimJobFormats::kSystemStateVariable] = SimJobFormats::kSystemRunning;
        return true;
    }
    m_run = Run::kRunning;
    StepLocked(variables, m_config.nRunPerCommand);
    return true;
}

// Returns false after an end record, which is itself logged and counted in the position, and also
// when the slot has no more records.
bool CSimJobStore::RunOneLocked(Variables& variables)
{
    const std::vector<Record>& slot = m_slots[m_nRunSlot];
    if (m_nRunPosition >= slot.size())
        return false;
    const Record& record = slot[m_nRunPosition++];
    m_executed.push_back(record);
    const std::int32_t nType = RecordType(record);
    if (nType == kSetVarType)
        variables[ReadInt32LE(&record[4])] = ReadInt32LE(&record[8]);
    return nType != kEndType;
}

void CSimJobStore::EndRunLocked(Variables& variables)
{
    m_run = Run::kNone;
    variables[SimJobFormats::kStatusVariable] = SimJobFormats::kStatusReady;
    variables[SimJobFormats::kSystemStateVariable] = SimJobFormats::kSystemIdle;
}

void CSimJobStore::Pause(Variables& variables)
{
    std::lock_guard lock(m_mutex);
    if (m_run != Run::kRunning)
        return;
    // The run position is kept, so RunSlot can go on with the record after the last one run.
    m_run = Run::kPaused;
    variables[SimJobFormats::kSystemStateVariable] = SimJobFormats::kSystemIdle;
}

// Ends a run in progress only; a paused one stays paused until RunSlot resumes it or Clear drops
// it.
void CSimJobStore::Stop(Variables& variables)
{
    std::lock_guard lock(m_mutex);
    if (m_run == Run::kRunning)
        EndRunLocked(variables);
}

void CSimJobStore::EndRecording()
{
    std::lock_guard lock(m_mutex);
    m_nRecordingSlot = -1;
}

int CSimJobStore::Step(Variables& variables, int nRecords)
{
    std::lock_guard lock(m_mutex);
    return StepLocked(variables, nRecords);
}

int CSimJobStore::StepLocked(Variables& variables, int nRecords)
{
    int nRun = 0;
    while (m_run == Run::kRunning && nRun < nRecords) {
        // Ends a run whose slot has no end record, without counting a record. With 3 such records,
        // a request for 5 returns 3 and ends the run, while a request for 3 leaves it running
        // until the next call.
        if (m_nRunPosition >= m_slots[m_nRunSlot].size()) {
            EndRunLocked(variables);
            break;
        }
        ++nRun;
        if (!RunOneLocked(variables))
            EndRunLocked(variables);
    }
    return nRun;
}

void CSimJobStore::SetStepping(bool bStepping)
{
    std::lock_guard lock(m_mutex);
    m_bStepping = bStepping;
}

// Uses up one planned failure per call: after FailHandshakeResets(2) it returns true twice, then
// false.
bool CSimJobStore::TakeHandshakeResetFault()
{
    std::lock_guard lock(m_mutex);
    if (m_nFailingResets == 0)
        return false;
    --m_nFailingResets;
    return true;
}

void CSimJobStore::ReportNoRoom(int nPolls)
{
    std::lock_guard lock(m_mutex);
    m_nNoRoomPolls = nPolls;
}

void CSimJobStore::ShortenPageCounts(int nBlocks)
{
    std::lock_guard lock(m_mutex);
    m_nShortBlocks = nBlocks;
    // Makes the next commit the first of a short block, even if an earlier one was partly through.
    m_nCommitsInShortBlock = 0;
}

void CSimJobStore::FailHandshakeResets(int nWrites)
{
    std::lock_guard lock(m_mutex);
    m_nFailingResets = nWrites;
}

std::vector<std::uint8_t> CSimJobStore::ProgramBuffer() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(m_buffer.size() * kRecordSize);
    for (const Record& record : m_buffer)
        bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

std::vector<CSimJobStore::Record> CSimJobStore::SlotRecords(int nSlot) const
{
    std::lock_guard lock(m_mutex);
    // find is used because operator[] would add an empty slot for an unknown number, which a const
    // method cannot do.
    const auto it = m_slots.find(nSlot);
    return it == m_slots.end() ? std::vector<Record>{} : it->second;
}

// Covers runs one after another, since a new run does not empty the log; CSimJobStepper relies on
// this when it compares the size with what it has seen.
std::vector<CSimJobStore::Record> CSimJobStore::ExecutedRecords() const
{
    std::lock_guard lock(m_mutex);
    return m_executed;
}

std::vector<CSimJobStore::CommitEntry> CSimJobStore::Commits() const
{
    std::lock_guard lock(m_mutex);
    return m_commits;
}

int CSimJobStore::OverflowRecords() const
{
    std::lock_guard lock(m_mutex);
    return m_nOverflow;
}

int CSimJobStore::RecordingSlot() const
{
    std::lock_guard lock(m_mutex);
    return m_nRecordingSlot;
}

bool CSimJobStore::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_run == Run::kRunning;
}

bool CSimJobStore::IsPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_run == Run::kPaused;
}

// Position in the latest run, the end record included. It stays after the run ends and returns to
// 0 when RunSlot starts afresh.
int CSimJobStore::RecordsRun() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_nRunPosition);
}
