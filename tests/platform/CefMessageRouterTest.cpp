/*
 * Tests the query bridge between page script and the browser-side message router. A page calls
 * cefQuery, the client hands the resulting process message to its router, and the router asks the
 * test handler. The answer travels back through the callback into the page's log array, which the
 * tests read by evaluating script. The client also tells the router about navigation, so that
 * queries of a page being left are cancelled. The fixture attaches the handler after the library
 * has started and detaches it after the browsers have closed. The quoting test stands apart and
 * needs no browser.
 */
#include "CefHostFixture.h"

#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefSchemeHandlerFactory.h"
#include "platform/cef/src/CefPageBridge.h"
#include "tests/support/RouterContractCases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Mode = StringSchemeFactory::Mode;
using ::testing::ElementsAre;

constexpr const char* kPage = "kestrune://crypte/page.html";

// A recording client that passes router traffic on as an application's client does, and notes
// every other process message by name.
class RouterClient : public RecordingClient {
public:
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId source, CefRefPtr<CefProcessMessage> message) override
    {
        // The router gets the first look and returns true for messages under its own names, even
        // malformed ones. What it leaves is noted by name here.
        if (m_router->OnProcessMessageReceived(browser, frame, source, message)) {
            return true;
        }
        m_messages.push_back(message->GetName().ToString());
        return true;
    }
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefRequest> request, bool bRedirect) override
    {
        // This is how the router learns that a page is being left; the cancelling of its open
        // queries starts from here.
        m_router->OnBeforeBrowse(browser, frame);
        return RecordingClient::OnBeforeBrowse(browser, frame, request, bRedirect);
    }

    bool OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t level, const CefString& message,
                          const CefString& source, int nLine) override
    {
        m_console.push_back(std::to_string(level) + "|" + message.ToString() + "|" + source.ToString() + "|" +
                            std::to_string(nLine));
        return true;
    }

    CefRefPtr<CefMessageRouterBrowserSide> m_router = CefMessageRouterBrowserSide::Create({});
    std::vector<std::string> m_messages;
    std::vector<std::string> m_console;
};

// Takes every query unless told to decline, keeps its callback and answers as the test says.
class TestHandler : public CefMessageRouterBrowserSide::Handler {
public:
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t nQueryId, const CefString& request,
                 bool, CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override
    {
        // Request, id and callback are stored before m_duringQuery runs, because that function may
        // read them: the many-queries test answers with m_requests.back().
        m_requests.push_back(request.ToString());
        m_ids.push_back(nQueryId);
        m_callback = callback;
        if (m_duringQuery) {
            m_duringQuery(*callback);
        }
        return m_bTake;
    }
    void OnQueryCanceled(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t nQueryId) override
    {
        m_canceled.push_back(nQueryId);
    }

    bool m_bTake = true;
    // Answers a query while OnQuery is still running. For an answer after it has returned, a test
    // uses m_callback.
    std::function<void(CefMessageRouterBrowserSide::Callback&)> m_duringQuery;
    std::vector<std::string> m_requests;
    std::vector<std::int64_t> m_ids;
    std::vector<std::int64_t> m_canceled;
    // Holds the callback of the latest query; the next query replaces it.
    CefRefPtr<CefMessageRouterBrowserSide::Callback> m_callback;
};

// Answers land in log as "ok:text" or "fail:code:text". The value returned by ask is the query's
// id, which cefQueryCancel takes.
constexpr const char* kPageScript = R"(<script>
window.log = [];
window.ask = function (request, persistent) {
    return cefQuery({request: request, persistent: persistent,
                     onSuccess: function (t) { log.push('ok:' + t); },
                     onFailure: function (c, t) { log.push('fail:' + c + ':' + t); }});
};
</script>)";

class CefMessageRouterTest : public CefHostFixture {
protected:
    void SetUp() override
    {
        CefHostFixture::SetUp();
        ASSERT_TRUE(CefRegisterSchemeHandlerFactory("kestrune", "crypte", m_factory));
        // From here on Create and WaitFor work with the routing client; m_routerClient is the same
        // object under its fuller type.
        m_client = m_routerClient;
        m_routerClient->m_router->AddHandler(&m_handler, false);
        m_factory->Add("/page.html", {"text/html", kPageScript, Mode::Immediate});
    }
    void TearDown() override
    {
        // The order matters: the browsers close and the loop runs until none is open while the
        // handler is still attached, so cancellations caused by closing can reach it. Then the
        // handler is removed, and the library shuts down last.
        for (const CefRefPtr<CefBrowser>& browser : m_client->m_browsers) {
            browser->GetHost()->CloseBrowser(true);
        }
        PumpUntil([&] { return m_client->m_nOpen == 0; });
        m_routerClient->m_router->RemoveHandler(&m_handler);
        CefHostFixture::TearDown();
    }

