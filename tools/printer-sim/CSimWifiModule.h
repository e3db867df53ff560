#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

// A network the simulated Wi-Fi module sees, and the password that joins it.
struct SimAccessPoint {
    std::string strName;
    std::string strPassword;
};

// The request the module last received to join a network, as it came.
struct SimJoinRequest {
    std::uint8_t nValue = 0;
    std::uint8_t nNameLength = 0;
    std::uint8_t nPasswordLength = 0;
    std::vector<std::uint8_t> name;     // the 32-byte field
    std::vector<std::uint8_t> password; // the 32-byte field
};

// The Wi-Fi module of a simulated printer, reached over USB with its own request codes 0x80
// to 0x87. Its replies are chosen in SimReplyFormats.h. All members may be called from any
// thread.
class CSimWifiModule {
public:
    using Reply = std::vector<std::uint8_t>;

    CSimWifiModule() = default;
    CSimWifiModule(const CSimWifiModule&) = delete;
    CSimWifiModule& operator=(const CSimWifiModule&) = delete;

    // True for the first bytes that the module takes (on a printer whose firmware shifts no
    // command bytes).
    static bool IsModuleCode(std::uint8_t nCode);
    // Handles one request and returns its replies in order; empty when the module stays silent.
    std::vector<Reply> Handle(std::span<const std::uint8_t> request);

    void SetAccessPoints(std::vector<SimAccessPoint> points);
    // The next scans report these counts, one per scan, instead of the number of networks.
    void ScriptScanCounts(std::vector<int> counts);
    // The module never answers requests with this code.
    void SetSilent(std::uint8_t nCode, bool bSilent);
    // The module refuses the join block (its reply carries a nonzero result).
    void SetRejectJoinBlock(bool bReject);
    // A join the module cannot make is answered with status 0 instead of not at all, as a
    // module does that takes the request and then fails to join.
    void SetAnswerFailedJoins(bool bAnswer);
    // The next connection-status reply is cut to nBytes.
    void ShortenNextStatusReply(int nBytes);
    // The next request is answered by nCount foreign replies first, also when the module
    // stays silent on it.
    void SendStrayReplies(int nCount);

    int ScanCount() const;
    std::vector<std::uint8_t> JoinBlock() const;
    SimJoinRequest LastJoin() const;
    // The network joined, empty while none is.
    std::string JoinedNetwork() const;
    std::vector<std::uint8_t> AccessMode() const;

private:
    std::vector<Reply> Answer(std::uint8_t nCode, std::span<const std::uint8_t> request);
    Reply EntryReply(std::size_t nIndex) const;
    Reply StatusReply() const;

    mutable std::mutex m_mutex;
    std::vector<SimAccessPoint> m_points;
    std::vector<int> m_scriptedCounts;
    std::set<std::uint8_t> m_silent;
    bool m_bRejectJoinBlock = false;
    bool m_bAnswerFailedJoins = false;
    int m_nShortStatus = -1;
    int m_nStrayReplies = 0;
    int m_nScans = 0;
    std::vector<std::uint8_t> m_joinBlock;
    SimJoinRequest m_lastJoin;
    std::string m_strJoined;
    std::vector<std::uint8_t> m_accessMode;
};
