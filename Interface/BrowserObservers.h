#pragma once

#include "Interface/XCefCallback.h"
#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"

#include <memory>
#include <mutex>
#include <vector>

// The process-wide list of contributors (XCefCallback), created on first use. The list owns its
// entries: they are destroyed by Clear, which the start-up code calls after the browser has shut
// down.
class BrowserObservers : public CefBaseRefCounted {
public:
    static CefRefPtr<BrowserObservers> Get();

    // Appends the contributor and takes ownership of it; a null pointer is ignored.
    void Add(XCefCallback* pCallback);
    // Destroys every entry and empties the list.
    void Clear();
    // The entries in the order they were added; valid until the next Clear.
    std::vector<XCefCallback*> GetObservers() const;

private:
    BrowserObservers() = default;
    ~BrowserObservers() override = default;

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<XCefCallback>> m_observers;
};
