#include "platform/cef/CefV8Value.h"

#include <utility>

CefV8Value::~CefV8Value() = default;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined()
{
    return new CefV8Value(Type::Undefined);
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

CefRefPtr<CefV8Value> CefV8Value::CreateObject()
{
    return new CefV8Value(Type::Object);
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler)
{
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
    return IsObject() && m_properties.contains(key);
}

CefRefPtr<CefV8Value> CefV8Value::GetValue(const CefString& key) const
{
    if (!IsObject()) {
        return nullptr;
    }
    const auto it = m_properties.find(key);
    return it != m_properties.end() ? it->second : nullptr;
}

bool CefV8Value::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t)
{
    if (!IsObject() || !value || value.get() == this) {
        return false;
    }
    m_properties[key] = std::move(value);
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
    if (!exception.empty()) {
        m_exception = exception;
        return nullptr;
    }
    if (!bHandled) {
        return nullptr;
    }
    return retval ? retval : CreateUndefined();
}
