#pragma once

#include <cstdint>

// One channel to the printer under the command exchange: USB (CUsbTransport) or the Wi-Fi
// socket. The exchange (CPrinterLink::SendCommand) checks the command length, takes the link's
// busy flag with BusyAttempts() attempts 10 ms apart, decides whether the first byte is shifted,
// and then calls Exchange with the flag held, so a transport takes no lock of its own.
class IPrinterTransport {
public:
    virtual ~IPrinterTransport() = default;

    // Writes the command (nCommandLength bytes; pCommand may be null for a read-only exchange)
    // and, unless the command is CMD_PROGRAM or CMD_COMMIT, reads one reply. With bShift the
    // first byte goes out increased by kCommandShift; the caller's bytes are never changed.
    // *pReplyLength is the reply buffer's capacity on entry (null: no capacity) and the number
    // of bytes stored on return; pReply may be null (the reply is read and dropped).
    // nMinReply is the size of the reply when the caller knows it (0 otherwise); a channel that
    // finds the end of a reply by a marker byte waits for that many bytes before it looks.
    // Returns 1 on success, 0 on failure, -1 when the channel is lost (the exchange reports
    // anything but 1 as a failure).
    virtual int Exchange(const std::uint8_t* pCommand, std::uint8_t* pReply, int nCommandLength,
                         int* pReplyLength, bool bShift, int nMinReply) = 0;

    // How often SendCommand tries to take the busy flag before it fails, 10 ms apart.
    virtual int BusyAttempts() const = 0;
};
