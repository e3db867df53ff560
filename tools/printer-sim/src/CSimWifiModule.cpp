/*
 * Simulates a printer's Wi-Fi module as a request and reply machine over byte buffers. A request
 * starts with its code, its arguments begin at offset 2, and a normal reply starts with the same
 * code and a status byte. Handle takes the mutex, lets Answer do the work unless the code is
 * silenced, and puts scripted stray replies in front. The setters shape what later requests meet,
 * and the getters return copies of what was recorded. A successful join stores the network name
 * that later status replies report.
 */
#include "tools/printer-sim/CSimWifiModule.h"

#include "tools/printer-sim/SimReplyFormats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

using Reply = CSimWifiModule::Reply;

constexpr std::uint8_t kScan = 0x80;
constexpr std::uint8_t kEntry = 0x81;
constexpr std::uint8_t kJoinBlock = 0x82;
constexpr std::uint8_t kJoin = 0x83;
constexpr std::uint8_t kStatus = 0x84;
constexpr std::uint8_t kSetMode = 0x86;
constexpr std::uint8_t kGetMode = 0x87;

constexpr std::size_t kFieldSize = 32;
// This and the sizes and offsets down to kModeSize leave out the two-byte header, so a full status
// reply is 2 + 58 = 60 bytes.
constexpr std::size_t kEntrySize = 42;
constexpr std::size_t kBlockSize = 24;
constexpr std::size_t kStatusSize = 58;
constexpr std::size_t kStatusAddress = 0;
constexpr std::size_t kStatusNetmask = 4;
constexpr std::size_t kStatusGateway = 8;
constexpr std::size_t kStatusDns = 16;
constexpr std::size_t kStatusName = 26;
constexpr std::size_t kModeSize = 25;
// Counts the whole request: 5 leading bytes and two 32-byte fields, 5 + 2 * 32 = 69.
constexpr std::size_t kJoinRequestSize = 69;

Reply Header(std::uint8_t nCode, std::uint8_t nStatus = 0)
{
    return Reply{nCode, nStatus};
}

std::string FieldText(const std::uint8_t* pField, std::size_t nLength)
{
    // The length comes from a request byte and may claim up to 255, so it is capped to stay inside
    // the field.
    return std::string(reinterpret_cast<const char*>(pField), std::min(nLength, kFieldSize));
}

} // namespace

bool CSimWifiModule::IsModuleCode(std::uint8_t nCode)
{
    return nCode >= 0x80 && nCode <= 0x8F;
}

std::vector<Reply> CSimWifiModule::Handle(std::span<const std::uint8_t> request)
{
    std::lock_guard lock(m_mutex);
    // Returns before the stray replies are used, so they wait for the next request of proper
    // length.
    if (request.size() < 2)
        return {};
    std::vector<Reply> replies;
    // A silenced code skips Answer altogether: such a scan is not counted and such a join is not
    // recorded.
    if (m_silent.count(request[0]) == 0)
        replies = Answer(request[0], request);
    // One request takes all pending strays, even when it has no reply of its own. The loop leaves
    // the counter at 0.
    for (; m_nStrayReplies > 0; --m_nStrayReplies)
        replies.insert(replies.begin(), Header(SimReplyFormats::kModuleStrayCode));
    return replies;
}

std::vector<Reply> CSimWifiModule::Answer(std::uint8_t nCode, std::span<const std::uint8_t> request)
{
    switch (nCode) {
    case kScan: {
        // A scripted count replaces the real number for one scan and need not agree with the list.
        // With the script {0, 0} and 3 access points, two scans report 0 and the third reports 3.
        int nCount = static_cast<int>(m_points.size());
        if (!m_scriptedCounts.empty()) {
            nCount = m_scriptedCounts.front();
            m_scriptedCounts.erase(m_scriptedCounts.begin());
        }
        ++m_nScans;
        Reply reply = Header(kScan);
        // The count travels in one byte, so 300 is reported as 255 and -1 as 0.
        reply.push_back(static_cast<std::uint8_t>(std::clamp(nCount, 0, 255)));
        return {reply};
    }
    case kEntry:
        if (request.size() < 3 || request[2] >= m_points.size())
            return {};
        return {EntryReply(request[2])};
    case kJoinBlock: {
        if (request.size() < 2 + kBlockSize)
            return {};
        // Stored before the verdict below, so JoinBlock() also shows a block that was rejected.
        m_joinBlock.assign(request.begin() + 2, request.begin() + 2 + kBlockSize);
        Reply reply = Header(kJoinBlock);
        reply.push_back(m_bRejectJoinBlock ? 1 : SimReplyFormats::kModuleBlockAccepted);
        return {reply};
    }
    case kJoin: {
        if (request.size() < kJoinRequestSize)
            return {};
        SimJoinRequest join;
        join.nValue = request[2];
        join.nNameLength = request[3];
        join.nPasswordLength = request[4];
        join.name.assign(request.begin() + 5, request.begin() + 5 + kFieldSize);
        join.password.assign(request.begin() + 5 + kFieldSize, request.begin() + 5 + 2 * kFieldSize);
        // Recorded before the search, so LastJoin() shows failed attempts too.
        m_lastJoin = join;
        const std::string strName = FieldText(join.name.data(), join.nNameLength);
        const std::string strPassword = FieldText(join.password.data(), join.nPasswordLength);
        // Name and password must both match exactly. A point whose name is longer than 32 bytes
        // cannot be joined, because the field holds no more.
        const auto it = std::find_if(m_points.begin(), m_points.end(), [&](const SimAccessPoint& point) {
            return point.strName == strName && point.strPassword == strPassword;
        });
        // A failed join leaves m_strJoined alone, so status replies go on reporting the earlier
        // network. The host gets status 0 or no reply, as scripted.
        if (it == m_points.end())
            return m_bAnswerFailedJoins ? std::vector<Reply>{Header(kJoin)} : std::vector<Reply>{};
        m_strJoined = strName;
        return {Header(kJoin, SimReplyFormats::kModuleJoined)};
    }
    case kStatus: {
        Reply reply = StatusReply();
        if (m_nShortStatus >= 0) {
            // The limit includes the header: 10 keeps the 2 header bytes and 8 of the body.
            // Without the min, a larger limit would make the reply grow.
            reply.resize(std::min(reply.size(), static_cast<std::size_t>(m_nShortStatus)));
            // -1 means no shortening, which makes the cut apply once; 0 is a real request for an
            // empty reply.
            m_nShortStatus = -1;
        }
        return {reply};
    }
    case kSetMode:
        if (request.size() < 2 + kModeSize)
            return {};
        m_accessMode.assign(request.begin() + 2, request.begin() + 2 + kModeSize);
        return {Header(kSetMode, SimReplyFormats::kModuleModeAccepted)};
    case kGetMode: {
        Reply reply = Header(kGetMode);
        // Zero-filled first, so bytes that the stored mode does not cover are sent as 0.
        reply.resize(2 + kModeSize, 0);
        std::copy(m_accessMode.begin(), m_accessMode.end(), reply.begin() + 2);
        return {reply};
    }
    default:
        return {};
    }
}

