/*
 * Runs a page of the program in a windowless test browser and puts recorded, scripted answers in
 * place of the program's command handlers. Open starts the browser host once per process,
 * registers each of the program's commands with one common handler and loads the page. A query of
 * the page then goes through the router to that handler, which records it in the running test and
 * answers it from m_replies or holds it for a later answer. Towards the page, the program's own
 * functions find the test browser through an installed browser list. TearDown undoes this in an
 * order that keeps the handler alive while the router may still call it.
 */
#include "PageTest.h"

#include "Interface/CallbackProxy.h"
#include "Interface/ChromeBrowserCallback.h"
#include "Interface/IBrowserList.h"
#include "Interface/XAsyncBrowserHandler.h"
#include "Interface/XCefRpc.h"
#include "app/SchemeRegistration.h"
#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefProcess.h"
#include "tests/support/BrowserHarness.h"
#include "tests/support/GtkTestSupport.h"

#include <cjson/cJSON.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

// The program's scheme registration, as its application object does it.
class PageApp : public CefApp {
public:
    void OnRegisterCustomSchemes(CefSchemeRegistrar* pRegistrar) override
    {
        std::vector<CefString> cookieSchemes;
        RegisterCustomSchemes(pRegistrar, cookieSchemes);
    }
};

// Starts the stand-in once per test program with the page-file scheme. The application-data
// folder points at a fresh temporary folder, so the log and the settings stay out of the user's.
bool StartHost()
{
    // The static runs the start once; later calls get the stored outcome, a failure included, and
    // do not try again.
    static const bool bStarted = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "kestrune-page-XXXXXX").string();
        // mkdtemp writes the name it made over the X characters, so the string must be modifiable
        // and holds the real folder afterwards.
        if (::mkdtemp(folder.data()) == nullptr) {
            return false;
        }
        // Set before GTK and the browser start, since a library may read the variable once and
        // keep the value.
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(g_getenv("XDG_DATA_HOME"), error);
        });
        if (!gtktest::Init()) {
            return false;
        }
        // Static, so that the argument pointers stay valid after this function has returned.
        static char arg0[] = "page_tests";
        static char* argv[] = {arg0, nullptr};
        if (!CefInitialize(CefMainArgs(1, argv), CefSettings(), new PageApp, nullptr)) {
            return false;
        }
        RegisterSchemeHandlers();
        // Exit handlers run in the reverse order of their registration, so the browser shuts down
        // before the temporary folder is removed.
        std::atexit([] { CefShutdown(); });
        return true;
    }();
    return bStarted;
}

// A frame that passes scripts on to the page's real frame and reports what they throw as an
// error of the page, as the program would see it in its log.
class ReportingFrame : public CefFrame {
public:
    explicit ReportingFrame(CefRefPtr<CefFrame> frame) : CefFrame(nullptr, 1), m_frame(std::move(frame)) {}

    CefString GetURL() override { return m_frame->GetURL(); }
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int nStartLine) override
    {
        // The line breaks around the code keep a line comment at its end from swallowing the
        // closing brace. They also move the code down one line, so a line number reported from
        // inside it is one higher than in the code passed in.
        m_frame->ExecuteJavaScript(
            CefString("try {\n" + code.ToString() + "\n} catch (e) { console.error('Uncaught ' + e); }"),
            scriptUrl, nStartLine);
    }

private:
    CefRefPtr<CefFrame> m_frame;
};

// The page's browser under the identifier the program gives that page.
class AliasBrowser : public CefBrowser {
public:
    // Shares the real browser's host and replaces the identifier and the main frame, so scripts
    // sent through this object take the reporting way.
    AliasBrowser(int nId, CefRefPtr<CefBrowser> browser)
        : CefBrowser(nId, false, browser->GetHost()), m_frame(new ReportingFrame(browser->GetMainFrame()))
    {
    }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_frame.get(); }

private:
    CefRefPtr<ReportingFrame> m_frame;
};

