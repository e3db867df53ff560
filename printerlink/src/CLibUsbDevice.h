#pragma once

#include "CLibUsbContext.h"
#include "printerlink/IUsbDevice.h"

#include <libusb.h>

#include <map>
#include <memory>

// A printer opened through libusb with interface 0 claimed. Destruction releases the interface
// and closes the device. Replies are read packet by packet (CUsbPacketReader), so a reply that
// ends on a packet boundary does not wait for the pipe's time-out.
class CLibUsbDevice final : public IUsbDevice {
public:
    // Takes over the open handle, whose interface 0 is claimed.
    CLibUsbDevice(std::shared_ptr<CLibUsbContext> pContext, libusb_device_handle* pHandle);
    ~CLibUsbDevice() override;
    CLibUsbDevice(const CLibUsbDevice&) = delete;
    CLibUsbDevice& operator=(const CLibUsbDevice&) = delete;

    bool GetDeviceDescriptor(UsbDeviceDescriptor& descriptor) override;
    int GetStringDescriptor(std::uint8_t nIndex, std::uint16_t nLangId, std::uint8_t* pBuffer,
                            int nCapacity) override;
    bool QueryEndpoints(std::vector<UsbEndpointInfo>& endpoints) override;
    bool SetPipeTimeout(std::uint8_t nPipe, unsigned nMilliseconds) override;
    bool ResetPipe(std::uint8_t nPipe) override;
    UsbTransfer BulkWrite(std::uint8_t nPipe, const std::uint8_t* pData, int nLength) override;
    UsbTransfer BulkRead(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity) override;
    UsbTransfer BulkReadFor(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity,
                            unsigned nMilliseconds) override;

private:
    static constexpr unsigned kDefaultTimeoutMs = 1000;
    static constexpr int kDefaultPacketSize = 64;

    unsigned PipeTimeout(std::uint8_t nPipe) const;

    std::shared_ptr<CLibUsbContext> m_pContext;
    libusb_device_handle* m_pHandle;
    std::map<std::uint8_t, unsigned> m_timeouts;
    std::map<std::uint8_t, int> m_packetSizes;
};
