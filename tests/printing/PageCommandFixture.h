#pragma once

#include "PrintingTestSupport.h"
#include "tests/Interface/FakeMessageRouter.h"

#include "Interface/IBrowserList.h"
#include "Interface/XAsyncBrowserHandler.h"
#include "base/CSemaphore.h"
#include "printerlink/ILinkClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace printing_test {

// A printing clock that takes no time: every sleep advances its own time by the duration and
// runs the test's hook with the time reached, then yields so looping workers share the machine.
class StepClock final : public ILinkClock {
public:
    std::chrono::steady_clock::time_point Now() override;
    void Sleep(std::chrono::milliseconds duration) override;

    // Set before any worker sleeps.
    void SetHook(std::function<void(long long)> hook) { m_hook = std::move(hook); }

private:
    std::atomic<long long> m_nowMs{0};
    std::function<void(long long)> m_hook;
};

class RecordingBrowserList : public IBrowserList {
public:
    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override { return browsers; }
    std::vector<CefRefPtr<CefBrowser>> browsers;
};

// The registered page commands behind the fake router with the main page as browser 1, a
// settings store of their own, and the printing environment of a StepClock and an exit signal of
// the test's. A PrintingRig made inside a test replaces the environment and the browser list for
// its lifetime. The tear-down opens the exit signal and waits for the commands' workers.
class PageCommandTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static bool WaitWorkersIdle();

    // Sends the request; params is the JSON object of its named parameters.
    std::int64_t Send(const std::string& method, bool bPersistent = false, const std::string& params = "{}");
    // Waits until the query has at least nCount answers (or 30 s passed) and gives them all.
    std::vector<page_test::Delivery> AwaitAnswers(std::int64_t nId, std::size_t nCount = 1);
    // The one answer of a command, its result's members in order; fails unless it is one object
    // answered as a success.
    SnapshotMembers ObjectAnswer(const std::string& method);
    // The one answer of a command: success or failure and its "result" printed unformatted.
    std::pair<bool, std::string> PrintedAnswer(const std::string& method, const std::string& params = "{}");

    ScopedShellState m_shell;
    StepClock m_clock;
    CSemaphore m_exit{0, 1, true};
    std::unique_ptr<XAsyncBrowserHandler> m_handler;
    std::unique_ptr<page_test::FakeMessageRouter> m_router;
    std::shared_ptr<RecordingBrowserList> m_list = std::make_shared<RecordingBrowserList>();
    CefRefPtr<page_test::FakeFrame> m_main =
        new page_test::FakeFrame("kestrune://crypte/scheme2/printf.html", true);
};

// The answers PrintedAnswer gives for true and false.
inline const std::pair<bool, std::string> kAnsweredTrue{true, "true"};
inline const std::pair<bool, std::string> kAnsweredFalse{false, "false"};

} // namespace printing_test
