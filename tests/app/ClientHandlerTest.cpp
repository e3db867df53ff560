/*
 * Drives ClientHandler through browsers created in GTK widgets, and checks what it tells its
 * render handlers, the main window, the message router and the desktop. SetUp starts the browser
 * platform, registers a contributor of one page command and replaces the main window's receiver
 * and the URL opener with recorders. Each fixture test then creates its browsers, pumps the GTK
 * loop until an expected state appears and compares what was recorded. Browser work arrives
 * through that loop, so waiting means pumping and not sleeping. TearDown closes the browsers
 * before it shuts the platform down and releases the widgets. Two tests at the end need no
 * fixture: one for the process-wide client, one for FormatString.
 */
#include "AppTestSupport.h"
#include "PageSchemeTestSupport.h"
#include "tests/support/GtkTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScriptEvaluation.h"

#include "Interface/BrowserObservers.h"
#include "Interface/IBrowserList.h"
#include "Interface/ImgBrowserProvider.h"
#include "Interface/MainBrowserProvider.h"
#include "Interface/PageReply.h"
#include "Interface/XAsyncBrowserHandler.h"
#include "app/ClientHandler.h"
#include "app/SchemeRegistration.h"
#include "base/GLibDispatchContext.h"
#include "base/MainWindowMessages.h"
#include "platform/cef/CefApp.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/CefTask.h"
#include "printing/CPrintConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using testing::HasSubstr;
using testing::Not;

namespace {

// GetViewRect reports this size and OnPaint expects it back, so a frame painted at another size
// fails the running test.
constexpr int kViewWidth = 320;
constexpr int kViewHeight = 200;

// Passed to CefInitialize in SetUp, so the program's own schemes are known to the browsers under
// test. The names gathered in cookieSchemes are dropped on return, as no test reads them.
class TestApp : public CefApp {
public:
    void OnRegisterCustomSchemes(CefSchemeRegistrar* pRegistrar) override
    {
        std::vector<CefString> cookieSchemes;
        RegisterCustomSchemes(pRegistrar, cookieSchemes);
    }
};

// The off-screen window of one page: its own window handle, the browsers it painted and the
// threads that asked for its handle.
class TestRenderHandler : public ClientHandler::RenderHandler {
public:
    explicit TestRenderHandler(GtkWidget* pWindow) : m_pWindow(pWindow) {}

    // Notes the calling thread before it answers. The lock is needed because a worker thread may
    // be the caller; WorkersHandTheirCallsToTheUIThread uses the record to prove that it was not.
    CefWindowHandle GetWindowHandle() override
    {
        std::lock_guard lock(m_mutex);
        m_askedOn.push_back(std::this_thread::get_id());
        return m_pWindow;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {}
    bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override
    {
        rect = CefRect(0, 0, kViewWidth, kViewHeight);
        return true;
    }
    // Keeps browser identifiers in a set, so repeated frames of one browser count once while a
    // frame from a second browser shows as an extra element. Unlike m_askedOn, m_painted has no
    // lock, so read it only from the thread that paints.
    void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType, const RectList&, const void*, int nWidth,
                 int nHeight) override
    {
        EXPECT_EQ(nWidth, kViewWidth);
        EXPECT_EQ(nHeight, kViewHeight);
        m_painted.insert(browser->GetIdentifier());
    }

    // Returns a copy made under the lock, so the caller can compare it while further calls are
    // being recorded.
    std::vector<std::thread::id> AskedOn()
    {
        std::lock_guard lock(m_mutex);
        return m_askedOn;
    }

