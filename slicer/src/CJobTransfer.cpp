/*
 * Moves printer records out of a list and over the link in one of two ways. StreamRecords feeds
 * the printer's program buffer directly, as far as the room it reports allows, while
 * SendRecordBlocks fills a job slot in fixed blocks that are committed page by page and repeated
 * when not confirmed. Both build their commands through WritePacket, whose format depends on the
 * firmware flag given to BeginJob, so BeginJob comes before either. SetJobInfo chooses the slot
 * that the commits and the job info block go to. The mutex guards just the slot and the prepared
 * info; offsets and flags are unguarded and belong to the sending thread.
 */
#include "slicer/CJobTransfer.h"

#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterListing.h"
#include "printerlink/PrinterPrograms.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/SystemVarIndex.h"
#include "printerlink/WifiApi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kHandshakeDelay = 100ms;
constexpr auto kOneRecordDelay = 200ms;
constexpr auto kQuestionPoll = 1s;
// Old firmware takes program data in groups of three records, each group followed by two spare
// bytes (zeros) when another group comes.
constexpr int kGroupRecords = 3;
constexpr int kGroupSpareBytes = 2;
constexpr int kGroupHeader = 2;
constexpr std::uint8_t kCommitPageStep = 14;
// Command, slot and page step take one byte each and the offset four: 3 + 4 = 7.
constexpr int kCommitLength = 7;
constexpr int kYearBase = 2000;

// The low 16 bits of the whole part of d (0 for a value that has none).
std::int16_t Low16(double d)
{
    if (!std::isfinite(d))
        return 0;
    // The clamp keeps the value inside the 64-bit range, since converting a larger double to an
    // integer is undefined.
    const double dWhole = std::trunc(std::clamp(d, -9.0e18, 9.0e18));
    // Larger values wrap rather than saturate: 40000 is stored as -25536, which has the same 16
    // bits.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(dWhole)));
}

// Appends the records as they lie in memory, so the layout of ProgCmd is also the layout sent to
// the printer.
void PutRecords(std::vector<std::uint8_t>& command, const ProgCmd* pRecords, int nCount)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(pRecords);
    command.insert(command.end(), p, p + static_cast<std::size_t>(nCount) * sizeof(ProgCmd));
}

int Exchange(const std::vector<std::uint8_t>& command)
{
    int nReplyLength = 0;
    return GetPrinterResponse(command.data(), nullptr, static_cast<int>(command.size()), &nReplyLength);
}

} // namespace

CJobTransfer::CJobTransfer(ILinkClock& clock) : m_pClock(&clock) {}

CJobTransfer& CJobTransfer::Process()
{
    static CJobTransfer transfer;
    return transfer;
}

bool CJobTransfer::SetJobInfo(int nSlot, const char* pName, double dThickness, int nValue)
{
    if (nSlot < 0 || nSlot > kMaxSlot)
        return false;
    tagPrintJob info;
    info.nFlags = tagPrintJob::kValid;
    // Whole hundredths in one byte: 0.25 gives 25, and anything above 2.55 stays at 255. NaN is
    // sorted out first because clamp would let it through.
    const double dHundredths = std::isfinite(dThickness) ? std::clamp(dThickness * 100.0, 0.0, 255.0) : 0.0;
    info.nThickness = static_cast<std::uint8_t>(dHundredths);
    info.nJobValue = static_cast<std::uint8_t>(nValue & 0xFF);
    if (pName)
        std::memcpy(info.szName, pName, sizeof info.szName);
    // Slot and info change under one lock, after the checks; a refused slot leaves the former pair
    // in place.
    std::lock_guard lock(m_mutex);
    m_nSlot = nSlot;
    m_jobInfo = info;
    return true;
}

int CJobTransfer::JobSlot() const
{
    std::lock_guard lock(m_mutex);
    return m_nSlot;
}

tagPrintJob CJobTransfer::PreparedJobInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_jobInfo;
}

// Stamps the caller's block with the current local time, in place, and writes it to the block
// address belonging to the current slot.
int CJobTransfer::WriteJobInfoBlock(tagPrintJob& block, double dTime, double dMaterial)
{
    block.nTime = Low16(dTime);
    block.nMaterial = Low16(dMaterial);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and the byte from 2000, so 2025 is 125 + 1900 - 2000 = 25.
    block.nYear = static_cast<std::uint8_t>(local.tm_year + 1900 - kYearBase);
    block.nMonth = static_cast<std::uint8_t>(local.tm_mon + 1);
    block.nDay = static_cast<std::uint8_t>(local.tm_mday);
    block.nHour = static_cast<std::uint8_t>(local.tm_hour);
    block.nMinute = static_cast<std::uint8_t>(local.tm_min);
    block.nSecond = static_cast<std::uint8_t>(local.tm_sec);
    return WriteSDBlock(kJobInfoBlockBase + JobSlot(), static_cast<int>(tagPrintJob::kImageSize),
                        reinterpret_cast<const unsigned char*>(&block));
}

