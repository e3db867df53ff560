/*
 * Stores typed values under string keys. The typed getters pass the result of Find, a null pointer
 * for an absent key, to shared Slot helpers that deal with type and absence; the setters end in
 * Set, which overwrites. No lock is taken in these methods, so threads sharing a dictionary have
 * to take turns.
 */
#include "platform/cef/CefDictionaryValue.h"

#include "platform/cef/CefListValue.h"

#include <utility>

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create()
{
    return new CefDictionaryValue();
}

// Defined here, where CefListValue is a complete type, because destroying the items may release
// lists.
CefDictionaryValue::~CefDictionaryValue() = default;

bool CefDictionaryValue::Clear()
{
    m_items.clear();
    return true;
}

bool CefDictionaryValue::GetKeys(KeyList& keys) const
{
    // The caller's earlier contents are dropped, so an empty dictionary gives an empty list.
    keys.clear();
    keys.reserve(m_items.size());
    for (const auto& item : m_items) {
        keys.push_back(item.first);
    }
    return true;
}

CefValueType CefDictionaryValue::GetType(const CefString& key) const
{
    return SlotType(Find(key));
}

bool CefDictionaryValue::GetBool(const CefString& key) const
{
    return SlotValue<bool>(Find(key));
}

int CefDictionaryValue::GetInt(const CefString& key) const
{
    return SlotValue<int>(Find(key));
}

double CefDictionaryValue::GetDouble(const CefString& key) const
{
    return SlotDouble(Find(key));
}

CefString CefDictionaryValue::GetString(const CefString& key) const
{
    return SlotValue<CefString>(Find(key));
}

CefRefPtr<CefBinaryValue> CefDictionaryValue::GetBinary(const CefString& key) const
{
    return SlotValue<CefRefPtr<CefBinaryValue>>(Find(key));
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::GetDictionary(const CefString& key) const
{
    return SlotValue<CefRefPtr<CefDictionaryValue>>(Find(key));
}

CefRefPtr<CefListValue> CefDictionaryValue::GetList(const CefString& key) const
{
    return SlotValue<CefRefPtr<CefListValue>>(Find(key));
}

bool CefDictionaryValue::SetNull(const CefString& key)
{
    // The key stays present with a null value, so GetKeys still lists it, unlike a key that was
    // never set.
    return Set(key, std::monostate{});
}

bool CefDictionaryValue::SetBool(const CefString& key, bool bValue)
{
    return Set(key, bValue);
}

bool CefDictionaryValue::SetInt(const CefString& key, int nValue)
{
    return Set(key, nValue);
}

bool CefDictionaryValue::SetDouble(const CefString& key, double dValue)
{
    return Set(key, dValue);
}

bool CefDictionaryValue::SetString(const CefString& key, const CefString& strValue)
{
    return Set(key, strValue);
}

bool CefDictionaryValue::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value)
{
    // A null reference returns false before Set is reached, so an existing entry keeps its value.
    return value && Set(key, std::move(value));
}

bool CefDictionaryValue::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value)
{
    // The dictionary is shared with the caller, not copied. Storing it in itself is refused, as
    // that reference cycle would keep it alive forever.
    return value && value.get() != this && Set(key, std::move(value));
}

bool CefDictionaryValue::SetList(const CefString& key, CefRefPtr<CefListValue> value)
{
    return value && Set(key, std::move(value));
}

const CefValueSlot* CefDictionaryValue::Find(const CefString& key) const
{
    const auto it = m_items.find(key);
    // Points into m_items, so it has to be used before the entry is changed or cleared.
    return it != m_items.end() ? &it->second : nullptr;
}

bool CefDictionaryValue::Set(const CefString& key, CefValueSlot value)
{
    // Replaces the type along with the value: SetInt("a", 5) and then SetString("a", "x") leave
    // one string entry.
    m_items.insert_or_assign(key, std::move(value));
    return true;
}
