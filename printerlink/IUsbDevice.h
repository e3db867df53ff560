#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The standard 18-byte USB device descriptor as the device sends it (little-endian).
#pragma pack(push, 1)
struct UsbDeviceDescriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};
#pragma pack(pop)
static_assert(sizeof(UsbDeviceDescriptor) == 18);
static_assert(offsetof(UsbDeviceDescriptor, idVendor) == 8);
static_assert(offsetof(UsbDeviceDescriptor, iProduct) == 15);

// Transfer types of an endpoint (bits 0..1 of bmAttributes).
enum class UsbEndpointType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

// One endpoint of interface 0. Bit 7 of nAddress set means IN (device to host).
struct UsbEndpointInfo {
    std::uint8_t nAddress = 0;
    UsbEndpointType eType = UsbEndpointType::Bulk;
    std::uint16_t nMaxPacketSize = 0;
};

enum class UsbStatus {
    Ok,      // the transfer completed; nBytes were moved
    Timeout, // nothing was moved within the time-out
    Failed,  // the device is gone or the transfer failed
};

struct UsbTransfer {
    UsbStatus eStatus = UsbStatus::Failed;
    int nBytes = 0;
};

// An opened printer: interface 0 claimed, ready for its two bulk pipes. Closing is destruction
// (the interface is released and the device closed).
class IUsbDevice {
public:
    virtual ~IUsbDevice() = default;

    virtual bool GetDeviceDescriptor(UsbDeviceDescriptor& descriptor) = 0;
    // Reads string descriptor nIndex in language nLangId as the device sends it (bLength,
    // bDescriptorType 3, UTF-16LE units) into pBuffer; returns the bytes stored, 0 on failure.
    virtual int GetStringDescriptor(std::uint8_t nIndex, std::uint16_t nLangId, std::uint8_t* pBuffer,
                                    int nCapacity) = 0;
    // The endpoints of interface 0's current setting; false when they cannot be queried.
    virtual bool QueryEndpoints(std::vector<UsbEndpointInfo>& endpoints) = 0;
    // Sets the time-out of every later BulkWrite / BulkRead on the pipe.
    virtual bool SetPipeTimeout(std::uint8_t nPipe, unsigned nMilliseconds) = 0;
    virtual bool ResetPipe(std::uint8_t nPipe) = 0;

    // One transfer bounded by the pipe's time-out. A read returns one reply of the printer: it
    // ends at a short packet or, when the reply ends exactly on a packet boundary, when no
    // further packet follows soon; bytes that arrived before a time-out are data (Ok).
    virtual UsbTransfer BulkWrite(std::uint8_t nPipe, const std::uint8_t* pData, int nLength) = 0;
    virtual UsbTransfer BulkRead(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity) = 0;
    // A read like BulkRead, bounded by nMilliseconds instead of the pipe's time-out. Nothing of
    // it outlives the call.
    virtual UsbTransfer BulkReadFor(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity,
                                    unsigned nMilliseconds) = 0;
};
