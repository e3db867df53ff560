#include "printerlink/PrinterTextConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<char> Buffer(const std::string& strText, std::size_t nSize, char cFill = 0x55)
{
    std::vector<char> buffer(nSize, cFill);
    std::memcpy(buffer.data(), strText.c_str(), std::min(nSize, strText.size() + 1));
    return buffer;
}

// The text's UTF-16LE units and a terminator, as far as they fit, the rest cFill.
std::vector<char> Utf16(const std::u16string& strText, std::size_t nSize, char cFill = 0x55)
{
    std::vector<char> buffer(nSize, cFill);
    for (std::size_t i = 0; i <= strText.size() && 2 * i + 1 < nSize; ++i) {
        const char16_t c = i < strText.size() ? strText[i] : 0;
        buffer[2 * i] = static_cast<char>(c & 0xFF);
        buffer[2 * i + 1] = static_cast<char>(c >> 8);
    }
    return buffer;
}

TEST(PrinterTextConversion, Utf8ToUtf16AndBack)
{
    // "Druck-Ä€" : ASCII, a two-byte and a three-byte character.
    const std::string strText = "Druck-\xC3\x84\xE2\x82\xAC";
    std::vector<char> buffer = Buffer(strText, 32);
    ASSERT_EQ(MBToUC(buffer.data(), 32), 1);
    EXPECT_EQ(buffer, Utf16(u"Druck-\u00C4\u20AC", 32, 0));
    ASSERT_EQ(UCToMB(buffer.data(), 32), 1);
    EXPECT_EQ(std::string(buffer.data()), strText);
    EXPECT_EQ(buffer[31], 0);
}

TEST(PrinterTextConversion, TextThatDoesNotFitIsCutAtACharacter)
{
    // Eight characters need 16 bytes: with 16 there is no room for the terminator, with 15 the
    // last character is left out and the odd byte stays zero.
    std::vector<char> buffer = Buffer("abcdefgh", 16);
    EXPECT_EQ(MBToUC(buffer.data(), 16), 1);
    EXPECT_EQ(buffer[14], 'h');
    buffer = Buffer("abcdefgh", 15);
    EXPECT_EQ(MBToUC(buffer.data(), 15), 0);
    EXPECT_EQ(buffer[12], 'g');
    EXPECT_EQ(buffer[14], 0);

    // Back again: "a" and two euro signs take six bytes in UTF-16 but seven in UTF-8.
    buffer = Utf16(u"a\u20AC\u20AC", 6);
    EXPECT_EQ(UCToMB(buffer.data(), 6), 0);
    EXPECT_EQ(std::string(buffer.data(), 6), std::string("a\xE2\x82\xAC\0\0", 6));
}

TEST(PrinterTextConversion, TextWithoutTerminatorIsReadOnlyToTheBufferEnd)
{
    std::vector<char> buffer(6, 'x');
    EXPECT_EQ(MBToUC(buffer.data(), 6), 0);
    EXPECT_EQ(std::string(buffer.data(), 6), std::string("x\0x\0x\0", 6));

    buffer.assign(6, 'y');
    EXPECT_EQ(UCToMB(buffer.data(), 6), 0);
    // Three units of U+7979 make nine bytes; the two whole characters that fit are kept.
    EXPECT_EQ(std::string(buffer.data(), 6), "\xE7\xA5\xB9\xE7\xA5\xB9");
}

TEST(PrinterTextConversion, InvalidTextAndBadArgumentsFail)
{
    std::vector<char> buffer = Buffer("ok\xFFno", 16);
    EXPECT_EQ(MBToUC(buffer.data(), 16), 0);
    EXPECT_EQ(std::string(buffer.data(), 4), std::string("o\0k\0", 4));
    EXPECT_EQ(MBToUC(nullptr, 16), 0);
    EXPECT_EQ(UCToMB(buffer.data(), 0), 0);
}

} // namespace
