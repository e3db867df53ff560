/*
 * Takes the query and cancel messages of a page, offers each query to the handlers in turn and
 * sends their answers back through CefPageBridge. A query stays in the shared State until a final
 * answer, a cancel or the loss of its page removes it. The mutex in State guards the queries, so
 * answers may come from any thread; the handler list has no lock and belongs to the thread that
 * calls the router. Handlers are called with the mutex released, so they may answer or call the
 * router from inside OnQuery and OnQueryCanceled.
 */
#include "platform/cef/CefMessageRouterBrowserSide.h"

#include "platform/cef/CefLog.h"
#include "platform/cef/src/CefPageBridge.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace {

void Log(std::string_view strMessage)
{
    CefLog::Write(LOGSEVERITY_WARNING, "CefMessageRouterBrowserSide", strMessage);
}

struct Answer {
    bool bSuccess;
    int nCode;
    std::string strText;
};

} // namespace

// Shared by the router and the callbacks it hands out, so a callback kept longer than the router
// still has a valid State to answer into.
struct CefMessageRouterBrowserSide::State {
    struct Query {
        CefRefPtr<CefBrowser> browser;
        CefRefPtr<CefFrame> frame;
        int nContextId = 0;
        int nRequestId = 0;
        bool bPersistent = false;
        // The handler being asked (its place in the order of asking) and, once taken, the taker.
        int nAttempt = 0;
        // Null until a handler takes the query. The cancel paths skip such a query, as there is no
        // taker to tell.
        Handler* pHandler = nullptr;
        // True while handlers are still being asked. Answers given in that time wait in buffered,
        // because the handler may yet decline the query.
        bool bDispatching = true;
        std::vector<Answer> buffered;
    };

    // Under the lock; posting here keeps the answers of all threads in one order.
    void Deliver(std::map<std::int64_t, Query>::iterator it, const Answer& answer)
    {
        const Query& query = it->second;
        CefPageBridge::Answer(query.browser, query.nContextId, query.nRequestId, answer.bSuccess,
                              answer.nCode, answer.strText);
        // A failure ends any query, a success only one that is not persistent. A persistent query
        // answered with success, success, failure is kept twice and erased at the third.
        if (!answer.bSuccess || !query.bPersistent) {
            queries.erase(it);
        }
    }

    void Receive(std::int64_t nQueryId, int nAttempt, Answer answer)
    {
        const std::lock_guard lock(mutex);
        const auto it = queries.find(nQueryId);
        // The attempt number tells a late answer of a declining handler from one of the handler
        // asked now. If handler 0 declined but kept its callback, its answer carries 0 while the
        // query holds 1, and is dropped.
        if (it == queries.end() || it->second.nAttempt != nAttempt) {
            Log("an answer to query " + std::to_string(nQueryId) + " after it closed is dropped");
            return;
        }
        if (it->second.bDispatching) {
            it->second.buffered.push_back(std::move(answer));
        } else {
            Deliver(it, answer);
        }
    }

    mutable std::mutex mutex;
    std::map<std::int64_t, Query> queries;
    std::int64_t nNextId = 1;
};

namespace {

// Names the query by number instead of pointing to it, since the query may be erased while a
// handler still holds the callback.
class RouterCallback : public CefMessageRouterBrowserSide::Callback {
public:
    RouterCallback(std::shared_ptr<CefMessageRouterBrowserSide::State> state, std::int64_t nQueryId,
                   int nAttempt)
        : m_state(std::move(state)), m_nQueryId(nQueryId), m_nAttempt(nAttempt)
    {
    }

    void Success(const CefString& response) override
    {
        m_state->Receive(m_nQueryId, m_nAttempt, {true, 0, response.ToString()});
    }
    void Failure(int nErrorCode, const CefString& errorMessage) override
    {
        m_state->Receive(m_nQueryId, m_nAttempt, {false, nErrorCode, errorMessage.ToString()});
    }

private:
    std::shared_ptr<CefMessageRouterBrowserSide::State> m_state;
    const std::int64_t m_nQueryId;
    const int m_nAttempt;
};

} // namespace