    std::set<int> m_painted;

private:
    GtkWidget* const m_pWindow;
    std::mutex m_mutex;
    std::vector<std::thread::id> m_askedOn;
};

// The client as the program has it, plus the browsers it saw made and closed, in order.
class TestClient : public ClientHandler {
public:
    // The base class runs first: Create waits for m_created to grow, and by then the client must
    // already have sorted the browser into its main or image place.
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override
    {
        ClientHandler::OnAfterCreated(browser);
        m_created.push_back(browser);
    }
    // The identifier is noted before the base class runs, because closing the last browser there
    // ends the message loop and the order of closing must be on record by then. Storing a number
    // adds no reference to the closed browser.
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override
    {
        m_closed.push_back(browser->GetIdentifier());
        ClientHandler::OnBeforeClose(browser);
    }
    std::vector<CefRefPtr<CefBrowser>> m_created;
    std::vector<int> m_closed;
};

// Lets a lambda be posted as a CefTask; ClosingOneBrowserKeepsTheRouterAndTheLastQuitsTheLoop uses
// it for its time limit.
class TestTask : public CefTask {
public:
    explicit TestTask(std::function<void()> work) : m_work(std::move(work)) {}
    void Execute() override { m_work(); }

private:
    std::function<void()> m_work;
};

// A router handler whose end the tests can see.
std::atomic<int> g_nHandlersDeleted{0};

// Each destruction raises the counter that SetUp resets to 0, so a test can tell whether the
// router still holds its handler (0) or has let it go once (1).
class TrackedHandler : public XAsyncBrowserHandler {
public:
    ~TrackedHandler() override { ++g_nHandlersDeleted; }
};

// Reports success at once through the proxy and ignores its other arguments. Query turns that
// success into text starting with "ok:", so this prefix shows that the whole way from page to
// handler and back works.
bool Echo(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, std::int64_t, const CefString&,
          bool, CefRefPtr<CallbackProxy> proxy, const XCefRpcRequest&)
{
    CallbackSuccess(proxy);
    return true;
}

// A contributor of one page command, "test_echo".
class EchoContributor : public XCefCallback {
public:
    void RegisterCommands() override {}
    void BindV8Functions(CefRefPtr<CefV8Value>, CefRefPtr<CefV8Context>) override {}
    // The raw pointer leaves through the set and this class keeps no copy, so the receiver has to
    // delete it. The tests expect that deletion exactly once, when the client's last browser
    // closes.
    void CreateMessageHandlers(std::set<CefMessageRouterBrowserSide::Handler*>& handlers) override
    {
        auto* pHandler = new TrackedHandler;
        // The protocol and the method name must match the "protocol" and "method" values in the
        // JSON that Query sends; change them together.
        pHandler->AddMethod("app://", "test_echo", AsyncMethod{"test_echo", &Echo, nullptr});
        handlers.insert(pHandler);
    }
};

// Writes each answer as a word, so a refusal by Continue(false) can be told from a Cancel, which
// would read "cancelled".
class RecordingQuota : public CefQuotaCallback {
public:
    void Continue(bool bAllow) override { m_answers.push_back(bAllow ? "granted" : "refused"); }
    void Cancel() override { m_answers.push_back("cancelled"); }
    std::vector<std::string> m_answers;
};

class ClientHandlerTest : public ::testing::Test {
protected:
    // An early return, by the skip or by a failed CefInitialize, leaves m_context null. GoogleTest
    // still calls TearDown in that case, and TearDown relies on the null to know that there is
    // nothing to undo.
    void SetUp() override
    {
        if (!gtktest::Init())
            GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
        // The script counts loads in window.name, which survives a reload of the same page: an
        // empty name becomes "1", the next load makes it "2".
        // ReloadPageRunsTheReloadInTheMainFrame reads this count, and CreateBoth waits for the
        // title.
        app_test::WriteBytes(m_pages.Path() / "index.html",
                             app_test::PageFile("<!DOCTYPE html><html><head><title>page</title><script>"
                                                "window.name = String(Number(window.name || 0) + 1);"
                                                "</script></head><body><p id=\"p\">page</p></body></html>"));
        // Static arrays give a writable argument list that stays valid after SetUp returns.
        static char arg0[] = "app_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), new TestApp, nullptr));
        RegisterSchemeHandlers();
        // Added before a browser exists, so the contributor is there when the client collects its
        // message handlers. TearDown clears the observers, otherwise the next test would add a
        // second contributor of the same command.
        BrowserObservers::Get()->Add(new EchoContributor);
        g_nHandlersDeleted = 0;

        // A new GTK widget has a floating reference. Sinking it makes the fixture an owner, so
        // these widgets live without a parent until g_object_unref in TearDown.
        for (GtkWidget** ppWindow : {&m_pMainTop, &m_pMainWindow, &m_pImageWindow, &m_pOtherWindow})
            *ppWindow = GTK_WIDGET(g_object_ref_sink(gtk_fixed_new()));
        m_context = utils::win::GLibDispatchContext::Create();
        // The main window's messages are delivered through this context, so it is bound before the
        // receiver is installed and before a client call can post one.
        utils::win::DispatchContext::Bind(m_pMainTop, m_context);
        // Keeps only the message number; the two parameters are ignored and the answer is 0 for
        // each message.
        InstallMainWindowReceiver(m_pMainTop, [this](std::uint32_t message, std::uintptr_t, std::intptr_t) {
            m_messages.push_back(message);
            return std::intptr_t{0};
        });
        m_mainHandler = new TestRenderHandler(m_pMainWindow);
        m_imageHandler = new TestRenderHandler(m_pImageWindow);
        // Puts a recorder in place of the desktop browser, so the popup test can compare addresses
        // and nothing is launched.
        m_client->SetUrlOpener([this](const std::string& strUrl) { m_opened.push_back(strUrl); });
    }

    void TearDown() override
    {
        if (m_context == nullptr)
            return;
        // Goes through every browser the client saw, including those a test has closed already.
        for (const CefRefPtr<CefBrowser>& browser : m_client->m_created)
            browser->GetHost()->CloseBrowser(true);
        // The number of closed browsers has to catch up with the number created before the
        // platform goes down. The result is not checked: if the wait runs out, the cleanup still
        // continues.
        gtktest::PumpUntilForView([this] { return m_client->m_closed.size() == m_client->m_created.size(); });
        // Drops the recorder's references before CefShutdown, so m_created does not hold a browser
        // beyond the life of the platform.
        m_client->m_created.clear();
        CefShutdown();
        BrowserObservers::Get()->Clear();
        // Undoes SetUp in reverse: the receiver, which captures this fixture, goes first, then the
        // binding, then the context, and the widgets that the binding refers to are released last.
        InstallMainWindowReceiver(nullptr, {});
        utils::win::DispatchContext::Unbind(m_pMainTop);
        m_context->Stop();
        for (GtkWidget* pWindow : {m_pMainTop, m_pMainWindow, m_pImageWindow, m_pOtherWindow})
            g_object_unref(pWindow);
    }

    // Creates a browser whose host has pWindow as parent and waits until the client has it.
    void Create(GtkWidget* pWindow, const std::string& strUrl)
    {
        CefWindowInfo windowInfo;
        windowInfo.SetAsWindowless(pWindow, true);
        // Waiting for growth beyond the earlier count, and not for a fixed number, lets Create
        // serve the first, second and third browser alike.
        const std::size_t nBefore = m_client->m_created.size();
        ASSERT_TRUE(
            CefBrowserHost::CreateBrowser(windowInfo, m_client, strUrl, CefBrowserSettings(), nullptr));
        ASSERT_TRUE(gtktest::PumpUntilForView([&] { return m_client->m_created.size() > nBefore; }));
    }

