#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One print profile as the printer reports it in its description.
struct SimProfile {
    std::string strName;
    std::array<float, 30> values{};
};

// The six profiles of the built-in printer description.
std::vector<SimProfile> DefaultSimProfiles();

// The build plate under the height probe and the nozzle-height switch, both read on input port 7
// (SimReplyFormats.h). Heights are nozzle heights: the negated position of axis 2 in mm.
struct SimProbeSetup {
    // The nozzle height at which the probe touches the plate at (x, y); empty: the plane through
    // plateHeights.
    std::function<double(double dX, double dY)> surface;
    // The plate's heights at the build area's corners (x min, y min), (x max, y min) and
    // (x min, y max).
    std::array<double, 3> plateHeights = {115.0, 115.0, 115.0};
    // Where the switch sits (x, y); empty: where the host measures the nozzle height on this model
    // (SimReplyFormats::DefaultSwitchPoint).
    std::optional<std::array<double, 2>> switchPoint;
    // The nozzle height from which the switch is pressed.
    double dSwitchHeight = 135.0;
};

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
    SimProbeSetup probe;
};
