#pragma once

#include "printerlink/CUsbPrinterMatcher.h"
#include "printerlink/IUsbDevice.h"

#include <libusb.h>

#include <string>

// Conversions between libusb's descriptors and results and the link's USB types.

inline constexpr int kPrinterInterface = 0;

UsbDeviceDescriptor ToUsbDeviceDescriptor(const libusb_device_descriptor& descriptor);
// Interface 0, alternate setting 0, of the device's active configuration; false when the device
// has no readable configuration or no interface 0.
bool DescribeInterface0(libusb_device* pDevice, UsbInterfaceDescription& description);
// "usb:" bus "-" the port chain joined by '.', e.g. "usb:1-4.2": stable while the printer stays
// at its port, also across unplugging and plugging in again.
std::string UsbDevicePath(libusb_device* pDevice);
// A libusb transfer result: bytes moved before a time-out are data.
UsbTransfer ToUsbTransfer(int nResult, int nTransferred);