    // Sets both render handlers before a browser exists, because the client recognises a browser
    // by its handler's window. The main browser is made first and so closes first in tests that
    // close all. Waiting for both titles means that tests can run scripts on loaded pages straight
    // away.
    void CreateBoth()
    {
        m_client->SetOSRHandler(m_mainHandler);
        m_client->SetImageOSRHandler(m_imageHandler);
        Create(m_pMainWindow, m_pages.Url("index.html"));
        Create(m_pImageWindow, m_pages.Url("index.html"));
        ASSERT_TRUE(gtktest::PumpUntilForView(
            [this] { return m_client->GetBrowser() && m_client->GetImageBrowser(); }));
        ASSERT_TRUE(WaitForValue(m_client->GetBrowser(), "document.title", "page"));
        ASSERT_TRUE(WaitForValue(m_client->GetImageBrowser(), "document.title", "page"));
    }

    // Blocks by pumping the loop until the script's result arrives, so other callbacks of the
    // client can run during a call.
    static std::string Evaluate(CefRefPtr<CefBrowser> browser, const std::string& strScript)
    {
        return webtest::EvaluateScriptText(browser->GetHost()->GetWebView(), strScript,
                                           gtktest::PumpUntilForView);
    }

    // Evaluates the script again and again until the text matches, since navigation and page
    // changes finish at a time the test can't know. False means the wait ran out.
    static bool WaitForValue(CefRefPtr<CefBrowser> browser, const std::string& strScript,
                             const std::string& strExpected)
    {
        return gtktest::PumpUntilForView([&] { return Evaluate(browser, strScript) == strExpected; });
    }

    // Sends the page command "test_echo" from the browser's page; its answer or failure as text.
    static std::string Query(CefRefPtr<CefBrowser> browser)
    {
        // The answer is emptied first, so a second Query in the same test can't read the result of
        // the one before.
        Evaluate(browser, "window.answer = ''; cefQuery({request: JSON.stringify({jsonrpc: '2.0', "
                          "protocol: 'app://', method: 'test_echo', params: [{}], id: 1}), "
                          "onSuccess: r => window.answer = 'ok:' + r, "
                          "onFailure: (c, m) => window.answer = 'failed:' + c + ':' + m});");
        std::string strAnswer;
        // The condition stores the text it tests. Either callback writes a non-empty text; if none
        // comes in time the result is "", which fails the callers' check for "ok:".
        gtktest::PumpUntilForView([&] { return !(strAnswer = Evaluate(browser, "window.answer")).empty(); });
        return strAnswer;
    }

    // The main window's messages up to a marker posted now: everything posted before has arrived.
    std::vector<std::uint32_t> MessagesSoFar()
    {
        // Only the marker is removed. The earlier messages stay in m_messages and are returned
        // again by the next call, so a test that wants only the new ones clears the vector in
        // between. This counts on messages arriving in the order they were posted.
        EXPECT_TRUE(PostMainWindowMessage(MainWindowMessage::Raise));
        EXPECT_TRUE(gtktest::PumpUntilForView(
            [this] { return !m_messages.empty() && m_messages.back() == MainWindowMessage::Raise; }));
        m_messages.pop_back();
        return m_messages;
    }

    // Members are destroyed in reverse order of declaration, so the data folder and the pages
    // outlive the client and the handlers declared below.
    const app_test::ScopedAppData m_data;
    const app_test::ScopedBuiltPageFolder m_pages;
    GtkWidget* m_pMainTop = nullptr;
    GtkWidget* m_pMainWindow = nullptr;
    GtkWidget* m_pImageWindow = nullptr;
    GtkWidget* m_pOtherWindow = nullptr;
    std::shared_ptr<utils::win::GLibDispatchContext> m_context;
    std::vector<std::uint32_t> m_messages;
    // Made with the fixture object, so the client exists before SetUp initialises GTK and the
    // browser platform.
    CefRefPtr<TestClient> m_client = new TestClient;
    CefRefPtr<TestRenderHandler> m_mainHandler;
    CefRefPtr<TestRenderHandler> m_imageHandler;
    std::vector<std::string> m_opened;
};

// The image browser is created first on purpose. Were the client to go by order of creation or by
// identifier, the two would be swapped; the list must still put main first and image second.
TEST_F(ClientHandlerTest, BrowsersAreToldApartByWindowAndEachPaintsThroughItsOwnHandler)
{
    // The list has two fixed places, main then image, with null for a browser that doesn't exist
    // yet. The image browser alone therefore gives {null, image}.
    EXPECT_EQ(m_client->GetBrowserList(), (std::vector<CefRefPtr<CefBrowser>>{nullptr, nullptr}));
    m_client->SetOSRHandler(m_mainHandler);
    m_client->SetImageOSRHandler(m_imageHandler);
    // The image page's browser is made first, so it gets the lower identifier.
    Create(m_pImageWindow, m_pages.Url("index.html"));
    EXPECT_EQ(m_client->GetBrowserList(),
              (std::vector<CefRefPtr<CefBrowser>>{nullptr, m_client->GetImageBrowser()}));
    // One browser is not enough for a layout; the items appear only once both exist.
    EXPECT_TRUE(m_client->GetLayoutItems().empty());
    Create(m_pMainWindow, m_pages.Url("index.html"));

    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    const CefRefPtr<CefBrowser> image = m_client->GetImageBrowser();
    EXPECT_EQ(main->GetHost()->GetWindowHandle(), m_pMainWindow);
    EXPECT_EQ(image->GetHost()->GetWindowHandle(), m_pImageWindow);
    EXPECT_LT(image->GetIdentifier(), main->GetIdentifier());
    EXPECT_EQ(m_client->GetBrowserList(), (std::vector<CefRefPtr<CefBrowser>>{main, image}));
    EXPECT_EQ(IBrowserList::GetInstalled()->GetBrowserList(),
              (std::vector<CefRefPtr<CefBrowser>>{main, image}));

    ASSERT_TRUE(gtktest::PumpUntilForView(
        [this] { return !m_mainHandler->m_painted.empty() && !m_imageHandler->m_painted.empty(); }));
    // Comparing whole sets also proves the negative: neither handler got a frame of the other's
    // browser.
    EXPECT_EQ(m_mainHandler->m_painted, std::set<int>{main->GetIdentifier()});
    EXPECT_EQ(m_imageHandler->m_painted, std::set<int>{image->GetIdentifier()});

    // Both panes, once: the main page flowing over the whole area, the image page hidden.
    const UILayout::Items items = m_client->GetLayoutItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->window, m_pMainWindow);
    EXPECT_EQ(items[0]->mode, 1);
    EXPECT_EQ(items[0]->widthValue, 100u);
    EXPECT_EQ(items[0]->widthUnit, 1);
    EXPECT_EQ(items[0]->heightValue, 100u);
    EXPECT_EQ(items[0]->heightUnit, 1);
    EXPECT_EQ(items[1]->window, m_pImageWindow);
    EXPECT_EQ(items[1]->mode, 0);
    EXPECT_EQ(items[1]->widthValue, 0u);

