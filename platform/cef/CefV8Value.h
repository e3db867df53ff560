#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefV8Accessor.h"
#include "platform/cef/CefV8Handler.h"

#include <map>
#include <set>
#include <vector>

// Attributes of an object property.
enum cef_v8_propertyattribute_t : int {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};

// Access to a property the object's accessor handles; the stand-in knows only the default.
enum cef_v8_accesscontrol_t : int {
    V8_ACCESS_CONTROL_DEFAULT = 0,
};

// A JavaScript value of the render side: undefined, null, a bool, an int, a double, a string, an
// object with named properties, or a native function that calls its handler. Values set on a
// context's global object in OnContextCreated are what the page sees (the page gets the names of
// the first context of its browser); page calls reach the native functions, and page values
// arrive as these values (arrays as objects keyed "0", "1", ...). Not for use from two threads
// at once (JavaScript values live on the renderer thread).
class CefV8Value : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool bValue);
    static CefRefPtr<CefV8Value> CreateInt(int nValue);
    static CefRefPtr<CefV8Value> CreateDouble(double dValue);
    static CefRefPtr<CefV8Value> CreateString(const CefString& value);
    // An object; with an accessor, the properties declared through SetValue(key, access control,
    // attribute) are read and written through it.
    static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor = nullptr);
    // A function that, when called, passes its name and arguments to the handler.
    static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

    bool IsUndefined() const { return m_type == Type::Undefined; }
    bool IsNull() const { return m_type == Type::Null; }
    bool IsBool() const { return m_type == Type::Bool; }
    bool IsInt() const { return m_type == Type::Int; }
    bool IsDouble() const { return m_type == Type::Int || m_type == Type::Double; }
    bool IsString() const { return m_type == Type::String; }
    bool IsObject() const { return m_type == Type::Object || m_type == Type::Function; }
    bool IsFunction() const { return m_type == Type::Function; }

    // The value of its own type; another type gives false, 0 or the empty text.
    bool GetBoolValue() const { return m_type == Type::Bool && m_nValue != 0; }
    int GetIntValue() const { return m_type == Type::Int ? m_nValue : 0; }
    // Ints read as doubles too.
    double GetDoubleValue() const;
    CefString GetStringValue() const { return m_type == Type::String ? m_text : CefString(); }

    // Properties of an object or function; on any other value they fail (false, or null). A
    // property declared through the accessor is read and written by it: a name it does not
    // handle reads as undefined and is not written; an exception text it sets makes GetValue
    // give null and SetValue false, and is kept for GetException.
    bool HasValue(const CefString& key) const;
    CefRefPtr<CefV8Value> GetValue(const CefString& key);
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute);
    // Declares key a property of the object's accessor; false without an accessor.
    bool SetValue(const CefString& key, cef_v8_accesscontrol_t settings,
                  cef_v8_propertyattribute_t attribute);
    // The names of the properties, in name order.
    bool GetKeys(std::vector<CefString>& keys) const;
    bool IsAccessorProperty(const CefString& key) const { return m_accessorKeys.contains(key); }
    CefRefPtr<CefV8Accessor> GetAccessor() const { return m_accessor; }

    CefString GetFunctionName() const { return m_type == Type::Function ? m_text : CefString(); }
    CefRefPtr<CefV8Handler> GetFunctionHandler() const;
    // Calls the function with object as "this". A handler that does not handle the call, or sets
    // an exception text, gives null; the text is then kept for GetException.
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments);
    CefString GetException() const { return m_exception; }

private:
    enum class Type { Undefined, Null, Bool, Int, Double, String, Object, Function };

    explicit CefV8Value(Type type) : m_type(type) {}
    ~CefV8Value() override;

    const Type m_type;
    int m_nValue = 0;
    double m_dValue = 0.0;
    CefString m_text;
    std::map<CefString, CefRefPtr<CefV8Value>> m_properties;
    CefRefPtr<CefV8Accessor> m_accessor;
    std::set<CefString> m_accessorKeys;
    CefRefPtr<CefV8Handler> m_handler;
    CefString m_exception;
};
