/*
 * Native functions sit in a map keyed by their names as plain strings; AddFunction fills it and
 * Execute looks up and calls the entry.
 */
#include "Interface/XCefV8Handler.h"

#include <utility>

bool XCefV8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                            const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                            CefString& exception)
{
    const auto it = m_functions.find(name.ToString());
    // AddFunction also stores null pointers, so a name bound to null is answered like an unbound
    // one.
    if (it == m_functions.end() || it->second == nullptr) {
        exception = CefString("Invalid method name");
        return false;
    }
    it->second(this, std::move(object), arguments, retval, exception);
    return true;
}

bool XCefV8Handler::AddFunction(const CefString& name, V8NativeFunction function)
{
    if (name.empty()) {
        return false;
    }
    m_functions[name.ToString()] = function;
    return true;
}

std::vector<CefString> XCefV8Handler::GetFunctionNames() const
{
    // Names come in hash order, not binding order, including those bound to null.
    std::vector<CefString> names;
    names.reserve(m_functions.size());
    for (const auto& entry : m_functions) {
        names.emplace_back(entry.first);
    }
    return names;
}