    // A third browser, of a window without a render handler, is counted but adds no panes;
    // render calls for it do nothing.
    Create(m_pOtherWindow, m_pages.Url("index.html"));
    // This is the first look at the messages, so the single Size stands for all three creations.
    EXPECT_EQ(MessagesSoFar(), std::vector<std::uint32_t>{MainWindowMessage::Size});
    EXPECT_EQ(m_client->GetLayoutItems(), items);
    EXPECT_EQ(m_client->GetBrowserList(), (std::vector<CefRefPtr<CefBrowser>>{main, image}));
    const CefRefPtr<CefBrowser> other = m_client->m_created.back();
    // Distinct values show that the refused call left the rectangle as it was.
    CefRect rect(1, 2, 3, 4);
    EXPECT_FALSE(m_client->GetViewRect(other, rect));
    EXPECT_EQ(rect, CefRect(1, 2, 3, 4));
    const std::uint8_t pixels[4] = {};
    // A wrongly routed call would be seen twice: the 1 x 1 size fails the check in
    // TestRenderHandler::OnPaint, and the third identifier would turn up in a painted set.
    m_client->OnPaint(other, PET_VIEW, {CefRect(0, 0, 1, 1)}, pixels, 1, 1);
    EXPECT_EQ(m_mainHandler->m_painted, std::set<int>{main->GetIdentifier()});
    EXPECT_EQ(m_imageHandler->m_painted, std::set<int>{image->GetIdentifier()});
}

// The main browser is created first here, so there is a moment with only one browser in which the
// image provider must still be empty and not fall back to the main one.
TEST_F(ClientHandlerTest, TheOffscreenWindowsProvidersAnswerTheClientsBrowsers)
{
    m_client->SetOSRHandler(m_mainHandler);
    m_client->SetImageOSRHandler(m_imageHandler);
    EXPECT_FALSE(MainBrowserProvider::Shared().GetBrowser());
    EXPECT_FALSE(ImgBrowserProvider::Shared().GetBrowser());
    Create(m_pMainWindow, m_pages.Url("index.html"));
    ASSERT_TRUE(m_client->GetBrowser());
    EXPECT_EQ(MainBrowserProvider::Shared().GetBrowser(), m_client->GetBrowser());
    EXPECT_FALSE(ImgBrowserProvider::Shared().GetBrowser());
    Create(m_pImageWindow, m_pages.Url("index.html"));
    ASSERT_TRUE(m_client->GetImageBrowser());
    EXPECT_EQ(ImgBrowserProvider::Shared().GetBrowser(), m_client->GetImageBrowser());
    EXPECT_EQ(MainBrowserProvider::Shared().GetBrowser(), m_client->GetBrowser());
}

TEST_F(ClientHandlerTest, ClosingOneBrowserKeepsTheRouterAndTheLastQuitsTheLoop)
{
    CreateBoth();
    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    const CefRefPtr<CefBrowser> image = m_client->GetImageBrowser();
    // A first answer proves that the router works before a browser closes; the same query after
    // the image browser's close shows that it survived.
    EXPECT_THAT(Query(main), HasSubstr("ok:"));

    image->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(gtktest::PumpUntilForView([this] { return !m_client->GetImageBrowser(); }));
    EXPECT_EQ(g_nHandlersDeleted, 0);
    EXPECT_THAT(Query(main), HasSubstr("ok:"));
    EXPECT_EQ(m_client->GetBrowserList(), (std::vector<CefRefPtr<CefBrowser>>{main, nullptr}));

    // Only the last close ends the loop; the bound turns a missing quit into a failure.
    auto timedOut = std::make_shared<bool>(false);
    // The flag is shared and not captured by reference, because the task may still be waiting when
    // the test has returned and its locals are gone.
    CefPostDelayedTask(TID_UI, new TestTask([timedOut] {
                           *timedOut = true;
                           gtk_main_quit();
                       }),
                       30000);
    main->GetHost()->CloseBrowser(true);
    // Returns when the client ends the loop after the last close, or after 30000 ms through the
    // task above, which the flag then reveals.
    CefRunMessageLoop();
    EXPECT_FALSE(*timedOut);
    EXPECT_FALSE(m_client->GetBrowser());
    EXPECT_EQ(g_nHandlersDeleted, 1);
    EXPECT_EQ(m_client->m_closed, (std::vector<int>{image->GetIdentifier(), main->GetIdentifier()}));
}

