#include "printerlink/CLibUsbBackend.h"

#include "CUsbPacketReader.h"
#include "printerlink/LinkLog.h"

#include <libusb.h>

#include <algorithm>
#include <map>
#include <string>

struct CLibUsbBackend::Context {
    libusb_context* pContext = nullptr;

    Context()
    {
        const int nResult = libusb_init(&pContext);
        if (nResult != 0) {
            LinkLog(std::string("USB: libusb cannot start: ") + libusb_error_name(nResult));
            pContext = nullptr;
        }
    }
    ~Context()
    {
        if (pContext)
            libusb_exit(pContext);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

namespace {

constexpr int kInterface = 0;

UsbEndpointType EndpointType(std::uint8_t bmAttributes)
{
    return static_cast<UsbEndpointType>(bmAttributes & LIBUSB_TRANSFER_TYPE_MASK);
}

UsbDeviceDescriptor ToDescriptor(const libusb_device_descriptor& d)
{
    return UsbDeviceDescriptor{d.bLength,         d.bDescriptorType,   d.bcdUSB,          d.bDeviceClass,
                               d.bDeviceSubClass, d.bDeviceProtocol,   d.bMaxPacketSize0, d.idVendor,
                               d.idProduct,       d.bcdDevice,         d.iManufacturer,   d.iProduct,
                               d.iSerialNumber,   d.bNumConfigurations};
}

// Interface 0, alternate setting 0, of the device's active configuration; false when the device
// has no readable configuration or no interface 0.
bool DescribeInterface0(libusb_device* pDevice, UsbInterfaceDescription& description)
{
    libusb_config_descriptor* pConfig = nullptr;
    if (libusb_get_active_config_descriptor(pDevice, &pConfig) != 0 || !pConfig)
        return false;
    bool bFound = false;
    for (int i = 0; i < pConfig->bNumInterfaces && !bFound; ++i) {
        const libusb_interface& interface = pConfig->interface[i];
        if (interface.num_altsetting < 1 || interface.altsetting[0].bInterfaceNumber != kInterface)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        description.bInterfaceClass = setting.bInterfaceClass;
        description.endpoints.clear();
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            description.endpoints.push_back(UsbEndpointInfo{
                endpoint.bEndpointAddress, EndpointType(endpoint.bmAttributes), endpoint.wMaxPacketSize});
        }
        bFound = true;
    }
    libusb_free_config_descriptor(pConfig);
    return bFound;
}

// "usb:" bus "-" port chain, the chain's ports joined by '.'.
std::string DevicePath(libusb_device* pDevice)
{
    std::uint8_t ports[8];
    const int nPorts = libusb_get_port_numbers(pDevice, ports, sizeof ports);
    std::string strPath = "usb:" + std::to_string(libusb_get_bus_number(pDevice)) + "-";
    if (nPorts <= 0)
        return strPath + "a" + std::to_string(libusb_get_device_address(pDevice));
    for (int i = 0; i < nPorts; ++i) {
        if (i > 0)
            strPath += '.';
        strPath += std::to_string(ports[i]);
    }
    return strPath;
}

UsbTransfer ToTransfer(int nResult, int nTransferred)
{
    switch (nResult) {
    case 0:
        return {UsbStatus::Ok, nTransferred};
    case LIBUSB_ERROR_TIMEOUT:
        // Bytes moved before the time-out are data.
        return {nTransferred > 0 ? UsbStatus::Ok : UsbStatus::Timeout, nTransferred};
    default:
        return {UsbStatus::Failed, 0};
    }
}

class CLibUsbDevice final : public IUsbDevice {
public:
    CLibUsbDevice(std::shared_ptr<CLibUsbBackend::Context> pContext, libusb_device_handle* pHandle)
        : m_pContext(std::move(pContext)), m_pHandle(pHandle)
    {
    }
    ~CLibUsbDevice() override
    {
        libusb_release_interface(m_pHandle, kInterface);
        libusb_close(m_pHandle);
    }
    CLibUsbDevice(const CLibUsbDevice&) = delete;
    CLibUsbDevice& operator=(const CLibUsbDevice&) = delete;

    bool GetDeviceDescriptor(UsbDeviceDescriptor& descriptor) override
    {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(libusb_get_device(m_pHandle), &d) != 0)
            return false;
        descriptor = ToDescriptor(d);
        return true;
    }

    int GetStringDescriptor(std::uint8_t nIndex, std::uint16_t nLangId, std::uint8_t* pBuffer,
                            int nCapacity) override
    {
        const int n = libusb_get_string_descriptor(m_pHandle, nIndex, nLangId, pBuffer, nCapacity);
        return n < 0 ? 0 : n;
    }

    bool QueryEndpoints(std::vector<UsbEndpointInfo>& endpoints) override
    {
        UsbInterfaceDescription description;
        if (!DescribeInterface0(libusb_get_device(m_pHandle), description))
            return false;
        endpoints = description.endpoints;
        m_packetSizes.clear();
        for (const UsbEndpointInfo& endpoint : endpoints)
            m_packetSizes[endpoint.nAddress] = endpoint.nMaxPacketSize;
        return true;
    }

    bool SetPipeTimeout(std::uint8_t nPipe, unsigned nMilliseconds) override
    {
        m_timeouts[nPipe] = nMilliseconds;
        return true;
    }

    bool ResetPipe(std::uint8_t nPipe) override { return libusb_clear_halt(m_pHandle, nPipe) == 0; }

    UsbTransfer BulkWrite(std::uint8_t nPipe, const std::uint8_t* pData, int nLength) override
    {
        int nTransferred = 0;
        // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
        const int nResult = libusb_bulk_transfer(m_pHandle, nPipe, const_cast<std::uint8_t*>(pData), nLength,
                                                 &nTransferred, PipeTimeout(nPipe));
        return ToTransfer(nResult, nTransferred);
    }

    UsbTransfer BulkRead(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity) override
    {
        return BulkReadFor(nPipe, pBuffer, nCapacity, PipeTimeout(nPipe));
    }

    UsbTransfer BulkReadFor(std::uint8_t nPipe, std::uint8_t* pBuffer, int nCapacity,
                            unsigned nMilliseconds) override
    {
        const auto it = m_packetSizes.find(nPipe);
        const int nPacketSize = it != m_packetSizes.end() && it->second > 0 ? it->second : 64;
        const CUsbPacketReader reader(
            [this, nPipe](std::uint8_t* pPacket, int nLength, unsigned nTimeoutMs) {
                int nTransferred = 0;
                const int nResult =
                    libusb_bulk_transfer(m_pHandle, nPipe, pPacket, nLength, &nTransferred, nTimeoutMs);
                return ToTransfer(nResult, nTransferred);
            },
            nPacketSize);
        return reader.ReadReply(pBuffer, nCapacity, nMilliseconds);
    }

private:
    unsigned PipeTimeout(std::uint8_t nPipe) const
    {
        const auto it = m_timeouts.find(nPipe);
        // libusb reads 0 as "no time-out"; a pipe whose time-out was never set still gets one.
        return it != m_timeouts.end() && it->second > 0 ? it->second : 1000;
    }

    std::shared_ptr<CLibUsbBackend::Context> m_pContext;
    libusb_device_handle* m_pHandle;
    std::map<std::uint8_t, unsigned> m_timeouts;
    std::map<std::uint8_t, int> m_packetSizes;
};

// Calls fn(device) for every device libusb lists; the list is freed afterwards.
template <class Function> void ForEachDevice(libusb_context* pContext, Function&& fn)
{
    libusb_device** ppList = nullptr;
    const ssize_t nCount = libusb_get_device_list(pContext, &ppList);
    if (nCount < 0)
        return;
    for (ssize_t i = 0; i < nCount; ++i)
        if (!fn(ppList[i]))
            break;
    libusb_free_device_list(ppList, 1);
}

} // namespace

