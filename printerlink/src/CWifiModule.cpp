/*
 * Talks to the printer's Wi-Fi module over the USB transport with small requests of fixed layout.
 * Each public method that sends holds a CLinkSequence for its whole run, so that a request and its
 * reply stay together. Request sends the bytes and then polls until a reply arrives whose first
 * byte repeats the request code, or until the time limit has passed. The public methods check the
 * reply's length or content as they need and copy the fields out.
 */
#include "printerlink/CWifiModule.h"

#include "printerlink/CLinkSequence.h"
#include "printerlink/LinkLog.h"

#include <algorithm>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPause{1};
constexpr int kEntryRequestLength = 6;
constexpr int kShortRequestLength = 2;
// Five leading bytes and two fields of kNameSize; ConnectAP writes up to 5 + 2 * kNameSize, which
// must not exceed this.
constexpr int kJoinRequestLength = 69;
// Three leading bytes and three fields of kModeFieldSize, the same layout in the request and the
// reply.
constexpr int kModeRequestLength = 27;
constexpr int kStatusReplyLength = 60;
constexpr int kModeReplyLength = 27;
constexpr std::uint8_t kModeAccepted = 1;
constexpr std::uint8_t kBlockAccepted = 0;
// Mode and value share one byte, with the mode in the low three bits. Mode 2 with value 5 is sent
// as 5 * 8 + 2 = 42, and reading gives 42 & 7 = 2 and 42 >> 3 = 5. Five bits remain for the value,
// so anything above 31 loses its upper bits.
constexpr unsigned kModeBits = 3;
constexpr unsigned kModeMask = 7;

// Copies at most nSize bytes of a text into a zero-filled field; returns the bytes copied.
std::size_t CopyBounded(std::uint8_t* pField, std::size_t nSize, const char* szText)
{
    std::memset(pField, 0, nSize);
    if (!szText)
        return 0;
    // A text that fills the field gets no terminator, so the returned length is what tells the
    // receiver where it ends.
    const std::size_t nLength = strnlen(szText, nSize);
    std::memcpy(pField, szText, nLength);
    return nLength;
}

// Copies exactly nSize bytes without looking for a terminator, so pData must have that many
// readable bytes, even for a short text.
void CopyField(std::uint8_t* pField, std::size_t nSize, const char* pData)
{
    if (pData)
        std::memcpy(pField, pData, nSize);
    else
        std::memset(pField, 0, nSize);
}

} // namespace

CWifiModule::CWifiModule(CPrinterLink& link, WifiModuleTimeLimits limits) : m_link(link), m_limits(limits) {}

bool CWifiModule::IsTimedOut(Clock::time_point start, std::chrono::milliseconds limit)
{
    return m_link.Clock().Now() - start > limit;
}

// The one place where requests are written, so the firmware check here covers all of them. A
// partial write counts as a failure.
bool CWifiModule::Send(const std::uint8_t* pRequest, int nLength)
{
    if (m_link.IsNewFirmware()) {
        LinkLog("Wi-Fi module: not reachable with firmware above 500; request not sent");
        return false;
    }
    return m_link.Usb().WriteUSB(pRequest, nLength) == nLength;
}

// Returns the reply's length, 0 when the time ran out, or -1 when it ran out and the last read had
// failed. Replies with another code are dropped and the wait goes on, as it does after a failed
// read.
int CWifiModule::WaitWifiModuleReply(std::uint8_t nCode, std::chrono::milliseconds limit,
                                     std::uint8_t* pReply, int nCapacity)
{
    ILinkClock& clock = m_link.Clock();
    const Clock::time_point start = clock.Now();
    int nLast = 0;
    for (;;) {
        // Cleared before each read, so that a short reply is not followed by bytes of a dropped
        // one.
        std::memset(pReply, 0, static_cast<std::size_t>(nCapacity));
        // Each read waits only for the time that is left, so the whole wait keeps its limit.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start);
        // With a limit of 100 ms and 30 ms gone, the read may wait 70 ms. The lower bound of 1 ms
        // keeps the time-out from reaching zero or below.
        const auto left = std::max(limit - elapsed, kPause);
        nLast = m_link.Usb().ReadUSBWithTimeout(pReply, nCapacity, static_cast<unsigned>(left.count()));
        if (nLast > 0 && pReply[0] == nCode)
            return nLast;
        // Keeps the loop from spinning when reads fail at once.
        clock.Sleep(kPause);
        if (IsTimedOut(start, limit))
            return nLast < 0 ? -1 : 0;
    }
}