// Resets the per-job state. The progress object is kept by pointer and not owned, so it must
// outlive the sending.
void CJobTransfer::BeginJob(const char* szSerial, PrintProgress* pProgress, bool bFirmware320)
{
    m_strSerial = szSerial ? szSerial : "";
    m_pProgress = pProgress;
    m_bFirmware320 = bFirmware320;
    m_bSendOneAnyway = false;
    m_bMadeRoom = false;
    ResetPageOffsets();
}

void CJobTransfer::ResetPageOffsets()
{
    m_nCommittedOffset = 0;
    m_nWorkingOffset = 0;
}

void CJobTransfer::AllowOneRecordWithoutRoom()
{
    m_bSendOneAnyway = true;
}

// Sends all records in one exchange, whichever format is used. In the old format 7 records become
// groups of 3, 3 and 1, with spare bytes before the second and third. A bad count or null pointer
// returns 0 without sending.
int CJobTransfer::WritePacket(int nCount, const ProgCmd* pRecords)
{
    if (nCount < 1 || nCount > kMaxPacketRecords || !pRecords)
        return 0;
    std::vector<std::uint8_t> command;
    if (m_bFirmware320) {
        command = {CMD_PROGRAM, static_cast<std::uint8_t>(nCount)};
        PutRecords(command, pRecords, nCount);
        return Exchange(command);
    }
    for (int nFirst = 0; nFirst < nCount; nFirst += kGroupRecords) {
        if (nFirst > 0)
            command.insert(command.end(), kGroupSpareBytes, 0);
        const int nGroup = std::min(kGroupRecords, nCount - nFirst);
        command.push_back(CMD_PROGRAM);
        command.push_back(static_cast<std::uint8_t>(nGroup));
        PutRecords(command, pRecords + nFirst, nGroup);
    }
    return Exchange(command);
}

// Over Wi-Fi the printer is not asked and a fixed room is assumed. On failure nRoom keeps its
// former value.
int CJobTransfer::QueryRoom(int& nRoom)
{
    if (IsWifiMode()) {
        nRoom = kWifiRoom;
        return 1;
    }
    const unsigned char command[1] = {CMD_FREE_SLOTS};
    unsigned char reply[4] = {};
    int nLength = sizeof reply;
    if (GetPrinterResponse(command, reply, sizeof command, &nLength) != 1 || nLength < 4)
        return 0;
    std::int32_t nValue = 0;
    std::memcpy(&nValue, reply, sizeof nValue);
    nRoom = nValue;
    return 1;
}

// A result of 1 means no exchange failed, not that the list is empty: what found no room stays in
// it for the next call.
int CJobTransfer::StreamRecords(ProgCmdList& records)
{
    int nRoom = 0;
    m_bMadeRoom = false;
    if (!QueryRoom(nRoom))
        return 0;
    // Taken from the room as reported, before the single forced record below can raise it.
    m_bMadeRoom = nRoom > 0;
    if (nRoom == 0 && m_bSendOneAnyway) {
        nRoom = 1;
        // The permission is spent here, so each call of AllowOneRecordWithoutRoom lets through one
        // record at most.
        m_bSendOneAnyway = false;
        m_pClock.load()->Sleep(kOneRecordDelay);
    }
    std::vector<ProgCmd> packet;
    packet.reserve(kMaxPacketRecords);
    const auto flush = [&] {
        const int nResult = packet.empty() ? 1 : WritePacket(static_cast<int>(packet.size()), packet.data());
        packet.clear();
        return nResult;
    };
    while (nRoom > 0 && !records.IsEmpty()) {
        if (records.GetHead()->nType == PC_RUN_ROM) {
            // Records packed so far precede the ROM program in the job, so they must reach the
            // printer before it is loaded.
            if (!flush())
                return 0;
            // The program stays at the head of the list and is tried again once more room is
            // reported.
            if (nRoom < kRomProgramRoom)
                return 1;
            const ProgCmd* pRun = records.RemoveHead();
            const int nProgram = pRun->ArgInt32(0);
            delete pRun;
            if (LoadRomProg(nProgram) == 0)
                return 0;
            // The program takes up to kRomProgramRoom records of the buffer.
            nRoom -= kRomProgramRoom;
            continue;
        }
        ProgCmd* pRecord = records.RemoveHead();
        packet.push_back(*pRecord);
        delete pRecord;
        --nRoom;
        if (packet.size() == kMaxPacketRecords && !flush())
            return 0;
    }
    return flush();
}