TEST_F(ClientHandlerTest, WorkersHandTheirCallsToTheUIThread)
{
    const std::thread::id uiThread = std::this_thread::get_id();
    // Joining before the check matters: both calls have finished by then, so a handle asked for
    // directly on the worker would already be on record.
    std::thread([this] {
        m_client->SetOSRHandler(m_mainHandler);
        m_client->SetImageOSRHandler(m_imageHandler);
    }).join();
    // Posted, not run on the worker.
    EXPECT_TRUE(m_mainHandler->AskedOn().empty());
    // Waiting for the image handler is enough, as its call was posted second. The one-element
    // lists below demand that each handle was asked for once, and on this thread.
    ASSERT_TRUE(gtktest::PumpUntilForView([this] { return !m_imageHandler->AskedOn().empty(); }));
    EXPECT_EQ(m_mainHandler->AskedOn(), std::vector<std::thread::id>{uiThread});
    EXPECT_EQ(m_imageHandler->AskedOn(), std::vector<std::thread::id>{uiThread});

    Create(m_pMainWindow, m_pages.Url("index.html"));
    Create(m_pImageWindow, m_pages.Url("index.html"));
    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    const CefRefPtr<CefBrowser> image = m_client->GetImageBrowser();
    ASSERT_TRUE(main && image);

    // Closing from a worker must also be carried over to this thread. The identifiers are then
    // expected in the list's order, main before image.
    std::thread([this] { m_client->CloseAllBrowsers(true); }).join();
    ASSERT_TRUE(gtktest::PumpUntilForView([this] { return m_client->m_closed.size() == 2; }));
    EXPECT_EQ(m_client->m_closed, (std::vector<int>{main->GetIdentifier(), image->GetIdentifier()}));
    EXPECT_EQ(m_client->GetBrowserList(), (std::vector<CefRefPtr<CefBrowser>>{nullptr, nullptr}));
    EXPECT_EQ(g_nHandlersDeleted, 1);
}

TEST_F(ClientHandlerTest, PostMessagesGoToTheirReceiverAndTheRestToTheRouter)
{
    CreateBoth();
    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    CPrintConfig* pConfig = CPrintConfig::Instance();
    // A known start value makes the later change visible, whatever the shared configuration held
    // before.
    pConfig->SetCurUser(L"before");
    ASSERT_TRUE(main->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("post://setusername/a/b")));
    ASSERT_TRUE(gtktest::PumpUntilForView([&] { return pConfig->GetCurUser() == L"a/b"; }));

    // Handled whatever the command; only exact commands store anything.
    EXPECT_TRUE(m_client->OnProcessMessageReceived(main, main->GetMainFrame(), PID_RENDERER,
                                                   CefProcessMessage::Create("post://SetUserName/x")));
    EXPECT_EQ(pConfig->GetCurUser(), L"a/b");
    // Anything else is the router's: a message of neither kind is not handled.
    EXPECT_FALSE(m_client->OnProcessMessageReceived(main, main->GetMainFrame(), PID_RENDERER,
                                                    CefProcessMessage::Create("Post://setusername/x")));
    EXPECT_FALSE(
        m_client->OnProcessMessageReceived(main, main->GetMainFrame(), PID_RENDERER,
                                           CefProcessMessage::Create("ClientRenderer.FocusedNodeChanged")));
    EXPECT_EQ(pConfig->GetCurUser(), L"a/b");
}

