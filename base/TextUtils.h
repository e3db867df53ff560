#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text functions of the main program: conversions between its wide texts (UTF-32 on Linux) and
// the 8-bit texts of JSON, HTTP and the libraries, a UTF-8 decoder, numbers as text, and small
// string tools. All are stateless and may be called from any thread.
//
// The "ANSI" (system code page) forms are UTF-8. Every conversion that returns a pointer hands
// out a NUL-terminated buffer from malloc that the caller releases with free; a null input, or a
// text that does not convert, gives an allocated empty text. UTF-8 input that is not well formed
// does not fail: each bad byte becomes U+FFFD, as the system's conversion without flags does.
// Wide characters that UTF-8 cannot carry (surrogates, values past U+10FFFF) become U+FFFD.

wchar_t* AnsiToUnicode(const char* text);
char* UnicodeToAnsi(const wchar_t* text);
wchar_t* Utf8ToUnicode(const char* text);
char* UnicodeToUtf8(const wchar_t* text);
char* AnsiToUtf8(const char* text);
char* Utf8ToAnsi(const char* text);

// Byte and wide character of the same value, whatever locale the process runs in. A text that
// holds a character above 255 does not convert (empty result).
char* UnicodeToLocale(const wchar_t* text);
wchar_t* LocaleToUnicode(const char* text);

// The same conversions between UTF-8 and wide text for callers that hold strings.
std::wstring FromUtf8(std::string_view text);
std::string ToUtf8(std::wstring_view text);
// Wide text and UTF-16 units (characters above U+FFFF as surrogate pairs). A lone surrogate
// unit reads as U+FFFD.
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);
// The units of a fixed field of nBytes bytes of little-endian UTF-16 (a printer's name, say), up
// to its first zero unit; an odd last byte is not read.
std::u16string Utf16LEField(const void* pField, std::size_t nBytes);

// Decodes one UTF-8 sequence of 1 to 6 bytes (the lead byte gives the length). Answers its length
// and stores the code point, or answers 0 for a null pointer or a bad sequence (a lead byte of
// 0x80-0xBF, 0xFE or 0xFF, or a missing continuation byte; the terminating NUL is never a
// continuation byte, so a truncated text is read no further). Overlong forms and encoded
// surrogates are taken as they come.
int DecodeUtf8Char(const char* bytes, std::uint32_t& codePoint);

// Converts NUL-terminated UTF-8 to UTF-16 units and answers the number of units (without the
// terminator), or 0 for a null input, an empty text or any error (a bad sequence, a code point
// above 0xEFFFF). With out null nothing is written and the count tells how many units, plus one
// for the terminator, the caller must provide; with out given the text is terminated with a 0 unit
// (after an error what was written stays, unterminated).
int Utf8ToUtf16(const char* text, char16_t* out);

// Numbers as text through the shortest decimal form, independent of the process locale:
// integers in decimal, floating-point values in the general format with 6 significant digits
// (1234567.0 gives "1.23457e+06"), bool as "1" or "0".
std::string ToString(const std::uint32_t& value);
std::string ToString(const std::int32_t& value);
std::string ToString(const std::int64_t& value);
std::string ToString(const float& value);
std::string ToString(const double& value);
std::string ToString(const bool& value);
std::wstring ToWString(const std::int32_t& value);
std::wstring ToWString(const double& value);
std::wstring ToWString(const bool& value);

// Replaces every occurrence of search in text, left to right, going on behind each inserted
// replacement (so a replacement that contains search is not replaced again). An empty search
// text changes nothing. Answers the text.
std::wstring& ReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement);

// Appends to parts (which is not cleared) every non-empty run of characters of text that are not
// in delimiters, in order, and answers the size of parts. An empty delimiter set means blanks,
// tabs and line ends.
int SplitString(std::vector<std::string>& parts, const std::string& text, const std::string& delimiters);

// Upper-case hexadecimal digits without leading zeros; 0 gives the empty text.
std::wstring IntToHexString(std::uint32_t value);

// Six upper-case hexadecimal digits, two each for red, green and blue ("FF1001"). Components
// outside 0-255 give false and leave out unchanged.
bool ColorToHexString(int red, int green, int blue, std::string& out);

// Percent-encodes every byte except the letters, the digits and ! $ & ( ) * , - . / : ; = ? @ [
// ] _ ~ as "%" and two upper-case hexadecimal digits, so a whole URL can be passed through it.
// "+" is encoded too, because UrlDecode reads it as a blank: UrlDecode(UrlEncode(b)) == b for
// every byte string b.
std::string UrlEncode(const std::string& bytes);

// "+" becomes a blank; "%" followed by two characters of 0-9 : ; < = > ? or A-F becomes the byte
// those two give read as hexadecimal up to the first character that is not a digit ("%3:" gives
// 3, "%:3" gives 0); any other "%" is dropped, except one at the very end, which is kept.
std::string UrlDecode(const std::string& text);

// printf-style formatting; a null format or an empty result gives the empty text.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
