/*
 * Turns libusb's descriptors, port numbers and transfer results into the types used by the link,
 * so that the code above them needs no libusb types.
 */
#include "LibUsbDescriptors.h"

UsbDeviceDescriptor ToUsbDeviceDescriptor(const libusb_device_descriptor& d)
{
    // The values are assigned by position, so their order must match the members of
    // UsbDeviceDescriptor.
    return UsbDeviceDescriptor{d.bLength,         d.bDescriptorType,   d.bcdUSB,          d.bDeviceClass,
                               d.bDeviceSubClass, d.bDeviceProtocol,   d.bMaxPacketSize0, d.idVendor,
                               d.idProduct,       d.bcdDevice,         d.iManufacturer,   d.iProduct,
                               d.iSerialNumber,   d.bNumConfigurations};
}

bool DescribeInterface0(libusb_device* pDevice, UsbInterfaceDescription& description)
{
    libusb_config_descriptor* pConfig = nullptr;
    if (libusb_get_active_config_descriptor(pDevice, &pConfig) != 0 || !pConfig)
        return false;
    // The loop ends through this flag instead of a return, so that the configuration is freed on
    // both outcomes. If the interface is not found, the description stays unchanged.
    bool bFound = false;
    for (int i = 0; i < pConfig->bNumInterfaces && !bFound; ++i) {
        const libusb_interface& interface = pConfig->interface[i];
        if (interface.num_altsetting < 1 || interface.altsetting[0].bInterfaceNumber != kPrinterInterface)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        description.bInterfaceClass = setting.bInterfaceClass;
        // Removes the endpoints of an earlier call when the caller uses the same description
        // again.
        description.endpoints.clear();
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            // The type cast below needs UsbEndpointType to have the same numbers as libusb's
            // transfer types. As an example of the size mask, 0x1400 becomes 0x400, which is 1024
            // bytes.
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            // Bits 11 and 12 of wMaxPacketSize count extra transactions of high-speed periodic
            // endpoints; the packet size is the rest.
            description.endpoints.push_back(UsbEndpointInfo{
                endpoint.bEndpointAddress,
                static_cast<UsbEndpointType>(endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK),
                static_cast<std::uint16_t>(endpoint.wMaxPacketSize & 0x7FF)});
        }
        bFound = true;
    }
    libusb_free_config_descriptor(pConfig);
    return bFound;
}

std::string UsbDevicePath(libusb_device* pDevice)
{
    // USB allows at most seven levels of ports, so eight bytes hold any chain.
    std::uint8_t ports[8];
    const int nPorts = libusb_get_port_numbers(pDevice, ports, sizeof ports);
    std::string strPath = "usb:" + std::to_string(libusb_get_bus_number(pDevice)) + "-";
    // Without a port chain the device address takes its place, as in "usb:1-a5". Such a path can
    // change when the device is plugged in again.
    if (nPorts <= 0)
        return strPath + "a" + std::to_string(libusb_get_device_address(pDevice));
    for (int i = 0; i < nPorts; ++i) {
        if (i > 0)
            strPath += '.';
        strPath += std::to_string(ports[i]);
    }
    return strPath;
}

// A time-out after 20 bytes gives Ok with 20, and one after 0 bytes gives Timeout. Other errors
// report 0 bytes, even if some were moved.
UsbTransfer ToUsbTransfer(int nResult, int nTransferred)
{
    switch (nResult) {
    case 0:
        return {UsbStatus::Ok, nTransferred};
    case LIBUSB_ERROR_TIMEOUT:
        return {nTransferred > 0 ? UsbStatus::Ok : UsbStatus::Timeout, nTransferred};
    default:
        return {UsbStatus::Failed, 0};
    }
}
