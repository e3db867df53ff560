#pragma once

#include "printerlink/ILinkClock.h"
#include "printerlink/tagPrintJob.h"
#include "slicer/PrintProgress.h"
#include "slicer/ProgCmdList.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Moves a job's records to the printer and keeps the job-information block of its SD slot.
//
// Two ways, chosen by the print-job driver from the firmware version:
// - Streaming: StreamRecords writes packets into the printer's program buffer as far as the
//   printer reports room (over Wi-Fi a fixed 72 records a pass). The driver has the printer
//   record them into the job's SD slot meanwhile and runs the slot once all are there.
// - Block transfer: SendRecordBlocks writes blocks of kBlockRecords records as pages into the
//   job's SD slot; the printer confirms each block through system variable 193, and a block is
//   written again up to kBlockAttempts times, restoring a lost link in between.
//
// How the driver uses it (one job at a time, all on the thread that sends the job):
// 1. BeginJob with the printer's serial number (for USB reconnection), the job's progress
//    record (for the Wi-Fi question and cancelling) and the packet format; it also resets the
//    page offsets, so every block-transfer job starts at offset 0.
// 2. WriteJobInfoBlock of PreparedJobInfo() with the valid flag cleared and the estimates,
//    before the records; the same block with the flag set once every record is on the printer.
// 3. For every layer: SendRecordBlocks (block transfer), or StreamRecords until the list is
//    empty (streaming), calling AllowOneRecordWithoutRoom after every 100th pass and bounding
//    the time itself: a pass that finds no room sends nothing and returns at once, and
//    PrinterMadeRoom tells whether the printer took records in the last pass of its own accord.
//
// The waits (100 ms after the pages of a block over USB, 200 ms before a record sent without
// room, 1 s polls of the Wi-Fi question) go through the clock given at construction or by
// SetClock.
class CJobTransfer {
public:
    static constexpr int kMaxSlot = 100;
    static constexpr int kJobInfoBlockBase = 100;
    static constexpr int kMaxPacketRecords = 72;
    static constexpr int kPacketRecords = 70;
    static constexpr int kPacketsPerPage = 5;
    static constexpr int kPageRecords = kPacketRecords * kPacketsPerPage;
    static constexpr int kPagesPerBlock = 50;
    static constexpr int kBlockRecords = kPageRecords * kPagesPerBlock;
    // The commit offset advances this much per page.
    static constexpr std::int32_t kPageOffsetStep = 14;
    static constexpr int kBlockAttempts = 10;
    // Free room a ROM program needs before it is loaded into the printer's buffer.
    static constexpr int kRomProgramRoom = 64;
    static constexpr int kWifiRoom = 72;

    explicit CJobTransfer(ILinkClock& clock = ILinkClock::System());
    CJobTransfer(const CJobTransfer&) = delete;
    CJobTransfer& operator=(const CJobTransfer&) = delete;

    // The instance behind SetPrintJobInfo and the print-job driver, on the system clock.
    static CJobTransfer& Process();
    // The clock of the waits from now on; it must outlive its use here.
    void SetClock(ILinkClock& clock) { m_pClock.store(&clock); }

    // Remembers the slot (0..kMaxSlot) for the next job and prepares its block: valid flag,
    // thickness x 100 (truncated, held to 0..255), the low byte of nValue and the 32 bytes at
    // pName as they are (zeros for a null name). False, keeping nothing, for another slot.
    bool SetJobInfo(int nSlot, const char* pName, double dThickness, int nValue);
    // The slot of the next job, 0 until SetJobInfo set one.
    int JobSlot() const;
    tagPrintJob PreparedJobInfo() const;
    // Fills the estimates (low 16 bits of the whole seconds and grams) and the local date and
    // time into block and writes it as the job slot's information block. Returns the write's
    // result.
    int WriteJobInfoBlock(tagPrintJob& block, double dTime, double dMaterial);

    // Starts a job: see the class comment. szSerial may be null (no USB reconnection).
    void BeginJob(const char* szSerial, PrintProgress* pProgress, bool bFirmware320);
    void ResetPageOffsets();
    // The next pass that finds no room sends one record anyway, after 200 ms.
    void AllowOneRecordWithoutRoom();
    // The page offset up to which the printer confirmed the job's blocks.
    std::int32_t CommittedOffset() const { return m_nCommittedOffset; }

    // Writes nCount (1..kMaxPacketRecords) records as one program-data command. Returns the
    // exchange's result; 0 for a count out of range.
    int WritePacket(int nCount, const ProgCmd* pRecords);
    // One pass of streaming: sends from the head of the list what the printer has room for and
    // frees what it sent. A PC_RUN_ROM at the head has the printer load that ROM program once
    // it has room for it, else the pass ends there. 1 unless an exchange failed.
    int StreamRecords(ProgCmdList& records);
    // Whether the printer reported room in the last StreamRecords pass (a record sent without
    // room is no sign that the printer takes the job).
    bool PrinterMadeRoom() const { return m_bMadeRoom; }
    // Sends every whole block at the head of the list (bLast: the rest as well, filled up with
    // PC_END) and frees what it took; records short of a block stay for the next layer. 1 on
    // success, 0 when a block failed every attempt or the caller cancelled the Wi-Fi question.
    int SendRecordBlocks(ProgCmdList& records, bool bLast);
    // Writes one block of kBlockRecords records as pages at the committed offset and runs the
    // handshake; 1 when the printer confirmed all pages (the committed offset then moves on).
    int WriteRecordPage(const ProgCmd* pBlock);

private:
    int SendCommitCommand(std::int32_t nOffset);
    // Before a block is written again: resets the handshake variable, restoring the link when
    // that fails, and empties the printer's program buffer. False when the caller cancelled.
    bool PrepareRepetition();
    bool AskForWifiLink();
    int QueryRoom(int& nRoom);

    std::atomic<ILinkClock*> m_pClock;
    mutable std::mutex m_mutex;
    int m_nSlot = 0;
    tagPrintJob m_jobInfo;
    std::string m_strSerial;
    PrintProgress* m_pProgress = nullptr;
    bool m_bFirmware320 = true;
    bool m_bSendOneAnyway = false;
    bool m_bMadeRoom = false;
    std::int32_t m_nCommittedOffset = 0;
    std::int32_t m_nWorkingOffset = 0;
};
