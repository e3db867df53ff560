#pragma once

#include "SimUsbState.h"
#include "printerlink/IUsbDevice.h"

#include <memory>

// An opened simulated printer. Commands written go through the printer's simulator core; reads
// take its replies in order. Once the printer is unplugged (or replugged) the handle is dead:
// every transfer fails, as on a real bus.
class CSimUsbDevice final : public IUsbDevice {
public:
    CSimUsbDevice(std::shared_ptr<SimUsbState> pState, int nPrinter, int nGeneration);
    ~CSimUsbDevice() override;
    CSimUsbDevice(const CSimUsbDevice&) = delete;
    CSimUsbDevice& operator=(const CSimUsbDevice&) = delete;

    bool GetDeviceDescriptor(UsbDeviceDescriptor& descriptor) override;
    int GetStringDescriptor(std::uint8_t nIndex, std::uint16_t nLangId, std::uint8_t* pBuffer,
                            int nCapacity) override;
    bool QueryEndpoints(std::vector<UsbEndpointInfo>& endpoints) override;
    bool SetPipeTimeout(std::uint8_t nPipe, unsigned nMilliseconds) override;
    bool ResetPipe(std::uint8_t nPipe) override;
    UsbTransfer BulkWrite(std::uint8_t nPipe, const std::uint8_t* pData, int nLength) override;
    // Never waits: with no reply pending the read times out at once.
    UsbTransfer BulkRead(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity) override;
    UsbTransfer BulkReadFor(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity,
                            unsigned nMilliseconds) override;

    // String descriptor indices the simulated device uses.
    static constexpr std::uint8_t kProductString = 1;
    static constexpr std::uint8_t kSerialString = 2;

private:
    SimUsbPrinter& Printer();
    bool AliveLocked();
    bool ConsumeFailureLocked();

    std::shared_ptr<SimUsbState> m_pState;
    int m_nPrinter;
    int m_nGeneration;
};
