#pragma once

#include "platform/cef/CefBaseRefCounted.h"

// Resumes or ends asynchronous work. Both may be called from any thread; the work continues on
// the UI thread. Calls after the work has ended are ignored.
class CefCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};
