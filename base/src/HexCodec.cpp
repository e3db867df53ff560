/*
 * Turns bytes into upper-case hexadecimal text and back, and uses this to carry a printer record
 * as text. A record is first stored as an image of fixed size, then encoded; decoding goes the
 * other way and accepts only text of exactly that size.
 */
#include "base/HexCodec.h"

#include "printerlink/ByteOrder.h"
#include "printerlink/tag_KSPrint.h"

#include <array>
#include <cstdint>

namespace {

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

} // namespace

std::string HexEncode(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte from 0x80 up could shift to a negative
        // index. 0xAF gives 10 and 15, so "AF".
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Accepts digits of either case. Bad input gives an empty string, just as empty input does, so
// callers must compare the size.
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
        // "3F" gives 3 and 15, and 3 * 16 + 15 = 63.
        bytes += static_cast<char>((high << 4) | low);
    }
    return bytes;
}

std::string HexEncodeImage(const std::uint8_t* image, std::size_t size)
{
    return HexEncode({reinterpret_cast<const char*>(image), size});
}

bool HexDecodeImage(std::string_view text, std::uint8_t* image, std::size_t size)
{
    const std::string bytes = HexDecode(text);
    // Catches malformed text as well, since that decodes to no bytes; image is not touched on
    // failure.
    if (bytes.size() != size)
        return false;
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(bytes[i]);
    return true;
}

bool EncodePrinterRecord(const tag_KSPrint* pRecord, std::string& out)
{
    if (pRecord == nullptr)
        return false;
    std::array<std::uint8_t, tag_KSPrint::kImageSize> image{};
    pRecord->StoreImage(image.data());
    out = HexEncodeImage(image.data(), image.size());
    return true;
}

bool DecodePrinterRecord(tag_KSPrint* pRecord, std::string_view text)
{
    // Decoding into a local image leaves the record unchanged when the text is rejected.
    std::array<std::uint8_t, tag_KSPrint::kImageSize> image{};
    if (pRecord == nullptr || !HexDecodeImage(text, image.data(), image.size()))
        return false;
    pRecord->LoadImage(image.data());
    return true;
}
