/*
 * Plays the browser side of the message router for tests, so page handlers can be driven without a
 * browser. Query enters a query in the shared State, calls the handler with the lock released, and
 * then either delivers the answers buffered meanwhile through Apply or sets them aside and reports
 * a cancellation. Later answers go from RouterCallback through Answer straight to Apply. The rest
 * records scripts and answers, redirects the application-data folder and hands out the registered
 * command handler.
 */
#include "FakeMessageRouter.h"

#include "Interface/ChromeBrowserCallback.h"

#include <cstdlib>
#include <set>
#include <utility>

namespace page_test {

void FakeFrame::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int nStartLine)
{
    const std::lock_guard lock(m_mutex);
    m_scripts.push_back({code.ToString(), scriptUrl.ToString(), nStartLine});
}

std::vector<FakeFrame::Script> FakeFrame::Scripts() const
{
    // The copy is made under the lock, so a test can go through it while another thread adds
    // scripts.
    const std::lock_guard lock(m_mutex);
    return m_scripts;
}

void RecordingCallback::Success(const CefString& response)
{
    const std::lock_guard lock(m_mutex);
    m_answers.push_back({true, 0, response.ToString()});
}

void RecordingCallback::Failure(int nErrorCode, const CefString& errorMessage)
{
    const std::lock_guard lock(m_mutex);
    m_answers.push_back({false, nErrorCode, errorMessage.ToString()});
}

std::vector<Delivery> RecordingCallback::Answers() const
{
    const std::lock_guard lock(m_mutex);
    return m_answers;
}

struct FakeMessageRouter::State {
    struct QueryState {
        CefRefPtr<CefBrowser> browser;
        CefRefPtr<CefFrame> frame;
        bool bPersistent = false;
        bool bOpen = true;
        // True until OnQuery has returned; Answer buffers while it is set, because only the return
        // value tells whether the page may see the answers.
        bool bDispatching = true;
        std::vector<Delivery> buffered;
        std::vector<Delivery> delivered;
        std::vector<Delivery> declined;
    };

    // Under the lock.
    void Apply(QueryState& query, const Delivery& delivery)
    {
        if (!query.bOpen) {
            return;
        }
        query.delivered.push_back(delivery);
        // A persistent query answered success, success, failure, success delivers three: the
        // failure closes it and the fourth is dropped above.
        if (!delivery.bSuccess || !query.bPersistent) {
            query.bOpen = false;
        }
    }

    void Answer(std::int64_t nQueryId, Delivery delivery)
    {
        const std::lock_guard lock(mutex);
        const auto it = queries.find(nQueryId);
        if (it == queries.end() || !it->second.bOpen) {
            return;
        }
        if (it->second.bDispatching) {
            it->second.buffered.push_back(std::move(delivery));
        } else {
            Apply(it->second, delivery);
        }
    }

    mutable std::mutex mutex;
    std::map<std::int64_t, QueryState> queries;
    std::int64_t nNextId = 1;
    int nReleasedCallbacks = 0;
};

namespace {

class RouterCallback : public CefMessageRouterBrowserSide::Callback {
public:
    RouterCallback(std::shared_ptr<FakeMessageRouter::State> state, std::int64_t nQueryId)
        : m_state(std::move(state)), m_nQueryId(nQueryId)
    {
    }

    void Success(const CefString& response) override
    {
        m_state->Answer(m_nQueryId, {true, 0, response.ToString()});
    }
    void Failure(int nErrorCode, const CefString& errorMessage) override
    {
        m_state->Answer(m_nQueryId, {false, nErrorCode, errorMessage.ToString()});
    }

private:
    ~RouterCallback() override
    {
        // Takes the state's mutex, so the last reference to a callback must not be released by
        // code that holds it.
        const std::lock_guard lock(m_state->mutex);
        ++m_state->nReleasedCallbacks;
    }

    // Shared with the router, so a callback kept by a handler can still answer after the router is
    // gone.
    std::shared_ptr<FakeMessageRouter::State> m_state;
    const std::int64_t m_nQueryId;
};

} // namespace

FakeMessageRouter::FakeMessageRouter(CefMessageRouterBrowserSide::Handler* pHandler)
    : m_pHandler(pHandler), m_state(std::make_shared<State>())
{
}