Reply CSimWifiModule::EntryReply(std::size_t nIndex) const
{
    Reply reply = Header(kEntry);
    reply.resize(2 + kEntrySize, 0);
    std::uint8_t* pEntry = reply.data() + 2;
    pEntry[0] = SimReplyFormats::kModuleEntrySignal;
    pEntry[1] = SimReplyFormats::kModuleEntryChannel;
    const std::string& strName = m_points[nIndex].strName;
    // The name takes body bytes 4 to 35, padded with zeros. A 32-byte name fills the field and has
    // no terminator.
    std::memcpy(pEntry + 4, strName.data(), std::min(strName.size(), kFieldSize));
    // The index in the last byte tells points with equal names apart; it fits because Answer took
    // it from a single request byte. 0x02 marks a locally administered address.
    const std::uint8_t bssid[6] = {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(nIndex)};
    std::memcpy(pEntry + 4 + kFieldSize, bssid, sizeof bssid);
    return reply;
}

Reply CSimWifiModule::StatusReply() const
{
    Reply reply = Header(kStatus);
    reply.resize(2 + kStatusSize, 0);
    // With no network joined the reply keeps its full length, and its body is all zeros.
    if (m_strJoined.empty())
        return reply;
    std::uint8_t* pStatus = reply.data() + 2;
    const auto putAddress = [pStatus](std::size_t nOffset, const std::array<std::uint8_t, 4>& octets) {
        std::reverse_copy(octets.begin(), octets.end(), pStatus + nOffset);
    };
    putAddress(kStatusAddress, SimReplyFormats::kModuleAddress);
    putAddress(kStatusNetmask, SimReplyFormats::kModuleNetmask);
    putAddress(kStatusGateway, SimReplyFormats::kModuleGateway);
    putAddress(kStatusDns, SimReplyFormats::kModuleDns);
    std::memcpy(pStatus + kStatusName, m_strJoined.data(), std::min(m_strJoined.size(), kFieldSize));
    return reply;
}

void CSimWifiModule::SetAccessPoints(std::vector<SimAccessPoint> points)
{
    std::lock_guard lock(m_mutex);
    // Replacing the list does not undo a join, so the status may name a network that is no longer
    // listed.
    m_points = std::move(points);
}

void CSimWifiModule::ScriptScanCounts(std::vector<int> counts)
{
    std::lock_guard lock(m_mutex);
    m_scriptedCounts = std::move(counts);
}

void CSimWifiModule::SetSilent(std::uint8_t nCode, bool bSilent)
{
    std::lock_guard lock(m_mutex);
    if (bSilent)
        m_silent.insert(nCode);
    else
        m_silent.erase(nCode);
}

void CSimWifiModule::SetRejectJoinBlock(bool bReject)
{
    std::lock_guard lock(m_mutex);
    m_bRejectJoinBlock = bReject;
}

void CSimWifiModule::SetAnswerFailedJoins(bool bAnswer)
{
    std::lock_guard lock(m_mutex);
    m_bAnswerFailedJoins = bAnswer;
}

void CSimWifiModule::ShortenNextStatusReply(int nBytes)
{
    std::lock_guard lock(m_mutex);
    // Negative input becomes 0, since a stored -1 would switch the shortening off.
    m_nShortStatus = std::max(nBytes, 0);
}

void CSimWifiModule::SendStrayReplies(int nCount)
{
    std::lock_guard lock(m_mutex);
    m_nStrayReplies = std::max(nCount, 0);
}

int CSimWifiModule::ScanCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nScans;
}

std::vector<std::uint8_t> CSimWifiModule::JoinBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_joinBlock;
}

SimJoinRequest CSimWifiModule::LastJoin() const
{
    std::lock_guard lock(m_mutex);
    return m_lastJoin;
}

std::string CSimWifiModule::JoinedNetwork() const
{
    std::lock_guard lock(m_mutex);
    return m_strJoined;
}

std::vector<std::uint8_t> CSimWifiModule::AccessMode() const
{
    std::lock_guard lock(m_mutex);
    return m_accessMode;
}
