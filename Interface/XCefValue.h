#pragma once

#include "platform/cef/CefDictionaryValue.h"
#include "platform/cef/CefListValue.h"

#include <cstdint>

// The parameters of one page request as one browser container: a list (type 8), a dictionary
// (type 7) or nothing (type 0). Asking a list for its dictionary form, or a dictionary for its
// list form, builds that form and keeps it beside the original, so the variant then holds both:
// IsValid answers false from then on, while GetType still tells what the page sent. Copies share
// the containers.
class XCefValue {
public:
    bool IsValid() const;
    bool IsList() const { return m_nType == VTYPE_LIST; }
    bool IsDictionary() const { return m_nType == VTYPE_DICTIONARY; }
    std::int32_t GetType() const { return m_nType; }
    void Clear();
    void SetList(CefRefPtr<CefListValue> list);
    // For a dictionary, first builds its list form (values in key order).
    CefRefPtr<CefListValue> GetList();
    void SetDictionary(CefRefPtr<CefDictionaryValue> dictionary);
    // For a list, first builds its dictionary form with the keys "0", "1", ...
    CefRefPtr<CefDictionaryValue> GetDictionary();

private:
    std::int32_t m_nType = VTYPE_INVALID;
    CefRefPtr<CefListValue> m_list;
    CefRefPtr<CefDictionaryValue> m_dictionary;
};
