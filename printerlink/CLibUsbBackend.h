#pragma once

#include "printerlink/CUsbPrinterMatcher.h"
#include "printerlink/IUsbBackend.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CLibUsbContext;

// The USB backend on libusb-1.0. Printers are the devices that CUsbPrinterMatcher accepts; a
// printer's path names its bus and port chain ("usb:1-4.2"), so a printer plugged in again at the
// same port keeps its path. Opening detaches a kernel driver bound to interface 0 and claims it;
// closing releases it and closes the device.
//
// Without a USB system (no /dev/bus/usb, libusb cannot start) it lists no printer.
class CLibUsbBackend final : public IUsbBackend {
public:
    CLibUsbBackend();
    ~CLibUsbBackend() override;
    CLibUsbBackend(const CLibUsbBackend&) = delete;
    CLibUsbBackend& operator=(const CLibUsbBackend&) = delete;

    // Replaces the vendor:product ids that make a printer (see CUsbPrinterMatcher::SetIds).
    bool SetPrinterIds(std::string_view strIds);

    std::vector<std::string> EnumeratePaths() override;
    std::unique_ptr<IUsbDevice> Open(const std::string& strPath) override;

private:
    // Shared with the opened devices, so that it outlives them.
    std::shared_ptr<CLibUsbContext> m_pContext;
    std::mutex m_matcherMutex;
    CUsbPrinterMatcher m_matcher;
};
