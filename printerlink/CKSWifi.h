#pragma once

#include "printerlink/IPrinterTransport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

// The Wi-Fi transport of the printer link: every command goes out as one frame over a
// connected TCP socket that the main program hands in, and every reply ends with the
// acknowledgement byte 0x06.
//
// The socket belongs to the main program; the transport never opens or closes it. It only
// forgets it (GetSocket() becomes -1) when the link is lost: an unanswered command, a reply
// without the final 0x06, a frame that went out only in part, or a peer that closed the
// connection. From then on every command returns -1 until a new socket is handed in.
//
// Like every transport it relies on the command exchange's busy flag: one exchange at a time.
class CKSWifi final : public IPrinterTransport {
public:
    // Largest command and largest reply the transport moves.
    static constexpr int kMaxCommand = 64000;
    static constexpr int kReceiveBufferSize = 64000;
    static constexpr std::uint8_t kAck = 0x06;
    // Time limit of one exchange unless set otherwise.
    static constexpr int kDefaultWaitSeconds = 5;
    // A command waits this many times 10 ms for another thread's exchange to end.
    static constexpr int kBusyAttempts = 1500;
    // A reply shorter than the caller expects is complete when it ends with 0x06 and nothing
    // more arrives for this long.
    static constexpr std::chrono::milliseconds kShortReplyQuiet{100};

    CKSWifi();
    CKSWifi(const CKSWifi&) = delete;
    CKSWifi& operator=(const CKSWifi&) = delete;
    ~CKSWifi();

    // The process-wide transport that the command exchange uses in Wi-Fi mode.
    static CKSWifi& Instance();

    // Sends one command and, unless it is program data ('/') or a page commit ('c'), receives
    // its reply. With bShift (firmware above 500) the command's first byte goes out increased
    // by 10; the caller's buffer is never changed.
    //
    // pReplyLength holds the reply buffer's capacity on entry (null: no capacity) and the
    // number of bytes stored on return: the smaller of the capacity and the bytes received,
    // the final 0x06 included when it fits. reply may be null (the reply is dropped).
    // nMinReply is the number of reply bytes the caller expects before the final 0x06: the
    // reply counts as complete only when more than that many bytes ended with 0x06, so a 0x06
    // inside the data that happens to end a TCP segment does not cut the reply short, or when
    // bytes ending with 0x06 are followed by kShortReplyQuiet of silence (a printer that answers
    // less, such as the acknowledgement alone, is not waited for until the time limit). 0 takes
    // the first 0x06 that ends the data received so far.
    //
    // Returns 1 on success; 0 when the command is null or its length outside 1..kMaxCommand,
    // when the frame could not be sent, or when nothing came; -1 when there is no socket or the
    // reply did not end with 0x06 within the time limit.
    int SendCommand(const std::uint8_t* command, std::uint8_t* reply, int length, int* pReplyLength,
                    bool bShift, int nMinReply = 0);

    int Exchange(const std::uint8_t* pCommand, std::uint8_t* pReply, int nCommandLength, int* pReplyLength,
                 bool bShift, int nMinReply) override
    {
        return SendCommand(pCommand, pReply, nCommandLength, pReplyLength, bShift, nMinReply);
    }
    int BusyAttempts() const override { return kBusyAttempts; }

    void SetSocket(int hSocket) { m_hSocket.store(hSocket); }
    int GetSocket() const { return m_hSocket.load(); }

    // Time limit of one exchange, from the start of sending to the end of the reply.
    void SetWaitSeconds(int nSeconds);
    void SetWaitLimit(std::chrono::milliseconds limit) { m_waitLimit = limit; }
    std::chrono::milliseconds GetWaitLimit() const { return m_waitLimit; }

    // The packet counter that the next program-data frame carries.
    int GetPacketCounter() const { return m_nPacketCounter; }
    void ResetPacketCounter() { m_nPacketCounter = 0; }

    // Sum of the record counts of all program-data frames sent.
    int GetProgramRecordsSent() const { return m_nProgramRecordsSent; }
    // Frames sent, whatever their kind.
    int GetSendCount() const { return m_nSendCount; }
    // Program commands sent and their record bytes.
    int GetProgramFramesSent() const { return m_nProgramFrames; }
    long long GetProgramBytesSent() const { return m_nProgramBytes; }

private:
    enum class SendResult { kSent, kNothingSent, kPartlySent, kLost };

    SendResult SendFrame(int hSocket, std::chrono::steady_clock::time_point start);
    // Receives until the reply is complete or the time limit passes; false when the peer
    // closed the connection or it failed.
    bool ReceiveReply(int hSocket, int nMinReply, std::chrono::steady_clock::time_point start,
                      int& nReceived);
    void Forget(int hSocket);
    bool TimedOut(std::chrono::steady_clock::time_point start) const;

    int m_nProgramRecordsSent = 0;
    int m_nSendCount = 0;
    int m_nPacketCounter = 0;
    int m_nProgramFrames = 0;
    long long m_nProgramBytes = 0;
    std::chrono::milliseconds m_waitLimit{kDefaultWaitSeconds * 1000};
    // The socket may be handed in by another thread while a job waits for a new link.
    std::atomic<int> m_hSocket{-1};
    std::vector<std::uint8_t> m_frame;
    std::vector<std::uint8_t> m_receive;
};
