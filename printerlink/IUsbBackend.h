#pragma once

#include "printerlink/IUsbDevice.h"

#include <memory>
#include <string>
#include <vector>

// The USB system beneath the link's USB transport: it lists the printers present and opens one
// by its path. The product backend is CLibUsbBackend; the printer simulator brings an in-process
// one for tests.
class IUsbBackend {
public:
    virtual ~IUsbBackend() = default;

    // The paths of the printers present now, in a stable order (the same device keeps its place
    // while nothing is plugged or unplugged).
    virtual std::vector<std::string> EnumeratePaths() = 0;
    // Opens the printer at the path (kernel driver detached where needed, interface 0 claimed);
    // null when that fails.
    virtual std::unique_ptr<IUsbDevice> Open(const std::string& strPath) = 0;
};
