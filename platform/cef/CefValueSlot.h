#pragma once

#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefValueType.h"

#include <variant>

class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

// One element of a list or dictionary value. The alternatives stand in the order of the value
// types from VTYPE_NULL on, so an element's type is its alternative's index plus one. Byte
// blocks, dictionaries and lists are held by reference: storing one in two places shares it.
using CefValueSlot = std::variant<std::monostate, bool, int, double, CefString, CefRefPtr<CefBinaryValue>,
                                  CefRefPtr<CefDictionaryValue>, CefRefPtr<CefListValue>>;

inline CefValueType SlotType(const CefValueSlot* pSlot)
{
    return pSlot == nullptr ? VTYPE_INVALID : static_cast<CefValueType>(pSlot->index() + 1);
}

// The element's value when it has type T, else T's empty value.
template <typename T> T SlotValue(const CefValueSlot* pSlot)
{
    if (pSlot != nullptr) {
        if (const T* p = std::get_if<T>(pSlot)) {
            return *p;
        }
    }
    return T{};
}

// A double read also answers an int element, as the browser's own values do.
inline double SlotDouble(const CefValueSlot* pSlot)
{
    if (pSlot != nullptr && std::holds_alternative<int>(*pSlot)) {
        return std::get<int>(*pSlot);
    }
    return SlotValue<double>(pSlot);
}
