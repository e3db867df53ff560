#pragma once

#include "printerlink/CPrinterLink.h"

#include <chrono>
#include <cstdint>

// Time limits of the Wi-Fi module's replies; tests shorten them.
struct WifiModuleTimeLimits {
    std::chrono::milliseconds scan{15000};
    std::chrono::milliseconds entry{2000};
    std::chrono::milliseconds block{1000};
    std::chrono::milliseconds join{25000};
    std::chrono::milliseconds status{200};
    std::chrono::milliseconds setMode{5000};
    std::chrono::milliseconds getMode{200};
};

// The Wi-Fi module of a printer attached by USB: scanning for access points, joining one, and
// its access mode and connection status. Its requests (code, a zero byte, data) go straight to
// the USB pipes, not through the command exchange: no first-byte shift. Replies are read with
// time limits until one repeats the request's code (code, status, data); others are dropped.
//
// With firmware above 500 the module's scan code is the shifted variable-read command, so the
// printer would take the requests for commands: once ConnectToPrinter has seen such firmware,
// every request fails without being sent.
//
// Network names and passwords are bounded 32-byte fields: a 32-byte name has no terminator.
// Passwords are never logged. Each request and its reply hold the link's busy flag, so that no
// command exchange of another thread comes between them.
class CWifiModule {
public:
    static constexpr int kNameSize = 32;
    static constexpr int kMaxNames = 10;
    static constexpr int kMaxEntries = 30;
    static constexpr int kEntrySize = 42;
    static constexpr int kEntryNameOffset = 4;
    static constexpr int kJoinBlockSize = 24;
    static constexpr int kStatusSize = 58;
    static constexpr int kModeFieldSize = 8;
    static constexpr int kScanAttempts = 4;

    enum Code : std::uint8_t {
        kScan = 0x80,
        kEntry = 0x81,
        kJoinBlock = 0x82,
        kJoin = 0x83,
        kStatus = 0x84,
        kSetMode = 0x86,
        kGetMode = 0x87,
    };

    // Uses the link's USB transport, clock and busy flag.
    explicit CWifiModule(CPrinterLink& link, WifiModuleTimeLimits limits = {});
    CWifiModule(const CWifiModule&) = delete;
    CWifiModule& operator=(const CWifiModule&) = delete;

    // Scans up to kScanAttempts times until a scan reports networks (or fails) and copies their
    // names, kNameSize bytes each, into names (kMaxNames slots); an empty name ends the list.
    // Returns the number of names copied, -1 when the module cannot be reached.
    int SearchAP(char (*names)[kNameSize]);
    // Joins the module to a network: with nFlag 0 the kJoinBlockSize-byte block goes first and
    // must be accepted. Network and password are used up to kNameSize bytes (null: empty).
    // 1 when the module answers the join, else 0.
    int ConnectAP(const char* szNetwork, const char* szPassword, int nValue, int nFlag,
                  const std::uint8_t* pBlock);
    // Sends the access mode: mode (0..7), a second value, and the 8-byte fields a, b and c
    // (null: zeros). 1 when the module accepts it.
    int SetWifiAccessMode(int nMode, int nValue, const char* pA, const char* pB, const char* pC);
    // Reads the access mode into the given places (null ones are skipped); 1 or 0.
    int GetWifiAccessMode(int* pMode, int* pValue, char* pA, char* pB, char* pC);
    // Copies the module's kStatusSize-byte connection status; 1 or 0.
    int GetWifiConnectStatus(std::uint8_t* pStatus);

private:
    static constexpr int kReplySize = 128;
    static constexpr int kScanReplySize = 1024;

    // One scan: entries (kMaxEntries x kEntrySize bytes) receives the entries read, the rest
    // cleared. Returns the number of networks the module reported (at most kMaxEntries) or,
    // when an entry does not come, the number read before it; -1 when the module cannot be
    // reached.
    int ScanAccessPoints(std::uint8_t (*entries)[kEntrySize]);
    // Sends one request; false when the printer is known not to take module requests or the
    // write did not take it whole.
    bool Send(const std::uint8_t* pRequest, int nLength);
    // Sends a request and waits for the reply that repeats its code (its first byte). Returns
    // the reply's length, 0 when none came, -1 when the request was not sent or the last read
    // failed.
    int Request(const std::uint8_t* pRequest, int nLength, std::chrono::milliseconds limit,
                std::uint8_t* pReply, int nCapacity);
    // Reads replies until one starts with nCode or the time limit has passed, each read bounded
    // by the time that remains. Returns its length; 0 when none came, -1 when the last read
    // failed.
    int WaitWifiModuleReply(std::uint8_t nCode, std::chrono::milliseconds limit, std::uint8_t* pReply,
                            int nCapacity);
    bool IsTimedOut(std::chrono::steady_clock::time_point start, std::chrono::milliseconds limit);

    CPrinterLink& m_link;
    const WifiModuleTimeLimits m_limits;
};
