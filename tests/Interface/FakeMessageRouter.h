#pragma once

#include "Interface/XAsyncBrowserHandler.h"
#include "platform/cef/CefMessageRouterBrowserSide.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace page_test {

// A frame of no real browser that records the scripts it is asked to run.
class FakeFrame : public CefFrame {
public:
    struct Script {
        std::string code;
        std::string url;
        int nLine;
    };

    FakeFrame(std::string url, bool bMain) : CefFrame(nullptr, 1), m_url(std::move(url)), m_bMain(bMain) {}

    bool IsMain() override { return m_bMain; }
    CefString GetURL() override { return CefString(m_url); }
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int nStartLine) override;
    std::vector<Script> Scripts() const;

private:
    const std::string m_url;
    const bool m_bMain;
    mutable std::mutex m_mutex;
    std::vector<Script> m_scripts;
};

// A browser of no real host with its own main frame.
class FakeBrowser : public CefBrowser {
public:
    FakeBrowser(int nId, CefRefPtr<FakeFrame> mainFrame)
        : CefBrowser(nId, false, nullptr), m_nId(nId), m_mainFrame(std::move(mainFrame))
    {
    }

    int GetIdentifier() override { return m_nId; }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_mainFrame.get(); }

private:
    const int m_nId;
    CefRefPtr<FakeFrame> m_mainFrame;
};

// What the page's success or failure function received.
struct Delivery {
    bool bSuccess;
    int nCode;
    std::string text;
};

// A router callback that records every answer; for tests that drive a channel directly.
class RecordingCallback : public CefMessageRouterBrowserSide::Callback {
public:
    void Success(const CefString& response) override;
    void Failure(int nErrorCode, const CefString& errorMessage) override;
    std::vector<Delivery> Answers() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Delivery> m_answers;
};

// The browser side of the message router as the page bridge relies on it: a query no handler
// takes reaches the page as -1 "The query has been canceled" (what the declining handler answered
// is kept aside for inspection); a query that is not persistent closes after its first answer; a
// failure closes any query; answers after the end are dropped; a cancel of an open query closes
// it and reaches the handler that took it as OnQueryCanceled. Answers given while OnQuery runs are
// delivered once the handler has taken the query. Any thread may answer.
class FakeMessageRouter {
public:
    explicit FakeMessageRouter(CefMessageRouterBrowserSide::Handler* pHandler);

    // The page's cefQuery; answers the query identifier.
    std::int64_t Query(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const std::string& request,
                       bool bPersistent);
    // The page's cefQueryCancel.
    void Cancel(std::int64_t nQueryId);

    std::vector<Delivery> Deliveries(std::int64_t nQueryId) const;
    // Answers of a declined query that never reached the page.
    std::vector<Delivery> Declined(std::int64_t nQueryId) const;
    bool IsOpen(std::int64_t nQueryId) const;
    // Router callbacks that have been destroyed (the last reference to them released).
    int ReleasedCallbacks() const;

    struct State;

private:
    CefMessageRouterBrowserSide::Handler* m_pHandler;
    std::shared_ptr<State> m_state;
};

// The program's page commands as the start-up registers them, behind the one handler the
// browser side is given; null when the callback makes another number of handlers.
std::unique_ptr<XAsyncBrowserHandler> RegisteredCommandHandler();

// Points the application-data folder at a fresh temporary folder for the lifetime of the object,
// so the log the handlers write stays out of the user's folder; the previous setting comes back
// at the end.
class ScopedAppData {
public:
    ScopedAppData();
    ~ScopedAppData();
    ScopedAppData(const ScopedAppData&) = delete;
    ScopedAppData& operator=(const ScopedAppData&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::string m_previous;
    bool m_bHadPrevious = false;
};

} // namespace page_test
