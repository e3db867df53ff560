/*
 * Keeps a fixed table of the printers that the backend finds and moves bytes through the bulk
 * pipes of the one that is selected. Enumeration fills in only the device paths; GetHandle then
 * opens one entry and gives it a device and its two pipes. WriteUSB and ReadUSB go through
 * Transfer, which selects the first printer if none is selected and reopens the device when an
 * attempt does not succeed. Exchange joins a write and a read into one command with its reply, and
 * uses the member buffers m_command and m_receive for both.
 */
#include "printerlink/CUsbTransport.h"

#include "printerlink/LinkLog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint16_t kLangEnglishUs = 0x0409;
constexpr int kStringBufferSize = 512;
// One less than the 64-byte text fields, so the zero fill always leaves a terminator.
constexpr int kMaxTextLength = 63;

// Reduces the UTF-16 units of a string descriptor to their low bytes, at most 63 characters.
void CopyDescriptorText(const std::uint8_t* pDescriptor, int nLength, char (&szOut)[64])
{
    std::memset(szOut, 0, sizeof szOut);
    if (nLength < 2)
        return;
    // The first byte of a descriptor is its own length. Taking the smaller of that and the bytes
    // received keeps the loop off bytes that were never filled in. For example, the bytes 06 03 41
    // 00 42 00 give a length of 6, and the loop takes offsets 2 and 4, which makes "AB".
    const int nDescriptorLength = std::min<int>(nLength, pDescriptor[0]);
    int nOut = 0;
    for (int i = 2; i + 1 < nDescriptorLength && nOut < kMaxTextLength; i += 2)
        szOut[nOut++] = static_cast<char>(pDescriptor[i]);
}

// Fills in the texts as far as the device supplies them. A failure leaves the fields as GetHandle
// cleared them and does not stop the device from being opened.
void ReadDeviceStrings(IUsbDevice& device, USBDeviceEntry& entry)
{
    UsbDeviceDescriptor descriptor{};
    if (!device.GetDeviceDescriptor(descriptor))
        return;
    std::uint8_t buffer[kStringBufferSize];
    // In USB, string index 0 means that the device has no such string.
    if (descriptor.iProduct != 0) {
        const int n = device.GetStringDescriptor(descriptor.iProduct, kLangEnglishUs, buffer, sizeof buffer);
        CopyDescriptorText(buffer, n, entry.szProduct);
    }
    if (descriptor.iSerialNumber != 0) {
        const int n =
            device.GetStringDescriptor(descriptor.iSerialNumber, kLangEnglishUs, buffer, sizeof buffer);
        CopyDescriptorText(buffer, n, entry.szSerial);
    }
}

// Drops the open device and what was learned from it, but keeps the path, which GetHandle needs to
// open the same entry again.
void ClearEntryKeepingPath(USBDeviceEntry& entry)
{
    entry.pDevice.reset();
    entry.nPipeIn = 0xFF;
    entry.nPipeOut = 0xFF;
    std::memset(entry.szProduct, 0, sizeof entry.szProduct);
    std::memset(entry.szSerial, 0, sizeof entry.szSerial);
}

} // namespace

CUsbTransport::CUsbTransport(std::shared_ptr<IUsbBackend> pBackend) : m_pBackend(std::move(pBackend)) {}

void CUsbTransport::SetBackend(std::shared_ptr<IUsbBackend> pBackend)
{
    // The devices opened through the old backend are released before the reference to that backend
    // is given up.
    CloseAll();
    m_nCurrentDevice = -1;
    m_pBackend = std::move(pBackend);
}

// The bound is the table size, not the number of printers found, so a slot that is not in use is
// returned as an entry with an empty path.
const USBDeviceEntry* CUsbTransport::GetEntry(int nIndex) const
{
    if (nIndex < 0 || nIndex >= kMaxDevices)
        return nullptr;
    return &m_devices[static_cast<std::size_t>(nIndex)];
}

void CUsbTransport::CloseAll()
{
    for (USBDeviceEntry& entry : m_devices) {
        ClearEntryKeepingPath(entry);
        std::memset(entry.szDevicePath, 0, sizeof entry.szDevicePath);
    }
    m_nDeviceCount = 0;
}