    CefRefPtr<CefBrowser> Open(const std::string& strUrl)
    {
        CefRefPtr<CefBrowser> browser = Create(strUrl);
        // WaitFor also counts earlier lines, so a test that opens a second page this way must
        // clear the client first.
        EXPECT_TRUE(browser && WaitFor("end:200"));
        return browser;
    }
    // Waits until the page's log, as JSON, is strExpected, and gives what it is then.
    std::string Log(CefRefPtr<CefBrowser> browser, const std::string& strExpected)
    {
        std::string strLog;
        // The last text read is kept, so after the 10 second bound a failed comparison shows what
        // the page really held.
        PumpUntil([&] { return (strLog = Evaluate(browser, "JSON.stringify(log)")) == strExpected; }, 10);
        return strLog;
    }
    // The page's log once it holds at least n entries (the answers of one turn arrive together).
    std::vector<std::string> PageLog(CefRefPtr<CefBrowser> browser, std::size_t n)
    {
        std::vector<std::string> log;
        PumpUntil([&] { return std::stoul(Evaluate(browser, "log.length")) >= n; }, 10);
        // The length is read again after the wait, so surplus entries are returned too and make an
        // exact comparison fail.
        const std::size_t nSize = std::stoul(Evaluate(browser, "log.length"));
        for (std::size_t i = 0; i < nSize; ++i) {
            log.push_back(Evaluate(browser, "log[" + std::to_string(i) + "]"));
        }
        return log;
    }
    // Waits until the handler has seen n queries.
    bool WaitForQueries(std::size_t n)
    {
        return PumpUntil([&] { return m_handler.m_requests.size() >= n; });
    }

    CefRefPtr<RouterClient> m_routerClient = new RouterClient;
    TestHandler m_handler;
};

TEST_F(CefMessageRouterTest, RouterRulesMatchThePageBridgeContract)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    // The handler's lists are not emptied between cases, so the expected number of queries grows
    // by one per case and cancellations are counted from where they stood.
    std::size_t nQueries = 0;
    for (const router_contract::Case& c : router_contract::Cases()) {
        SCOPED_TRACE(c.pName);
        Evaluate(browser, "log = []");
        m_handler.m_bTake = c.bTake;
        m_handler.m_duringQuery = [&c](CefMessageRouterBrowserSide::Callback& callback) {
            for (const router_contract::Answer& answer : c.duringQuery) {
                answer.GiveTo(callback);
            }
        };
        const std::size_t nCanceled = m_handler.m_canceled.size();
        // Quote turns the request into a script string literal, so quotes and line breaks in it
        // cannot break the script. The id is kept in a page global for the cancel further down.
        Evaluate(browser, "last = ask(" + CefPageBridge::Quote(c.strRequest) + ", " +
                              (c.bPersistent ? "true" : "false") + ")");
        ASSERT_TRUE(WaitForQueries(++nQueries));
        EXPECT_EQ(m_handler.m_requests.back(), c.strRequest) << "the request reaches the handler unchanged";
        for (const router_contract::Answer& answer : c.later) {
            answer.GiveTo(*m_handler.m_callback);
        }
        EXPECT_EQ(PageLog(browser, c.page.size()), c.page);
        EXPECT_EQ(m_routerClient->m_router->GetPendingCount(), c.bOpen ? 1u : 0u);
        if (c.bPageCancels) {
            Evaluate(browser, "cefQueryCancel(last)");
        }
        // A cancel counts only for a query that is still open. From 2 earlier cancellations, an
        // open query cancelled by the page gives 3, while cancelling one already answered leaves
        // 2.
        const std::size_t nExpected = nCanceled + (c.bOpen && c.bPageCancels ? 1 : 0);
        EXPECT_TRUE(PumpUntil([&] {
            return m_handler.m_canceled.size() == nExpected &&
                   m_routerClient->m_router->GetPendingCount() == 0;
        }));
        m_handler.m_callback = nullptr;
    }
}

