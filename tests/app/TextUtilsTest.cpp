/*
 * Pins down the text helpers with tables of inputs and exact results: code page conversion, UTF-8
 * decoding, UTF-16, number formatting, splitting, replacing, hex and URL coding. The converters
 * hand out allocated C strings, which the tests pass through Take to copy and free them. Some
 * cases change the process-wide locale and set it back to "C" before the next test. Many expected
 * values record behaviour at the edges, such as invalid bytes, null pointers and empty texts.
 */
#include "base/TextUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <memory>
#include <vector>

namespace {

// The converted texts are released with free(), so the default deleter of unique_ptr would not
// fit.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Takes ownership of a converter's result and frees it after copying. A null result fails the test
// but yields an empty string, so the remaining checks still run.
template <class Char> std::basic_string<Char> Take(Char* text)
{
    std::unique_ptr<Char, FreeDeleter> owned(text);
    EXPECT_NE(text, nullptr);
    return text == nullptr ? std::basic_string<Char>{} : std::basic_string<Char>(text);
}

TEST(CodePages, ConvertBetweenUtf8AndWideText)
{
    // The text holds one character of each UTF-8 length from one to four bytes: U+0061, U+00E9,
    // U+66F4 and U+1F600.
    const char* utf8 = "a\xC3\xA9\xE6\x9B\xB4\xF0\x9F\x98\x80";
    const wchar_t* wide = L"a\u00E9\u66F4\U0001F600";
    EXPECT_EQ(Take(Utf8ToUnicode(utf8)), wide);
    EXPECT_EQ(Take(AnsiToUnicode(utf8)), wide);
    EXPECT_EQ(Take(UnicodeToUtf8(wide)), utf8);
    EXPECT_EQ(Take(UnicodeToAnsi(wide)), utf8);
    EXPECT_EQ(Take(AnsiToUtf8(utf8)), utf8);
    EXPECT_EQ(Take(Utf8ToAnsi(utf8)), utf8);
    // What the system conversion cannot carry becomes U+FFFD, as without flags.
    EXPECT_EQ(Take(Utf8ToUnicode("x\xFFy\xC3")), L"x\uFFFDy\uFFFD");
    // A surrogate and a value above U+10FFFF have no UTF-8 form; each becomes U+FFFD, the bytes EF
    // BF BD.
    EXPECT_EQ(Take(UnicodeToUtf8(std::wstring{L'a', wchar_t(0xD800), wchar_t(0x110000)}.c_str())),
              "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(CodePages, NullInputGivesAnAllocatedEmptyText)
{
    EXPECT_EQ(Take(AnsiToUnicode(nullptr)), L"");
    EXPECT_EQ(Take(UnicodeToAnsi(nullptr)), "");
    EXPECT_EQ(Take(Utf8ToUnicode(nullptr)), L"");
    EXPECT_EQ(Take(UnicodeToUtf8(nullptr)), "");
    EXPECT_EQ(Take(AnsiToUtf8(nullptr)), "");
    EXPECT_EQ(Take(Utf8ToAnsi(nullptr)), "");
    EXPECT_EQ(Take(UnicodeToLocale(nullptr)), "");
    EXPECT_EQ(Take(LocaleToUnicode(nullptr)), L"");
    EXPECT_EQ(Take(LocaleToUnicode("")), L"");
}

TEST(CodePages, LocaleFormsMapBytesToCodeUnitsOfTheSameValueInAnyLocale)
{
    for (const char* locale : {"C", "de_DE.UTF-8", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::setlocale(LC_ALL, locale);
        EXPECT_EQ(Take(UnicodeToLocale(L"Version\u00E9\u00FF")), "Version\xE9\xFF");
        // Each byte becomes a character of its own, so the three UTF-8 bytes of U+66F4 give three
        // characters, not one.
        EXPECT_EQ(Take(LocaleToUnicode("\xE6\x9B\xB4")), L"\u00E6\u009B\u00B4");
        // U+66F4 does not fit in a byte, and that empties the whole result, the convertible "a"
        // included.
        EXPECT_EQ(Take(UnicodeToLocale(L"a\u66F4")), "");
    }
    std::setlocale(LC_ALL, "C");
}

TEST(Utf8Decoder, DecodesEachSequenceLength)
{
    struct Case {
        const char* bytes;
        int length;
        std::uint32_t codePoint;
    };
    // The old five and six byte forms count as valid. In F8 88 80 80 80 only the second byte
    // carries a bit: 8 shifted left by 18 is 0x200000.
    const Case cases[] = {
        {"A", 1, 0x41},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE6\x9B\xB4", 3, 0x66F4},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF8\x88\x80\x80\x80", 5, 0x200000},
        {"\xFC\x84\x80\x80\x80\x80", 6, 0x4000000},
        {"\xC0\x80", 2, 0},          // overlong forms are taken as they come
        {"\xED\xA0\x80", 3, 0xD800}, // so are encoded surrogates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::uint32_t codePoint = 0xFFFFFFFF;
        EXPECT_EQ(DecodeUtf8Char(c.bytes, codePoint), c.length);
        EXPECT_EQ(codePoint, c.codePoint);
    }
    // These fail for a continuation byte in first place, a byte that starts no sequence, a text
    // that ends too soon, or a second byte that is no continuation (41).
    for (const char* bad : {"\x80", "\xBF", "\xFE", "\xFF", "\xC3", "\xE6\x9B", "\xE6\x41\x80"}) {
        std::uint32_t codePoint = 7;
        EXPECT_EQ(DecodeUtf8Char(bad, codePoint), 0) << bad;
    }
    std::uint32_t codePoint = 7;
    EXPECT_EQ(DecodeUtf8Char(nullptr, codePoint), 0);
}

TEST(Utf8Decoder, ConvertsToUtf16)
{
    struct Case {
        const char* text;
        std::u16string units; // empty: the conversion fails
        int count;
    };
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00. A count of 0 stands for failure as well as for empty text.
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", 2},
        {"\xF3\xB0\x80\x80", u"", 0}, // 0xF0000 lies above the decoder's range
        {"\xC3", u"", 0},
        {"\xC0\x80", std::u16string(1, u'\0'), 1},
        {"a\xE6\x9B\xB4", u"a\u66F4", 2},
        {"", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char16_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), u'?');
        // Without a buffer the call only counts, and it must agree with the call that writes.
        EXPECT_EQ(Utf8ToUtf16(c.text, nullptr), c.count);
        EXPECT_EQ(Utf8ToUtf16(c.text, buffer), c.count);
        if (c.count > 0) {
            EXPECT_EQ(std::u16string(buffer, c.count), c.units);
            // The terminator is written but not counted, so a buffer needs room for one unit more
            // than the count.
            EXPECT_EQ(buffer[c.count], u'\0');
        }
    }
    EXPECT_EQ(Utf8ToUtf16("", nullptr), 0);
    char16_t terminated[2] = {u'?', u'?'};
    EXPECT_EQ(Utf8ToUtf16("", terminated), 0);
    // Empty text returns 0 yet still terminates the buffer.
    EXPECT_EQ(terminated[0], u'\0');
    EXPECT_EQ(Utf8ToUtf16(nullptr, terminated), 0);
}

// Numbers keep their dot and their digits whatever locale the user interface sets.
class NumberText : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // This check comes first because constructing std::locale from an unknown name throws.
        if (std::setlocale(LC_ALL, GetParam()) == nullptr)
            GTEST_SKIP() << "locale " << GetParam() << " is not installed";
        std::locale::global(std::locale(GetParam()));
    }
    // Runs after a skipped SetUp as well, so later tests start from the "C" locale either way.
    void TearDown() override
    {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
};

