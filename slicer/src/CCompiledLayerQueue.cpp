/*
 * Passes layers between two threads through a bounded deque under one mutex. Both sides wait on
 * the same condition variable, each with its own test, so each change of state wakes all waiters.
 */
#include "CCompiledLayerQueue.h"

#include <utility>

CCompiledLayerQueue::CCompiledLayerQueue(std::size_t nAhead) : m_nAhead(nAhead) {}

bool CCompiledLayerQueue::Push(std::unique_ptr<CompiledLayer> pLayer)
{
    std::unique_lock lock(m_mutex);
    // Stop ends this wait too, so a full queue cannot hold the compiling thread once the sender
    // has given up.
    m_changed.wait(lock, [&] { return m_bStopped || m_layers.size() < m_nAhead; });
    if (m_bStopped)
        return false;
    m_layers.push_back(std::move(pLayer));
    m_changed.notify_all();
    return true;
}

void CCompiledLayerQueue::Finish(std::exception_ptr error)
{
    std::lock_guard lock(m_mutex);
    m_bFinished = true;
    m_error = std::move(error);
    m_changed.notify_all();
}

bool CCompiledLayerQueue::Stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_bStopped;
}

std::unique_ptr<CompiledLayer> CCompiledLayerQueue::Pop()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_layers.empty() || m_bFinished; });
    if (!m_layers.empty()) {
        std::unique_ptr<CompiledLayer> pLayer = std::move(m_layers.front());
        m_layers.pop_front();
        m_changed.notify_all();
        return pLayer;
    }
    // Reached only with the deque empty: layers pushed before a failure are handed out before its
    // error is thrown.
    if (m_error)
        std::rethrow_exception(m_error);
    return nullptr;
}

void CCompiledLayerQueue::Stop()
{
    std::lock_guard lock(m_mutex);
    m_bStopped = true;
    m_changed.notify_all();
}
