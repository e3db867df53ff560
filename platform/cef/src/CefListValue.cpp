/*
 * Holds an indexed list of slots, each carrying one typed value, as used for the arguments of
 * process messages. The getters go through Find, which turns an index past the end into null, and
 * pass the result to the shared slot helpers, so reading never changes the list. The typed setters
 * go through Set, which lengthens the list when the index lies past its end. No lock is taken
 * here.
 */
#include "platform/cef/CefListValue.h"

#include "platform/cef/CefDictionaryValue.h"

#include <utility>

CefRefPtr<CefListValue> CefListValue::Create()
{
    return new CefListValue();
}

CefListValue::~CefListValue() = default;

bool CefListValue::SetSize(std::size_t nSize)
{
    // Growing adds default-made slots; shrinking drops those past the new end.
    m_items.resize(nSize);
    return true;
}

bool CefListValue::Clear()
{
    m_items.clear();
    return true;
}

bool CefListValue::Remove(std::size_t nIndex)
{
    if (nIndex >= m_items.size()) {
        return false;
    }
    // Later slots move down by one: after Remove(0) on three slots, the old index 1 is index 0 and
    // the size is 2.
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(nIndex));
    return true;
}

CefValueType CefListValue::GetType(std::size_t nIndex) const
{
    return SlotType(Find(nIndex));
}

bool CefListValue::GetBool(std::size_t nIndex) const
{
    return SlotValue<bool>(Find(nIndex));
}

int CefListValue::GetInt(std::size_t nIndex) const
{
    return SlotValue<int>(Find(nIndex));
}

double CefListValue::GetDouble(std::size_t nIndex) const
{
    return SlotDouble(Find(nIndex));
}

CefString CefListValue::GetString(std::size_t nIndex) const
{
    return SlotValue<CefString>(Find(nIndex));
}

CefRefPtr<CefBinaryValue> CefListValue::GetBinary(std::size_t nIndex) const
{
    return SlotValue<CefRefPtr<CefBinaryValue>>(Find(nIndex));
}

CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(std::size_t nIndex) const
{
    return SlotValue<CefRefPtr<CefDictionaryValue>>(Find(nIndex));
}

CefRefPtr<CefListValue> CefListValue::GetList(std::size_t nIndex) const
{
    return SlotValue<CefRefPtr<CefListValue>>(Find(nIndex));
}

bool CefListValue::SetNull(std::size_t nIndex)
{
    return Set(nIndex, std::monostate{});
}

bool CefListValue::SetBool(std::size_t nIndex, bool bValue)
{
    return Set(nIndex, bValue);
}

bool CefListValue::SetInt(std::size_t nIndex, int nValue)
{
    return Set(nIndex, nValue);
}

bool CefListValue::SetDouble(std::size_t nIndex, double dValue)
{
    return Set(nIndex, dValue);
}

bool CefListValue::SetString(std::size_t nIndex, const CefString& strValue)
{
    return Set(nIndex, strValue);
}

bool CefListValue::SetBinary(std::size_t nIndex, CefRefPtr<CefBinaryValue> value)
{
    // Null is refused before Set runs, so a failed call neither grows nor changes the list.
    // SetNull is the call that empties a slot.
    return value && Set(nIndex, std::move(value));
}

bool CefListValue::SetDictionary(std::size_t nIndex, CefRefPtr<CefDictionaryValue> value)
{
    return value && Set(nIndex, std::move(value));
}

bool CefListValue::SetList(std::size_t nIndex, CefRefPtr<CefListValue> value)
{
    // A list stored in itself would hold a counted reference to itself and so never be freed.
    return value && value.get() != this && Set(nIndex, std::move(value));
}

const CefValueSlot* CefListValue::Find(std::size_t nIndex) const
{
    // The pointer leads into the vector's storage and is valid only until the list next changes.
    return nIndex < m_items.size() ? &m_items[nIndex] : nullptr;
}

bool CefListValue::Set(std::size_t nIndex, CefValueSlot value)
{
    if (nIndex >= m_items.size()) {
        // Setting index 3 of an empty list makes four slots, with 0 to 2 default-made.
        m_items.resize(nIndex + 1);
    }
    m_items[nIndex] = std::move(value);
    return true;
}
