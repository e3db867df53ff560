#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The printer's status in 63 packed little-endian bytes: the Wi-Fi printer sends it whole,
// over USB the link assembles it from system variables.
struct KS_tagPrinterStatus {
    static constexpr std::size_t kImageSize = 63;
    // nPrinterStatus when the printer status could not be read.
    static constexpr std::uint8_t kStatusNotRead = 255;

    // 3 idle, 2 a program runs or is paused.
    std::uint8_t nSystemStatus = 0;
    std::uint8_t nPrinterStatus = 0;
    std::int16_t nCurLayer = 0;
    // Current height in tenths of a mm.
    std::int16_t nCurHeight = 0;
    // Time remaining in the upper bytes, finished percent in the low byte.
    std::int32_t nRemain = 0;
    // Degrees Celsius x 50: nozzle 1, nozzle 2, platform, fourth sensor.
    std::int16_t nTemperature[4] = {};
    // Bit 0 nozzle 1 heater, bit 1 nozzle 2 heater, bit 2 platform heater.
    std::uint8_t nHeaterBits = 0;
    // Per axis: bits 0..2 motor state, 8, 16 and 32 axis flags, 64 and up a count.
    std::uint8_t nMotorStatus[4] = {};
    // Axis positions in mm.
    float fMotorPos[4] = {};
    std::int32_t nExtra1 = 0;
    std::int32_t nExtra2 = 0;
    std::int32_t nOutPorts = 0;
    std::int32_t nInPorts = 0;
    std::int32_t nReserved[2] = {};

    // Loads every field from an image of kImageSize bytes.
    void LoadImage(const std::uint8_t* image);
    void StoreImage(std::uint8_t* image) const;
};
#pragma pack(pop)

static_assert(sizeof(KS_tagPrinterStatus) == KS_tagPrinterStatus::kImageSize);
static_assert(offsetof(KS_tagPrinterStatus, nPrinterStatus) == 1);
static_assert(offsetof(KS_tagPrinterStatus, nCurLayer) == 2);
static_assert(offsetof(KS_tagPrinterStatus, nCurHeight) == 4);
static_assert(offsetof(KS_tagPrinterStatus, nRemain) == 6);
static_assert(offsetof(KS_tagPrinterStatus, nTemperature) == 10);
static_assert(offsetof(KS_tagPrinterStatus, nHeaterBits) == 18);
static_assert(offsetof(KS_tagPrinterStatus, nMotorStatus) == 19);
static_assert(offsetof(KS_tagPrinterStatus, fMotorPos) == 23);
static_assert(offsetof(KS_tagPrinterStatus, nExtra1) == 39);
static_assert(offsetof(KS_tagPrinterStatus, nExtra2) == 43);
static_assert(offsetof(KS_tagPrinterStatus, nOutPorts) == 47);
static_assert(offsetof(KS_tagPrinterStatus, nInPorts) == 51);
static_assert(offsetof(KS_tagPrinterStatus, nReserved) == 55);
