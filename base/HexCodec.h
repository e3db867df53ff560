#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct tag_KSPrint;

// Byte records kept in the settings as hexadecimal text: two upper-case digits per byte, high
// nibble first, bytes in the order of the record's little-endian image. Every record is written
// and read field by field through its image, never copied over the object, so a record keeps its
// own identity and the image keeps its size and offsets.

// "00AB7F" for the bytes 00 AB 7F.
std::string HexEncode(std::string_view bytes);
// The bytes of a text of digits ("0"-"9", "a"-"f", "A"-"F"); empty for a text of odd length or
// with any other character.
std::string HexDecode(std::string_view text);

// A record's image of size bytes as hex text, and back: HexDecodeImage fills image only when
// text gives exactly size bytes, else it answers false and leaves image as it was. The record
// codecs of the rooms above (printing/ParamHexCodec.h) are built on these.
std::string HexEncodeImage(const std::uint8_t* image, std::size_t size);
bool HexDecodeImage(std::string_view text, std::uint8_t* image, std::size_t size);

// The printer's record: out receives its image as hex text (7232 digits); false only for a null
// record. Its eight header bytes and its reserved bytes are written as zeros.
bool EncodePrinterRecord(const tag_KSPrint* pRecord, std::string& out);
// Fills the printer's record from text. A text that is not hexadecimal or does not give exactly
// the record's image size leaves the record as it was and answers false. The header and
// reserved bytes are not read.
bool DecodePrinterRecord(tag_KSPrint* pRecord, std::string_view text);
