#pragma once

#include "platform/cef/CefBaseRefCounted.h"

// Told when an asynchronous operation has finished; on the UI thread.
class CefCompletionCallback : public virtual CefBaseRefCounted {
public:
    virtual void OnComplete() = 0;
};
