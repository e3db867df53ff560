/*
 * Starts one libusb context and ends it again; a failed start is logged and leaves a null pointer,
 * which the destructor skips.
 */
#include "CLibUsbContext.h"

#include "printerlink/LinkLog.h"

#include <string>

CLibUsbContext::CLibUsbContext()
{
    const int nResult = libusb_init(&m_pContext);
    if (nResult != 0) {
        LinkLog(std::string("USB: libusb cannot start: ") + libusb_error_name(nResult));
        m_pContext = nullptr;
    }
}

CLibUsbContext::~CLibUsbContext()
{
    if (m_pContext)
        libusb_exit(m_pContext);
}
