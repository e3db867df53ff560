#pragma once

#include <string>
#include <string_view>

struct tagPrintParam;
struct tagLayerPara;

// The print and layer parameter records kept in the settings as hex text, as base/HexCodec.h
// describes: each written and read field by field through its little-endian image.

// out receives the record's image as hex text (96 or 64 digits); false only for a null record.
bool EncodePrintParam(const tagPrintParam* pRecord, std::string& out);
bool EncodeLayerPara(const tagLayerPara* pRecord, std::string& out);

// Fill the record from text. A text that is not hexadecimal or does not give exactly the record's
// image size leaves the record as it was and answers false.
bool DecodePrintParam(tagPrintParam* pRecord, std::string_view text);
bool DecodeLayerPara(tagLayerPara* pRecord, std::string_view text);
