#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBinaryValue.h"
#include "platform/cef/CefValueSlot.h"

#include <cstddef>
#include <vector>

// An ordered list of typed values. Reading an index past the end, or with a getter of another
// type, answers the type's empty value (false, 0, empty text, null); setting an index past the
// end grows the list with null elements. Not for use from two threads at once.
class CefListValue : public CefBaseRefCounted {
public:
    static CefRefPtr<CefListValue> Create();

    std::size_t GetSize() const { return m_items.size(); }
    bool SetSize(std::size_t nSize);
    bool Clear();
    bool Remove(std::size_t nIndex);
    CefValueType GetType(std::size_t nIndex) const;

    bool GetBool(std::size_t nIndex) const;
    int GetInt(std::size_t nIndex) const;
    double GetDouble(std::size_t nIndex) const;
    CefString GetString(std::size_t nIndex) const;
    CefRefPtr<CefBinaryValue> GetBinary(std::size_t nIndex) const;
    CefRefPtr<CefDictionaryValue> GetDictionary(std::size_t nIndex) const;
    CefRefPtr<CefListValue> GetList(std::size_t nIndex) const;

    bool SetNull(std::size_t nIndex);
    bool SetBool(std::size_t nIndex, bool bValue);
    bool SetInt(std::size_t nIndex, int nValue);
    bool SetDouble(std::size_t nIndex, double dValue);
    bool SetString(std::size_t nIndex, const CefString& strValue);
    // The three container setters refuse a null value and the list itself.
    bool SetBinary(std::size_t nIndex, CefRefPtr<CefBinaryValue> value);
    bool SetDictionary(std::size_t nIndex, CefRefPtr<CefDictionaryValue> value);
    bool SetList(std::size_t nIndex, CefRefPtr<CefListValue> value);

private:
    CefListValue() = default;
    ~CefListValue() override;

    const CefValueSlot* Find(std::size_t nIndex) const;
    bool Set(std::size_t nIndex, CefValueSlot value);

    std::vector<CefValueSlot> m_items;
};
