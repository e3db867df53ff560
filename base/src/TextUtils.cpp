/*
 * Converts text between UTF-8, UTF-16, single-byte and wide strings, and formats numbers, colours
 * and URLs. Wide strings are the hub, with one code point in each wchar_t. FromUtf8 and ToUtf8 put
 * U+FFFD in place of what they cannot convert; the functions that return raw pointers build on
 * these or on plain byte copies, read null as empty text and hand over calloc memory. Utf8ToUtf16
 * goes its own way through DecodeUtf8Char and gives up on the whole string at the first bad
 * sequence. Nothing is remembered between calls.
 */
#include "base/TextUtils.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A zero-filled heap copy of text with its terminator, for the caller to free; null only when
// memory runs out.
template <class Char> Char* AllocateCopy(std::basic_string_view<Char> text)
{
    auto* copy = static_cast<Char*>(std::calloc(text.size() + 1, sizeof(Char)));
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (copy != nullptr && !text.empty())
        std::memcpy(copy, text.data(), text.size() * sizeof(Char));
    return copy;
}

// Building a view from a null pointer is undefined, because the constructor measures the text.
template <class Char> std::basic_string_view<Char> ViewOf(const Char* text)
{
    return text == nullptr ? std::basic_string_view<Char>{} : std::basic_string_view<Char>{text};
}

