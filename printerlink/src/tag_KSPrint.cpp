/*
 * Converts the printer description to and from its fixed 3616-byte image, derives the firmware
 * flags, limits the calibration values and builds the default record. StoreImage and LoadImage are
 * mirror images: each step in one needs its partner of the same width at the same place in the
 * other, or all later fields shift. The widths come from the field types, so changing a type
 * changes the image.
 */
#include "printerlink/tag_KSPrint.h"

#include "printerlink/ByteOrder.h"

#include <cmath>
#include <cstdio>

void tag_KSPrint::ClampOffsets()
{
    // An excessive value is dropped, not cut to the limit: 0.06 becomes 0, while exactly 0.05
    // stays.
    for (double& v : dXYCalib)
        if (std::fabs(v) > kMaxXYCalib)
            v = 0.0;
}

// Both comparisons are strict: version 320 sets neither flag, 321 sets the first and 501 sets
// both. Assigning nFirmwareVer directly would leave the flags stale.
void tag_KSPrint::SetFirmwareVersion(int nVersion)
{
    nFirmwareVer = nVersion;
    bFirmware320 = nVersion > 320 ? 1 : 0;
    bFirmware500 = nVersion > 500 ? 1 : 0;
}

// The caller provides kImageSize bytes; no length is passed.
void tag_KSPrint::StoreImage(std::uint8_t* image) const
{
    le::Writer w(image);
    w.Zeros(sizeof(nHeader));
    w.Next(dInfoVersion);
    w.Next(nSystemType);
    w.Array(szSystemType);
    w.Array(szSystemSN);
    w.Next(nNozzleType);
    w.Next(nNozzleNum);
    w.Array(szPrinterName);
    w.Next(nHardwareVer);
    w.Next(dInfoVersion2);
    w.Next(nFirmwareVer);
    // Four zeros after the integer at offset 200 put the next double at 208, a multiple of 8. The
    // other reserved gaps do the same.
    w.Zeros(sizeof(nReserved204));
    w.Next(dXMin);
    w.Next(dXMax);
    w.Next(dYMin);
    w.Next(dYMax);
    w.Next(dNozzleMaxHeight);
    w.Array(dStepsPerUnit);
    w.Array(dXYCalib);
    w.Next(nTimerFreq);
    w.Zeros(sizeof(nReserved332));
    w.Next(dTravelTimeBase);
    w.Next(dRetractTime);
    w.Next(dNozzleChangeTime);
    w.Next(dNozzleHeight);
    w.Array(dCompTable);
    w.Next(nMaterial1);
    w.Next(nMaterial2);
    w.Next(nMaterialExtra);
    w.Zeros(sizeof(nReserved452));
    w.Next(dMaterialCounter1);
    w.Next(dMaterialTotal1);
    w.Next(dMaterialUsed1);
    w.Next(dMaterialCounter2);
    w.Next(dMaterialTotal2);
    w.Next(dMaterialUsed2);
    w.Array(dNozzleOffsets);
    w.Next(nSetCount);
    w.Zeros(sizeof(nReserved564));
    // All ten slots are written whatever nSetCount says, which keeps the flags at a fixed place:
    // 568 + 10 x 304 = 3608.
    for (const tagPrintSet& set : sets) {
        w.Array(set.szName);
        w.Array(set.dValue);
    }
    w.Next(bFirmware320);
    w.Next(bFirmware500);
}

void tag_KSPrint::LoadImage(const std::uint8_t* image)
{
    le::Reader r(image);
    r.Skip(sizeof(nHeader));
    dInfoVersion = r.Next<double>();
    nSystemType = r.Next<std::int32_t>();
    r.Array(szSystemType);
    r.Array(szSystemSN);
    nNozzleType = r.Next<std::int32_t>();
    nNozzleNum = r.Next<std::int32_t>();
    r.Array(szPrinterName);
    nHardwareVer = r.Next<std::int32_t>();
    dInfoVersion2 = r.Next<double>();
    nFirmwareVer = r.Next<std::int32_t>();
    r.Skip(sizeof(nReserved204));
    dXMin = r.Next<double>();
    dXMax = r.Next<double>();
    dYMin = r.Next<double>();
    dYMax = r.Next<double>();
    dNozzleMaxHeight = r.Next<double>();
    r.Array(dStepsPerUnit);
    r.Array(dXYCalib);
    nTimerFreq = r.Next<std::int32_t>();
    r.Skip(sizeof(nReserved332));
    dTravelTimeBase = r.Next<double>();
    dRetractTime = r.Next<double>();
    dNozzleChangeTime = r.Next<double>();
    dNozzleHeight = r.Next<double>();
    r.Array(dCompTable);
    nMaterial1 = r.Next<std::int32_t>();
    nMaterial2 = r.Next<std::int32_t>();
    nMaterialExtra = r.Next<std::int32_t>();
    r.Skip(sizeof(nReserved452));
    dMaterialCounter1 = r.Next<double>();
    dMaterialTotal1 = r.Next<double>();
    dMaterialUsed1 = r.Next<double>();
    dMaterialCounter2 = r.Next<double>();
    dMaterialTotal2 = r.Next<double>();
    dMaterialUsed2 = r.Next<double>();
    r.Array(dNozzleOffsets);
    nSetCount = r.Next<std::int32_t>();
    r.Skip(sizeof(nReserved564));
    for (tagPrintSet& set : sets) {
        r.Array(set.szName);
        r.Array(set.dValue);
    }
    // The flags are taken from the image and not derived again from nFirmwareVer.
    bFirmware320 = r.Next<std::int32_t>();
    bFirmware500 = r.Next<std::int32_t>();
}