TEST_P(NumberText, IsWrittenIndependentlyOfTheLocale)
{
    EXPECT_EQ(ToString(true), "1");
    EXPECT_EQ(ToString(false), "0");
    // Floating point values keep six significant digits, while the integer 1234567 below is
    // written in full and without grouping. The German locale would otherwise turn 0.1 into "0,1".
    EXPECT_EQ(ToString(1234567.0), "1.23457e+06");
    EXPECT_EQ(ToString(123456789.0), "1.23457e+08");
    EXPECT_EQ(ToString(0.1), "0.1");
    EXPECT_EQ(ToString(1.5f), "1.5");
    EXPECT_EQ(ToString(std::int32_t{-5}), "-5");
    EXPECT_EQ(ToString(std::int32_t{1234567}), "1234567");
    EXPECT_EQ(ToString(std::int64_t{-9000000000}), "-9000000000");
    EXPECT_EQ(ToString(std::uint32_t{4294967295u}), "4294967295");
    EXPECT_EQ(ToWString(-5), L"-5");
    EXPECT_EQ(ToWString(2.25), L"2.25");
    EXPECT_EQ(ToWString(true), L"1");
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberText, testing::Values("C", "de_DE.UTF-8"));

TEST(TextTools, ReplaceAllGoesOnBehindEachReplacement)
{
    struct Case {
        std::wstring text, search, replacement, result;
    };
    // The search resumes after the inserted text: "aaaa" becomes "aa" and is not reduced again,
    // and "." can become ".." without endless growth. An empty search text changes nothing.
    const Case cases[] = {
        {L"aaaa", L"aa", L"a", L"aa"},
        {L"a.b.c", L".", L"..", L"a..b..c"},
        {L"C:\\x\\y", L"\\", L"/", L"C:/x/y"},
        {L"abc", L"", L"x", L"abc"},
        {L"", L"a", L"b", L""},
    };
    // Each case is copied because ReplaceAll changes its first argument as well as returning the
    // result.
    for (Case c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.result);
        EXPECT_EQ(c.text, c.result);
    }
}

