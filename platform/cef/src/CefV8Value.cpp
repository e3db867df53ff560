/*
 * Models JavaScript values on the native side, each with a type fixed at creation. An object's
 * keys are either stored values or names answered by its accessor, and a key is never both. Reads,
 * writes and calls may run application code; each first clears the stored exception and keeps the
 * one that code reports, so it must be read before the next such call.
 */
#include "platform/cef/CefV8Value.h"

#include <algorithm>
#include <utility>

CefV8Value::~CefV8Value() = default;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined()
{
    return new CefV8Value(Type::Undefined);
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull()
{
    return new CefV8Value(Type::Null);
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double dValue)
{
    auto* p = new CefV8Value(Type::Double);
    p->m_dValue = dValue;
    return p;
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool bValue)
{
    auto* p = new CefV8Value(Type::Bool);
    p->m_nValue = bValue ? 1 : 0;
    return p;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int nValue)
{
    auto* p = new CefV8Value(Type::Int);
    p->m_nValue = nValue;
    return p;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value)
{
    auto* p = new CefV8Value(Type::String);
    p->m_text = value;
    return p;
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor)
{
    auto* p = new CefV8Value(Type::Object);
    p->m_accessor = std::move(accessor);
    return p;
}

// An Int converts, and a value of another type gives 0.0 instead of an error.
double CefV8Value::GetDoubleValue() const
{
    if (m_type == Type::Int) {
        return m_nValue;
    }
    return m_type == Type::Double ? m_dValue : 0.0;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler)
{
    // A function needs both a name and a handler: ExecuteFunction passes the name along and calls
    // the handler without a check.
    if (name.empty() || !handler) {
        return nullptr;
    }
    auto* p = new CefV8Value(Type::Function);
    p->m_text = name;
    p->m_handler = std::move(handler);
    return p;
}

bool CefV8Value::HasValue(const CefString& key) const
{
    return IsObject() && (m_properties.contains(key) || m_accessorKeys.contains(key));
}

CefRefPtr<CefV8Value> CefV8Value::GetValue(const CefString& key)
{
    m_exception.clear();
    if (!IsObject()) {
        return nullptr;
    }
    // Accessor keys come first. A null result means an exception, a missing key or a value that is
    // no object, while an accessor that gives no value yields undefined.
    if (m_accessorKeys.contains(key)) {
        CefRefPtr<CefV8Value> retval;
        CefString exception;
        const bool bHandled = m_accessor->Get(key, this, retval, exception);
        if (!exception.empty()) {
            m_exception = exception;
            return nullptr;
        }
        // Undefined keeps a key that exists but has no value apart from one that is missing.
        return bHandled && retval ? retval : CreateUndefined();
    }
    const auto it = m_properties.find(key);
    return it != m_properties.end() ? it->second : nullptr;
}

bool CefV8Value::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t)
{
    m_exception.clear();
    // An object stored in itself would hold a reference to itself and never be freed.
    if (!IsObject() || !value || value.get() == this) {
        return false;
    }
    if (m_accessorKeys.contains(key)) {
        CefString exception;
        const bool bHandled = m_accessor->Set(key, this, std::move(value), exception);
        // The accessor's text is kept even when it returned true, and any text makes the write
        // fail.
        m_exception = exception;
        return bHandled && exception.empty();
    }
    m_properties[key] = std::move(value);
    return true;
}

// Hands the key over to the accessor. It needs an object created with one, since GetValue and the
// other SetValue call the accessor for such keys unchecked.
bool CefV8Value::SetValue(const CefString& key, cef_v8_accesscontrol_t, cef_v8_propertyattribute_t)
{
    if (!IsObject() || !m_accessor) {
        return false;
    }
    // Dropping the stored value keeps the two key sets apart, so GetKeys lists no name twice.
    m_properties.erase(key);
    m_accessorKeys.insert(key);
    return true;
}

bool CefV8Value::GetKeys(std::vector<CefString>& keys) const
{
    keys.clear();
    if (!IsObject()) {
        return false;
    }
    for (const auto& [key, value] : m_properties) {
        keys.push_back(key);
    }
    keys.insert(keys.end(), m_accessorKeys.begin(), m_accessorKeys.end());
    // The two sets are joined end to end, so the whole list is sorted again.
    std::sort(keys.begin(), keys.end());
    return true;
}

CefRefPtr<CefV8Handler> CefV8Value::GetFunctionHandler() const
{
    return m_handler;
}

CefRefPtr<CefV8Value> CefV8Value::ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                  const CefV8ValueList& arguments)
{
    m_exception.clear();
    if (!IsFunction()) {
        return nullptr;
    }
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    const bool bHandled = m_handler->Execute(m_text, std::move(object), arguments, retval, exception);
    // An exception outweighs both the handler's return value and any result it set.
    if (!exception.empty()) {
        m_exception = exception;
        return nullptr;
    }
    // A handler that declines gives null with no exception text; one that accepts without a result
    // gives undefined.
    if (!bHandled) {
        return nullptr;
    }
    return retval ? retval : CreateUndefined();
}