class AliasList : public IBrowserList {
public:
    AliasList(int nId, CefRefPtr<CefBrowser> browser)
    {
        // The list has a place for either page, and identifier n stands at index n - 1. For page 2
        // the entry at index 0 stays null. The identifier must be 1 or 2.
        m_browsers.resize(2);
        m_browsers[static_cast<std::size_t>(nId - 1)] = new AliasBrowser(nId, std::move(browser));
    }
    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override { return m_browsers; }

private:
    std::vector<CefRefPtr<CefBrowser>> m_browsers;
};

// Gives the first element of the params array when it is an object, and "{}" for anything else,
// including text that is not JSON: cJSON answers null for null, and deleting null does nothing.
std::string ParamsOf(const CefString& request)
{
    cJSON* pRoot = cJSON_Parse(request.ToString().c_str());
    std::string strParams = "{}";
    const cJSON* pParams = cJSON_GetObjectItemCaseSensitive(pRoot, "params");
    const cJSON* pFirst = cJSON_IsArray(pParams) ? cJSON_GetArrayItem(pParams, 0) : nullptr;
    if (cJSON_IsObject(pFirst)) {
        char* pText = cJSON_PrintUnformatted(pFirst);
        strParams = pText;
        cJSON_free(pText);
    }
    cJSON_Delete(pRoot);
    return strParams;
}

// Gives the whole params value, or an empty text when there is none. For params of [{"set":"1"}]
// this keeps the array brackets, which ParamsOf leaves out.
std::string RawParamsOf(const CefString& request)
{
    cJSON* pRoot = cJSON_Parse(request.ToString().c_str());
    std::string strParams;
    if (const cJSON* pParams = cJSON_GetObjectItemCaseSensitive(pRoot, "params")) {
        char* pText = cJSON_PrintUnformatted(pParams);
        strParams = pText;
        cJSON_free(pText);
    }
    cJSON_Delete(pRoot);
    return strParams;
}

// Wraps a test's JSON as the program wraps its own results. The parsed value is handed to
// MakeResult and not deleted here. Text that is not JSON marks the running test as failed without
// ending it.
std::string ResultText(const std::string& strJson)
{
    cJSON* pValue = cJSON_Parse(strJson.c_str());
    EXPECT_NE(pValue, nullptr) << "not JSON: " << strJson;
    return MakeResult(pValue, 0, "win://");
}

} // namespace

// The client of the page's view: the harness browser plus the router that the program's client
// passes page messages and navigation to, and the page's console.
class PageView : public HarnessBrowser, public CefRequestHandler, public CefDisplayHandler {
public:
    PageView(int nWidth, int nHeight) : HarnessBrowser(nWidth, nHeight) {}

    bool Open(const std::string& strUrl) { return Load(strUrl); }

    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId source, CefRefPtr<CefProcessMessage> message) override
    {
        return m_router->OnProcessMessageReceived(browser, frame, source, message);
    }
    // The router has to hear of a navigation to cancel the queries still pending from the page
    // being left. False lets the navigation go on.
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest>,
                        bool) override
    {
        m_router->OnBeforeBrowse(browser, frame);
        return false;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override
    {
        // The router is told first, while the browser is still known, and then the harness does
        // its own closing.
        m_router->OnBeforeClose(browser);
        HarnessBrowser::OnBeforeClose(browser);
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t level, const CefString& message,
                          const CefString& source, int nLine) override
    {
        // Stored as "text (source:line)" with its level, from which Errors later picks. Returning
        // true keeps the message out of the browser's own output.
        m_console.push_back(
            {level, message.ToString() + " (" + source.ToString() + ":" + std::to_string(nLine) + ")"});
        return true;
    }

    struct Message {
        cef_log_severity_t level;
        std::string strText;
    };

    CefRefPtr<CefMessageRouterBrowserSide> m_router = CefMessageRouterBrowserSide::Create({});
    std::vector<Message> m_console;
};