CefRefPtr<CefMessageRouterBrowserSide>
CefMessageRouterBrowserSide::Create(const CefMessageRouterConfig& config)
{
    return new CefMessageRouterBrowserSide(config);
}

CefMessageRouterBrowserSide::CefMessageRouterBrowserSide(const CefMessageRouterConfig& config)
    : m_strQueryMessage(config.js_query_function.ToString() + "Msg"),
      m_strCancelMessage(config.js_cancel_function.ToString() + "Msg"), m_state(std::make_shared<State>())
{
}

CefMessageRouterBrowserSide::~CefMessageRouterBrowserSide() = default;

bool CefMessageRouterBrowserSide::AddHandler(Handler* pHandler, bool bFirst)
{
    if (pHandler == nullptr ||
        std::find(m_handlers.begin(), m_handlers.end(), pHandler) != m_handlers.end()) {
        return false;
    }
    m_handlers.insert(bFirst ? m_handlers.begin() : m_handlers.end(), pHandler);
    return true;
}

bool CefMessageRouterBrowserSide::RemoveHandler(Handler* pHandler)
{
    const auto it = std::find(m_handlers.begin(), m_handlers.end(), pHandler);
    if (it == m_handlers.end()) {
        return false;
    }
    // Taken queries hold a bare pointer to their handler, so they are cancelled before it leaves
    // the list.
    CancelWhere([pHandler](int, Handler* pTaker) { return pTaker == pHandler; });
    // The place is looked up again because OnQueryCanceled may have changed the list, which makes
    // the earlier iterator invalid.
    m_handlers.erase(std::find(m_handlers.begin(), m_handlers.end(), pHandler));
    return true;
}

void CefMessageRouterBrowserSide::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>)
{
    // The frame is not looked at: a navigation cancels the taken queries of the whole browser.
    OnBeforeClose(browser);
}

void CefMessageRouterBrowserSide::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    const int nBrowserId = browser->GetIdentifier();
    CancelWhere([nBrowserId](int nId, Handler*) { return nId == nBrowserId; });
}

void CefMessageRouterBrowserSide::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser)
{
    OnBeforeClose(browser);
}

