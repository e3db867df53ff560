#include "platform/cef/CefV8Context.h"

CefRefPtr<CefV8Context> CefV8Context::Create()
{
    return new CefV8Context();
}