// Decodes one well-formed UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF) at the
// front of text; answers its length, or 0 when the front byte does not start one.
std::size_t DecodeStrictUtf8(std::string_view text, char32_t& codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The text must not be empty, as the first byte is read without a check.
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF, so these
    // ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // The minimum catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0,
    // below 0x800.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t c)
{
    // Surrogates and values past the last code point have no UTF-8 form, so replacing them keeps
    // the output well formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Bits are dealt out in groups of six from the low end: 0x20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

template <class Value> std::string NumberText(const Value& value)
{
    // A 64-bit integer needs at most 20 characters, so 32 are enough. No terminator is written,
    // hence the end pointer below.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string GeneralText(double value)
{
    char buffer[32];
    // Six significant digits with a decimal point in any locale: 1234567.0 becomes 1.23457e+06.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// Widens byte by byte, which is right only for ASCII such as the number texts.
std::wstring Widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Delimiters such as / ? and & pass unchanged, so a whole address can be encoded at once. The
// percent and plus signs are absent from the set because UrlDecode gives them a meaning.
bool CopiedByUrlEncode(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!$&()*,-./:;=?@[]_~", c) != nullptr;
}

// The characters a percent sign may take as its two following characters.
bool EscapeCharacter(char c)
{
    // The range runs past the digits through : ; < = > and ?, for which HexValue answers -1.
    // Lowercase letters are not accepted.
    return (c >= 0x30 && c <= 0x3F) || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    // A code point takes at least one byte, so this is enough room for the result.
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t length = DecodeStrictUtf8(text, c);
        // A failed decode may leave a partial value in c, so it is overwritten. Skipping just one
        // byte lets decoding resume at the next: a cut-off E2 82 gives two replacement characters.
        if (length == 0) {
            c = kReplacement;
            length = 1;
        }
        out += static_cast<wchar_t>(c);
        text.remove_prefix(length);
    }
    return out;
}

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text)
        AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::u16string ToUtf16(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const auto code = static_cast<char32_t>(c);
        if (code < 0x10000) {
            out.push_back(static_cast<char16_t>(code));
        } else {
            // The offset above 0x10000 is split into two ten-bit halves: U+1F600 has offset 0xF600
            // and becomes D83D DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::wstring FromUtf16(std::u16string_view text)
{
    constexpr wchar_t kReplacement = 0xFFFD;
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0xD800 || unit > 0xDFFF) {
            out.push_back(static_cast<wchar_t>(unit));
        } else if (unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins the halves again: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
            // U+1F600. The extra step of i passes over the second half.
            out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else {
            // Only the unpaired surrogate is replaced; the unit after it is examined in its own
            // right.
            out.push_back(kReplacement);
        }
    }
    return out;
}

// Reads a fixed-size field up to its first zero unit or its end, so a full field needs no
// terminator. An odd last byte is ignored.
std::u16string Utf16LEField(const void* pField, std::size_t nBytes)
{
    const auto* bytes = static_cast<const std::uint8_t*>(pField);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < nBytes; i += 2) {
        // Assembling the unit from bytes works for any alignment and host byte order: 41 00 gives
        // 0x0041.
        const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

wchar_t* Utf8ToUnicode(const char* text)
{
    // The temporary string lives until the end of this statement, long enough for the copy.
    return AllocateCopy<wchar_t>(FromUtf8(ViewOf(text)));
}

char* UnicodeToUtf8(const wchar_t* text)
{
    return AllocateCopy<char>(ToUtf8(ViewOf(text)));
}

// The narrow text is taken as UTF-8; no code page or locale is consulted.
wchar_t* AnsiToUnicode(const char* text)
{
    return Utf8ToUnicode(text);
}

char* UnicodeToAnsi(const wchar_t* text)
{
    return UnicodeToUtf8(text);
}

char* AnsiToUtf8(const char* text)
{
    // The way through wide text is no plain copy: malformed bytes come out as U+FFFD in UTF-8.
    return AllocateCopy<char>(ToUtf8(FromUtf8(ViewOf(text))));
}

char* Utf8ToAnsi(const char* text)
{
    return AnsiToUtf8(text);
}

// All or nothing: one character above U+00FF makes the whole result an empty string. Otherwise
// each character becomes the byte of the same value.
char* UnicodeToLocale(const wchar_t* text)
{
    std::string out;
    for (const wchar_t c : ViewOf(text)) {
        if (static_cast<std::uint32_t>(c) > 0xFF)
            return AllocateCopy<char>({});
        out += static_cast<char>(c);
    }
    return AllocateCopy<char>(out);
}

wchar_t* LocaleToUnicode(const char* text)
{
    std::wstring out;
    // Without the unsigned step, a signed char such as 0xE9 would widen to a negative value.
    for (const char c : ViewOf(text))
        out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return AllocateCopy<wchar_t>(out);
}

// Decodes at the front of a terminated string and answers the length, or 0 with codePoint
// untouched. It knows sequences of up to six bytes and leaves the range of the value to the
// caller. The terminator itself counts as a character of length 1.
int DecodeUtf8Char(const char* bytes, std::uint32_t& codePoint)
{
    if (bytes == nullptr)
        return 0;
    const auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length = 0;
    std::uint32_t value = 0;
    // 80 to BF can only continue a sequence, and FE and FF announce no length.
    if (lead <= 0xBF || lead >= 0xFE) {
        return 0;
    } else if (lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead <= 0xF7) {
        length = 4;
        value = lead & 0x07;
    } else if (lead <= 0xFB) {
        length = 5;
        value = lead & 0x03;
    } else {
        length = 6;
        value = lead & 0x01;
    }
    for (int i = 1; i < length; ++i) {
        // A terminator fails this test too, so a sequence cut short is not read past its end.
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    codePoint = value;
    return length;
}

// Answers the number of units without the terminator. With a null out it only counts, so a caller
// can measure first, provide count + 1 units and call again. Null, empty and rejected text all
// answer 0.
int Utf8ToUtf16(const char* text, char16_t* out)
{
    if (text == nullptr)
        return 0;
    int count = 0;
    while (*text != '\0') {
        std::uint32_t c = 0;
        const int length = DecodeUtf8Char(text, c);
        if (length == 0 || c > 0xEFFFF)
            return 0;
        text += length;
        if (c < 0x10000) {
            if (out != nullptr)
                out[count] = static_cast<char16_t>(c);
            count += 1;
        } else {
            if (out != nullptr) {
                out[count] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                // The low ten bits of 0x10000 are zero, so the subtraction can be left out here.
                out[count + 1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            }
            count += 2;
        }
    }
    if (out != nullptr)
        out[count] = 0;
    return count;
}

std::string ToString(const std::uint32_t& value)
{
    return NumberText(value);
}

std::string ToString(const std::int32_t& value)
{
    return NumberText(value);
}

std::string ToString(const std::int64_t& value)
{
    return NumberText(value);
}

std::string ToString(const float& value)
{
    return GeneralText(value);
}

std::string ToString(const double& value)
{
    return GeneralText(value);
}

std::string ToString(const bool& value)
{
    return value ? "1" : "0";
}

std::wstring ToWString(const std::int32_t& value)
{
    return Widen(ToString(value));
}

std::wstring ToWString(const double& value)
{
    return Widen(ToString(value));
}

std::wstring ToWString(const bool& value)
{
    return value ? L"1" : L"0";
}

std::wstring& ReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement)
{
    // An empty search would match at every position, and the loop might not end.
    if (search.empty())
        return text;
    // The search resumes behind the inserted text, so replacing a with aa doubles each a once and
    // ends.
    for (std::size_t at = text.find(search); at != std::wstring::npos;
         at = text.find(search, at + replacement.size()))
        text.replace(at, search.size(), replacement);
    return text;
}

// Appends to parts without clearing it, so the answer includes elements already there. Runs of
// delimiters give no empty parts: ,a,,b split at commas adds a and b.
int SplitString(std::vector<std::string>& parts, const std::string& text, const std::string& delimiters)
{
    // The conditional makes a temporary string, which the reference keeps alive until the function
    // returns.
    const std::string& set = delimiters.empty() ? std::string(" \t\r\n") : delimiters;
    std::size_t start = text.find_first_not_of(set);
    while (start != std::string::npos) {
        const std::size_t end = text.find_first_of(set, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(set, end);
    }
    return static_cast<int>(parts.size());
}

// Writes no leading zeros, so 0x1AF gives 1AF and zero gives an empty string.
std::wstring IntToHexString(std::uint32_t value)
{
    std::wstring digits;
    for (; value != 0; value >>= 4)
        digits.insert(digits.begin(), static_cast<wchar_t>(kHexDigits[value & 0xF]));
    return digits;
}

// The digits gather in a local string, so out stays unchanged when a component is outside 0 to
// 255. For 255, 128, 0 it becomes FF8000.
bool ColorToHexString(int red, int green, int blue, std::string& out)
{
    std::string text;
    for (const int component : {red, green, blue}) {
        if (component < 0 || component > 255)
            return false;
        text += kHexDigits[component >> 4];
        text += kHexDigits[component & 0xF];
    }
    out = text;
    return true;
}

std::string UrlEncode(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // As a signed char, a byte from 0x80 up would give a negative index into the digits.
        const auto byte = static_cast<unsigned char>(c);
        if (CopiedByUrlEncode(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xF];
        }
    }
    return out;
}

std::string UrlDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else if (i + 2 < text.size() && EscapeCharacter(text[i + 1]) && EscapeCharacter(text[i + 2])) {
            int value = 0;
            // Stops at the first character without a hex value, so %1: yields the byte 1, though
            // both characters are consumed.
            for (std::size_t k = i + 1; k <= i + 2 && HexValue(text[k]) >= 0; ++k)
                value = value * 16 + HexValue(text[k]);
            out += static_cast<char>(value);
            // A percent sign that starts no escape is dropped unless it is the last character:
            // "50% off" gives "50 off", while "100%" stays.
            i += 2;
        } else if (i + 1 == text.size()) {
            out += c;
        }
    }
    return out;
}

std::string StrFormat(const char* format, ...)
{
    if (format == nullptr)
        return {};
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring uses up an argument list, so it works on a copy and leaves args for the real
    // output.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string out;
    if (length > 0) {
        // One extra character makes room for the terminator that vsnprintf writes. A negative
        // length means a formatting error and leaves the result empty.
        out.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        // Drops the terminator; the text also ends at any zero character that was formatted into
        // it.
        out.resize(std::strlen(out.c_str()));
    }
    va_end(args);
    return out;
}