std::int64_t FakeMessageRouter::Query(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      const std::string& request, bool bPersistent)
{
    std::int64_t nQueryId = 0;
    {
        // The lock ends with this block: a handler that answers inside OnQuery enters Answer on
        // this same thread and would deadlock otherwise.
        const std::lock_guard lock(m_state->mutex);
        nQueryId = m_state->nNextId++;
        State::QueryState& query = m_state->queries[nQueryId];
        query.browser = browser;
        query.frame = frame;
        query.bPersistent = bPersistent;
    }
    const bool bHandled = m_pHandler->OnQuery(browser, frame, nQueryId, CefString(request), bPersistent,
                                              new RouterCallback(m_state, nQueryId));
    const std::lock_guard lock(m_state->mutex);
    State::QueryState& query = m_state->queries[nQueryId];
    query.bDispatching = false;
    if (!bHandled) {
        query.declined = std::move(query.buffered);
        // A Cancel during OnQuery may have closed the query, and Apply would then drop the
        // cancellation.
        query.bOpen = true;
        m_state->Apply(query, {false, CefMessageRouterBrowserSide::kCanceledCode,
                               CefMessageRouterBrowserSide::kCanceledMessage});
        query.bOpen = false;
        return nQueryId;
    }
    // Replayed in order: two successes buffered for a query that is not persistent deliver the
    // first and drop the second.
    for (const Delivery& delivery : std::exchange(query.buffered, {})) {
        m_state->Apply(query, delivery);
    }
    return nQueryId;
}

void FakeMessageRouter::Cancel(std::int64_t nQueryId)
{
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefFrame> frame;
    {
        const std::lock_guard lock(m_state->mutex);
        const auto it = m_state->queries.find(nQueryId);
        if (it == m_state->queries.end() || !it->second.bOpen) {
            return;
        }
        // Closed before the handler is told, so whatever it answers from OnQueryCanceled is
        // dropped; a second Cancel returns above.
        it->second.bOpen = false;
        browser = it->second.browser;
        frame = it->second.frame;
    }
    m_pHandler->OnQueryCanceled(browser, frame, nQueryId);
}

std::vector<Delivery> FakeMessageRouter::Deliveries(std::int64_t nQueryId) const
{
    const std::lock_guard lock(m_state->mutex);
    const auto it = m_state->queries.find(nQueryId);
    return it != m_state->queries.end() ? it->second.delivered : std::vector<Delivery>{};
}

std::vector<Delivery> FakeMessageRouter::Declined(std::int64_t nQueryId) const
{
    const std::lock_guard lock(m_state->mutex);
    const auto it = m_state->queries.find(nQueryId);
    return it != m_state->queries.end() ? it->second.declined : std::vector<Delivery>{};
}

bool FakeMessageRouter::IsOpen(std::int64_t nQueryId) const
{
    const std::lock_guard lock(m_state->mutex);
    const auto it = m_state->queries.find(nQueryId);
    return it != m_state->queries.end() && it->second.bOpen;
}

int FakeMessageRouter::ReleasedCallbacks() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->nReleasedCallbacks;
}

ScopedAppData::ScopedAppData()
{
    // Copied at once, as setenv may invalidate the pointer; the flag tells a variable that was
    // unset from one set to empty.
    if (const char* pPrevious = std::getenv("XDG_DATA_HOME"); pPrevious != nullptr) {
        m_previous = pPrevious;
        m_bHadPrevious = true;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-page-XXXXXX").string();
    // mkdtemp writes the final name into pattern itself; if it fails, m_path stays empty and the
    // variable is left alone.
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
        setenv("XDG_DATA_HOME", m_path.c_str(), 1);
    }
}

ScopedAppData::~ScopedAppData()
{
    if (m_bHadPrevious) {
        setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, error);
}

std::unique_ptr<XAsyncBrowserHandler> RegisteredCommandHandler()
{
    ChromeBrowserCallback callback;
    callback.RegisterCommands();
    std::set<CefMessageRouterBrowserSide::Handler*> handlers;
    callback.CreateMessageHandlers(handlers);
    // The handlers in the set belong to this function now, so with any count but one they are
    // deleted before null is returned.
    if (handlers.size() != 1u) {
        for (CefMessageRouterBrowserSide::Handler* handler : handlers)
            delete handler;
        return nullptr;
    }
    return std::unique_ptr<XAsyncBrowserHandler>(static_cast<XAsyncBrowserHandler*>(*handlers.begin()));
}

} // namespace page_test
