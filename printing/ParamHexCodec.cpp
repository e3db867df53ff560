/*
 * Converts the two parameter records to hex text and back through a fixed-size byte image on the
 * stack. Encoders write the fields one after another and then turn the image into text; decoders
 * do the reverse. The order and width of the fields are the stored format, so an encoder and its
 * decoder must change together, and a change makes texts already stored read wrongly.
 */
#include "printing/ParamHexCodec.h"

#include "base/HexCodec.h"
#include "printerlink/ByteOrder.h"
#include "printing/tagLayerPara.h"
#include "printing/tagPrintParam.h"

#include <array>
#include <cstdint>

bool EncodePrintParam(const tagPrintParam* pRecord, std::string& out)
{
    if (pRecord == nullptr)
        return false;
    std::array<std::uint8_t, tagPrintParam::kImageSize> image{};
    le::Writer w(image.data());
    w.Next(pRecord->nFillStyle);
    w.Array(pRecord->dLayerThick);
    w.Next(pRecord->nPrintQuality);
    w.Array(pRecord->szText);
    out = HexEncodeImage(image.data(), image.size());
    return true;
}

bool DecodePrintParam(tagPrintParam* pRecord, std::string_view text)
{
    std::array<std::uint8_t, tagPrintParam::kImageSize> image{};
    // The text is decoded into the local image first, so a bad text is refused before any field of
    // the record is touched.
    if (pRecord == nullptr || !HexDecodeImage(text, image.data(), image.size()))
        return false;
    le::Reader r(image.data());
    pRecord->nFillStyle = r.Next<std::int32_t>();
    r.Array(pRecord->dLayerThick);
    pRecord->nPrintQuality = r.Next<std::int32_t>();
    r.Array(pRecord->szText);
    return true;
}

bool EncodeLayerPara(const tagLayerPara* pRecord, std::string& out)
{
    if (pRecord == nullptr)
        return false;
    std::array<std::uint8_t, tagLayerPara::kImageSize> image{};
    le::Writer w(image.data());
    w.Next(pRecord->nSurfAngle);
    w.Next(pRecord->nSurfLayer);
    w.Next(pRecord->nSupportLayer);
    w.Next(pRecord->nSupportAngle);
    w.Next(pRecord->nSupportInterval);
    w.Next(pRecord->nSupportArea);
    w.Next(pRecord->bStableSupport);
    w.Next(pRecord->nHeaterOn);
    w.Next(pRecord->bUnSolidModel);
    w.Next(pRecord->bNoRaft);
    w.Next(pRecord->bNoSupport);
    w.Next(pRecord->bThinWall);
    // The six numbers take 24 bytes and the six flags one byte each, so the spare bytes start at
    // offset 30 of the 32-byte image.
    w.Array(pRecord->nSpare);
    out = HexEncodeImage(image.data(), image.size());
    return true;
}

bool DecodeLayerPara(tagLayerPara* pRecord, std::string_view text)
{
    std::array<std::uint8_t, tagLayerPara::kImageSize> image{};
    if (pRecord == nullptr || !HexDecodeImage(text, image.data(), image.size()))
        return false;
    le::Reader r(image.data());
    pRecord->nSurfAngle = r.Next<std::int32_t>();
    pRecord->nSurfLayer = r.Next<std::int32_t>();
    pRecord->nSupportLayer = r.Next<std::int32_t>();
    pRecord->nSupportAngle = r.Next<std::int32_t>();
    pRecord->nSupportInterval = r.Next<std::int32_t>();
    pRecord->nSupportArea = r.Next<std::int32_t>();
    // From here each field is one byte wide; reading one as a 32-bit number would shift every
    // field after it.
    pRecord->bStableSupport = r.Next<std::uint8_t>();
    pRecord->nHeaterOn = r.Next<std::uint8_t>();
    pRecord->bUnSolidModel = r.Next<std::uint8_t>();
    pRecord->bNoRaft = r.Next<std::uint8_t>();
    pRecord->bNoSupport = r.Next<std::uint8_t>();
    pRecord->bThinWall = r.Next<std::uint8_t>();
    r.Array(pRecord->nSpare);
    return true;
}
