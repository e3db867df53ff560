#pragma once

#include "tests/Interface/FakeMessageRouter.h"
#include "tests/printing/PrintingTestSupport.h"

#include "Interface/XAsyncBrowserHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The registered page commands behind the fake router, as the main page ("printf.html" in
// browser 1) sends them, with a log and settings of the test's own. A test ends once the shell's
// workers have.
class CommandRouterTest : public ::testing::Test {
public:
    // One answer as the page's function received it. A JSON answer is taken apart; any other
    // (a plain failure's message) stays whole in text.
    struct Answer {
        bool bSuccess = false;
        int nCode = -1;
        std::string protocol;
        // "result" or "error" printed unformatted; "id" printed ("null" for null).
        std::string result;
        std::string error;
        std::string id;
        std::string text;
        bool operator==(const Answer&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Answer& answer);
    };

    // An answer of the program's protocol with result and id as printed.
    static Answer Result(bool bSuccess, const std::string& result, const std::string& id);
    // An answer that is no JSON.
    static Answer Plain(bool bSuccess, int nCode, const std::string& text);
    static const Answer kInvalidParams;

protected:
    void SetUp() override;
    void TearDown() override;

    static bool WaitWorkers();

    // params is the request's whole "params" value; empty sends none. The request's id is 9.
    std::int64_t Send(const std::string& method, const std::string& params, bool bPersistent = false);
    std::vector<Answer> Answers(std::int64_t nId) const;
    // The answers of a command once its workers have ended.
    std::vector<Answer> Call(const std::string& method, const std::string& params = "[{}]");

    const printing_test::ScopedShellState m_state;
    std::unique_ptr<XAsyncBrowserHandler> m_handler;
    std::unique_ptr<page_test::FakeMessageRouter> m_router;
    CefRefPtr<page_test::FakeFrame> m_main = new page_test::FakeFrame("kestrune://crypte/scheme2/printf.html", true);
    CefRefPtr<CefBrowser> m_browser = new page_test::FakeBrowser(1, m_main);
};
