#include "printerlink/CLibUsbBackend.h"

#include "CLibUsbContext.h"
#include "CLibUsbDevice.h"
#include "LibUsbDescriptors.h"
#include "printerlink/LinkLog.h"

#include <algorithm>

namespace {

// Calls fn(device) for every device libusb lists until fn returns false; the list is freed
// afterwards (an opened device keeps its own reference).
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

CLibUsbBackend::CLibUsbBackend() : m_pContext(std::make_shared<CLibUsbContext>()) {}

CLibUsbBackend::~CLibUsbBackend() = default;

bool CLibUsbBackend::SetPrinterIds(std::string_view strIds)
{
    std::lock_guard lock(m_matcherMutex);
    return m_matcher.SetIds(strIds);
}

std::vector<std::string> CLibUsbBackend::EnumeratePaths()
{
    std::vector<std::string> paths;
    if (!m_pContext->Get())
        return paths;
    std::lock_guard lock(m_matcherMutex);
    ForEachDevice(m_pContext->Get(), [&](libusb_device* pDevice) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(pDevice, &d) != 0)
            return true;
        const UsbDeviceDescriptor descriptor = ToUsbDeviceDescriptor(d);
        // The id is checked first: other devices' configurations are not even read.
        if (!m_matcher.MatchesId(descriptor))
            return true;
        UsbInterfaceDescription interface0;
        if (DescribeInterface0(pDevice, interface0) && m_matcher.Matches(descriptor, interface0))
            paths.push_back(UsbDevicePath(pDevice));
        return true;
    });
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::unique_ptr<IUsbDevice> CLibUsbBackend::Open(const std::string& strPath)
{
    if (!m_pContext->Get())
        return nullptr;
    libusb_device_handle* pHandle = nullptr;
    int nResult = LIBUSB_ERROR_NOT_FOUND;
    ForEachDevice(m_pContext->Get(), [&](libusb_device* pDevice) {
        if (UsbDevicePath(pDevice) != strPath)
            return true;
        nResult = libusb_open(pDevice, &pHandle);
        return false;
    });
    if (nResult != 0 || !pHandle) {
        LinkLog("USB: cannot open " + strPath + ": " + libusb_error_name(nResult));
        return nullptr;
    }
    // A kernel driver bound to interface 0 is detached while we hold it and re-attached when
    // the interface is released.
    libusb_set_auto_detach_kernel_driver(pHandle, 1);
    nResult = libusb_claim_interface(pHandle, kPrinterInterface);
    if (nResult != 0) {
        LinkLog("USB: cannot claim interface 0 of " + strPath + ": " + libusb_error_name(nResult));
        libusb_close(pHandle);
        return nullptr;
    }
    return std::make_unique<CLibUsbDevice>(m_pContext, pHandle);
}
