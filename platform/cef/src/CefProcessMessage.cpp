/*
 * Makes a process message from its name, as a counted reference.
 */
#include "platform/cef/CefProcessMessage.h"

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name)
{
    return new CefProcessMessage(name);
}
