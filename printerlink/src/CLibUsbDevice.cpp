/*
 * Carries out transfers and descriptor queries for one open printer and turns libusb's results
 * into the link's own types. SetPipeTimeout and QueryEndpoints fill two maps keyed by pipe
 * address, which later transfers look up; a pipe missing there gets a default. QueryEndpoints
 * therefore has to come before the reads that should use the endpoint's real packet size.
 */
#include "CLibUsbDevice.h"

#include "CUsbPacketReader.h"
#include "LibUsbDescriptors.h"

#include <utility>

CLibUsbDevice::CLibUsbDevice(std::shared_ptr<CLibUsbContext> pContext, libusb_device_handle* pHandle)
    : m_pContext(std::move(pContext)), m_pHandle(pHandle)
{
}

CLibUsbDevice::~CLibUsbDevice()
{
    // The interface can be released only while the handle is open. The shared context is a member
    // and goes after this body, so libusb is still running for both calls.
    libusb_release_interface(m_pHandle, kPrinterInterface);
    libusb_close(m_pHandle);
}

bool CLibUsbDevice::GetDeviceDescriptor(UsbDeviceDescriptor& descriptor)
{
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(libusb_get_device(m_pHandle), &d) != 0)
        return false;
    descriptor = ToUsbDeviceDescriptor(d);
    return true;
}

int CLibUsbDevice::GetStringDescriptor(std::uint8_t nIndex, std::uint16_t nLangId, std::uint8_t* pBuffer,
                                       int nCapacity)
{
    const int n = libusb_get_string_descriptor(m_pHandle, nIndex, nLangId, pBuffer, nCapacity);
    // A libusb error is negative and becomes 0, so the caller sees a failure as an empty
    // descriptor.
    return n < 0 ? 0 : n;
}

bool CLibUsbDevice::QueryEndpoints(std::vector<UsbEndpointInfo>& endpoints)
{
    UsbInterfaceDescription description;
    if (!DescribeInterface0(libusb_get_device(m_pHandle), description))
        return false;
    endpoints = description.endpoints;
    // Sizes from an earlier query are dropped, so an endpoint that is no longer listed falls back
    // to the default size.
    m_packetSizes.clear();
    for (const UsbEndpointInfo& endpoint : endpoints)
        m_packetSizes[endpoint.nAddress] = endpoint.nMaxPacketSize;
    return true;
}

bool CLibUsbDevice::SetPipeTimeout(std::uint8_t nPipe, unsigned nMilliseconds)
{
    // The limit is only remembered here; libusb takes it anew with each transfer.
    m_timeouts[nPipe] = nMilliseconds;
    return true;
}

bool CLibUsbDevice::ResetPipe(std::uint8_t nPipe)
{
    return libusb_clear_halt(m_pHandle, nPipe) == 0;
}

unsigned CLibUsbDevice::PipeTimeout(std::uint8_t nPipe) const
{
    // libusb reads 0 as "wait for ever"; a pipe without a time-out of its own gets the default.
    const auto it = m_timeouts.find(nPipe);
    return it != m_timeouts.end() && it->second > 0 ? it->second : kDefaultTimeoutMs;
}

UsbTransfer CLibUsbDevice::BulkWrite(std::uint8_t nPipe, const std::uint8_t* pData, int nLength)
{
    int nTransferred = 0;
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    const int nResult = libusb_bulk_transfer(m_pHandle, nPipe, const_cast<std::uint8_t*>(pData), nLength,
                                             &nTransferred, PipeTimeout(nPipe));
    return ToUsbTransfer(nResult, nTransferred);
}

UsbTransfer CLibUsbDevice::BulkRead(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity)
{
    return BulkReadFor(nPipe, pBuffer, nCapacity, PipeTimeout(nPipe));
}

UsbTransfer CLibUsbDevice::BulkReadFor(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity,
                                       unsigned nMilliseconds)
{
    const auto it = m_packetSizes.find(nPipe);
    // The packet size decides where a reply ends: with 64, a reply of 130 bytes comes as 64, 64
    // and 2, and the short packet ends it.
    const int nPacketSize = it != m_packetSizes.end() && it->second > 0 ? it->second : kDefaultPacketSize;
    const CUsbPacketReader reader(
        [this, nPipe](std::uint8_t* pPacket, int nLength, unsigned nTimeoutMs) {
            int nTransferred = 0;
            const int nResult =
                libusb_bulk_transfer(m_pHandle, nPipe, pPacket, nLength, &nTransferred, nTimeoutMs);
            return ToUsbTransfer(nResult, nTransferred);
        },
        nPacketSize);
    return reader.ReadReply(pBuffer, nCapacity, nMilliseconds);
}
