#pragma once

#include <string>
#include <string_view>

struct tag_KSPrint;
struct tagPrintParam;
struct tagLayerPara;

// Byte records kept in the settings as hexadecimal text: two upper-case digits per byte, high
// nibble first, bytes in the order of the record's little-endian image. Every record is written
// and read field by field through its image, never copied over the object, so a record keeps its
// own identity and the image keeps its size and offsets.

// "00AB7F" for the bytes 00 AB 7F.
std::string HexEncode(std::string_view bytes);
// The bytes of a text of digits ("0"-"9", "a"-"f", "A"-"F"); empty for a text of odd length or
// with any other character.
std::string HexDecode(std::string_view text);

// Encoders: out receives the record's image as hex text (7232, 96 or 64 digits); false only for a
// null record. The printer record's eight header bytes and its reserved bytes are written as
// zeros.
bool EncodePrinterRecord(const tag_KSPrint* pRecord, std::string& out);
bool EncodePrintParam(const tagPrintParam* pRecord, std::string& out);
bool EncodeLayerPara(const tagLayerPara* pRecord, std::string& out);

// Decoders: fill the record from text. A text that is not hexadecimal or does not give exactly
// the record's image size leaves the record as it was and answers false. The printer record's
// header and reserved bytes are not read.
bool DecodePrinterRecord(tag_KSPrint* pRecord, std::string_view text);
bool DecodePrintParam(tagPrintParam* pRecord, std::string_view text);
bool DecodeLayerPara(tagLayerPara* pRecord, std::string_view text);