void CefMessageRouterBrowserSide::CancelWhere(
    const std::function<bool(int nBrowserId, Handler* pHandler)>& match)
{
    // Matches are moved out under the lock and their handlers told after it is released. A handler
    // that calls the router from OnQueryCanceled would otherwise lock the same mutex twice.
    std::vector<std::pair<std::int64_t, State::Query>> cancelled;
    {
        const std::lock_guard lock(m_state->mutex);
        for (auto it = m_state->queries.begin(); it != m_state->queries.end();) {
            if (it->second.pHandler != nullptr &&
                match(it->second.browser->GetIdentifier(), it->second.pHandler)) {
                cancelled.emplace_back(it->first, std::move(it->second));
                it = m_state->queries.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [nQueryId, query] : cancelled) {
        query.pHandler->OnQueryCanceled(query.browser, query.frame, nQueryId);
    }
}

std::size_t CefMessageRouterBrowserSide::GetPendingCount() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->queries.size();
}

bool CefMessageRouterBrowserSide::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                                           CefRefPtr<CefFrame> frame, CefProcessId,
                                                           CefRefPtr<CefProcessMessage> message)
{
    const std::string strName = message->GetName().ToString();
    // Other messages are left unclaimed. One with a router name counts as handled even when its
    // shape is wrong.
    if (strName != m_strQueryMessage && strName != m_strCancelMessage) {
        return false;
    }
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    const bool bQuery = strName == m_strQueryMessage;
    // A query carries context, request, text and persistent flag; a cancel carries only the first
    // two.
    const bool bShape =
        bQuery ? args->GetSize() == 4 && args->GetType(0) == VTYPE_INT && args->GetType(1) == VTYPE_INT &&
                     args->GetType(2) == VTYPE_STRING && args->GetType(3) == VTYPE_BOOL
               : args->GetSize() == 2 && args->GetType(0) == VTYPE_INT && args->GetType(1) == VTYPE_INT;
    if (!bShape) {
        Log("a " + strName + " message of the wrong shape is dropped");
        return true;
    }
    const int nContextId = args->GetInt(0);
    const int nRequestId = args->GetInt(1);
    if (!bQuery) {
        Handler* pHandler = nullptr;
        std::int64_t nQueryId = 0;
        {
            const std::lock_guard lock(m_state->mutex);
            const auto it =
                std::find_if(m_state->queries.begin(), m_state->queries.end(), [&](const auto& entry) {
                    const State::Query& query = entry.second;
                    // The page knows only its own request numbers, which start at 1 again in each
                    // document, so browser and context are needed to tell equal numbers apart.
                    return query.browser->GetIdentifier() == browser->GetIdentifier() &&
                           query.nContextId == nContextId && query.nRequestId == nRequestId;
                });
            if (it == m_state->queries.end() || it->second.pHandler == nullptr) {
                Log("a cancel of a closed query is dropped");
                return true;
            }
            nQueryId = it->first;
            pHandler = it->second.pHandler;
            m_state->queries.erase(it);
        }
        pHandler->OnQueryCanceled(browser, frame, nQueryId);
        return true;
    }

    const CefString request = args->GetString(2);
    const bool bPersistent = args->GetBool(3);
    std::int64_t nQueryId = 0;
    {
        const std::lock_guard lock(m_state->mutex);
        // Numbers are not reused, so a callback kept from a closed query cannot reach a newer one.
        nQueryId = m_state->nNextId++;
        State::Query& query = m_state->queries[nQueryId];
        query.browser = browser;
        query.frame = frame;
        query.nContextId = nContextId;
        query.nRequestId = nRequestId;
        query.bPersistent = bPersistent;
    }
    // A copy: a handler may add or remove handlers while it is asked.
    const std::vector<Handler*> handlers = m_handlers;
    for (std::size_t nAttempt = 0; nAttempt < handlers.size(); ++nAttempt) {
        {
            const std::lock_guard lock(m_state->mutex);
            // The entry is still there: until a handler takes the query, answers are only buffered
            // and the cancel paths pass it over.
            State::Query& query = m_state->queries[nQueryId];
            query.nAttempt = static_cast<int>(nAttempt);
            // Whatever a declining handler answered is thrown away before the next one is asked.
            query.buffered.clear();
        }
        if (handlers[nAttempt]->OnQuery(browser, frame, nQueryId, request, bPersistent,
                                        new RouterCallback(m_state, nQueryId, static_cast<int>(nAttempt)))) {
            const std::lock_guard lock(m_state->mutex);
            auto it = m_state->queries.find(nQueryId);
            it->second.pHandler = handlers[nAttempt];
            // Cleared under the same lock that sends the buffered answers, so an answer from
            // another thread cannot overtake them.
            it->second.bDispatching = false;
            // The buffer is moved out first because Deliver may erase the query that owns it. If a
            // query that is not persistent was answered twice inside OnQuery, the first answer
            // erases it and the second lookup ends the loop.
            for (const Answer& answer : std::exchange(it->second.buffered, {})) {
                it = m_state->queries.find(nQueryId);
                if (it == m_state->queries.end()) {
                    break;
                }
                m_state->Deliver(it, answer);
            }
            return true;
        }
    }
    const std::lock_guard lock(m_state->mutex);
    const auto it = m_state->queries.find(nQueryId);
    it->second.nAttempt = -1;
    it->second.bPersistent = false;
    // No handler took the query, so the page gets a failure, which also erases the entry;
    // callbacks used later find nothing.
    m_state->Deliver(it, {false, kCanceledCode, kCanceledMessage});
    return true;
}
