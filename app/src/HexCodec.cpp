/*
 * Turns printer and print-setting records into hexadecimal text and back. Encoding lays a record's
 * fields out in a fixed-size byte image and writes two upper-case digits per byte; decoding checks
 * the text's length and digits, rebuilds the image and reads the fields in the same order. The
 * encode and decode functions of a record must therefore change together. A null record or text
 * that doesn't fit gives false and leaves the output untouched.
 */
#include "app/HexCodec.h"

#include "printerlink/ByteOrder.h"
#include "printerlink/tag_KSPrint.h"
#include "printing/tagLayerPara.h"
#include "printing/tagPrintParam.h"

#include <array>
#include <cstdint>

namespace {

// Accepts both letter cases, though HexEncode writes upper case only. 'b' gives 'b' - 'a' + 10 =
// 11; anything that isn't a digit gives -1, which can't be mistaken for a value from 0 to 15.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

template <std::size_t N> std::string_view Bytes(const std::array<std::uint8_t, N>& image)
{
    // The view borrows the array's memory and must not outlive it.
    return {reinterpret_cast<const char*>(image.data()), N};
}

// The image of exactly N bytes that text decodes to, or false.
template <std::size_t N> bool DecodeImage(std::string_view text, std::array<std::uint8_t, N>& image)
{
    const std::string bytes = HexDecode(text);
    // HexDecode reports bad text as an empty string, so this one length test catches malformed
    // text as well as text that is too short or too long.
    if (bytes.size() != N)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        image[i] = static_cast<std::uint8_t>(bytes[i]);
    return true;
}

} // namespace

std::string HexEncode(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Without the cast a byte above 0x7F could be negative where char is signed, and the shift
        // would give a negative index. 0xE5 yields indexes 14 and 5, hence "E5".
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Odd length or a character that isn't a digit gives an empty string, the same as empty input, so
// a caller that must tell them apart has to check the size it expects.
std::string HexDecode(std::string_view text)
{
    if (text.size() % 2 != 0)
        return {};
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = DigitValue(text[i]);
        const int low = DigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return {};
        // The first digit is the high half: "3F" gives 3 * 16 + 15 = 63.
        bytes += static_cast<char>((high << 4) | low);
    }
    return bytes;
}

bool EncodePrinterRecord(const tag_KSPrint* pRecord, std::string& out)
{
    if (pRecord == nullptr)
        return false;
    // Zeroed first, so bytes that StoreImage doesn't write encode as 00 rather than as random
    // memory.
    std::array<std::uint8_t, tag_KSPrint::kImageSize> image{};
    pRecord->StoreImage(image.data());
    out = HexEncode(Bytes(image));
    return true;
}

bool DecodePrinterRecord(tag_KSPrint* pRecord, std::string_view text)
{
    std::array<std::uint8_t, tag_KSPrint::kImageSize> image{};
    // The whole text is checked before the record is touched, so a failure never leaves it half
    // loaded.
    if (pRecord == nullptr || !DecodeImage(text, image))
        return false;
    pRecord->LoadImage(image.data());
    return true;
}

bool EncodePrintParam(const tagPrintParam* pRecord, std::string& out)
{
    if (pRecord == nullptr)
        return false;
    std::array<std::uint8_t, tagPrintParam::kImageSize> image{};
    // The order of these writes is the stored layout. DecodePrintParam must read the same fields
    // in the same order and widths, or earlier texts load into the wrong fields.
    le::Writer w(image.data());
    w.Next(pRecord->nFillStyle);
    w.Array(pRecord->dLayerThick);
    w.Next(pRecord->nPrintQuality);
    w.Array(pRecord->szText);
    out = HexEncode(Bytes(image));
    return true;
}

bool DecodePrintParam(tagPrintParam* pRecord, std::string_view text)
{
    std::array<std::uint8_t, tagPrintParam::kImageSize> image{};
    if (pRecord == nullptr || !DecodeImage(text, image))
        return false;
    le::Reader r(image.data());
    // The template argument fixes how many bytes are consumed, four here; a different width would
    // shift all that follows.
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
    // Six four-byte values come first, then six one-byte flags, so nSpare follows after 6 * 4 + 6
    // = 30 bytes. Moving a field breaks texts already written.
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
    w.Array(pRecord->nSpare);
    out = HexEncode(Bytes(image));
    return true;
}

bool DecodeLayerPara(tagLayerPara* pRecord, std::string_view text)
{
    std::array<std::uint8_t, tagLayerPara::kImageSize> image{};
    if (pRecord == nullptr || !DecodeImage(text, image))
        return false;
    le::Reader r(image.data());
    pRecord->nSurfAngle = r.Next<std::int32_t>();
    pRecord->nSurfLayer = r.Next<std::int32_t>();
    pRecord->nSupportLayer = r.Next<std::int32_t>();
    pRecord->nSupportAngle = r.Next<std::int32_t>();
    pRecord->nSupportInterval = r.Next<std::int32_t>();
    pRecord->nSupportArea = r.Next<std::int32_t>();
    // From here on one byte is read per field, matching the widths the encoder wrote.
    pRecord->bStableSupport = r.Next<std::uint8_t>();
    pRecord->nHeaterOn = r.Next<std::uint8_t>();
    pRecord->bUnSolidModel = r.Next<std::uint8_t>();
    pRecord->bNoRaft = r.Next<std::uint8_t>();
    pRecord->bNoSupport = r.Next<std::uint8_t>();
    pRecord->bThinWall = r.Next<std::uint8_t>();
    r.Array(pRecord->nSpare);
    return true;
}