// A query left open. Holding the proxy keeps its callback available, so the test can answer after
// the handler has returned.
struct PageTest::Held {
    std::string method;
    CefRefPtr<CallbackProxy> proxy;
    bool bPersistent = false;
};

// The command table's handlers: each records its query in the running test and answers as the
// test said.
class PageCommandTable {
public:
    // The handlers are static functions without an object of their own, so they reach the running
    // test through this pointer. The reference lets Open set it and TearDown clear it.
    static PageTest*& Current()
    {
        static PageTest* s_pTest = nullptr;
        return s_pTest;
    }

    static bool Command(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t,
                        const CefString& request, bool bPersistent, CefRefPtr<CallbackProxy> proxy,
                        const XCefRpcRequest& rpc)
    {
        PageTest* pTest = Current();
        // Between tests there is nobody to record for; the query counts as handled and gets no
        // answer.
        if (pTest == nullptr) {
            return true;
        }
        const std::string strMethod = rpc.method.ToString();
        // Recorded before it is answered, so a test can wait for a query that is held as well.
        pTest->Record({strMethod, ParamsOf(request), bPersistent, RawParamsOf(request)});
        const auto it = pTest->m_replies.find(strMethod);
        // A method without a set reply succeeds with the result true, so a test has to name only
        // the answers it cares about.
        const PageTest::Reply reply =
            it != pTest->m_replies.end() ? it->second : PageTest::Reply::Result("true");
        switch (reply.kind) {
        case PageTest::Reply::Kind::Success:
            proxy->Success(CefString(reply.strText));
            break;
        case PageTest::Reply::Kind::Failure:
            proxy->Failure(reply.nCode, CefString(reply.strText));
            break;
        case PageTest::Reply::Kind::Never:
        case PageTest::Reply::Kind::Later:
            // Both kinds are kept in the same way; a held query gets its answer when the test
            // calls AnswerHeld or, for the status, PushStatus.
            pTest->m_held.push_back(
                std::make_unique<PageTest::Held>(PageTest::Held{strMethod, proxy, bPersistent}));
            break;
        }
        return true;
    }

    static void Cancel(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t)
    {
        // The query's method is not given to a cancel handler; the only persistent query of the
        // pages is the status query.
        if (PageTest* pTest = Current()) {
            pTest->m_cancels.push_back("async_read_printer_status");
            // With the held status query gone, PushStatus answers false until the page asks again.
            std::erase_if(pTest->m_held,
                          [](const std::unique_ptr<PageTest::Held>& held) { return held->bPersistent; });
        }
    }
};

PageTest::Reply PageTest::Reply::Result(const std::string& strJson)
{
    return Success(ResultText(strJson));
}

PageTest::Reply PageTest::Reply::FailureResult(const std::string& strJson)
{
    return Failure(0, ResultText(strJson));
}

// The status query is held from the start, as its answers are pushed by the test. Either default
// can be replaced with SetReply before the page opens.
PageTest::PageTest()
{
    m_replies["async_get_language"] = Reply::Result("{\"language\":\"en\"}");
    m_replies["async_read_printer_status"] = Reply::Later();
}

PageTest::~PageTest() = default;

// Closing comes first, while the handler is still registered, so cancellations on the way can
// reach it. It is then taken out of the router, which holds a plain pointer to it, and freed last.
// Without an open page the first block is skipped.
void PageTest::TearDown()
{
    if (m_view) {
        m_view->Close();
        m_view->m_router->RemoveHandler(m_handler.get());
    }
    m_held.clear();
    IBrowserList::Install(nullptr);
    PageCommandTable::Current() = nullptr;
    m_view = nullptr;
    m_handler.reset();
}

