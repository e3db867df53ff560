#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One print profile as the printer reports it in its description.
struct SimProfile {
    std::string strName;
    std::array<float, 30> values{};
};

// The six profiles of the built-in printer description.
std::vector<SimProfile> DefaultSimProfiles();

// What a simulated printer is: the values it reports about itself.
struct PrinterSimConfig {
    // The answer to CMD_CONNECT. 1543 stands for version 100; above 500 (after that mapping) the
    // printer expects every command byte but CMD_CONNECT increased by 10.
    std::int32_t nFirmwareVersion = 352;
    std::int32_t nModelCode = 10110;
    std::int32_t nSerialNumber = 20240001;
    std::string strModelName = "Kestrune Simulated Printer";

    // The rest of the description (CMD_INFO).
    float fInfoVersion = 1.0f;
    float fInfoVersion2 = 6.14f;
    std::int32_t nHardwareVersion = 102;
    std::int32_t nNozzleType = 100;
    // The nozzle count the Wi-Fi description carries; the USB one leaves it to the nozzle type.
    std::int32_t nNozzleCount = 1;
    // Build area (x min, x max, y min, y max), highest nozzle position, then the motor steps per
    // mm of X, Y, Z and the extruder.
    std::array<float, 9> geometry = {-140.0f, 0.0f, 0.0f, 140.0f, 140.0f, 644.0f, 644.0f, 644.0f, 40.0f};
    // All are reported, even more than a host's description record keeps.
    std::vector<SimProfile> profiles = DefaultSimProfiles();
};
