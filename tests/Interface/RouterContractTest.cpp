/*
 * Runs the fake router through a shared table of contract cases, so that tests built on the fake
 * rest on checked behaviour. For each case the handler answers during the query as the table says,
 * the test gives the later answers through the kept callback, and the resulting page deliveries,
 * open state and cancel count are compared.
 */
#include "FakeMessageRouter.h"
#include "tests/support/RouterContractCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace page_test;

namespace {

// Takes or declines each query as its case says, answers during OnQuery, keeps the callback for
// the later answers and counts the cancels.
class ContractHandler : public CefMessageRouterBrowserSide::Handler {
public:
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t, const CefString& request, bool,
                 CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override
    {
        m_requests.push_back(request.ToString());
        m_callback = callback;
        for (const router_contract::Answer& answer : m_pCase->duringQuery) {
            answer.GiveTo(*callback);
        }
        return m_pCase->bTake;
    }
    void OnQueryCanceled(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t) override { ++m_nCanceled; }

    // Must be set before each query, because OnQuery reads it without a check.
    const router_contract::Case* m_pCase = nullptr;
    std::vector<std::string> m_requests;
    CefRefPtr<CefMessageRouterBrowserSide::Callback> m_callback;
    int m_nCanceled = 0;
};

TEST(FakeMessageRouterTest, FollowsTheRouterContractTable)
{
    ContractHandler handler;
    FakeMessageRouter router(&handler);
    CefRefPtr<FakeFrame> frame = new FakeFrame("kestrune://crypte/scheme2/printf.html", true);
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(1, frame);
    for (const router_contract::Case& c : router_contract::Cases()) {
        SCOPED_TRACE(c.pName);
        handler.m_pCase = &c;
        handler.m_nCanceled = 0;
        const std::int64_t nId = router.Query(browser, frame.get(), c.strRequest, c.bPersistent);
        // Calling back() on an empty vector is undefined, so the test stops here if the handler
        // was not reached.
        ASSERT_FALSE(handler.m_requests.empty());
        EXPECT_EQ(handler.m_requests.back(), c.strRequest);
        // These arrive after OnQuery has returned, some possibly for a query that is already
        // closed.
        for (const router_contract::Answer& answer : c.later) {
            answer.GiveTo(*handler.m_callback);
        }
        std::vector<std::string> page;
        for (const Delivery& delivery : router.Deliveries(nId)) {
            page.push_back(router_contract::AtPage(delivery.bSuccess, delivery.nCode, delivery.text));
        }
        EXPECT_EQ(page, c.page);
        // Checked before the cancel below, which would itself close the query.
        EXPECT_EQ(router.IsOpen(nId), c.bOpen);
        if (c.bPageCancels) {
            router.Cancel(nId);
        }
        // A cancel reaches the handler only while the query is open.
        EXPECT_EQ(handler.m_nCanceled, c.bOpen && c.bPageCancels ? 1 : 0);
        handler.m_callback = nullptr;
    }
}

} // namespace
