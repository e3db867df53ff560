/*
 * Sends JSON-RPC requests to the registered command handler through a fake message router and
 * turns the deliveries into comparable answers. SetUp joins handler and router, Send builds and
 * submits a request, and Answers parses what came back for its query id. Since replies may come
 * from worker threads, Call waits for the workers before it collects them.
 */
#include "CommandRouterTest.h"

#include "base/WorkerCounter.h"

#include <cjson/cJSON.h>

#include <chrono>

namespace {

// An absent item gives an empty string, whereas a JSON null gives the text null, so an Answer can
// tell the two apart. Strings keep their quotes.
std::string Printed(const cJSON* pItem)
{
    if (pItem == nullptr)
        return {};
    char* pText = cJSON_PrintUnformatted(pItem);
    std::string text = pText;
    // The printed text belongs to the caller and is freed after it has been copied.
    cJSON_free(pText);
    return text;
}

CommandRouterTest::Answer Parse(const page_test::Delivery& delivery)
{
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(cJSON_Parse(delivery.text.c_str()),
                                                               &cJSON_Delete);
    // A delivery that is not JSON is kept word for word in the text field, with the JSON fields
    // left empty.
    if (json == nullptr)
        return CommandRouterTest::Plain(delivery.bSuccess, delivery.nCode, delivery.text);
    return {delivery.bSuccess,
            delivery.nCode,
            Printed(cJSON_GetObjectItem(json.get(), "protocol")),
            Printed(cJSON_GetObjectItem(json.get(), "result")),
            Printed(cJSON_GetObjectItem(json.get(), "error")),
            Printed(cJSON_GetObjectItem(json.get(), "id")),
            {}};
}

} // namespace

// Lets GoogleTest print a readable answer when a comparison fails.
std::ostream& operator<<(std::ostream& out, const CommandRouterTest::Answer& answer)
{
    out << (answer.bSuccess ? "success " : "failure ") << answer.nCode << ' ';
    if (!answer.text.empty())
        return out << answer.text;
    return out << answer.protocol << " result " << answer.result << " error " << answer.error << " id "
               << answer.id;
}

const CommandRouterTest::Answer CommandRouterTest::kInvalidParams{
    false, 0, R"("app://")", "", R"({"code":-32602,"message":"Invalid params"})", "null", {}};

CommandRouterTest::Answer CommandRouterTest::Result(bool bSuccess, const std::string& result, const std::string& id)
{
    return {bSuccess, 0, R"("win://")", result, "", id, {}};
}

CommandRouterTest::Answer CommandRouterTest::Plain(bool bSuccess, int nCode, const std::string& text)
{
    Answer answer;
    answer.bSuccess = bSuccess;
    answer.nCode = nCode;
    answer.text = text;
    return answer;
}

void CommandRouterTest::SetUp()
{
    m_handler = page_test::RegisteredCommandHandler();
    ASSERT_NE(m_handler, nullptr);
    // The router receives a plain pointer, so m_handler must stay alive as long as the router uses
    // it.
    m_router = std::make_unique<page_test::FakeMessageRouter>(m_handler.get());
}

void CommandRouterTest::TearDown()
{
    // Keeps a worker from still answering when the fixture's members are destroyed.
    EXPECT_TRUE(WaitWorkers());
}

bool CommandRouterTest::WaitWorkers()
{
    return WorkerCounter::Shell().WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30));
}

std::int64_t CommandRouterTest::Send(const std::string& method, const std::string& params, bool bPersistent)
{
    std::string request = R"({"jsonrpc":"2.0","protocol":"app://","method":")" + method + '"';
    // The params text is inserted as it stands and must already be valid JSON, such as [1]; an
    // empty string omits the member.
    if (!params.empty())
        request += R"(,"params":)" + params;
    request += R"(,"id":9})";
    // Returns the router's own query id, which is what Answers expects, not the 9 inside the
    // request.
    return m_router->Query(m_browser, m_main.get(), request, bPersistent);
}

std::vector<CommandRouterTest::Answer> CommandRouterTest::Answers(std::int64_t nId) const
{
    std::vector<Answer> answers;
    for (const page_test::Delivery& delivery : m_router->Deliveries(nId))
        answers.push_back(Parse(delivery));
    return answers;
}

std::vector<CommandRouterTest::Answer> CommandRouterTest::Call(const std::string& method, const std::string& params)
{
    const std::int64_t nId = Send(method, params);
    EXPECT_TRUE(WaitWorkers());
    return Answers(nId);
}