CLibUsbBackend::CLibUsbBackend() : m_pContext(std::make_shared<Context>()) {}

CLibUsbBackend::~CLibUsbBackend() = default;

bool CLibUsbBackend::SetPrinterIds(std::string_view strIds)
{
    std::lock_guard lock(m_matcherMutex);
    return m_matcher.SetIds(strIds);
}

std::vector<std::string> CLibUsbBackend::EnumeratePaths()
{
    std::vector<std::string> paths;
    if (!m_pContext->pContext)
        return paths;
    std::lock_guard lock(m_matcherMutex);
    ForEachDevice(m_pContext->pContext, [&](libusb_device* pDevice) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(pDevice, &d) != 0)
            return true;
        const UsbDeviceDescriptor descriptor = ToDescriptor(d);
        if (!m_matcher.MatchesId(descriptor))
            return true;
        UsbInterfaceDescription interface0;
        if (DescribeInterface0(pDevice, interface0) && m_matcher.Matches(descriptor, interface0))
            paths.push_back(DevicePath(pDevice));
        return true;
    });
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::unique_ptr<IUsbDevice> CLibUsbBackend::Open(const std::string& strPath)
{
    if (!m_pContext->pContext)
        return nullptr;
    libusb_device_handle* pHandle = nullptr;
    int nResult = LIBUSB_ERROR_NOT_FOUND;
    ForEachDevice(m_pContext->pContext, [&](libusb_device* pDevice) {
        if (DevicePath(pDevice) != strPath)
            return true;
        nResult = libusb_open(pDevice, &pHandle);
        return false;
    });
    if (nResult != 0 || !pHandle) {
        LinkLog("USB: cannot open " + strPath + ": " + libusb_error_name(nResult));
        return nullptr;
    }
    // A kernel driver bound to the interface (none is expected for a vendor-specific one) is
    // detached while we hold it and re-attached when it is released.
    libusb_set_auto_detach_kernel_driver(pHandle, 1);
    nResult = libusb_claim_interface(pHandle, kInterface);
    if (nResult != 0) {
        LinkLog("USB: cannot claim interface 0 of " + strPath + ": " + libusb_error_name(nResult));
        libusb_close(pHandle);
        return nullptr;
    }
    return std::make_unique<CLibUsbDevice>(m_pContext, pHandle);
}
