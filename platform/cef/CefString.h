#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

// Text as the browser side hands it around: UTF-16 code units. Narrow text going in and out is
// UTF-8, wide text (std::wstring) is UTF-32. Conversions never fail: a byte or code unit that
// does not form a valid character (a stray continuation byte, an overlong form, a lone
// surrogate, a value past U+10FFFF) becomes U+FFFD, so any bytes a page sends survive as text.
class CefString {
public:
    CefString() = default;
    CefString(const char* pUtf8) : CefString(std::string_view(pUtf8 != nullptr ? pUtf8 : "")) {}
    CefString(const std::string& strUtf8) : CefString(std::string_view(strUtf8)) {}
    explicit CefString(std::string_view strUtf8) { FromString(strUtf8); }
    CefString(const std::wstring& strWide) { FromWString(strWide); }
    CefString(const wchar_t* pWide) : CefString(std::wstring(pWide != nullptr ? pWide : L"")) {}
    CefString(std::u16string str16) : m_str(std::move(str16)) {}
    CefString(const char16_t* p16) : m_str(p16 != nullptr ? p16 : u"") {}

    void FromString(std::string_view strUtf8);
    void FromWString(std::wstring_view strWide);
    void FromString16(std::u16string str16) { m_str = std::move(str16); }

    std::string ToString() const;
    std::wstring ToWString() const;
    const std::u16string& ToString16() const { return m_str; }

    const char16_t* c_str() const { return m_str.c_str(); }
    std::size_t length() const { return m_str.length(); }
    std::size_t size() const { return m_str.size(); }
    bool empty() const { return m_str.empty(); }
    void clear() { m_str.clear(); }

    friend bool operator==(const CefString& a, const CefString& b) = default;
    friend std::strong_ordering operator<=>(const CefString& a, const CefString& b)
    {
        return a.m_str.compare(b.m_str) <=> 0;
    }

private:
    std::u16string m_str;
};
