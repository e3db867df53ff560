/*
 * Keeps a mutex-guarded map from query identifier to cancel handler; Erase and Take both remove
 * the entry, so of two competing callers just one gets it.
 */
#include "Interface/AsyncPendingQueries.h"

void AsyncPendingQueries::Set(std::int64_t nQueryId, AsyncCancelHandler cancel)
{
    const std::lock_guard lock(m_mutex);
    m_queries[nQueryId] = cancel;
}

bool AsyncPendingQueries::Erase(std::int64_t nQueryId)
{
    const std::lock_guard lock(m_mutex);
    return m_queries.erase(nQueryId) != 0;
}

AsyncCancelHandler AsyncPendingQueries::Take(std::int64_t nQueryId)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_queries.find(nQueryId);
    if (it == m_queries.end()) {
        return nullptr;
    }
    // Copied out before the erase, which invalidates the iterator.
    const AsyncCancelHandler cancel = it->second;
    m_queries.erase(it);
    return cancel;
}

std::size_t AsyncPendingQueries::Size() const
{
    const std::lock_guard lock(m_mutex);
    return m_queries.size();
}