TEST(CefPageBridgeTest, QuotedTextReadsBackUnchanged)
{
    // The explicit length 7 keeps the text behind the embedded NUL, where a plain literal would
    // end at "nul". The last row escapes U+2028 and U+2029, which older JavaScript treats as line
    // ends inside a string, and leaves U+2027 alone although its first two bytes are the same.
    const struct {
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"plain", R"("plain")"},
        {"a\"b'c\\d", R"("a\"b'c\\d")"},
        {"1\n2\r3", R"("1\n2\r3")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"tab\t\x1f", R"("tab\u0009\u001f")"},
        {"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xA7", "\"\\u2028|\\u2029|\xE2\x80\xA7\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CefPageBridge::Quote(c.strIn), c.strOut);
    }
}

TEST_F(CefMessageRouterTest, NavigationCancelsTheOpenQueriesOnce)
{
    m_factory->Add("/other.html", {"text/html", kPageScript, Mode::Immediate});
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    // Persistent queries stay open without an answer, so both are pending when the page changes.
    Evaluate(browser, "ask('a', true); ask('b', true)");
    ASSERT_TRUE(WaitForQueries(2));
    browser->GetMainFrame()->LoadURL(CefString("kestrune://crypte/other.html"));
    // The first page already left one "end:200", so the second marks the new page.
    ASSERT_TRUE(WaitFor("end:200", 2));
    EXPECT_THAT(m_handler.m_canceled, ElementsAre(m_handler.m_ids[0], m_handler.m_ids[1]));
    EXPECT_EQ(m_routerClient->m_router->GetPendingCount(), 0u);
    // An answer to a cancelled query must go nowhere. The evaluation joins "function" and the log
    // length 0, so "function0" proves both that the bridge is there and that nothing was logged.
    m_handler.m_callback->Success(CefString("late"));
    EXPECT_EQ(Evaluate(browser, "typeof cefQuery + log.length"), "function0")
        << "the new page has the bridge";
    // Closing after the navigation must not report the same two queries again.
    m_routerClient->m_router->OnBeforeClose(browser);
    EXPECT_EQ(m_handler.m_canceled.size(), 2u);
}

// Posts to the WebKit message handler directly, with a made-up token. The result joins the type of
// cefQuery and the outcome, as in "undefined:refused", and a framed copy passes it to its parent.
// The initial 'pending' lets a test see when the promise has settled.
constexpr const char* kForge = R"(<script>
window.result = 'pending';
const forged = {token: 'guess', kind: 'query', id: 1, request: 'forged', persistent: false};
window.webkit.messageHandlers.kestrune.postMessage(forged).then(
    function () { result = 'answered'; }, function () { result = 'refused'; }).then(function () {
        result = typeof cefQuery + ':' + result;
        if (window.parent !== window) { window.parent.postMessage(result, '*'); }
    });
</script>)";

TEST_F(CefMessageRouterTest, OtherFramesAndSchemesReachNothing)
{
    m_factory->Add("/forge.html", {"text/html", kForge, Mode::Immediate});
    m_factory->Add("/frame.html", {"text/html",
                                   std::string(kPageScript) +
                                       "<script>window.addEventListener('message', function (e) { "
                                       "log.push(e.data); });</script><iframe src=\"" +
                                       std::string(kOrigin) + "/forge.html\"></iframe>",
                                   Mode::Immediate});
    // Here the page is the top frame but on the test scheme, so it must have no cefQuery and its
    // message must be refused.
    CefRefPtr<CefBrowser> top = Open(std::string(kOrigin) + "/forge.html");
    ASSERT_TRUE(top);
    ASSERT_TRUE(PumpUntil([&] { return Evaluate(top, "result") != "pending"; }));
    EXPECT_EQ(Evaluate(top, "result"), "undefined:refused");

    m_client->Clear();
    // Now the top page is on the right scheme and only its inner frame is not. The frame's result
    // reaches the log through the parent's message listener.
    CefRefPtr<CefBrowser> framed = Open("kestrune://crypte/frame.html");
    ASSERT_TRUE(framed);
    EXPECT_EQ(Log(framed, R"(["undefined:refused"])"), R"(["undefined:refused"])");
    EXPECT_TRUE(m_handler.m_requests.empty());
}

