#pragma once

#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefV8Handler.h"
#include "platform/cef/CefV8Value.h"

#include <string>
#include <unordered_map>
#include <vector>

class XCefV8Handler;

// A native function bound to a JavaScript name: the handler, the this-object, the arguments, the
// return value and the exception text (both out). The result is not looked at.
using V8NativeFunction = bool (*)(XCefV8Handler* pHandler, CefRefPtr<CefV8Value> object,
                                  const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                  CefString& exception);

// Carries out the native functions of one JavaScript context by name. Used on the renderer
// thread only.
class XCefV8Handler : public CefV8Handler {
public:
    // An unbound name raises "Invalid method name" and answers false; a bound one runs its
    // function and answers true, whatever the function did.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

    // Binds the name (an earlier binding of it is replaced); an empty name is refused with false.
    bool AddFunction(const CefString& name, V8NativeFunction function);
    std::vector<CefString> GetFunctionNames() const;

private:
    std::unordered_map<std::string, V8NativeFunction> m_functions;
};
