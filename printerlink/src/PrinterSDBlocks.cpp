/*
 * Translates single blocks of the printer's stored settings to and from the matching fields of a
 * tag_KSPrint. The blocks it converts start with a marker, followed by little-endian doubles or
 * floats, or by the raw bytes of the name. BlockSize gives the sizes, Encode writes marker and
 * values, and Decode checks the marker before it takes any value over. After a wrong marker Decode
 * clears that block's fields, so old values do not survive a failed read. The three switches must
 * agree on the layout of a block.
 */
#include "printerlink/PrinterSDBlocks.h"

#include "SafeCast.h"
#include "printerlink/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace PrinterSDBlocks {

namespace {

// Writes doubles as floats, the precision the float blocks keep.
template <std::size_t N> void PutFloats(le::Writer& w, const double (&values)[N])
{
    for (double v : values)
        w.Next(static_cast<float>(v));
}

template <std::size_t N> void GetFloats(le::Reader& r, double (&values)[N])
{
    for (double& v : values)
        v = r.Next<float>();
}

} // namespace

// Sizes include the marker: the XY block is 7 doubles, 7 x 8 = 56, and the nozzle offsets are 8
// floats, 8 x 4 = 32. A size above 0 does not mean the block can be converted: Encode and Decode
// turn kMaterialDefs down.
std::size_t BlockSize(int block)
{
    switch (block) {
    case kNozzleHeight:
        return 16;
    case kXYCalib:
        return 56;
    case kMaterial1:
    case kNozzleOffsets:
        return 32;
    case kMaterial2:
        return 28;
    case kCompTable:
    case kPrinterName:
        return 40;
    case kMaterialDefs:
        return 60;
    default:
        return 0;
    }
}

// No capacity is passed, so out must have room for BlockSize(block) bytes. Returns the bytes
// written, or 0 with out untouched for a block without a case.
std::size_t Encode(int block, const tag_KSPrint& rec, std::uint8_t* out)
{
    le::Writer w(out);
    switch (block) {
    case kNozzleHeight:
        w.Next(kMarker123456);
        w.Next(rec.dNozzleHeight);
        break;
    case kXYCalib:
        w.Next(kMarker123457);
        w.Array(rec.dXYCalib);
        break;
    case kMaterial1:
        w.Next(kMarker123460);
        // The order is total, used, counter, while the record's own image puts the counter first.
        w.Next(rec.dMaterialTotal1);
        w.Next(rec.dMaterialUsed1);
        w.Next(rec.dMaterialCounter1);
        break;
    case kNozzleOffsets:
        // Decode casts the marker to float in the same way, so its exact comparison sees the same
        // rounding.
        w.Next(static_cast<float>(kMarker123457));
        PutFloats(w, rec.dNozzleOffsets);
        break;
    case kMaterial2:
        w.Next(static_cast<float>(kMarker123456));
        w.Next(static_cast<float>(rec.dMaterialTotal2));
        w.Next(static_cast<float>(rec.dMaterialUsed2));
        w.Next(static_cast<float>(rec.dMaterialCounter2));
        w.Next(static_cast<float>(rec.nMaterial1));
        w.Next(static_cast<float>(rec.nMaterial2));
        w.Next(static_cast<float>(rec.nMaterialExtra));
        break;
    case kCompTable:
        w.Next(static_cast<float>(kMarker123456));
        PutFloats(w, rec.dCompTable);
        break;
    case kPrinterName:
        w.Next(kNameRawMarker);
        w.Array(rec.szPrinterName);
        // Fills the block to its full size: 40 - 4 - 32 = 4 bytes.
        w.Zeros(BlockSize(kPrinterName) - sizeof(std::int32_t) - sizeof(rec.szPrinterName));
        break;
    default:
        return 0;
    }
    return BlockSize(block);
}

// False means a wrong marker or a block without a case; in the second case rec stays unchanged.
bool Decode(int block, const std::uint8_t* data, tag_KSPrint& rec)
{
    le::Reader r(data);
    switch (block) {
    case kNozzleHeight: {
        const bool valid = r.Next<double>() == kMarker123456;
        rec.dNozzleHeight = valid ? r.Next<double>() : 0.0;
        return valid;
    }
    case kXYCalib: {
        const bool valid = r.Next<double>() == kMarker123457;
        for (double& v : rec.dXYCalib)
            v = valid ? r.Next<double>() : 0.0;
        // A correct marker proves nothing about the values behind it, so the calibration limit is
        // applied here.
        rec.ClampOffsets();
        return valid;
    }
    case kMaterial1: {
        const bool valid = r.Next<double>() == kMarker123460;
        rec.dMaterialTotal1 = valid ? r.Next<double>() : 0.0;
        rec.dMaterialUsed1 = valid ? r.Next<double>() : 0.0;
        rec.dMaterialCounter1 = valid ? r.Next<double>() : 0.0;
        return valid;
    }
    case kNozzleOffsets: {
        std::fill(std::begin(rec.dNozzleOffsets), std::end(rec.dNozzleOffsets), 0.0);
        const bool valid = r.Next<float>() == static_cast<float>(kMarker123457);
        if (valid)
            GetFloats(r, rec.dNozzleOffsets);
        return valid;
    }
    case kMaterial2: {
        const bool valid = r.Next<float>() == static_cast<float>(kMarker123456);
        rec.dMaterialTotal2 = valid ? r.Next<float>() : 0.0;
        rec.dMaterialUsed2 = valid ? r.Next<float>() : 0.0;
        rec.dMaterialCounter2 = valid ? r.Next<float>() : 0.0;
        // The material numbers travel as floats; TruncateTo turns 2.9 into 2 and NaN into 0.
        rec.nMaterial1 = valid ? TruncateTo<std::int32_t>(r.Next<float>()) : 0;
        rec.nMaterial2 = valid ? TruncateTo<std::int32_t>(r.Next<float>()) : 0;
        rec.nMaterialExtra = valid ? TruncateTo<std::int32_t>(r.Next<float>()) : 0;
        return valid;
    }
    case kCompTable: {
        std::fill(std::begin(rec.dCompTable), std::end(rec.dCompTable), 0.0);
        const bool valid = r.Next<float>() == static_cast<float>(kMarker123456);
        if (valid)
            GetFloats(r, rec.dCompTable);
        return valid;
    }
    case kPrinterName: {
        std::memset(rec.szPrinterName, 0, sizeof(rec.szPrinterName));
        const std::int32_t marker = r.Next<std::int32_t>();
        const std::uint8_t* name = data + sizeof(std::int32_t);
        if (marker == kNameRawMarker) {
            // All 32 bytes are copied, so a name that fills the field has no terminator.
            std::memcpy(rec.szPrinterName, name, sizeof(rec.szPrinterName));
            return true;
        }
        if (marker == kNameTextMarker) {
            // Older printers keep 8-bit text; it is cut to leave the field's last byte NUL.
            const std::size_t room = BlockSize(kPrinterName) - sizeof(std::int32_t);
            // The search covers the 36 bytes after the marker. Without a NUL there, len is min(36,
            // 31) = 31, and the cleared last byte ends the text.
            const auto* end = static_cast<const std::uint8_t*>(std::memchr(name, 0, room));
            const std::size_t len =
                std::min<std::size_t>(end ? end - name : room, sizeof(rec.szPrinterName) - 1);
            std::memcpy(rec.szPrinterName, name, len);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace PrinterSDBlocks
