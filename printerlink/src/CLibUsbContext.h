#pragma once

#include <libusb.h>

// One libusb context. Shared by the backend and every device it opened, so the context ends
// only after the last device is closed. Get() is null when libusb could not start (no USB
// system); the backend then lists no printer.
class CLibUsbContext {
public:
    CLibUsbContext();
    ~CLibUsbContext();
    CLibUsbContext(const CLibUsbContext&) = delete;
    CLibUsbContext& operator=(const CLibUsbContext&) = delete;

    libusb_context* Get() const { return m_pContext; }

private:
    libusb_context* m_pContext = nullptr;
};