int CWifiModule::Request(const std::uint8_t* pRequest, int nLength, std::chrono::milliseconds limit,
                         std::uint8_t* pReply, int nCapacity)
{
    if (!Send(pRequest, nLength))
        return -1;
    return WaitWifiModuleReply(pRequest[0], limit, pReply, nCapacity);
}

// Starts a scan and then fetches the entries one by one. Returns -1 when the scan is not answered
// or a request cannot be sent, otherwise the number of entries stored from the start of the array.
// The array must have kMaxEntries rows.
int CWifiModule::ScanAccessPoints(std::uint8_t (*entries)[kEntrySize])
{
    std::memset(entries, 0, static_cast<std::size_t>(kMaxEntries) * kEntrySize);
    std::uint8_t reply[kScanReplySize];
    const std::uint8_t scan[kShortRequestLength] = {kScan, 0};
    if (Request(scan, sizeof scan, m_limits.scan, reply, sizeof reply) <= 0)
        return -1;
    // The count comes from the module, so it is capped to the rows available.
    const int nCount = std::min<int>(reply[2], kMaxEntries);
    for (int i = 0; i < nCount; ++i) {
        const std::uint8_t request[kEntryRequestLength] = {kEntry, 0, static_cast<std::uint8_t>(i)};
        if (!Send(request, sizeof request))
            return -1;
        m_link.Clock().Sleep(kPause);
        // The buffer of the scan reply is used again here, so kScanReplySize must not be smaller
        // than kReplySize. If the entry with i = 2 is not answered, the two entries before it are
        // still returned.
        if (WaitWifiModuleReply(kEntry, m_limits.entry, reply, kReplySize) <= 0)
            return i;
        std::memcpy(entries[i], reply + 2, kEntrySize);
    }
    return nCount;
}

int CWifiModule::SearchAP(char (*names)[kNameSize])
{
    if (!names)
        return 0;
    CLinkSequence sequence(m_link);
    if (!sequence.IsHeld())
        return -1;
    std::uint8_t entries[kMaxEntries][kEntrySize];
    int nFound = 0;
    // Only an empty result is tried again; a count above zero or a failure of -1 ends the loop.
    for (int i = 0; i < kScanAttempts && nFound == 0; ++i)
        nFound = ScanAccessPoints(entries);
    if (nFound < 0)
        return -1;
    int nCopied = 0;
    for (; nCopied < std::min(nFound, kMaxNames); ++nCopied) {
        const std::uint8_t* pName = entries[nCopied] + kEntryNameOffset;
        // The first entry without a name ends the list, and entries after it are not returned.
        if (pName[0] == 0)
            break;
        // Copies the whole field as received; no terminator is added to a name that fills it. The
        // caller provides kMaxNames rows.
        std::memcpy(names[nCopied], pName, kNameSize);
    }
    return nCopied;
}

