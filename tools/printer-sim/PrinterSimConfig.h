#pragma once

#include <cstdint>
#include <string>

// What a simulated printer is: the values it reports about itself.
struct PrinterSimConfig {
    // The answer to CMD_CONNECT. 1543 stands for version 100; above 500 (after that mapping) the
    // printer expects every command byte but CMD_CONNECT increased by 10.
    std::int32_t nFirmwareVersion = 352;
    std::int32_t nModelCode = 10110;
    std::int32_t nSerialNumber = 20240001;
    std::string strModelName = "Kestrune Simulated Printer";
};
