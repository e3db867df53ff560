#include "CefHostFixture.h"

#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefSchemeHandlerFactory.h"
#include "platform/cef/src/CefPageBridge.h"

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
        if (m_router->OnProcessMessageReceived(browser, frame, source, message)) {
            return true;
        }
        m_messages.push_back(message->GetName().ToString());
        return true;
    }
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefRequest> request, bool bRedirect) override
    {
        m_router->OnBeforeBrowse(browser, frame);
        return RecordingClient::OnBeforeBrowse(browser, frame, request, bRedirect);
    }

    CefRefPtr<CefMessageRouterBrowserSide> m_router = CefMessageRouterBrowserSide::Create({});
    std::vector<std::string> m_messages;
};

// Takes every query unless told to decline, keeps its callback and answers as the test says.
class TestHandler : public CefMessageRouterBrowserSide::Handler {
public:
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t nQueryId, const CefString& request,
                 bool, CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override
    {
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
    std::function<void(CefMessageRouterBrowserSide::Callback&)> m_duringQuery;
    std::vector<std::string> m_requests;
    std::vector<std::int64_t> m_ids;
    std::vector<std::int64_t> m_canceled;
    CefRefPtr<CefMessageRouterBrowserSide::Callback> m_callback;
};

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
        m_client = m_routerClient;
        m_routerClient->m_router->AddHandler(&m_handler, false);
        m_factory->Add("/page.html", {"text/html", kPageScript, Mode::Immediate});
    }
    void TearDown() override
    {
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
        EXPECT_TRUE(browser && WaitFor("end:200"));
        return browser;
    }
    // Waits until the page's log, as JSON, is strExpected, and gives what it is then.
    std::string Log(CefRefPtr<CefBrowser> browser, const std::string& strExpected)
    {
        std::string strLog;
        PumpUntil([&] { return (strLog = Evaluate(browser, "JSON.stringify(log)")) == strExpected; }, 10);
        return strLog;
    }
    // Waits until the handler has seen n queries.
    bool WaitForQueries(std::size_t n)
    {
        return PumpUntil([&] { return m_handler.m_requests.size() >= n; });
    }

    CefRefPtr<RouterClient> m_routerClient = new RouterClient;
    TestHandler m_handler;
};

using Answer = std::function<void(CefMessageRouterBrowserSide::Callback&)>;

Answer Ok(const std::string& strText)
{
    return
        [strText](CefMessageRouterBrowserSide::Callback& callback) { callback.Success(CefString(strText)); };
}

Answer Fail(int nCode, const std::string& strText)
{
    return
        [=](CefMessageRouterBrowserSide::Callback& callback) { callback.Failure(nCode, CefString(strText)); };
}

TEST_F(CefMessageRouterTest, RouterRulesMatchThePageBridgeContract)
{
    struct Case {
        const char* pName;
        bool bPersistent;
        bool bTake;
        std::vector<Answer> duringQuery;
        std::vector<Answer> later;
        std::string strLog;
    };
    const std::vector<Case> cases = {
        {"one answer", false, true, {}, {Ok("a")}, R"(["ok:a"])"},
        {"declined, its answer kept aside",
         false,
         false,
         {Ok("x")},
         {},
         R"(["fail:-1:The query has been canceled"])"},
        {"plain query's second answer dropped", false, true, {}, {Ok("a"), Ok("b")}, R"(["ok:a"])"},
        {"failure code and text", true, true, {}, {Fail(7, "bad"), Ok("late")}, R"(["fail:7:bad"])"},
        {"persistent answered thrice",
         true,
         true,
         {},
         {Ok("1"), Ok("2"), Ok("3")},
         R"(["ok:1","ok:2","ok:3"])"},
        {"answer while OnQuery runs", false, true, {Ok("now")}, {Ok("b")}, R"(["ok:now"])"},
    };
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    std::size_t nQueries = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Evaluate(browser, "log = []");
        m_handler.m_bTake = c.bTake;
        m_handler.m_duringQuery = c.duringQuery.empty() ? Answer() : c.duringQuery.front();
        Evaluate(browser, std::string("ask('q', ") + (c.bPersistent ? "true" : "false") + ")");
        ASSERT_TRUE(WaitForQueries(++nQueries));
        for (const Answer& answer : c.later) {
            answer(*m_handler.m_callback);
        }
        EXPECT_EQ(Log(browser, c.strLog), c.strLog);
        const bool bOpen = c.bPersistent && c.strLog.find("fail") == std::string::npos;
        EXPECT_EQ(m_routerClient->m_router->GetPendingCount(), bOpen ? 1u : 0u);
        m_handler.m_callback = nullptr;
        Evaluate(browser, "for (let i = 1; i < 100; ++i) cefQueryCancel(i)");
        PumpUntil([&] { return m_routerClient->m_router->GetPendingCount() == 0; });
    }
    EXPECT_EQ(m_handler.m_canceled.size(), 1u) << "only the open persistent query is cancelled";
}

} // namespace