// With nFlag 0 the join block has to be sent and accepted before the join itself; with another
// value pBlock is not used. The join succeeds as soon as a reply with its code arrives, and the
// rest of that reply is not examined.
int CWifiModule::ConnectAP(const char* szNetwork, const char* szPassword, int nValue, int nFlag,
                           const std::uint8_t* pBlock)
{
    CLinkSequence sequence(m_link);
    if (!sequence.IsHeld())
        return 0;
    std::uint8_t reply[kReplySize];
    if (nFlag == 0) {
        if (!pBlock)
            return 0;
        std::uint8_t request[2 + kJoinBlockSize] = {kJoinBlock, 0};
        std::memcpy(request + 2, pBlock, kJoinBlockSize);
        // The length is tested first, since reply[2] is only an answer when at least three bytes
        // came in.
        if (Request(request, sizeof request, m_limits.block, reply, sizeof reply) < 3 ||
            reply[2] != kBlockAccepted) {
            LinkLog("Wi-Fi module: the join block was not accepted");
            return 0;
        }
    }
    // Code, zero, value, name length, password length, name field, password field.
    std::uint8_t request[kJoinRequestLength] = {kJoin, 0, static_cast<std::uint8_t>(nValue)};
    // The length byte and the field are filled together: "home" stores 4 here and the four letters
    // from offset 5 on.
    request[3] = static_cast<std::uint8_t>(CopyBounded(request + 5, kNameSize, szNetwork));
    request[4] = static_cast<std::uint8_t>(CopyBounded(request + 5 + kNameSize, kNameSize, szPassword));
    const bool bJoined = Request(request, sizeof request, m_limits.join, reply, sizeof reply) > 0;
    if (!bJoined)
        LinkLog("Wi-Fi module: no answer to the join");
    return bJoined ? 1 : 0;
}

int CWifiModule::SetWifiAccessMode(int nMode, int nValue, const char* pA, const char* pB, const char* pC)
{
    CLinkSequence sequence(m_link);
    if (!sequence.IsHeld())
        return 0;
    std::uint8_t request[kModeRequestLength] = {kSetMode, 0};
    request[2] = static_cast<std::uint8_t>((static_cast<unsigned>(nValue) << kModeBits) |
                                           (static_cast<unsigned>(nMode) & kModeMask));
    CopyField(request + 3, kModeFieldSize, pA);
    CopyField(request + 3 + kModeFieldSize, kModeFieldSize, pB);
    CopyField(request + 3 + 2 * kModeFieldSize, kModeFieldSize, pC);
    std::uint8_t reply[kReplySize];
    const int nLength = Request(request, sizeof request, m_limits.setMode, reply, sizeof reply);
    // A failed or timed-out request gives -1 or 0 and so fails the length test before the answer
    // byte is considered.
    return nLength >= 2 && reply[1] == kModeAccepted ? 1 : 0;
}

int CWifiModule::GetWifiAccessMode(int* pMode, int* pValue, char* pA, char* pB, char* pC)
{
    CLinkSequence sequence(m_link);
    if (!sequence.IsHeld())
        return 0;
    const std::uint8_t request[kShortRequestLength] = {kGetMode, 0};
    std::uint8_t reply[kReplySize];
    // Requires the full 27 bytes, so no output is touched unless all three fields have arrived.
    if (Request(request, sizeof request, m_limits.getMode, reply, sizeof reply) < kModeReplyLength)
        return 0;
    if (pMode)
        *pMode = static_cast<int>(reply[2] & kModeMask);
    if (pValue)
        *pValue = static_cast<int>(reply[2] >> kModeBits);
    // Each output may be null and is then skipped. The others receive kModeFieldSize raw bytes
    // with no terminator added.
    char* const fields[3] = {pA, pB, pC};
    for (int i = 0; i < 3; ++i)
        if (fields[i])
            std::memcpy(fields[i], reply + 3 + i * kModeFieldSize, kModeFieldSize);
    return 1;
}

int CWifiModule::GetWifiConnectStatus(std::uint8_t* pStatus)
{
    if (!pStatus)
        return 0;
    CLinkSequence sequence(m_link);
    if (!sequence.IsHeld())
        return 0;
    const std::uint8_t request[kShortRequestLength] = {kStatus, 0};
    std::uint8_t reply[kReplySize];
    // A shorter reply is a failure and leaves the caller's status block unchanged.
    if (Request(request, sizeof request, m_limits.status, reply, sizeof reply) < kStatusReplyLength)
        return 0;
    std::memcpy(pStatus, reply + 2, kStatusSize);
    return 1;
}
