/*
 * Sends page requests through a fake message router into a real XAsyncBrowserHandler and checks
 * what reaches the page, what is logged and which queries stay pending. The fixture registers
 * small commands that either answer during the call or park their CallbackProxy in a global, from
 * which a test takes it to answer later. Commands are plain function pointers, so they report
 * through globals that SetUp and TearDown reset around each test. Several tests count released
 * callbacks to prove that a channel lives exactly as long as some reference to its proxy.
 */
#include "FakeMessageRouter.h"
#include "Interface/CallbackProxy.h"
#include "Interface/ChromeBrowserCallback.h"
#include "Interface/PageReply.h"
#include "Interface/XAsyncBrowserHandler.h"
#include "Interface/XCefRpc.h"
#include "base/AppSemaphores.h"
#include "platform/cef/CefLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace page_test;

namespace {

// The handlers write to the program's log; keep it in a folder of this test run.
const ScopedAppData g_appData;

const std::string kPage = "kestrune://crypte/scheme2/printf.html";

// Params is an array holding one object, and the id is 5 in each request. With the default
// protocol, Request("test_hold") gives a request that the fixture's commands accept from kPage.
std::string Request(const std::string& method, const std::string& protocol = "app://")
{
    return R"({"jsonrpc":"2.0","protocol":")" + protocol + R"(","method":")" + method +
           R"(","params":[{"path":"a"}],"id":5})";
}

// Test commands report through these; every test starts with them cleared.
std::atomic<int> g_nCalls{0};
std::atomic<int> g_nCancels{0};
std::mutex g_heldMutex;
CefRefPtr<CallbackProxy> g_held;

// Gives two answers to one call, so the number that arrives shows whether the query was
// persistent: two if it was, one if not. It keeps no reference to the proxy.
bool AnswerTwice(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t,
                 const CefString&, bool, CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    ++g_nCalls;
    proxy->Success(CefString("first"));
    proxy->Success(CefString("second"));
    return true;
}

// Keeps a reference for a later answer, as a command that hands its work on does.
bool Hold(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t, const CefString&,
          bool, CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    ++g_nCalls;
    const std::lock_guard lock(g_heldMutex);
    g_held = proxy;
    return true;
}

void CountCancel(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t)
{
    ++g_nCancels;
}

class PageDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nCalls = 0;
        g_nCancels = 0;
        // The last member is the cancel handler. With nullptr there, as in the first two commands,
        // a query does not become pending even when it is persistent.
        m_handler->AddMethod("app://", "test_answer_twice", {"test_answer_twice", &AnswerTwice, nullptr});
        m_handler->AddMethod("app://", "test_hold", {"test_hold", &Hold, nullptr});
        m_handler->AddMethod("app://", "test_hold_cancel", {"test_hold_cancel", &Hold, &CountCancel});
        CefLog::SetSink([this](cef_log_severity_t, std::string_view, std::string_view message) {
            const std::lock_guard lock(m_logMutex);
            m_log.emplace_back(message);
        });
    }
    void TearDown() override
    {
        // The sink captures this, so it has to be removed before the fixture's log and mutex are
        // destroyed.
        CefLog::SetSink({});
        const std::lock_guard lock(g_heldMutex);
        // A proxy left behind by a test is dropped here, while the router and handler still exist.
        g_held = nullptr;
    }

    std::int64_t Query(const std::string& request, bool bPersistent)
    {
        return m_router.Query(m_browser, m_frame, request, bPersistent);
    }
    std::vector<std::string> Log()
    {
        const std::lock_guard lock(m_logMutex);
        return m_log;
    }
    static CefRefPtr<CallbackProxy> TakeHeld()
    {
        const std::lock_guard lock(g_heldMutex);
        // Moves the reference out instead of copying it. If the global kept one too, clearing the
        // caller's copy would not release the channel.
        return std::exchange(g_held, nullptr);
    }

    // Declared before the router because members are initialized in declaration order and the
    // router is built from this pointer. The frame precedes the browser for the same reason.
    std::unique_ptr<XAsyncBrowserHandler> m_handler = std::make_unique<XAsyncBrowserHandler>();
    FakeMessageRouter m_router{m_handler.get()};
    CefRefPtr<FakeFrame> m_frame = new FakeFrame(kPage, true);
    CefRefPtr<FakeBrowser> m_browser = new FakeBrowser(1, m_frame);
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

// What the page gets for a declined query: one failure with code -1 and the router's own text, not
// the handler's error answer.
void ExpectCanceledAtPage(const FakeMessageRouter& router, std::int64_t nId)
{
    const auto deliveries = router.Deliveries(nId);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_FALSE(deliveries[0].bSuccess);
    EXPECT_EQ(deliveries[0].nCode, -1);
    EXPECT_EQ(deliveries[0].text, "The query has been canceled");
}

struct DeclineCase {
    const char* label;
    std::string request;
    std::string url;
    bool bMainFrame;
    const char* logged;
};

