#pragma once

#include "tests/support/HarnessBrowser.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PageView;
class XAsyncBrowserHandler;

// The fixture of the page tests: one of the program's pages in a real off-screen web view, served
// enciphered from the build's program folder (bin/scheme2/) through the page-file scheme, with the
// real message router, the real page bridge script and the router handler of the program, whose
// command table holds the program's 99 command names bound to a scripted fake. One web view per
// TEST; everything runs on the test's thread.
//
//     class ModelViewTest : public PageTest {};
//     TEST_F(ModelViewTest, Undo)
//     {
//         ASSERT_TRUE(OpenMain());
//         SetReply("async_back_previous_step", Reply::FailureResult("false"));
//         ASSERT_TRUE(ClickElement("#undo"));
//         ASSERT_TRUE(WaitForCalls("async_back_previous_step", 1));
//         EXPECT_EQ(CallsOf("async_back_previous_step")[0].params, "{}");
//         RunJSFunc(L"SYNC.canReturnBackAStep", L"1");   // page functions as the program calls them
//     }
//
// Commands answer as SetReply says; by default with the result true, "async_get_language" with
// {"language":"en"}, and "async_read_printer_status" is held open for PushStatus. Page functions
// are run with the program's own script operations (RunJSFunc, ShowPopupTips of
// Interface/PageReply.h): browser 1 is the main page, 2 the relief page, whichever is open; a
// script that throws there is reported as an error of the page (Errors()).
class PageTest : public ::testing::Test {
public:
    enum class Page { Main, Relief };

    // How a command answers.
    struct Reply {
        enum class Kind { Success, Failure, Never, Later };
        Kind kind = Kind::Success;
        int nCode = 0;
        std::string strText;

        // The text as given, on the success or the failure channel.
        static Reply Success(std::string strText) { return {Kind::Success, 0, std::move(strText)}; }
        static Reply Failure(int nCode, std::string strText)
        {
            return {Kind::Failure, nCode, std::move(strText)};
        }
        // {"jsonrpc":"2.0","protocol":"win://","result":<json>,"id":0} as the reply operations
        // build it, on the success channel or on the failure channel with code 0.
        static Reply Result(const std::string& strJson);
        static Reply FailureResult(const std::string& strJson);
        // No answer ever.
        static Reply Never() { return {Kind::Never, 0, {}}; }
        // Held until AnswerHeld (or PushStatus) answers it.
        static Reply Later() { return {Kind::Later, 0, {}}; }
    };

    // One command as the page sent it.
    struct Call {
        std::string method;
        // The object of the first element of "params" as compact JSON ("{}" when there is none).
        std::string params;
        bool bPersistent = false;
        // The whole "params" as compact JSON ("" when there is none).
        std::string rawParams;
    };

    static constexpr const char* kMainUrl = "kestrune://crypte/scheme2/printf.html";
    static constexpr const char* kReliefUrl = "kestrune://crypte/scheme2/3d.html";

protected:
    PageTest();
    ~PageTest() override;
    void TearDown() override;

    // Loads the page in a view of the given size and waits for its load event (the page's boot
    // has been sent then); false when the stand-in cannot start or the page does not load.
    bool Open(Page page, int nWidth = 1000, int nHeight = 700);
    bool OpenMain(int nWidth = 1000, int nHeight = 700) { return Open(Page::Main, nWidth, nHeight); }
    bool OpenRelief(int nWidth = 600, int nHeight = 700) { return Open(Page::Relief, nWidth, nHeight); }
    HarnessBrowser& View();

    // The answer of every later query of the method (set before Open for the boot's commands).
    void SetReply(const std::string& strMethod, Reply reply);
    // Answers the oldest held query of the method; false when none is held. A persistent query
    // stays held after a success, for its next answers.
    bool AnswerHeld(const std::string& strMethod, const Reply& reply);
    std::vector<Call> Calls() const { return m_calls; }
    std::vector<Call> CallsOf(const std::string& strMethod) const;
    // The methods of the persistent queries the page cancelled, in order.
    std::vector<std::string> Cancels() const { return m_cancels; }
    // Pumps until the page has sent the method at least n times.
    bool WaitForCalls(const std::string& strMethod, std::size_t n, int nSeconds = 30);
    // Sends a status snapshot (a JSON object) to the page's held status query as the printing side
    // does; false when the page holds none open.
    bool PushStatus(const std::string& strSnapshotJson);

    // Script in the page: its value as text ("<error: ...>" when it throws).
    std::string Evaluate(const std::string& strScript) { return View().Evaluate(strScript); }
    bool WaitForValue(const std::string& strScript, const std::string& strExpected, int nSeconds = 30)
    {
        return View().WaitForValue(strScript, strExpected, nSeconds);
    }
    // Waits for the promise (or value) the expression gives and answers it as JSON
    // ("<no answer>" when it has not settled within the bound, "<rejected: ...>" when it failed).
    std::string Await(const std::string& strExpression, int nSeconds = 30);
    // Pumps the UI loop for a while (for "nothing more happens" checks).
    void Pump(int nMilliseconds);

    // Real input through the browser host (see HarnessBrowser).
    void Click(int nX, int nY) { View().Click(nX, nY); }
    bool ClickElement(const std::string& strSelector) { return View().ClickElement(strSelector); }
    // Waits until the element is shown, scrolls it into the middle of its panel's view and clicks
    // it, as a user would (a disabled control takes the click and does nothing).
    bool ClickWhenShown(const std::string& strSelector);
    void Type(const std::string& strText) { View().Type(strText); }
    void PressKey(int nVirtualKey, uint32_t nModifiers = 0) { View().PressKey(nVirtualKey, nModifiers); }
    // Resizes the view as the window does.
    void Resize(int nWidth, int nHeight);

    // B, G, R, A of a pixel of the newest frame, after the page has painted what it shows now.
    std::array<uint8_t, 4> Pixel(int nX, int nY);
    // The centre of the first element matching the selector, {-1, -1} when there is none.
    std::array<int, 2> CentreOf(const std::string& strSelector);

    // The page's console, "level|text", and its errors (uncaught exceptions and console.error).
    std::vector<std::string> Console() const;
    std::vector<std::string> Errors() const;

private:
    friend class PageCommandTable;
    struct Held;

    void Record(Call call);
    CefRefPtr<PageView> m_view;
    std::unique_ptr<XAsyncBrowserHandler> m_handler;
    std::map<std::string, Reply> m_replies;
    std::vector<Call> m_calls;
    std::vector<std::string> m_cancels;
    std::vector<std::unique_ptr<Held>> m_held;
};
