/*
 * Each setter drops the other container and records the type; each getter converts from the
 * container that type names, leaving the type unchanged.
 */
#include "Interface/XCefValue.h"

#include "Interface/XCefRpc.h"

#include <utility>

bool XCefValue::IsValid() const
{
    // A null container given to a setter still passes.
    return m_nType != VTYPE_INVALID && !(m_list && m_dictionary);
}

void XCefValue::Clear()
{
    m_dictionary = nullptr;
    m_list = nullptr;
    m_nType = VTYPE_INVALID;
}

void XCefValue::SetList(CefRefPtr<CefListValue> list)
{
    m_dictionary = nullptr;
    m_list = std::move(list);
    m_nType = VTYPE_LIST;
}

CefRefPtr<CefListValue> XCefValue::GetList()
{
    if (m_nType == VTYPE_DICTIONARY) {
        m_list = nullptr;
        DictionaryToList(m_dictionary, m_list);
    }
    return m_list;
}

void XCefValue::SetDictionary(CefRefPtr<CefDictionaryValue> dictionary)
{
    m_list = nullptr;
    m_dictionary = std::move(dictionary);
    m_nType = VTYPE_DICTIONARY;
}

CefRefPtr<CefDictionaryValue> XCefValue::GetDictionary()
{
    if (m_nType == VTYPE_LIST) {
        // Drops the form built earlier, so every call converts the list as it stands now.
        m_dictionary = nullptr;
        ListToDictionary(m_list, m_dictionary, {});
    }
    return m_dictionary;
}
