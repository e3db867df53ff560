#pragma once

#include "platform/cef/CefSchemeHandlerFactory.h"

namespace scheme_Interface {

// Makes a new Resource for every request of the scheme and domain it is registered for, whatever
// the browser, frame or request.
template <class Resource> class SchemeSingleFactoryT : public CefSchemeHandlerFactory {
public:
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                         CefRefPtr<CefRequest>) override
    {
        return new Resource();
    }
};

} // namespace scheme_Interface
