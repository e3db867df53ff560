#pragma once

#include "printerlink/tagPrintSet.h"

#include <cstddef>
#include <cstdint>

// The printer description record: model, firmware, serial number, name, build volume, axis
// scales, calibration, material counters, compensation heights and print profiles.
//
// The record crosses files and the printer link as a 3616-byte little-endian image (hex text
// in the settings, the library's own copy), so its layout is fixed by the offsets asserted
// below. Every field lies at its natural alignment, so no packing is needed. The first eight
// bytes held an object header in older images; they carry no data and are written as zeros.
//
// A new record is all zeros with empty profile names; MakeDefault gives the built-in record
// that stands in when neither the printer nor the settings give one.
struct tag_KSPrint {
    static constexpr int kMaxSets = 10;
    static constexpr std::size_t kImageSize = 3616;
    // Largest magnitude of an XY calibration value; larger ones are measurement faults.
    static constexpr double kMaxXYCalib = 0.05;

    std::uint8_t nHeader[8] = {};
    double dInfoVersion = 0.0;
    std::int32_t nSystemType = 0;
    char szSystemType[64] = {};
    // Serial number as decimal text; it names the printer's section of the settings.
    char szSystemSN[64] = {};
    std::int32_t nNozzleType = 0;
    std::int32_t nNozzleNum = 0;
    // The user's name for the printer: 32 raw bytes of UTF-16LE text, moved as they are.
    char szPrinterName[32] = {};
    std::int32_t nHardwareVer = 0;
    double dInfoVersion2 = 0.0;
    std::int32_t nFirmwareVer = 0;
    std::uint8_t nReserved204[4] = {};
    double dXMin = 0.0;
    double dXMax = 0.0;
    double dYMin = 0.0;
    double dYMax = 0.0;
    double dNozzleMaxHeight = 0.0;
    // Motor steps per mm of X, Y, Z and the extruder.
    double dStepsPerUnit[4] = {};
    // [0] X scale error, [1] Y scale error, [2] stored only, [3] shear, [4] and [5] X and Y
    // lean per mm of height; each is kept within kMaxXYCalib.
    double dXYCalib[6] = {};
    // Motion timer ticks per second.
    std::int32_t nTimerFreq = 0;
    std::uint8_t nReserved332[4] = {};
    double dTravelTimeBase = 0.0;
    double dRetractTime = 0.0;
    double dNozzleChangeTime = 0.0;
    double dNozzleHeight = 0.0;
    // Platform height compensation, 3 x 3 row-major over the build area.
    double dCompTable[9] = {};
    // Material of nozzle 1 and 2: 0 ABS, 1 PLA, other values allowed.
    std::int32_t nMaterial1 = 0;
    std::int32_t nMaterial2 = 0;
    std::int32_t nMaterialExtra = 0;
    std::uint8_t nReserved452[4] = {};
    double dMaterialCounter1 = 0.0;
    // Cartridge contents and use, in kg.
    double dMaterialTotal1 = 0.0;
    double dMaterialUsed1 = 0.0;
    double dMaterialCounter2 = 0.0;
    double dMaterialTotal2 = 0.0;
    double dMaterialUsed2 = 0.0;
    // [0] and [1] X and Y offset of nozzle 2 from nozzle 1 in mm, [2] height of the model part
    // above the support part within a layer, [3] to [6] stored only.
    double dNozzleOffsets[7] = {};
    // Number of valid profiles in sets; never more than kMaxSets.
    std::int32_t nSetCount = 0;
    std::uint8_t nReserved564[4] = {};
    tagPrintSet sets[kMaxSets];
    std::int32_t bFirmware320 = 0;
    std::int32_t bFirmware500 = 0;

    // Sets to 0 each dXYCalib value whose magnitude exceeds kMaxXYCalib.
    void ClampOffsets();
    // Stores the firmware version and the flags derived from it.
    void SetFirmwareVersion(int nVersion);

    // Writes the record's image; header and reserved bytes are zeros.
    void StoreImage(std::uint8_t* image) const;
    // Loads every field from an image of kImageSize bytes; header and reserved bytes of the
    // image are ignored.
    void LoadImage(const std::uint8_t* image);

    // The built-in description: default build volume, scales, timings and six profiles
    // "Set 0" to "Set 5". Model name, serial number and printer name are left empty.
    static tag_KSPrint MakeDefault();
};

static_assert(sizeof(tag_KSPrint) == tag_KSPrint::kImageSize);
static_assert(offsetof(tag_KSPrint, dInfoVersion) == 8);
static_assert(offsetof(tag_KSPrint, nSystemType) == 16);
static_assert(offsetof(tag_KSPrint, szSystemType) == 20);
static_assert(offsetof(tag_KSPrint, szSystemSN) == 84);
static_assert(offsetof(tag_KSPrint, nNozzleType) == 148);
static_assert(offsetof(tag_KSPrint, nNozzleNum) == 152);
static_assert(offsetof(tag_KSPrint, szPrinterName) == 156);
static_assert(offsetof(tag_KSPrint, nHardwareVer) == 188);
static_assert(offsetof(tag_KSPrint, dInfoVersion2) == 192);
static_assert(offsetof(tag_KSPrint, nFirmwareVer) == 200);
static_assert(offsetof(tag_KSPrint, dXMin) == 208);
static_assert(offsetof(tag_KSPrint, dYMax) == 232);
static_assert(offsetof(tag_KSPrint, dNozzleMaxHeight) == 240);
static_assert(offsetof(tag_KSPrint, dStepsPerUnit) == 248);
static_assert(offsetof(tag_KSPrint, dXYCalib) == 280);
static_assert(offsetof(tag_KSPrint, nTimerFreq) == 328);
static_assert(offsetof(tag_KSPrint, dTravelTimeBase) == 336);
static_assert(offsetof(tag_KSPrint, dRetractTime) == 344);
static_assert(offsetof(tag_KSPrint, dNozzleChangeTime) == 352);
static_assert(offsetof(tag_KSPrint, dNozzleHeight) == 360);
static_assert(offsetof(tag_KSPrint, dCompTable) == 368);
static_assert(offsetof(tag_KSPrint, nMaterial1) == 440);
static_assert(offsetof(tag_KSPrint, nMaterial2) == 444);
static_assert(offsetof(tag_KSPrint, nMaterialExtra) == 448);
static_assert(offsetof(tag_KSPrint, dMaterialCounter1) == 456);
static_assert(offsetof(tag_KSPrint, dMaterialTotal1) == 464);
static_assert(offsetof(tag_KSPrint, dMaterialUsed1) == 472);
static_assert(offsetof(tag_KSPrint, dMaterialCounter2) == 480);
static_assert(offsetof(tag_KSPrint, dMaterialTotal2) == 488);
static_assert(offsetof(tag_KSPrint, dMaterialUsed2) == 496);
static_assert(offsetof(tag_KSPrint, dNozzleOffsets) == 504);
static_assert(offsetof(tag_KSPrint, nSetCount) == 560);
static_assert(offsetof(tag_KSPrint, sets) == 568);
static_assert(offsetof(tag_KSPrint, bFirmware320) == 3608);
static_assert(offsetof(tag_KSPrint, bFirmware500) == 3612);
