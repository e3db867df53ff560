#pragma once

#include "printerlink/IUsbDevice.h"

#include <cstdint>
#include <memory>

// One printer found by the last enumeration. The path stays when the device is closed, so the
// entry can be reopened without a new enumeration.
struct USBDeviceEntry {
    char szDevicePath[260] = {};
    // Product and serial-number strings of the device (language 0x0409, each UTF-16 unit reduced
    // to its low byte), at most 63 characters. The serial number picks a printer.
    char szProduct[64] = {};
    char szSerial[64] = {};
    std::unique_ptr<IUsbDevice> pDevice; // null while closed
    std::uint8_t nPipeOut = 0xFF;        // 0xFF while unset
    std::uint8_t nPipeIn = 0xFF;
};