TEST_F(ClientHandlerTest, ConsoleQuotaAndTheQuietCallbacks)
{
    CreateBoth();
    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    testing::internal::CaptureStderr();
    // The output has the form [source]:message in UTF-8, so U+00E9 becomes the bytes C3 A9 and an
    // empty source gives "[]". Severity and line number (7 and 3 here) don't appear.
    EXPECT_FALSE(m_client->OnConsoleMessage(main, LOGSEVERITY_INFO, u"h\u00e9llo \u2713", "", 7));
    EXPECT_FALSE(m_client->OnConsoleMessage(main, LOGSEVERITY_ERROR, "boom", "kestrune://crypte/a.js", 3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[]:h\xc3\xa9llo \xe2\x9c\x93\n[kestrune://crypte/a.js]:boom\n");

    CefRefPtr<RecordingQuota> quota = new RecordingQuota;
    // The limit is inclusive: 20971520 bytes, which is 20 x 1024 x 1024, is granted and one byte
    // more is refused. Each request is answered through the callback, and the return value is true
    // even for a refusal.
    for (const std::int64_t nSize : {std::int64_t{0}, std::int64_t{20971520}, std::int64_t{20971521}})
        EXPECT_TRUE(m_client->OnQuotaRequest(main, "kestrune://crypte/", nSize, quota));
    EXPECT_EQ(quota->m_answers, (std::vector<std::string>{"granted", "granted", "refused"}));

    // Starts as true, so false afterwards shows that the client itself turned the external
    // protocol down.
    bool bAllow = true;
    m_client->OnProtocolExecution(main, "magnet:?xt=1", bAllow);
    EXPECT_FALSE(bAllow);
    CefString tooltip("tip");
    EXPECT_FALSE(m_client->OnTooltip(main, tooltip));
    CefRect rect;
    EXPECT_FALSE(m_client->GetRootScreenRect(main, rect));
    CefScreenInfo screenInfo;
    EXPECT_FALSE(m_client->GetScreenInfo(main, screenInfo));
    EXPECT_FALSE(m_client->RunModal(main));
    EXPECT_FALSE(m_client->DoClose(main));
    EXPECT_FALSE(m_client->StartDragging(main, nullptr, DRAG_OPERATION_COPY, 0, 0));
    EXPECT_FALSE(m_client->GetAuthCredentials(main, main->GetMainFrame(), false, "127.0.0.1", 80, "r",
                                              "basic", nullptr));
    EXPECT_FALSE(m_client->OnCertificateError(ERR_FAILED, "https://127.0.0.1/", nullptr));
    EXPECT_FALSE(m_client->OnBeforePluginLoad(main, "https://127.0.0.1/", "", nullptr));
    EXPECT_FALSE(m_client->OnBeforeResourceLoad(main, main->GetMainFrame(), CefRequest::Create()));
    EXPECT_FALSE(m_client->GetResourceHandler(main, main->GetMainFrame(), CefRequest::Create()));
}

TEST_F(ClientHandlerTest, LoadErrorsShowAnEscapedPageExceptWhereTheyShouldNot)
{
    CreateBoth();
    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    const CefRefPtr<CefFrame> frame = main->GetMainFrame();
    const std::string strPage = m_pages.Url("index.html");

    // An aborted load leaves the page alone.
    m_client->OnLoadError(main, frame, ERR_ABORTED, "aborted", strPage + "?gone");
    EXPECT_EQ(Evaluate(main, "document.getElementById('p').textContent"), "page");

    // Both the error text and the address carry HTML characters, since each is written into the
    // page.
    m_client->OnLoadError(main, frame, ERR_FAILED, "x<script>", strPage + "?<b>&\"'");
    ASSERT_TRUE(WaitForValue(main, "document.body.innerHTML.includes('Failed to load URL')", "true"));
    const std::string strBody = Evaluate(main, "document.body.innerHTML");
    EXPECT_THAT(strBody, HasSubstr("with error x&lt;script&gt; (-2)."));
    // The quotes appear plain because innerHTML escapes only characters such as &, < and > in
    // text. This line therefore says nothing about how the client wrote the quotes.
    EXPECT_THAT(strBody, HasSubstr("?&lt;b&gt;&amp;\"'"));
    // No script or b element exists, so the inserted strings became text and not markup.
    EXPECT_EQ(Evaluate(main, "document.querySelectorAll('script, b').length"), "0");
    EXPECT_EQ(Evaluate(main, "document.bgColor"), "white");

    // An unknown scheme writes the frame's URL; our own frames still get the page, others not.
    struct Case {
        std::string strFrameUrl;
        bool bPage;
    };
    LoopbackHttpServer server;
    LoopbackHttpServer::Response web;
    web.contentType = "text/html";
    web.body = "<html><body><p id=\"p\">web</p></body></html>";
    server.Serve("/", web);
    // Each entry pairs the address the frame shows when the load fails with whether the error page
    // is expected to replace it. The app's page and the loopback server's page are replaced,
    // about:blank is kept.
    const Case cases[] = {{strPage, true}, {server.Url("/"), true}, {"about:blank", false}};
    for (const Case& c : cases) {
        frame->LoadURL(c.strFrameUrl);
        ASSERT_TRUE(WaitForValue(main, "location.href", c.strFrameUrl)) << c.strFrameUrl;
        // The page's location and the frame's own URL can change at different moments. The client
        // logs the frame's URL, so both have to match before the error is raised.
        ASSERT_TRUE(gtktest::PumpUntilForView([&] { return frame->GetURL().ToString() == c.strFrameUrl; }));
        const std::string strBefore = Evaluate(main, "document.body.innerHTML");
        testing::internal::CaptureStderr();
        m_client->OnLoadError(main, frame, ERR_UNKNOWN_URL_SCHEME, "no handler", "magnet:?xt=1");
        // The log names the page that was showing, not the "magnet:" address that failed; that one
        // appears only in the error page.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[ERR_UNKNOWN_URL_SCHEME]:" + c.strFrameUrl + "\r\n");
        if (c.bPage) {
            EXPECT_TRUE(WaitForValue(main, "document.body.textContent",
                                     "Failed to load URL magnet:?xt=1 with error no handler (-302)."))
                << c.strFrameUrl;
        } else {
            // That nothing happens can't be waited for, so the loop runs for 300 ms to give an
            // unwanted page time to appear.
            gtktest::PumpFor(std::chrono::milliseconds(300));
            EXPECT_EQ(Evaluate(main, "document.body.innerHTML"), strBefore);
            EXPECT_EQ(frame->GetURL().ToString(), c.strFrameUrl);
        }
    }
}

TEST_F(ClientHandlerTest, PopupsOpenOnlyWebAddressesInTheDesktopBrowser)
{
    CreateBoth();
    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    // All three windows are requested by one script, with the web address last. Comparing the
    // whole list shows that the two local paths were not passed on.
    Evaluate(main, "window.open('file:///etc/passwd'); window.open('/usr/bin/xterm');"
                   "window.open('https://127.0.0.1:8443/a?b#c'); 'done'");
    ASSERT_TRUE(gtktest::PumpUntilForView([this] { return !m_opened.empty(); }));
    EXPECT_EQ(m_opened, std::vector<std::string>{"https://127.0.0.1:8443/a?b#c"});

    m_opened.clear();
    CefWindowInfo windowInfo;
    CefRefPtr<CefClient> client;
    CefBrowserSettings settings;
    for (const char* pUrl : {"javascript:alert(1)", "mailto:a@127.0.0.1", "http:///no-host", "not a url", "",
                             "HTTP://127.0.0.1/x", "http://[::1]:8080/"}) {
        // True cancels the popup, so no address opens a window inside the program, including those
        // handed to the desktop browser.
        EXPECT_TRUE(m_client->OnBeforePopup(main, main->GetMainFrame(), pUrl, "", CefPopupFeatures(),
                                            windowInfo, client, settings, nullptr))
            << pUrl;
    }
    EXPECT_EQ(m_opened, (std::vector<std::string>{"http://127.0.0.1/x", "http://[::1]:8080/"}));
}

TEST_F(ClientHandlerTest, ImagePaneSwitchesBetweenTheSplitAndThePlainLayout)
{
    // Without browsers there is no layout to change, so the call reports false and posts no Size
    // message.
    EXPECT_FALSE(m_client->ShowImagePane(true));
    EXPECT_TRUE(MessagesSoFar().empty());

    CreateBoth();
    EXPECT_EQ(MessagesSoFar(), std::vector<std::uint32_t>{MainWindowMessage::Size});
    m_messages.clear();
    EXPECT_TRUE(m_client->ShowImagePane(true));
    EXPECT_EQ(MessagesSoFar(), std::vector<std::uint32_t>{MainWindowMessage::Size});
    UILayout::Items items = m_client->GetLayoutItems();
    ASSERT_EQ(items.size(), 2u);
    // These refer to the client's own items, kept alive by the pointers in items. The checks after
    // ShowImagePane(false) read through the same references, which proves that the client changes
    // the items in place.
    const UILayout::Item& main = *items[0];
    const UILayout::Item& image = *items[1];
    EXPECT_EQ(main.mode, 1);
    EXPECT_EQ(main.widthValue, 100u);
    EXPECT_EQ(main.widthUnit, 1);
    EXPECT_EQ(image.mode, 2);
    EXPECT_EQ(image.widthValue, 50u);
    EXPECT_EQ(image.widthUnit, 1);
    EXPECT_EQ(image.heightValue, 95u);
    EXPECT_EQ(image.heightUnit, 1);
    EXPECT_EQ(image.marginTop, 5);
    EXPECT_EQ(image.marginLeft, 0);
    // Over a client area of 1000 x 800 the image page lies over the right half, below the top.
    const std::vector<UILayout::Placement> split = UILayout::Compute(items, 1000, 800);
    ASSERT_EQ(split.size(), 2u);
    // A width and height of 100 in unit 1 fill the area of 1000 x 800, so unit 1 is a percentage.
    // The main page keeps its full size while the image page is shown over it.
    EXPECT_EQ(split[0].rect, (UILayout::Rect{0, 0, 1000, 800}));
    EXPECT_EQ(split[1].action, UILayout::Placement::Action::Show);

    m_messages.clear();
    EXPECT_TRUE(m_client->ShowImagePane(false));
    EXPECT_EQ(MessagesSoFar(), std::vector<std::uint32_t>{MainWindowMessage::Size});
    EXPECT_EQ(image.mode, 0);
    EXPECT_EQ(main.widthValue, 100u);
    EXPECT_EQ(UILayout::Compute(items, 1000, 800)[1].action, UILayout::Placement::Action::Hide);
}

TEST_F(ClientHandlerTest, ReloadPageRunsTheReloadInTheMainFrame)
{
    CreateBoth();
    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    // The count in window.name is "1" after the first load, and each ReloadPage must raise it by
    // one, whichever flag is passed. The image browser's count staying at "1" shows that only the
    // given browser reloads.
    EXPECT_EQ(Evaluate(main, "window.name"), "1");
    ReloadPage(main, true);
    EXPECT_TRUE(WaitForValue(main, "window.name", "2"));
    ReloadPage(main, false);
    EXPECT_TRUE(WaitForValue(main, "window.name", "3"));
    EXPECT_EQ(Evaluate(m_client->GetImageBrowser(), "window.name"), "1");
}

// The entries of the browser's shown context menu (GTK's mnemonic labels; -1 for a separator).
std::vector<std::pair<int, std::string>> ShownMenu(CefRefPtr<CefBrowser> browser)
{
    std::vector<std::pair<int, std::string>> entries;
    GtkWidget* pMenu = browser->GetHost()->GetContextMenu();
    if (pMenu == nullptr)
        return entries;
    // GTK returns a new list of pointers to the menu's items: the list is freed here, the items
    // remain the menu's.
    GList* pChildren = gtk_container_get_children(GTK_CONTAINER(pMenu));
    for (GList* pNode = pChildren; pNode != nullptr; pNode = pNode->next) {
        GtkWidget* pItem = GTK_WIDGET(pNode->data);
        if (GTK_IS_SEPARATOR_MENU_ITEM(pItem))
            entries.emplace_back(-1, "");
        else
            entries.emplace_back(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pItem), "cef-command-id")),
                                 gtk_menu_item_get_label(GTK_MENU_ITEM(pItem)));
    }
    g_list_free(pChildren);
    return entries;
}

