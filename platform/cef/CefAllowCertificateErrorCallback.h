#pragma once

#include "platform/cef/CefBaseRefCounted.h"

// The answer to a certificate error: true loads the page despite it.
class CefAllowCertificateErrorCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue(bool bAllow) = 0;
};