TEST(TextTools, SplitStringAppendsNonEmptyRuns)
{
    std::vector<std::string> parts{"kept"};
    // The return value is the size of the list, not the number of parts added: "kept" plus "a" and
    // "b" makes 3.
    EXPECT_EQ(SplitString(parts, "|a||b|", "|"), 3);
    EXPECT_EQ(parts, (std::vector<std::string>{"kept", "a", "b"}));
    parts.clear();
    EXPECT_EQ(SplitString(parts, "1,2;3", ",;"), 3);
    EXPECT_EQ(parts, (std::vector<std::string>{"1", "2", "3"}));
    parts.clear();
    // An empty separator set splits at white space, here blank, tab and newline.
    EXPECT_EQ(SplitString(parts, " x\ty \n", ""), 2);
    EXPECT_EQ(parts, (std::vector<std::string>{"x", "y"}));
    parts.clear();
    EXPECT_EQ(SplitString(parts, "|||", "|"), 0);
}

TEST(TextTools, HexTexts)
{
    // Zero has no significant digit and gives an empty text, not "0".
    EXPECT_EQ(IntToHexString(0), L"");
    EXPECT_EQ(IntToHexString(0xA), L"A");
    EXPECT_EQ(IntToHexString(0x1F00), L"1F00");
    EXPECT_EQ(IntToHexString(0xFFFFFFFF), L"FFFFFFFF");

    std::string colour = "unchanged";
    EXPECT_TRUE(ColorToHexString(0, 0, 0, colour));
    EXPECT_EQ(colour, "000000");
    EXPECT_TRUE(ColorToHexString(255, 16, 1, colour));
    EXPECT_EQ(colour, "FF1001");
    EXPECT_FALSE(ColorToHexString(256, 0, 0, colour));
    EXPECT_FALSE(ColorToHexString(0, -1, 0, colour));
    // The two failed calls leave the earlier colour in place.
    EXPECT_EQ(colour, "FF1001");
}