TEST_F(PageDispatchTest, DeclinedQueriesFailAtThePageAndAreLogged)
{
    // The look-alike host begins with the same characters as the accepted one, so comparing only a
    // prefix of the address would let it through. "Test_Hold" differs from a registered name in
    // case alone, which is enough to make it unknown.
    const DeclineCase cases[] = {
        {"not JSON", "{\"protocol\":", kPage, true, "Parse error"},
        {"no method", R"({"protocol":"app://"})", kPage, true, "Method not found"},
        {"other protocol", Request("test_hold", "win://"), kPage, true, "Invalid Protocol"},
        {"letter case", Request("Test_Hold"), kPage, true, "[Server]:Invalid method name"},
        {"unknown method", Request("async_nothing"), kPage, true, "[Server]:Invalid method name"},
        {"child frame", Request("test_hold"), kPage, false, "Query refused"},
        {"other origin", Request("test_hold"), "http://127.0.0.1:8080/printf.html", true, "Query refused"},
        {"look-alike host", Request("test_hold"), "kestrune://crypte.example/printf.html", true,
         "Query refused"},
        {"no address yet", Request("test_hold"), "", true, "Query refused"},
    };
    for (const DeclineCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case expects exactly one log line, so those of the case before must go first.
        m_log.clear();
        CefRefPtr<FakeFrame> frame = new FakeFrame(c.url, c.bMainFrame);
        const std::int64_t nId = m_router.Query(new FakeBrowser(1, frame), frame.get(), c.request, true);
        ExpectCanceledAtPage(m_router, nId);
        // The handler answers with its JSON error before it declines. The router records that
        // answer here, apart from the deliveries, since the page sees just the generic
        // cancellation.
        const auto declined = m_router.Declined(nId);
        ASSERT_EQ(declined.size(), 1u);
        EXPECT_FALSE(declined[0].bSuccess);
        EXPECT_EQ(declined[0].nCode, 0);
        EXPECT_NE(declined[0].text.find("\"error\""), std::string::npos) << declined[0].text;
        const auto log = Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
        // No command ran and nothing was left pending, although the queries were persistent.
        EXPECT_EQ(g_nCalls, 0);
        EXPECT_EQ(m_handler->GetPendingCount(), 0u);
    }
}

TEST_F(PageDispatchTest, PersistentQueryGetsEveryAnswerAPlainOneOnlyTheFirst)
{
    for (const bool bPersistent : {true, false}) {
        SCOPED_TRACE(bPersistent);
        const std::int64_t nId = Query(Request("test_answer_twice"), bPersistent);
        const auto deliveries = m_router.Deliveries(nId);
        ASSERT_EQ(deliveries.size(), bPersistent ? 2u : 1u);
        EXPECT_EQ(deliveries[0].text, "first");
        if (bPersistent) {
            EXPECT_EQ(deliveries[1].text, "second");
        }
        // Successful answers leave a persistent query open; the first one closes a plain query,
        // which is why "second" is lost there.
        EXPECT_EQ(m_router.IsOpen(nId), bPersistent);
    }
}

TEST_F(PageDispatchTest, ChannelOfASynchronousAnswerDiesAtTheEndOfOnQuery)
{
    const std::int64_t nId = Query(Request("test_answer_twice"), false);
    EXPECT_EQ(g_nCalls, 1);
    EXPECT_EQ(m_router.Deliveries(nId).size(), 1u);
    // The command kept no reference, so the callback is already released when Query returns.
    EXPECT_EQ(m_router.ReleasedCallbacks(), 1);
}

TEST_F(PageDispatchTest, ChannelLivesWhileAReferenceIsHeld)
{
    const std::int64_t nId = Query(Request("test_hold"), true);
    // The reference in g_held outlives OnQuery and keeps the channel open for a later answer.
    EXPECT_EQ(m_router.ReleasedCallbacks(), 0);
    CefRefPtr<CallbackProxy> held = TakeHeld();
    held->Success(CefString("late"));
    // TakeHeld emptied the global, so this drops the last reference and the release count goes
    // from 0 to 1.
    held = nullptr;
    EXPECT_EQ(m_router.ReleasedCallbacks(), 1);
    ASSERT_EQ(m_router.Deliveries(nId).size(), 1u);
    EXPECT_EQ(m_router.Deliveries(nId)[0].text, "late");
}

TEST_F(PageDispatchTest, CancelRunsTheCancelHandlerOnce)
{
    const std::int64_t nId = Query(Request("test_hold_cancel"), true);
    EXPECT_EQ(m_handler->GetPendingCount(), 1u);
    m_router.Cancel(nId);
    EXPECT_EQ(g_nCancels, 1);
    // Calls the handler directly, past the router, with an id it has already canceled. The entry
    // was removed by the first cancel, so the count stays at 1.
    m_handler->OnQueryCanceled(m_browser, m_frame, nId);
    EXPECT_EQ(g_nCancels, 1);
    EXPECT_EQ(m_handler->GetPendingCount(), 0u);
    // The proxy can still be called after the cancel, but the query is closed and the answer goes
    // nowhere.
    TakeHeld()->Success(CefString("after the cancel"));
    EXPECT_TRUE(m_router.Deliveries(nId).empty());
}

TEST_F(PageDispatchTest, FailureRemovesThePendingEntry)
{
    const std::int64_t nId = Query(Request("test_hold_cancel"), true);
    CefRefPtr<CallbackProxy> held = TakeHeld();
    // A failure ends even a persistent query: it erases the pending entry, and the success after
    // it is not delivered.
    held->Failure(0, CefString("failed"));
    held->Success(CefString("after the failure"));
    EXPECT_EQ(m_handler->GetPendingCount(), 0u);
    m_handler->OnQueryCanceled(m_browser, m_frame, nId);
    EXPECT_EQ(g_nCancels, 0);
    const auto deliveries = m_router.Deliveries(nId);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_FALSE(deliveries[0].bSuccess);
}

TEST_F(PageDispatchTest, OnlyPersistentQueriesOfCancellableCommandsArePending)
{
    // Each of these two queries lacks one condition: the first command has no cancel handler, the
    // second query is not persistent.
    Query(Request("test_hold"), true);
    Query(Request("test_hold_cancel"), false);
    EXPECT_EQ(m_handler->GetPendingCount(), 0u);
    const std::int64_t nId = Query(Request("test_hold"), true);
    // Canceling still closes the query at the router, even though there is no cancel handler to
    // run.
    m_router.Cancel(nId);
    EXPECT_EQ(g_nCancels, 0);
    EXPECT_FALSE(m_router.IsOpen(nId));
}

TEST_F(PageDispatchTest, StatusQueryCancelReleasesTheStatusSemaphoreOnce)
{
    // The semaphore is shared by the whole process, so permits left by earlier code are used up
    // first. A zero timeout makes Wait return false at once when none is left.
    while (g_sem_status_cancel.Wait(std::chrono::milliseconds(0))) {
    }
    // Hold stands in for the command itself, while the cancel handler is the real one under test.
    m_handler->AddMethod(
        "app://", "async_read_printer_status",
        {"async_read_printer_status", &Hold, &ChromeBrowserCallback::async_read_printer_status_cancel});
    const std::int64_t nId = Query(Request("async_read_printer_status"), true);
    m_router.Cancel(nId);
    m_handler->OnQueryCanceled(m_browser, m_frame, nId);
    // The first wait takes the permit of the one cancel that counted; the second shows that the
    // repeated cancel added none.
    EXPECT_TRUE(g_sem_status_cancel.Wait(std::chrono::milliseconds(0)));
    EXPECT_FALSE(g_sem_status_cancel.Wait(std::chrono::milliseconds(0)));
}

TEST_F(PageDispatchTest, WorkerAnsweringAfterTheHandlerIsDeletedLeavesItAlone)
{
    const std::int64_t nId = Query(Request("test_hold_cancel"), true);
    // The promise fixes the order: the worker cannot answer until the handler has been destroyed.
    // Failure is the critical call, because it is the one that normally removes an entry from the
    // handler.
    std::promise<void> handlerGone;
    std::thread worker([proxy = TakeHeld(), gone = handlerGone.get_future()]() mutable {
        gone.wait();
        proxy->Success(CefString("status"));
        proxy->Failure(0, CefString("done"));
    });
    m_handler.reset();
    handlerGone.set_value();
    worker.join();
    const auto deliveries = m_router.Deliveries(nId);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[1].text, "done");
    // The worker's lambda owned the last reference, so the channel is released by the time join
    // returns.
    EXPECT_EQ(m_router.ReleasedCallbacks(), 1);
}

TEST(CallbackProxyTest, ConcurrentReferencesKeepTheChannelUntilTheLast)
{
    CefRefPtr<RecordingCallback> callback = new RecordingCallback();
    CefRefPtr<CallbackProxy> proxy(new CallbackProxy(callback, nullptr, 1, {}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Captures a raw pointer so that the threads add no lasting references of their own. Eight
        // threads make 125 balanced pairs each, 1000 in all, so the count must end where it began.
        // A lost increment could destroy the proxy early, and a lost decrement would keep it alive
        // after the last reference goes.
        threads.emplace_back([raw = proxy.get()] {
            for (int i = 0; i < 125; ++i) {
                raw->AddRef();
                raw->Release();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Two references exist here, the test's and the proxy's. Once the proxy is gone, just the
    // test's remains.
    EXPECT_FALSE(callback->HasOneRef());
    CallbackSuccess(proxy);
    proxy = nullptr;
    EXPECT_TRUE(callback->HasOneRef());
    EXPECT_EQ(callback->Answers().size(), 1u);
}

} // namespace