int CJobTransfer::SendCommitCommand(std::int32_t nOffset)
{
    std::vector<std::uint8_t> command(kCommitLength);
    command[0] = CMD_COMMIT;
    command[1] = static_cast<std::uint8_t>(JobSlot());
    command[2] = kCommitPageStep;
    // The offset starts at byte 3, which is unaligned for a 32-bit integer, hence the copy.
    std::memcpy(&command[3], &nOffset, sizeof nOffset);
    return Exchange(command);
}

int CJobTransfer::WriteRecordPage(const ProgCmd* pBlock)
{
    // Each attempt starts from the last confirmed offset, so a repeated block overwrites its own
    // pages instead of landing behind them.
    m_nWorkingOffset = m_nCommittedOffset;
    for (int nPage = 0; nPage < kPagesPerBlock; ++nPage) {
        const ProgCmd* pPage = pBlock + static_cast<std::ptrdiff_t>(nPage) * kPageRecords;
        for (int nPacket = 0; nPacket < kPacketsPerPage; ++nPacket)
            if (WritePacket(kPacketRecords, pPage + nPacket * kPacketRecords) != 1)
                return 0;
        // A page the printer did not get cannot be confirmed: the rest of the block is not sent.
        if (SendCommitCommand(m_nWorkingOffset) != 1)
            return 0;
        m_nWorkingOffset += kPageOffsetStep;
    }
    if (!IsWifiMode())
        m_pClock.load()->Sleep(kHandshakeDelay);
    // Starts at -1 so that a variable left unset cannot pass for a full page count.
    int nPages = -1;
    const int nRead = GetSystemVar(SV_PAGE_HANDSHAKE, nPages);
    // Cleared before the result is judged, because the next block's pages are counted from zero.
    SetSystemVar(SV_PAGE_HANDSHAKE, 0);
    if (nRead != 1 || nPages != kPagesPerBlock)
        return 0;
    m_nCommittedOffset = m_nWorkingOffset;
    return 1;
}

// Blocks the sending thread, polling until another thread changes nAsk or sets bCancel. Cancelling
// wins even if an answer has come too; without a progress object there is nobody to ask.
bool CJobTransfer::AskForWifiLink()
{
    if (!m_pProgress)
        return false;
    std::atomic<std::int32_t>& ask = m_pProgress->nAsk;
    ask.store(PrintProgress::kAskReconnect);
    while (ask.load() == PrintProgress::kAskReconnect && m_pProgress->bCancel.load() == 0)
        m_pClock.load()->Sleep(kQuestionPoll);
    return m_pProgress->bCancel.load() == 0;
}

bool CJobTransfer::PrepareRepetition()
{
    // Clearing the counter doubles as a test of the link: if it fails, the link is restored before
    // anything is repeated.
    if (SetSystemVar(SV_PAGE_HANDSHAKE, 0) != 1) {
        if (IsWifiMode()) {
            if (!AskForWifiLink())
                return false;
        } else {
            // The result is not looked at here; if the link is still down, the next attempt at the
            // block fails and uses up a try.
            ConnectUSBPrinter(m_strSerial.c_str());
        }
        // The printer may have counted pages of the broken block before the link went.
        SetSystemVar(SV_PAGE_HANDSHAKE, 0);
    }
    // Packets of a page cut off by the failure wait in the printer's buffer, and the next commit
    // would store them in front of the repeated page, shifting the slot's records.
    ClearProgramBuf();
    return true;
}

// Without bLast, whole blocks alone are sent and the remainder waits in the list: two and a half
// blocks send two. With bLast the half goes out as a third, filled up with end records, while an
// exact multiple gains no extra block.
int CJobTransfer::SendRecordBlocks(ProgCmdList& records, bool bLast)
{
    const int nCount = records.GetCount();
    int nBlocks = nCount / kBlockRecords;
    if (bLast && nCount % kBlockRecords != 0)
        ++nBlocks;
    // The records are copied here before sending, so a block can be repeated after its list
    // entries are deleted.
    std::vector<ProgCmd> block(kBlockRecords);
    for (int nBlock = 0; nBlock < nBlocks; ++nBlock) {
        for (ProgCmd& record : block) {
            if (records.IsEmpty()) {
                record = ProgCmd::End();
                continue;
            }
            ProgCmd* pRecord = records.RemoveHead();
            record = *pRecord;
            delete pRecord;
        }
        bool bWritten = false;
        for (int nAttempt = 0; nAttempt < kBlockAttempts && !bWritten; ++nAttempt) {
            if (nAttempt > 0 && !PrepareRepetition())
                return 0;
            bWritten = WriteRecordPage(block.data()) == 1;
        }
        if (!bWritten)
            return 0;
    }
    return 1;
}