// A test can open one page; a second call answers false. The answer is also false when the host
// did not start, the load failed or the document did not complete in time.
bool PageTest::Open(Page page, int nWidth, int nHeight)
{
    if (!StartHost() || m_view) {
        return false;
    }
    m_handler = std::make_unique<XAsyncBrowserHandler>();
    // The names come from the program's own command list, so a command added there is recorded and
    // answered here without a change.
    for (const ChromeBrowserCallback::PageCommand& command : ChromeBrowserCallback::GetCommands()) {
        m_handler->AddMethod("app://", command.name,
                             {command.name, &PageCommandTable::Command, &PageCommandTable::Cancel});
    }
    // Set before the load, because the page may send its first queries while it loads.
    PageCommandTable::Current() = this;
    m_view = new PageView(nWidth, nHeight);
    m_view->m_router->AddHandler(m_handler.get(), false);
    if (!m_view->Open(page == Page::Main ? kMainUrl : kReliefUrl)) {
        // Takes the handler out again and drops the view, so that TearDown finds no page to close.
        m_view->m_router->RemoveHandler(m_handler.get());
        m_view = nullptr;
        return false;
    }
    // Needs the browser that the load created. From here on the program's functions that send
    // scripts to the main or the relief page reach this view.
    IBrowserList::Install(std::make_shared<AliasList>(page == Page::Main ? 1 : 2, m_view->GetBrowser()));
    // The load has ended; the page's load event and its boot follow at once.
    return WaitForValue("document.readyState", "complete");
}

HarnessBrowser& PageTest::View()
{
    if (!m_view) {
        throw std::logic_error("no page is open");
    }
    return *m_view;
}

void PageTest::SetReply(const std::string& strMethod, Reply reply)
{
    m_replies[strMethod] = std::move(reply);
}

// Answers the oldest held query of the method and returns false when there is none. A reply of
// kind Never or Later takes the query off the list without answering it.
bool PageTest::AnswerHeld(const std::string& strMethod, const Reply& reply)
{
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if ((*it)->method != strMethod) {
            continue;
        }
        // Copied out first, since erasing the entry destroys the Held object and its reference.
        // The entry is gone before the page gets the answer, so a new query sent in response
        // cannot be mixed up with it.
        const CefRefPtr<CallbackProxy> proxy = (*it)->proxy;
        // A success leaves a persistent query open for more answers.
        if (!(*it)->bPersistent || reply.kind != Reply::Kind::Success) {
            m_held.erase(it);
        }
        if (reply.kind == Reply::Kind::Failure) {
            proxy->Failure(reply.nCode, CefString(reply.strText));
        } else if (reply.kind == Reply::Kind::Success) {
            proxy->Success(CefString(reply.strText));
        }
        return true;
    }
    return false;
}

std::vector<PageTest::Call> PageTest::CallsOf(const std::string& strMethod) const
{
    std::vector<Call> calls;
    for (const Call& call : m_calls) {
        if (call.method == strMethod) {
            calls.push_back(call);
        }
    }
    return calls;
}

// Counts the calls since the test began, not since the last wait, so a later wait has to ask for a
// higher number.
bool PageTest::WaitForCalls(const std::string& strMethod, std::size_t n, int nSeconds)
{
    return BrowserHarness::PumpUntil([&] { return CallsOf(strMethod).size() >= n; }, nSeconds);
}

// The query stays held, so statuses can be pushed one after another. False means that the page has
// not asked yet, or that its query was cancelled.
bool PageTest::PushStatus(const std::string& strSnapshotJson)
{
    for (const std::unique_ptr<Held>& held : m_held) {
        if (held->bPersistent && held->method == "async_read_printer_status") {
            held->proxy->Success(CefString(ResultText(strSnapshotJson)));
            return true;
        }
    }
    return false;
}

std::string PageTest::Await(const std::string& strExpression, int nSeconds)
{
    // Evaluate does not wait for promises, so the outcome is put into a global variable and
    // polled. The value comes back as JSON, a text therefore in quotes; a rejection comes back as
    // a marked text. The closing 0 keeps the promise from being the script's own value.
    Evaluate("window.__awaited = undefined; Promise.resolve((" + strExpression +
             ")).then(v => { window.__awaited = JSON.stringify(v); },"
             " e => { window.__awaited = '<rejected: ' + e + '>'; }); 0");
    std::string strValue = "undefined";
    // A promise that resolves to undefined looks the same as one still pending, so it too ends
    // with the no-answer text after the full wait.
    BrowserHarness::PumpUntil(
        [&] { return (strValue = Evaluate("String(window.__awaited)")) != "undefined"; }, nSeconds);
    return strValue == "undefined" ? "<no answer>" : strValue;
}