// Rebuilds the table from nothing, which closes every open device. m_nCurrentDevice is left as it
// is, because Transfer still needs the old index afterwards; an entry has to go through GetHandle
// before it can carry data.
int CUsbTransport::EnumUSBDevices()
{
    CloseAll();
    if (!m_pBackend)
        return 0;
    const std::vector<std::string> paths = m_pBackend->EnumeratePaths();
    for (const std::string& strPath : paths) {
        if (m_nDeviceCount == kMaxDevices) {
            LinkLog("USB: more printers than the device table holds; the rest are left out");
            break;
        }
        USBDeviceEntry& entry = m_devices[static_cast<std::size_t>(m_nDeviceCount)];
        // A path as long as the field is refused too, since the copy below adds no terminator and
        // relies on the zeros left by CloseAll. A skipped path takes no slot, so the indexes stay
        // without gaps.
        if (strPath.empty() || strPath.size() >= sizeof entry.szDevicePath) {
            LinkLog("USB: a printer path does not fit the device table; the printer is left out");
            continue;
        }
        std::memcpy(entry.szDevicePath, strPath.data(), strPath.size());
        ++m_nDeviceCount;
    }
    return m_nDeviceCount;
}

// Opens the entry and returns 1 only when it has both bulk pipes. The device stays in a local
// pointer until then, so every early return closes it and leaves the entry without a device.
int CUsbTransport::GetHandle(int nIndex, int bResetPipes)
{
    if (nIndex < 0 || nIndex >= m_nDeviceCount || !m_pBackend)
        return 0;
    USBDeviceEntry& entry = m_devices[static_cast<std::size_t>(nIndex)];
    if (entry.szDevicePath[0] == '\0')
        return 0;
    // Releases an earlier handle first, so that the same path is not opened while this entry still
    // holds it.
    ClearEntryKeepingPath(entry);

    std::unique_ptr<IUsbDevice> pDevice = m_pBackend->Open(entry.szDevicePath);
    if (!pDevice)
        return 0;
    ReadDeviceStrings(*pDevice, entry);

    std::vector<UsbEndpointInfo> endpoints;
    if (!pDevice->QueryEndpoints(endpoints))
        return 0;
    std::uint8_t nPipeIn = 0xFF;
    std::uint8_t nPipeOut = 0xFF;
    for (const UsbEndpointInfo& endpoint : endpoints) {
        // Interrupt endpoints are ignored, while a control or isochronous endpoint rejects the
        // whole device. If there are several bulk endpoints in one direction, the last one is
        // used.
        if (endpoint.eType == UsbEndpointType::Interrupt)
            continue;
        if (endpoint.eType != UsbEndpointType::Bulk)
            return 0;
        // Bit 7 of an endpoint address gives the direction: 0x81 is an input pipe, 0x02 an output
        // pipe.
        const bool bIn = (endpoint.nAddress & 0x80) != 0;
        (bIn ? nPipeIn : nPipeOut) = endpoint.nAddress;
        if (!pDevice->SetPipeTimeout(endpoint.nAddress, kPipeTimeoutMs))
            LinkLog(bIn ? "KS_WinUSB: Can't Set BulkIn Timeout" : "KS_WinUSB: Can't Set BulkOut Timeout");
        if (bResetPipes)
            pDevice->ResetPipe(endpoint.nAddress);
    }
    // A device without both pipes could not carry a single exchange.
    if (nPipeIn == 0xFF || nPipeOut == 0xFF)
        return 0;
    entry.nPipeIn = nPipeIn;
    entry.nPipeOut = nPipeOut;
    entry.pDevice = std::move(pDevice);
    return 1;
}

int CUsbTransport::SelectUSBDevice(int nIndex)
{
    const int nCount = EnumUSBDevices();
    if (nCount == 0) {
        m_nCurrentDevice = -1;
        return 0;
    }
    // An index outside the list falls back to the first printer: with two printers found, index 5
    // opens entry 0.
    const int i = (nIndex >= 0 && nIndex < nCount) ? nIndex : 0;
    const int nResult = GetHandle(i, 0);
    m_nCurrentDevice = nResult ? i : -1;
    return nResult;
}

bool CUsbTransport::EnsureSelected()
{
    if (m_nCurrentDevice >= 0)
        return true;
    if (EnumUSBDevices() == 0)
        return false;
    if (!GetHandle(0, 0))
        return false;
    m_nCurrentDevice = 0;
    return true;
}

// Makes one attempt on the current entry, without opening or retrying anything.
UsbTransfer CUsbTransport::TryTransfer(const TransferAttempt& attempt)
{
    const USBDeviceEntry* pEntry = GetEntry(m_nCurrentDevice);
    if (!pEntry || !pEntry->pDevice)
        return {};
    return attempt(m_devices[static_cast<std::size_t>(m_nCurrentDevice)]);
}

