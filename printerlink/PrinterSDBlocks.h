#pragma once

#include "printerlink/tag_KSPrint.h"

#include <cstddef>
#include <cstdint>

// The blocks of the printer's SD card that keep the persistent parts of the printer
// description. Each block starts with a validity marker; a block whose marker differs is
// empty, and decoding it sets its fields to zero.
namespace PrinterSDBlocks {

// Largest block the printer reads or writes in one command.
constexpr std::size_t kMaxBlockSize = 60;

enum Block : int {
    kNozzleHeight = 10,  // double marker; dNozzleHeight
    kXYCalib = 11,       // double marker; dXYCalib[0..5]
    kMaterial1 = 12,     // double marker; total, used, counter of nozzle 1
    kNozzleOffsets = 14, // float marker; dNozzleOffsets[0..6] as floats
    kMaterial2 = 15,     // float marker; total, used, counter of nozzle 2, materials, as floats
    kCompTable = 16,     // float marker; dCompTable[0..8] as floats
    kPrinterName = 17,   // int marker; the printer name
    kMaterialDefs = 18,  // the material table, no marker
    kJobInfoBase = 100,  // plus the job slot: the job-information block
};

constexpr double kMarker123456 = 123456.0;
constexpr double kMarker123457 = 123457.0;
constexpr double kMarker123460 = 123460.0;
// Block 17 with kNameTextMarker holds NUL-terminated text; with kNameRawMarker (what this
// system writes) 32 raw bytes.
constexpr std::int32_t kNameTextMarker = 123456;
constexpr std::int32_t kNameRawMarker = 123457;

// Blocks of the description in the order they are read and written.
constexpr int kDescriptionBlocks[] = {kMaterial1, kMaterial2,     kNozzleHeight, kCompTable,
                                      kXYCalib,   kNozzleOffsets, kPrinterName};

// Size in bytes of block 10 to 18, 0 for any other block.
std::size_t BlockSize(int block);

// Writes a description block (10 to 17) from the record into out (at least BlockSize bytes),
// reserved bytes as zeros, and returns its size; 0 for any other block.
std::size_t Encode(int block, const tag_KSPrint& rec, std::uint8_t* out);

// Fills a description block's fields of the record from data of BlockSize(block) bytes. A
// foreign marker sets those fields to zero (block 17: an empty name); the offsets of kXYCalib
// are clamped (tag_KSPrint::ClampOffsets). Returns whether the marker matched; false, with the
// record unchanged, for a block outside 10 to 17.
bool Decode(int block, const std::uint8_t* data, tag_KSPrint& rec);

} // namespace PrinterSDBlocks
