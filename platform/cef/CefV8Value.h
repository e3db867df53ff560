#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefV8Handler.h"

#include <map>

// Attributes of an object property.
enum cef_v8_propertyattribute_t : int {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};

// A JavaScript value of the render side: undefined, a bool, an int, a string, an object with
// named properties, or a native function that calls its handler. Not for use from two threads at
// once (JavaScript values live on the renderer thread).
class CefV8Value : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateBool(bool bValue);
    static CefRefPtr<CefV8Value> CreateInt(int nValue);
    static CefRefPtr<CefV8Value> CreateString(const CefString& value);
    static CefRefPtr<CefV8Value> CreateObject();
    // A function that, when called, passes its name and arguments to the handler.
    static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

    bool IsUndefined() const { return m_type == Type::Undefined; }
    bool IsBool() const { return m_type == Type::Bool; }
    bool IsInt() const { return m_type == Type::Int; }
    bool IsString() const { return m_type == Type::String; }
    bool IsObject() const { return m_type == Type::Object || m_type == Type::Function; }
    bool IsFunction() const { return m_type == Type::Function; }

    // The value of its own type; another type gives false, 0 or the empty text.
    bool GetBoolValue() const { return m_type == Type::Bool && m_nValue != 0; }
    int GetIntValue() const { return m_type == Type::Int ? m_nValue : 0; }
    CefString GetStringValue() const { return m_type == Type::String ? m_text : CefString(); }

    // Properties of an object or function; on any other value they fail (false, or null).
    bool HasValue(const CefString& key) const;
    CefRefPtr<CefV8Value> GetValue(const CefString& key) const;
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute);

    CefString GetFunctionName() const { return m_type == Type::Function ? m_text : CefString(); }
    CefRefPtr<CefV8Handler> GetFunctionHandler() const;
    // Calls the function with object as "this". A handler that does not handle the call, or sets
    // an exception text, gives null; the text is then kept for GetException.
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments);
    CefString GetException() const { return m_exception; }

private:
    enum class Type { Undefined, Bool, Int, String, Object, Function };

    explicit CefV8Value(Type type) : m_type(type) {}
    ~CefV8Value() override;

    const Type m_type;
    int m_nValue = 0;
    CefString m_text;
    std::map<CefString, CefRefPtr<CefV8Value>> m_properties;
    CefRefPtr<CefV8Handler> m_handler;
    CefString m_exception;
};