// Runs the attempt up to three times: on the device as it is, after reopening it, and after
// reopening it with a pipe reset. Each run starts again at the beginning of the caller's buffer. A
// time-out counts as a failed attempt here, and 0 is returned when none succeeds.
int CUsbTransport::Transfer(const TransferAttempt& attempt)
{
    if (!EnsureSelected())
        return 0;
    UsbTransfer result = TryTransfer(attempt);
    if (result.eStatus == UsbStatus::Ok)
        return result.nBytes;

    // The printer may have been unplugged and plugged in again: look for it anew at its index,
    // then once more with its pipes reset.
    const int nCount = EnumUSBDevices();
    if (nCount == 0) {
        m_nCurrentDevice = -1;
        return 0;
    }
    // If fewer printers are found than before, the old index may lie past the end, and the first
    // printer is taken.
    const int i = m_nCurrentDevice < nCount ? m_nCurrentDevice : 0;
    for (const int bResetPipes : {0, 1}) {
        if (!GetHandle(i, bResetPipes)) {
            m_nCurrentDevice = -1;
            return 0;
        }
        m_nCurrentDevice = i;
        result = TryTransfer(attempt);
        if (result.eStatus == UsbStatus::Ok)
            return result.nBytes;
    }
    return 0;
}

int CUsbTransport::WriteUSB(const std::uint8_t* pData, int nLength)
{
    if (!pData || nLength <= 0)
        return 0;
    return Transfer(
        [&](USBDeviceEntry& entry) { return entry.pDevice->BulkWrite(entry.nPipeOut, pData, nLength); });
}

int CUsbTransport::ReadUSB(std::uint8_t* pBuffer, int nCapacity)
{
    if (!pBuffer || nCapacity <= 0)
        return 0;
    return Transfer(
        [&](USBDeviceEntry& entry) { return entry.pDevice->BulkRead(entry.nPipeIn, pBuffer, nCapacity); });
}

// Returns the byte count, 0 for a time-out or an unusable buffer, and -1 for a failure. There is a
// single read without the reopening done by Transfer, so a polling caller can tell silence from a
// lost device.
int CUsbTransport::ReadUSBWithTimeout(std::uint8_t* pBuffer, int nCapacity, unsigned nMilliseconds)
{
    if (!EnsureSelected())
        return -1;
    if (!pBuffer || nCapacity <= 0)
        return 0;
    const UsbTransfer result = TryTransfer([&](USBDeviceEntry& entry) {
        return entry.pDevice->BulkReadFor(entry.nPipeIn, pBuffer, nCapacity, nMilliseconds);
    });
    switch (result.eStatus) {
    case UsbStatus::Ok:
        return result.nBytes;
    case UsbStatus::Timeout:
        return 0;
    case UsbStatus::Failed:
        break;
    }
    return -1;
}

// Without a command this only reads. A reply longer than the caller's capacity is cut, and
// pReplyLength changes from capacity to stored length only once a reply has arrived.
int CUsbTransport::Exchange(const std::uint8_t* pCommand, std::uint8_t* pReply, int nCommandLength,
                            int* pReplyLength, bool bShift, int /*nMinReply*/)
{
    const int nCapacity = pReplyLength ? std::max(*pReplyLength, 0) : 0;
    int nWriteResult = 1;
    if (pCommand) {
        if (nCommandLength <= 0 || nCommandLength > kMaxCommandLength)
            return 0;
        // The shift is applied to a private copy: the caller's command stays as it was, even
        // while another thread reads it.
        std::memcpy(m_command.data(), pCommand, static_cast<std::size_t>(nCommandLength));
        if (bShift)
            m_command[0] = static_cast<std::uint8_t>(m_command[0] + kCommandShift);
        const int nWritten = WriteUSB(m_command.data(), nCommandLength);
        if (nWritten == 0)
            return 0;
        // After a partial write the reply is still read if the command has one, but the result
        // stays 0.
        nWriteResult = nWritten == nCommandLength ? 1 : 0;
        // Tests the caller's byte, because the first byte of m_command may already be shifted.
        if (!CommandExpectsReply(pCommand[0]))
            return nWriteResult;
    }

    const int nReceived = ReadUSB(m_receive.data(), static_cast<int>(m_receive.size()));
    if (nReceived < 1)
        return 0;
    const int nStored = std::min(nCapacity, nReceived);
    if (pReply && nStored > 0)
        std::memcpy(pReply, m_receive.data(), static_cast<std::size_t>(nStored));
    if (pReplyLength)
        *pReplyLength = nStored;
    return nWriteResult;
}
