#pragma once

#include <utility>

// A counted reference to an object that keeps its own count (AddRef/Release, as every
// CefBaseRefCounted does). Copying adds a reference, destruction or reassignment drops one;
// the object frees itself when its last reference goes.
template <typename T> class CefRefPtr {
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    CefRefPtr(T* p) : m_p(p)
    {
        if (m_p != nullptr) {
            m_p->AddRef();
        }
    }
    CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.m_p) {}
    template <typename U> CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}
    CefRefPtr(CefRefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~CefRefPtr()
    {
        if (m_p != nullptr) {
            m_p->Release();
        }
    }

    CefRefPtr& operator=(CefRefPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    friend bool operator==(const CefRefPtr& a, const CefRefPtr& b) { return a.m_p == b.m_p; }
    friend bool operator==(const CefRefPtr& a, std::nullptr_t) { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};