TEST_F(CefMessageRouterTest, ProcessMessagesArriveOnALaterTurnInOrder)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    for (const char* pName : {"one", "two", "three"}) {
        ASSERT_TRUE(browser->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create(CefString(pName))));
    }
    // The loop has not run since the three sends, so nothing may have arrived yet; delivery inside
    // SendProcessMessage would show up here.
    EXPECT_TRUE(m_routerClient->m_messages.empty());
    ASSERT_TRUE(PumpUntil([&] { return m_routerClient->m_messages.size() == 3; }));
    EXPECT_THAT(m_routerClient->m_messages, ElementsAre("one", "two", "three"));
}

TEST_F(CefMessageRouterTest, MalformedRouterMessagesAreDropped)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    // This query has a single argument and so carries no request text. The cancel after it is
    // complete but names query 42, which was not opened.
    CefRefPtr<CefProcessMessage> shortQuery = CefProcessMessage::Create(CefString("cefQueryMsg"));
    shortQuery->GetArgumentList()->SetInt(0, 1);
    CefRefPtr<CefProcessMessage> strayCancel = CefProcessMessage::Create(CefString("cefQueryCancelMsg"));
    strayCancel->GetArgumentList()->SetInt(0, 1);
    strayCancel->GetArgumentList()->SetInt(1, 42);
    for (const auto& message : {shortQuery, strayCancel}) {
        // True means the router claimed the message by its name although it could not use it. The
        // unrelated name at the end gives false and is left to the client.
        EXPECT_TRUE(m_routerClient->m_router->OnProcessMessageReceived(browser, browser->GetMainFrame(),
                                                                       PID_RENDERER, message));
    }
    EXPECT_TRUE(m_handler.m_requests.empty());
    EXPECT_TRUE(m_handler.m_canceled.empty());
    EXPECT_FALSE(m_routerClient->m_router->OnProcessMessageReceived(
        browser, browser->GetMainFrame(), PID_RENDERER, CefProcessMessage::Create(CefString("other"))));
}

// A long script sends its queries in several batches while it runs; they reach the handler in
// order, and their answers reach the page in order even when an answer function throws.
TEST_F(CefMessageRouterTest, ManyQueriesOfOneScriptKeepTheirOrderAndAThrowingAnswerStopsNoOther)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    m_handler.m_duringQuery = [this](CefMessageRouterBrowserSide::Callback& callback) {
        callback.Success(CefString(m_handler.m_requests.back()));
    };
    // The push comes before the throw, so q5 is logged as well and the page must still end up with
    // 300 entries in order.
    Evaluate(browser, "for (let i = 0; i < 300; ++i) {"
                      "  cefQuery({request: 'q' + i, onSuccess: function (t) {"
                      "    log.push(t); if (t === 'q5') { throw new Error('thrown'); } }});"
                      "}");
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        expected.push_back("q" + std::to_string(i));
    }
    ASSERT_TRUE(WaitForQueries(300));
    EXPECT_EQ(m_handler.m_requests, expected);
    EXPECT_EQ(PageLog(browser, 300), expected);
    // The thrown error reaches the client as a console message, which may come later than the last
    // log entry, so it gets its own wait.
    ASSERT_TRUE(PumpUntil([&] { return !m_routerClient->m_console.empty(); }));
    EXPECT_THAT(m_routerClient->m_console[0], ::testing::HasSubstr("Uncaught Error: thrown"));
}

TEST_F(CefMessageRouterTest, ConsoleCallsAndUncaughtErrorsReachOnConsoleMessage)
{
    m_factory->Add("/console.html", {"text/html",
                                     "<script>\n"
                                     "console.warn('careful', 2);\n"
                                     "setTimeout(function () { throw new Error('boom'); }, 0);\n"
                                     "</script>",
                                     Mode::Immediate});
    ASSERT_TRUE(Open("kestrune://crypte/console.html"));
    ASSERT_TRUE(PumpUntil([&] { return m_routerClient->m_console.size() == 2; }));
    EXPECT_THAT(m_routerClient->m_console,
                ElementsAre("3|careful 2|kestrune://crypte/console.html|2",
                            "4|Uncaught Error: boom|kestrune://crypte/console.html|3"));
}

} // namespace