// Right-clicks the page and chooses the entry with that id from the menu that shows.
void ChooseFromContextMenu(CefRefPtr<CefBrowser> browser, int nCommandId)
{
    CefMouseEvent event;
    // The point must lie within the 320 x 200 view that TestRenderHandler reports.
    event.x = 40;
    event.y = 30;
    browser->GetHost()->SendMouseMoveEvent(event, false);
    // The flag tells release from press, so this is the press and the next line the release of a
    // single right click.
    browser->GetHost()->SendMouseClickEvent(event, MBT_RIGHT, false, 1);
    browser->GetHost()->SendMouseClickEvent(event, MBT_RIGHT, true, 1);
    ASSERT_TRUE(gtktest::PumpUntilForView([&] { return browser->GetHost()->GetContextMenu() != nullptr; }));
    // The ampersand that the menu model uses as mnemonic mark arrives as GTK's underscore: "&Show
    // DevTools" is shown as "_Show DevTools". The menu starts without a separator because no entry
    // stands before the client's own.
    EXPECT_EQ(
        ShownMenu(browser),
        (std::vector<std::pair<int, std::string>>{
            {26500, "_Show DevTools"}, {26501, "Close DevTools"}, {-1, ""}, {26502, "Inspect Element"}}));
    GtkWidget* pMenu = browser->GetHost()->GetContextMenu();
    GList* pChildren = gtk_container_get_children(GTK_CONTAINER(pMenu));
    for (GList* pNode = pChildren; pNode != nullptr; pNode = pNode->next) {
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pNode->data), "cef-command-id")) == nCommandId)
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(pMenu), GTK_WIDGET(pNode->data), TRUE);
    }
    g_list_free(pChildren);
    // Waits until the menu is gone; otherwise the next call's wait for a menu could be met by this
    // old one.
    ASSERT_TRUE(gtktest::PumpUntilForView([&] { return browser->GetHost()->GetContextMenu() == nullptr; }));
}

