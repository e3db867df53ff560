#pragma once

#include "platform/cef/CefBaseRefCounted.h"

// The answer to a page's request for more storage: Continue grants it or refuses it, Cancel
// refuses it. Any thread may answer.
class CefQuotaCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue(bool bAllow) = 0;
    virtual void Cancel() = 0;
};
