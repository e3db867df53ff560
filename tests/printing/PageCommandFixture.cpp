/*
 * Sends page commands as JSON-RPC requests through a fake router and hands the collected answers
 * back in forms a test can compare. Send returns the query's id, AwaitAnswers polls the router
 * with that id, and the two answer helpers parse the single delivery they expect. The printing
 * environment gets the step clock, while the waits here read the real steady clock, so a worker
 * that hangs ends a wait after 30 seconds.
 */
#include "PageCommandFixture.h"

#include "base/WorkerCounter.h"
#include "printing/PrintingEnvironment.h"

#include <cjson/cJSON.h>

#include <thread>

namespace printing_test {

std::chrono::steady_clock::time_point StepClock::Now()
{
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_nowMs.load()));
}

void StepClock::Sleep(std::chrono::milliseconds duration)
{
    // The atomic addition yields the total that this very sleep reached, so workers sleeping at
    // the same time each pass their own value to the hook: from 0, sleeps of 100 and 50 ms report
    // 100 and 150, or 50 and 150.
    const long long reached = m_nowMs += duration.count();
    if (m_hook)
        m_hook(reached);
    std::this_thread::yield();
}

void PageCommandTest::SetUp()
{
    m_handler = page_test::RegisteredCommandHandler();
    ASSERT_NE(m_handler, nullptr);
    m_router = std::make_unique<page_test::FakeMessageRouter>(m_handler.get());
    m_list->browsers = {new page_test::FakeBrowser(1, m_main)};
    IBrowserList::Install(m_list);
    PrintingEnvironment::Install({.pClock = &m_clock, .pExitSignal = &m_exit});
}

void PageCommandTest::TearDown()
{
    // Opened before the wait, so a worker waiting on the signal can end. The environment is
    // withdrawn only afterwards, because it holds plain pointers to this fixture's clock and
    // semaphore.
    m_exit.Release();
    EXPECT_TRUE(WaitWorkersIdle());
    PrintingEnvironment::Install({});
    IBrowserList::Install(nullptr);
}

bool PageCommandTest::WaitWorkersIdle()
{
    return WorkerCounter::Shell().WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30));
}

std::int64_t PageCommandTest::Send(const std::string& method, bool bPersistent, const std::string& params)
{
    // Method and params are pasted in unescaped, so both must already be valid JSON text. The id 9
    // is the same in every request; answers are told apart by the id Query returns.
    const std::string request = R"({"jsonrpc":"2.0","protocol":"app://","method":")" + method +
                                R"(","params":[)" + params + R"(],"id":9})";
    return m_router->Query(m_list->browsers[0], m_main.get(), request, bPersistent);
}

std::vector<page_test::Delivery> PageCommandTest::AwaitAnswers(std::int64_t nId, std::size_t nCount)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reaching the deadline is no failure here; callers check the number of answers themselves.
    while (m_router->Deliveries(nId).size() < nCount && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_router->Deliveries(nId);
}

SnapshotMembers PageCommandTest::ObjectAnswer(const std::string& method)
{
    const auto deliveries = AwaitAnswers(Send(method));
    SnapshotMembers members;
    if (deliveries.size() != 1u) {
        ADD_FAILURE() << deliveries.size() << " answers";
        return members;
    }
    EXPECT_TRUE(deliveries[0].bSuccess);
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> answer(cJSON_Parse(deliveries[0].text.c_str()),
                                                                 &cJSON_Delete);
    const cJSON* result = cJSON_GetObjectItem(answer.get(), "result");
    EXPECT_TRUE(cJSON_IsObject(result)) << deliveries[0].text;
    if (cJSON_IsObject(result)) {
        for (const cJSON* member = result->child; member != nullptr; member = member->next)
            members.emplace_back(member->string, cJSON_IsString(member) ? member->valuestring : "not text");
    }
    return members;
}

std::pair<bool, std::string> PageCommandTest::PrintedAnswer(const std::string& method,
                                                            const std::string& params)
{
    const auto deliveries = AwaitAnswers(Send(method, false, params));
    if (deliveries.size() != 1u) {
        ADD_FAILURE() << deliveries.size() << " answers";
        return {};
    }
    EXPECT_EQ(deliveries[0].nCode, 0);
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> answer(cJSON_Parse(deliveries[0].text.c_str()),
                                                                 &cJSON_Delete);
    // cJSON allocates the printed text, so it is copied into the pair before being freed. A
    // missing result prints as null and becomes an empty string.
    char* printed = cJSON_PrintUnformatted(cJSON_GetObjectItem(answer.get(), "result"));
    std::pair<bool, std::string> out{deliveries[0].bSuccess, printed != nullptr ? printed : ""};
    cJSON_free(printed);
    return out;
}

} // namespace printing_test