TEST_F(ClientHandlerTest, ContextMenuShowsAndClosesWebKitsInspector)
{
    CreateBoth();
    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    WebKitWebInspector* pInspector = webkit_web_view_get_inspector(main->GetHost()->GetWebView());
    // The inspector has a web view only while it is open, so this serves as the test for both
    // opening and closing.
    const auto shown = [&] { return webkit_web_inspector_get_web_view(pInspector) != nullptr; };
    // Each round ends with the inspector closed, so the second command also has to open it from
    // nothing.
    for (const int nShow : {ClientHandler::kShowDevTools, ClientHandler::kInspectElement}) {
        ChooseFromContextMenu(main, nShow);
        ASSERT_TRUE(gtktest::PumpUntilForView(shown)) << nShow;
        EXPECT_FALSE(webkit_web_inspector_is_attached(pInspector));
        ChooseFromContextMenu(main, ClientHandler::kCloseDevTools);
        ASSERT_TRUE(gtktest::PumpUntilForView([&] { return !shown(); })) << nShow;
    }
    // The inspector is no browser of the client's.
    EXPECT_EQ(m_client->m_created.size(), 2u);
}

TEST_F(ClientHandlerTest, ContextMenuEntriesFollowTheMenuAndOnlyTheirIdsAreTaken)
{
    CreateBoth();
    const CefRefPtr<CefBrowser> main = m_client->GetBrowser();
    // Builds parameters in which only the type flags are set, the one property these calls vary.
    const auto params = [](std::uint32_t nFlags) {
        CefContextMenuParams::Fields fields;
        fields.typeFlags = nFlags;
        return CefRefPtr<CefContextMenuParams>(new CefContextMenuParams(fields));
    };
    CefRefPtr<CefMenuModel> model = new CefMenuModel;
    // A click on a link in an editable field must leave the empty model empty.
    m_client->OnBeforeContextMenu(main, main->GetMainFrame(), params(CM_TYPEFLAG_LINK | CM_TYPEFLAG_EDITABLE),
                                  model);
    EXPECT_EQ(model->GetCount(), 0);
    model->AddItem(1, "Copy");
    m_client->OnBeforeContextMenu(main, main->GetMainFrame(), params(CM_TYPEFLAG_FRAME), model);
    // Six entries: "Copy" at 0, a separator at 1, 26500 at 2, 26501 at 3, another separator at 4
    // and 26502 at 5. The first separator is there only because "Copy" precedes the client's
    // entries.
    ASSERT_EQ(model->GetCount(), 6);
    EXPECT_EQ(model->GetTypeAt(1), MENUITEMTYPE_SEPARATOR);
    EXPECT_EQ(model->GetCommandIdAt(2), 26500);
    EXPECT_EQ(model->GetLabelAt(2).ToString(), "&Show DevTools");
    EXPECT_EQ(model->GetCommandIdAt(5), 26502);

    // Id 1 belongs to "Copy" and 26503 is one past the client's last id. False leaves both for
    // others to handle.
    EXPECT_FALSE(m_client->OnContextMenuCommand(main, main->GetMainFrame(), params(CM_TYPEFLAG_PAGE), 1,
                                                EVENTFLAG_NONE));
    EXPECT_FALSE(m_client->OnContextMenuCommand(main, main->GetMainFrame(), params(CM_TYPEFLAG_PAGE), 26503,
                                                EVENTFLAG_NONE));
}

// Runs without the fixture, so neither GTK nor the browser platform is started here; the client
// and its list must work without browsers.
TEST(ClientHandlerProcess, OneClientServesTheBrowserListUntilItGoes)
{
    const CefRefPtr<ClientHandler> client = GetClientHandler();
    ASSERT_TRUE(client);
    EXPECT_EQ(GetClientHandler(), client);
    ASSERT_TRUE(IBrowserList::GetInstalled());
    EXPECT_EQ(IBrowserList::GetInstalled()->GetBrowserList(),
              (std::vector<CefRefPtr<CefBrowser>>{nullptr, nullptr}));

    // A client made later takes the list over and leaves it when it goes.
    CefRefPtr<ClientHandler> later = new ClientHandler;
    // Holding the list on its own shows that it can outlive its client: it is no longer installed
    // afterwards, yet still answers with two nulls. The first client is alive all the while but is
    // not installed again.
    const std::shared_ptr<IBrowserList> list = IBrowserList::GetInstalled();
    later = nullptr;
    EXPECT_FALSE(IBrowserList::GetInstalled());
    EXPECT_EQ(list->GetBrowserList(), (std::vector<CefRefPtr<CefBrowser>>{nullptr, nullptr}));
}

TEST(FormatString, FormatsIntoANewStringUpToTheFirstNul)
{
    EXPECT_EQ(FormatString("[%s]:%s", "", "text"), "[]:text");
    // "%05.1f" pads to five characters with zeros. 2.25 is exact in binary and lies halfway, so it
    // is rounded to the even digit, giving "002.2"; 255 in hexadecimal is "ff".
    EXPECT_EQ(FormatString("%d-%05.1f-%x", -7, 2.25, 255u), "-7-002.2-ff");
    // The 5002-character result must come back whole, so no small fixed buffer may limit the
    // length.
    const std::string strLong(5000, 'x');
    EXPECT_EQ(FormatString("<%s>", strLong.c_str()), "<" + strLong + ">");
    // "%c" with 0 puts a NUL after "ab". The result ends there and "cd" is lost.
    EXPECT_EQ(FormatString("ab%cd", 0), "ab");
    EXPECT_EQ(FormatString("%s", ""), "");
}

} // namespace
