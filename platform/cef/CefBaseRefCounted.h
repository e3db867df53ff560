#pragma once

#include <atomic>

// Base of every object handed around by CefRefPtr. The count is atomic, so references may be
// taken and dropped on any thread; the object is deleted when the last one is dropped.
class CefBaseRefCounted {
public:
    CefBaseRefCounted() = default;
    CefBaseRefCounted(const CefBaseRefCounted&) = delete;
    CefBaseRefCounted& operator=(const CefBaseRefCounted&) = delete;

    void AddRef() const { m_nRefs.fetch_add(1, std::memory_order_relaxed); }
    // Answers true when this call dropped the last reference and the object is gone.
    bool Release() const
    {
        if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return true;
        }
        return false;
    }
    bool HasOneRef() const { return m_nRefs.load(std::memory_order_acquire) == 1; }

protected:
    virtual ~CefBaseRefCounted() = default;

private:
    mutable std::atomic<int> m_nRefs{0};
};
