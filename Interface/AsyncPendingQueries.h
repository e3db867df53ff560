#pragma once

#include "Interface/AsyncMethod.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

// The persistent queries that can be cancelled: query identifier to cancel handler. The
// dispatching handler owns it together with its answer channels, which hold it weakly, so a
// channel that answers after the handler is gone finds nothing to touch. Every operation holds the
// lock for that one operation only; no cancel handler ever runs under it.
class AsyncPendingQueries {
public:
    // Enters the query, replacing an earlier entry of the same identifier.
    void Set(std::int64_t nQueryId, AsyncCancelHandler cancel);
    // Removes the entry; true when there was one.
    bool Erase(std::int64_t nQueryId);
    // Removes the entry and hands out its cancel handler; null when there was none.
    AsyncCancelHandler Take(std::int64_t nQueryId);
    std::size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::int64_t, AsyncCancelHandler> m_queries;
};
