#pragma once

#include "printerlink/IPrinterTransport.h"
#include "printerlink/IUsbBackend.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/USBDeviceEntry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

// The USB channel to the printer: the table of printers found, the selected one, and its two
// bulk pipes with reconnection. A transfer that fails re-enumerates, reopens the device at the
// same index and repeats; a second failure reopens it with its pipes reset and tries a third time.
//
// Not thread-safe by itself: the exchange calls it with the link's busy flag held, and the
// functions used directly (the Wi-Fi module set-up) are called through the main program's gate.
class CUsbTransport final : public IPrinterTransport {
public:
    static constexpr int kMaxDevices = 20;
    static constexpr unsigned kPipeTimeoutMs = 1000;
    static constexpr int kBusyAttempts = 201;

    // A null backend finds no printer.
    explicit CUsbTransport(std::shared_ptr<IUsbBackend> pBackend);
    CUsbTransport(const CUsbTransport&) = delete;
    CUsbTransport& operator=(const CUsbTransport&) = delete;

    // Closes every device and forgets the table and the selection, then uses the new backend.
    void SetBackend(std::shared_ptr<IUsbBackend> pBackend);

    // Each USB reply is one read, so nMinReply is not needed.
    int Exchange(const std::uint8_t* pCommand, std::uint8_t* pReply, int nCommandLength, int* pReplyLength,
                 bool bShift, int nMinReply) override;
    int BusyAttempts() const override { return kBusyAttempts; }

    // Closes every open device, clears the table and lists the printers present (at most 20; a
    // further printer, or one whose path does not fit the entry, is left out). Returns the count.
    int EnumUSBDevices();
    // Opens entry nIndex (closing it first if open), reads its product and serial strings and
    // sets up its bulk pipes with a 1000 ms time-out, resetting them when bResetPipes is set.
    // Nonzero on success; on failure the entry is left closed.
    int GetHandle(int nIndex, int bResetPipes);
    // Enumerates and opens device nIndex; an index outside the table (negative included) opens
    // device 0. Nonzero on success; the selection is -1 after a failure.
    int SelectUSBDevice(int nIndex);
    // Bytes moved, 0 on failure; both reconnect as described above.
    int WriteUSB(const std::uint8_t* pData, int nLength);
    int ReadUSB(std::uint8_t* pBuffer, int nCapacity);
    // One read bounded by nMilliseconds: bytes read, 0 on time-out or failure, -1 when no device
    // can be opened or the transfer fails.
    int ReadUSBWithTimeout(std::uint8_t* pBuffer, int nCapacity, unsigned nMilliseconds);

    int GetDeviceCount() const { return m_nDeviceCount; }
    int GetCurrentDevice() const { return m_nCurrentDevice; }
    // Entry nIndex of the table, or null outside it.
    const USBDeviceEntry* GetEntry(int nIndex) const;

private:
    using TransferAttempt = std::function<UsbTransfer(USBDeviceEntry& entry)>;

    void CloseAll();
    bool EnsureSelected();
    UsbTransfer TryTransfer(const TransferAttempt& attempt);
    int Transfer(const TransferAttempt& attempt);

    std::shared_ptr<IUsbBackend> m_pBackend;
    std::array<USBDeviceEntry, kMaxDevices> m_devices;
    int m_nDeviceCount = 0;
    int m_nCurrentDevice = -1;
    std::array<std::uint8_t, kMaxCommandLength> m_command{};
    std::array<std::uint8_t, kMaxCommandLength> m_receive{};
};