TEST(Url, EncodesWithTwoDigitsAndKeepsUrlPunctuation)
{
    EXPECT_EQ(UrlEncode("a b"), "a%20b");
    EXPECT_EQ(UrlEncode("x=1&y"), "x=1&y");
    EXPECT_EQ(UrlEncode("\n"), "%0A");
    // A plus sign must be escaped, since UrlDecode turns a bare one into a blank.
    EXPECT_EQ(UrlEncode("A+B"), "A%2BB");
    EXPECT_EQ(UrlEncode("{\"\xE4\"}%"), "%7B%22%E4%22%7D%25");
    EXPECT_EQ(UrlEncode("http://h:1/p?q=[1];@!$'~"), "http://h:1/p?q=[1];@!$%27~");
}

TEST(Url, DecodesAsTheServiceClientsExpect)
{
    // A percent sign without usable digits is dropped and the text behind it kept, but one at the
    // very end stays. A colon passes as a digit yet ends the number: "3:" gives 3 and ":3" gives
    // 0. Lower-case digits are not decoded, so "%e4x" loses only its percent sign.
    EXPECT_EQ(UrlDecode("a+b%41%zz%"), "a bAzz%");
    EXPECT_EQ(UrlDecode("%3:"), std::string(1, '\x03'));
    EXPECT_EQ(UrlDecode("%:3"), std::string(1, '\0'));
    EXPECT_EQ(UrlDecode("%e4x"), "e4x");
    EXPECT_EQ(UrlDecode("%4"), "4");
    EXPECT_EQ(UrlDecode("%0A%E4"), "\n\xE4");
}

TEST(Url, DecodingUndoesEncodingForEveryByte)
{
    // This holds because the encoder writes upper-case digits, the ones the decoder accepts.
    for (int b = 0; b < 256; ++b) {
        const std::string bytes(1, static_cast<char>(b));
        EXPECT_EQ(UrlDecode(UrlEncode(bytes)), bytes) << b;
    }
    const std::string name = "Printer A+B 100%";
    EXPECT_EQ(UrlDecode(UrlEncode(name)), name);
}

TEST(TextTools, StrFormat)
{
    EXPECT_EQ(StrFormat("%s-%d-%04X", "a", 7, 0xBEEFu), "a-7-BEEF");
    EXPECT_EQ(StrFormat(nullptr), "");
    EXPECT_EQ(StrFormat("%s", ""), "");
    // A long result must arrive whole, not cut at some buffer size.
    EXPECT_EQ(StrFormat("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

TEST(Utf16Text, WideTextAndUnitsBothWays)
{
    struct Case {
        std::wstring wide;
        std::u16string units;
    };
    const Case cases[] = {
        {L" QV", u" QV"},
        {L"a\U0001F600", u"a\xD83D\xDE00"},
        {L"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf16(c.wide), c.units);
        EXPECT_EQ(FromUtf16(c.units), c.wide);
    }
    // A lone half of a pair stands for a character that cannot be known.
    EXPECT_EQ(FromUtf16(std::u16string(1, u'\xD83D') + u"x"), L"\xFFFDx");
    EXPECT_EQ(FromUtf16(std::u16string(1, u'\xDE00')), L"\xFFFD");
}

TEST(Utf16Text, LittleEndianFieldUpToItsFirstZeroUnit)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::u16string units;
    };
    // The low byte comes first, so 3D D8 is D83D. Only a whole zero unit ends the field, not the
    // zero high byte of a letter, and an odd last byte is ignored.
    const Case cases[] = {
        {{'L', 0, 'a', 0, 'b', 0, 0, 0, 'x', 0}, u"Lab"},
        {{0x3D, 0xD8, 0x00, 0xDE}, u"\xD83D\xDE00"},
        {{'a', 0, 'b', 0, 'c'}, u"ab"},
        {{0, 0, 'a', 0}, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf16LEField(c.bytes.data(), c.bytes.size()), c.units);
}

} // namespace
