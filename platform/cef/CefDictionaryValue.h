#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBinaryValue.h"
#include "platform/cef/CefValueSlot.h"

#include <cstddef>
#include <map>
#include <vector>

// Typed values under text keys. GetKeys answers the keys in ascending order of their UTF-16
// code units ("10" before "2"), as the browser's own dictionaries do. Reading a missing key, or
// with a getter of another type, answers the type's empty value. Not for use from two threads
// at once.
class CefDictionaryValue : public CefBaseRefCounted {
public:
    using KeyList = std::vector<CefString>;

    static CefRefPtr<CefDictionaryValue> Create();

    std::size_t GetSize() const { return m_items.size(); }
    bool Clear();
    bool HasKey(const CefString& key) const { return m_items.contains(key); }
    bool GetKeys(KeyList& keys) const;
    bool Remove(const CefString& key) { return m_items.erase(key) != 0; }
    CefValueType GetType(const CefString& key) const;

    bool GetBool(const CefString& key) const;
    int GetInt(const CefString& key) const;
    double GetDouble(const CefString& key) const;
    CefString GetString(const CefString& key) const;
    CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const;
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) const;
    CefRefPtr<CefListValue> GetList(const CefString& key) const;

    bool SetNull(const CefString& key);
    bool SetBool(const CefString& key, bool bValue);
    bool SetInt(const CefString& key, int nValue);
    bool SetDouble(const CefString& key, double dValue);
    bool SetString(const CefString& key, const CefString& strValue);
    // The three container setters refuse a null value and the dictionary itself.
    bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value);
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value);
    bool SetList(const CefString& key, CefRefPtr<CefListValue> value);

private:
    CefDictionaryValue() = default;
    ~CefDictionaryValue() override;

    const CefValueSlot* Find(const CefString& key) const;
    bool Set(const CefString& key, CefValueSlot value);

    std::map<CefString, CefValueSlot> m_items;
};