tag_KSPrint tag_KSPrint::MakeDefault()
{
    // Starts from zeros, so whatever is not set below, such as the firmware version and its flags,
    // stays 0.
    tag_KSPrint rec;
    rec.dInfoVersion = 1.0;
    rec.nSystemType = 10110;
    rec.nNozzleType = 100;
    rec.nNozzleNum = 1;
    rec.nHardwareVer = 102;
    rec.dInfoVersion2 = 6.14;
    // X runs from -140 to 0 and Y from 0 to 140, so both axes span 140.
    rec.dXMin = -140.0;
    rec.dXMax = 0.0;
    rec.dYMin = 0.0;
    rec.dYMax = 140.0;
    rec.dNozzleMaxHeight = 140.0;
    rec.dStepsPerUnit[0] = 644.0;
    rec.dStepsPerUnit[1] = 644.0;
    rec.dStepsPerUnit[2] = 644.0;
    rec.dStepsPerUnit[3] = 40.0;
    rec.nTimerFreq = 50000000;
    rec.dNozzleHeight = 134.5;

    // Must not exceed kMaxSets. Entry i of each table below belongs to profile i, so a new profile
    // needs an entry in all of them.
    constexpr int kDefaultSets = 6;
    // Per profile, from the finest layers to the coarsest.
    constexpr double kThickness[kDefaultSets] = {0.15, 0.2, 0.25, 0.3, 0.35, 0.4};
    constexpr double kLineWidth[kDefaultSets] = {0.47, 0.5, 0.53, 0.55, 0.6, 0.65};
    // Each spacing is 0.02 to 0.03 mm above the line width of the same profile.
    constexpr double kFillSpacing[kDefaultSets] = {0.5, 0.52, 0.55, 0.57, 0.63, 0.68};
    constexpr double kSupportSpacing[kDefaultSets] = {0.55, 0.55, 0.57, 0.6, 0.66, 0.72};
    constexpr double kSpeeds[kDefaultSets][3] = {{30, 40, 40}, {35, 45, 50}, {50, 60, 70},
                                                 {50, 60, 70}, {50, 60, 70}, {50, 60, 60}};
    // From the second profile on, this is about ten times thickness times line width, as in 0.3 x
    // 0.55 x 10 = 1.65. The first is a little higher, 0.75 against 0.705. A change to either table
    // above calls for a new value here.
    constexpr double kExtrusion[kDefaultSets] = {0.75, 1.0, 1.33, 1.65, 2.1, 2.6};
    // Values 5 and 8 are layer counts for the parameter pages: the finer half of the profiles
    // gets the larger counts, since thinner layers need more of them for the same height.
    constexpr double kValue5[kDefaultSets] = {6, 6, 6, 4, 4, 4};
    constexpr double kValue8[kDefaultSets] = {8, 8, 8, 6, 6, 6};

    rec.nSetCount = kDefaultSets;
    for (int i = 0; i < kDefaultSets; ++i) {
        tagPrintSet& set = rec.sets[i];
        std::snprintf(set.szName, sizeof(set.szName), "Set %d", i);
        // The indexes follow the list at tagPrintSet; 24 to 29 keep their initial 0.
        double* v = set.dValue;
        // Well below 100, so readers take value 17 without the factor of 10.
        v[0] = 0.3;
        v[1] = kThickness[i];
        v[2] = kLineWidth[i];
        v[3] = 1.0;
        v[4] = kFillSpacing[i];
        v[5] = kValue5[i];
        v[6] = 3.0;
        v[7] = kSupportSpacing[i];
        v[8] = kValue8[i];
        v[9] = 3.0;
        v[10] = kSpeeds[i][0];
        v[11] = kSpeeds[i][1];
        v[12] = kSpeeds[i][2];
        v[13] = 150.0;
        v[14] = 1.0;
        v[15] = 1.05;
        v[16] = 0.9;
        v[17] = kExtrusion[i];
        v[18] = 20.0;
        v[19] = 6.0;
        v[20] = 1.0;
        v[21] = 1500.0;
        v[22] = 3000.0;
        v[23] = 3000.0;
    }
    return rec;
}