void PageTest::Pump(int nMilliseconds)
{
    gtktest::PumpFor(std::chrono::milliseconds(nMilliseconds));
}

void PageTest::Resize(int nWidth, int nHeight)
{
    // The size is set first, because WasResized makes the browser ask the view for it. The page
    // follows later; wait for its innerWidth before measuring.
    View().SetViewSize(nWidth, nHeight);
    View().GetHost()->WasResized();
}

std::array<uint8_t, 4> PageTest::Pixel(int nX, int nY)
{
    // The page has painted what it shows now once no paint has come for a while.
    int nPaints = -1;
    // Starting at -1 makes the first round run. The loop ends when 150 ms pass without a new
    // paint, or after 50 rounds, about 7.5 seconds, on a page that keeps painting.
    for (int nRound = 0; nRound < 50 && nPaints != View().PaintCount(); ++nRound) {
        nPaints = View().PaintCount();
        Pump(150);
    }
    return View().Pixel(nX, nY);
}

// The element is scrolled into view before its place is measured, and the place is remembered in
// the page between looks, so two equal looks in a row are needed. The click follows only when they
// came in time; otherwise the answer is false.
bool PageTest::ClickWhenShown(const std::string& strSelector)
{
    // Answers that come meanwhile may still move the element: it is clicked once it has kept its
    // place from one look to the next, with the page's events run in between.
    return WaitForValue("(() => { const e = document.querySelector('" + strSelector +
                            "'); if (!e || !e.getClientRects().length) return 'not shown';"
                            " e.scrollIntoView({block: 'center'}); const r = JSON.stringify(e.getBoundingClientRect());"
                            " const same = window.clickPlace === r; window.clickPlace = r;"
                            " return same ? 'ok' : 'moving'; })()",
                        "ok") &&
           ClickElement(strSelector);
}

// Whole window pixels: left 10 and width 25 give 22.5, rounded to 23. Without a matching element
// the answer is {-1, -1}, a point outside the window.
std::array<int, 2> PageTest::CentreOf(const std::string& strSelector)
{
    const std::string strCentre = Evaluate("(() => { const e = document.querySelector('" + strSelector +
                                           "'); if (!e) return ''; const r = e.getBoundingClientRect();"
                                           " return Math.round(r.left + r.width / 2) + ','"
                                           " + Math.round(r.top + r.height / 2); })()");
    const std::size_t nComma = strCentre.find(',');
    if (nComma == std::string::npos) {
        return {-1, -1};
    }
    return {std::stoi(strCentre.substr(0, nComma)), std::stoi(strCentre.substr(nComma + 1))};
}

// Lines have the form "level|text", with the level as its number; the list is empty when no page
// is open.
std::vector<std::string> PageTest::Console() const
{
    std::vector<std::string> lines;
    if (m_view) {
        for (const PageView::Message& message : m_view->m_console) {
            lines.push_back(std::to_string(message.level) + "|" + message.strText);
        }
    }
    return lines;
}

// Takes messages of exactly the error level, so warnings do not fail a test. What scripts sent by
// the program throw is included, since ReportingFrame writes it to the console as an error.
std::vector<std::string> PageTest::Errors() const
{
    std::vector<std::string> lines;
    if (m_view) {
        for (const PageView::Message& message : m_view->m_console) {
            if (message.level == LOGSEVERITY_ERROR) {
                lines.push_back(message.strText);
            }
        }
    }
    return lines;
}

// Called by the command handler for the queries it receives. The list grows in order of arrival
// and is not cleared during a test, which is what lets tests compare calls from a known index
// onwards.
void PageTest::Record(Call call)
{
    m_calls.push_back(std::move(call));
}
