/*
 * Converts between the UTF-16 text a CefString holds and the UTF-8 or wide strings around it. Each
 * direction goes through whole code points: one is decoded from the source, then encoded for the
 * target. Malformed input never fails a conversion; the bad part becomes U+FFFD.
 */
#include "platform/cef/CefString.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The surrogate range is excluded because those values are halves of a UTF-16 pair and no
// characters by themselves.
bool IsScalarValue(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (!IsScalarValue(c)) {
        c = kReplacement;
    }
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    // The 20 bits left are split over two units: U+1F600 leaves 0xF600, whose upper ten bits give
    // 0xD83D and lower ten 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (!IsScalarValue(c)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one character starting at str[i] and advances i past it. An invalid sequence
// consumes one byte and gives U+FFFD.
char32_t DecodeUtf8(std::string_view str, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(str[i++]);
    if (lead < 0x80) {
        return lead;
    }
    int nTrail = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        nTrail = 1;
        c = lead & 0x1F;
        // The smallest value that needs this length. Overlong forms fall below it: C0 80 decodes
        // to 0 and is rejected.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        nTrail = 2;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        nTrail = 3;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    // i is already past the lead byte, so this compares the bytes that remain and keeps the loop
    // below inside the string.
    if (str.size() - i < static_cast<std::size_t>(nTrail)) {
        return kReplacement;
    }
    for (int k = 0; k < nTrail; ++k) {
        const auto trail = static_cast<unsigned char>(str[i + k]);
        if ((trail & 0xC0) != 0x80) {
            return kReplacement;
        }
        // Each trail byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (trail & 0x3F);
    }
    if (c < minimum || !IsScalarValue(c)) {
        return kReplacement;
    }
    // Only a valid sequence moves i over its trail bytes. After a failure they are decoded again
    // as leads, so a good character behind a broken one is kept.
    i += nTrail;
    return c;
}

} // namespace

void CefString::FromString(std::string_view strUtf8)
{
    m_str.clear();
    m_str.reserve(strUtf8.size());
    for (std::size_t i = 0; i < strUtf8.size();) {
        AppendUtf16(m_str, DecodeUtf8(strUtf8, i));
    }
}

void CefString::FromWString(std::wstring_view strWide)
{
    m_str.clear();
    m_str.reserve(strWide.size());
    for (const wchar_t c : strWide) {
        // Each wchar_t is taken as a whole code point, so surrogates in the input become U+FFFD
        // even when paired.
        AppendUtf16(m_str, static_cast<char32_t>(c));
    }
}

std::string CefString::ToString() const
{
    std::string out;
    out.reserve(m_str.size());
    for (std::size_t i = 0; i < m_str.size(); ++i) {
        char32_t c = m_str[i];
        // A high half counts only with a low half right behind it. A lone half stays as it is and
        // AppendUtf8 replaces it.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < m_str.size() && m_str[i + 1] >= 0xDC00 &&
            m_str[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (m_str[++i] - 0xDC00);
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring CefString::ToWString() const
{
    std::wstring out;
    out.reserve(m_str.size());
    for (std::size_t i = 0; i < m_str.size(); ++i) {
        char32_t c = m_str[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < m_str.size() && m_str[i + 1] >= 0xDC00 &&
            m_str[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (m_str[++i] - 0xDC00);
        } else if (!IsScalarValue(c)) {
            c = kReplacement;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}
