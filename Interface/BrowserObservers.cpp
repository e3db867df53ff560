/*
 * Holds the contributors behind one mutex: Add takes them over, GetObservers copies plain pointers
 * out so that callers iterate without the lock, and Clear destroys them.
 */
#include "Interface/BrowserObservers.h"

CefRefPtr<BrowserObservers> BrowserObservers::Get()
{
    static std::once_flag s_once;
    static BrowserObservers* s_pList = nullptr;
    // The list lives as long as the process: the first reference is never given back.
    std::call_once(s_once, [] {
        s_pList = new BrowserObservers();
        s_pList->AddRef();
    });
    return s_pList;
}

void BrowserObservers::Add(XCefCallback* pCallback)
{
    if (pCallback == nullptr) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    // The unique_ptr made here will delete the object, so the same pointer must not be added
    // twice.
    m_observers.emplace_back(pCallback);
}

void BrowserObservers::Clear()
{
    // Declared outside the locked block, so the contributors die after the unlock and their
    // destructors may call this list without deadlock.
    std::vector<std::unique_ptr<XCefCallback>> observers;
    {
        const std::lock_guard lock(m_mutex);
        observers.swap(m_observers);
    }
}

std::vector<XCefCallback*> BrowserObservers::GetObservers() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<XCefCallback*> observers;
    observers.reserve(m_observers.size());
    for (const auto& p : m_observers) {
        observers.push_back(p.get());
    }
    return observers;
}
