#include "AppTestSupport.h"
#include "PageSchemeTestSupport.h"
#include "tests/support/GtkTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScriptEvaluation.h"

#include "app/CKestruneApp.h"
#include "app/ClientRenderDelegate.h"
#include "app/PostCommand.h"
#include "app/SchemeRegistration.h"
#include "base/Log.h"
#include "base/ScriptedShellDisplay.h"
#include "printing/CPrintConfig.h"

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefClient.h"
#include "platform/cef/CefCookieManager.h"
#include "platform/cef/CefProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The page's first script notes what it found.
constexpr const char* kPage = R"(<!DOCTYPE html><html><head><script>
window.early = [typeof Application, typeof Application.ChooseSTLDialog, typeof Application.SaveSTLDialog,
                typeof Application.SetUserName, typeof cefQuery, typeof cefQueryCancel].join('|');
window.log = [];
window.addEventListener('message', function (event) { log.push(String(event.data)); });
</script></head><body style="margin:0">
<input id="first"><input id="second"><button id="button">b</button>
</body></html>)";

// What a frame of another origin can reach, posted to its parent.
constexpr const char* kForeignFrame = R"(<script>
var seen = [typeof Application];
try { Application.SetUserName('x', 'x', 'x'); seen.push('called'); } catch (e) { seen.push('none'); }
try { parent.Application.SetUserName('x', 'x', 'x'); seen.push('called'); } catch (e) { seen.push('none'); }
seen.push(String(prompt(JSON.stringify({token: 'guess', path: ['Application', 'SetUserName'], op: 'call',
                                        args: ['x', 'x', 'x']}), '')));
parent.postMessage(seen.join(':'), '*');
</script>)";

LoopbackHttpServer::Response Html(std::string strBody)
{
    LoopbackHttpServer::Response response;
    response.contentType = "text/html";
    response.body = std::move(strBody);
    return response;
}

// Routes "post://" messages as the browser client does, and notes them and the focus reports.
class PostClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }

    // Open waits for this pointer, and TearDown uses it to tell whether there is a browser to
    // close.
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { m_browser = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override { m_bClosed = true; }
    // Counts the load ends of all frames alike, so in a page with an iframe the count alone does
    // not tell which frame has finished.
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override { ++m_nLoads; }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        EXPECT_EQ(source, PID_RENDERER);
        if (IsPostCommand(message->GetName())) {
            // Noted and handled within the same callback, so once a test sees the message in the
            // list after pumping, its value has been stored as well.
            m_posts.push_back(message->GetName().ToString());
            // The value travels in the message name itself, after the command; the argument list
            // has to stay empty.
            EXPECT_EQ(message->GetArgumentList()->GetSize(), 0u);
            HandlePostCommand(browser, message);
            return true;
        }
        if (message->GetName() == CefString(ClientRenderDelegate::kFocusedNodeChangedMessage)) {
            CefRefPtr<CefListValue> arguments = message->GetArgumentList();
            // A focus report must carry exactly one bool. Another shape is noted as "malformed",
            // so it shows up in the expected list and does not pass as "fixed".
            const bool bOne = arguments->GetSize() == 1 && arguments->GetType(0) == VTYPE_BOOL;
            m_focus.push_back(!bOne ? "malformed" : arguments->GetBool(0) ? "editable" : "fixed");
        }
        // Focus reports are only noted and count as not handled, unlike the post messages above.
        return false;
    }

    CefRefPtr<CefBrowser> m_browser;
    bool m_bClosed = false;
    int m_nLoads = 0;
    std::vector<std::string> m_posts;
    std::vector<std::string> m_focus;
};

// Starts the browser framework for each test and stops it again. The page folder has to be filled
// before a test opens an address, and the user texts begin at known values, so that a test can
// tell "unchanged" from "stored as empty".
class ApplicationObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_test::WriteBytes(m_folder.Path() / "index.html", app_test::PageFile(kPage));
        ASSERT_TRUE(gtktest::Init());
        static char arg0[] = "app_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), new CKestruneApp, nullptr));
        // Comes after CefInitialize, since scheme handlers are registered with the running
        // framework, and before the first Open, which needs them to serve the page.
        RegisterSchemeHandlers();
        CPrintConfig* pConfig = CPrintConfig::Instance();
        // The baseline "u0|t0|i0" that tests expect where nothing may be stored.
        pConfig->SetCurUser(L"u0");
        pConfig->SetCurTranID(L"t0");
        pConfig->SetUserID(L"i0");
    }

    void TearDown() override
    {
        // Null when the test failed before a browser was created; there is nothing to close or
        // wait for then.
        if (m_client->m_browser) {
            m_client->m_browser->GetHost()->CloseBrowser(true);
            // Closing finishes on the event loop. CefShutdown must not run while a browser is
            // still open, so this waits for OnBeforeClose.
            EXPECT_TRUE(gtktest::PumpUntilForView([&] { return m_client->m_bClosed; }));
        }
        CefShutdown();
    }

    // Returns null when creation is refused or no load ends in time, so callers assert on the
    // result before they use the browser.
    CefRefPtr<CefBrowser> Open(const std::string& strUrl)
    {
        CefWindowInfo windowInfo;
        windowInfo.SetAsWindowless(nullptr, true);
        // Creation is asynchronous as well: the pointer is tested first, because the client gets
        // the browser only in OnAfterCreated.
        if (!CefBrowserHost::CreateBrowser(windowInfo, m_client, strUrl, CefBrowserSettings(), nullptr) ||
            !gtktest::PumpUntilForView([&] { return m_client->m_browser && m_client->m_nLoads > 0; })) {
            return nullptr;
        }
        return m_client->m_browser;
    }

    // Pumps the event loop until the result is there, so client callbacks can run during the call
    // and its lists may have grown when it returns.
    std::string Evaluate(const std::string& strScript)
    {
        return webtest::EvaluateScriptText(m_client->m_browser->GetHost()->GetWebView(), strScript,
                                           gtktest::PumpUntilForView);
    }

    // nCount is the total since the browser was created, as the list is not emptied between calls:
    // a test waits for 3 and, after a second call, for 6.
    bool WaitForPosts(std::size_t nCount)
    {
        return gtktest::PumpUntilForView([&] { return m_client->m_posts.size() >= nCount; });
    }

    static std::string LogText()
    {
        std::wstring strFile;
        return GetLogPath(strFile, true) ? app_test::ReadBytes(strFile) : std::string();
    }

    // The user texts as "user|tran|id".
    static std::wstring Stored()
    {
        const CPrintConfig* pConfig = CPrintConfig::Instance();
        return pConfig->GetCurUser() + L"|" + pConfig->GetCurTranID() + L"|" + pConfig->GetUserID();
    }

    // The order matters: the data folder is redirected first and restored last, after the page
    // folder, display and client are gone. TearDown runs before any of them is destroyed.
    const app_test::ScopedAppData m_data;
    const app_test::ScopedBuiltPageFolder m_folder;
    ScriptedShellDisplay m_display;
    CefRefPtr<PostClient> m_client = new PostClient;
};

TEST_F(ApplicationObjectTest, SetUserNameSendsThreeMessagesInOrderThatAreStored)
{
    EXPECT_EQ(CefCookieManager::GetGlobalManager(nullptr)->GetSupportedSchemes(),
              (std::vector<CefString>{"http", "https", "kestrune"}));
    ASSERT_TRUE(Open(m_folder.Url("index.html")));

    // The call returns before its messages have arrived, hence the wait for three posts before
    // anything is compared.
    EXPECT_EQ(Evaluate("typeof Application.SetUserName('u', 't', 'i')"), "undefined");
    ASSERT_TRUE(WaitForPosts(3));
    EXPECT_THAT(m_client->m_posts,
                ElementsAre("post://setusername/u", "post://settranid/t", "post://setuserid/i"));
    EXPECT_EQ(Stored(), L"u|t|i");

    // Two arguments send nothing: the next three messages are the next call's.
    Evaluate("Application.SetUserName('v', 'w'); Application.SetUserName(1, 't/2', '\u00e9 %41 ')");
    // The call with two arguments adds none and the one with three adds three, so the total is 6.
    // Had the short call sent something, its messages would stand at index 3 and fail the
    // comparison below.
    ASSERT_TRUE(WaitForPosts(6));
    EXPECT_THAT(std::vector<std::string>(m_client->m_posts.begin() + 3, m_client->m_posts.end()),
                ElementsAre("post://setusername/", "post://settranid/t/2", "post://setuserid/\xC3\xA9 %41 "));
    EXPECT_EQ(Stored(), L"|t/2|\u00e9 %41 ") << "values as they stand, a non-string as empty";
}

TEST_F(ApplicationObjectTest, DialogFunctionsAndTheObjectAfterAReload)
{
    ASSERT_TRUE(Open(m_folder.Url("index.html")));
    // The page's first script stores these types in window.early, so the value shows that the
    // object and its functions exist before any script of the page runs.
    const std::string strEarly = "object|function|function|function|function|function";
    EXPECT_EQ(Evaluate("early"), strEarly);
    EXPECT_EQ(Evaluate("typeof Application.ChooseSTLDialog()"), "undefined");
    // One path for two dialogs: the first call takes it, the second finds none queued and counts
    // as cancelled, which the page sees as an empty string and not as null.
    m_display.QueueSavePath(L"/models/part.qv3");
    EXPECT_EQ(Evaluate("var path = Application.SaveSTLDialog(); typeof path + ':' + path"),
              "string:/models/part.qv3");
    EXPECT_EQ(Evaluate("var path = Application.SaveSTLDialog(); typeof path + ':' + path"), "string:")
        << "cancelled";
    const auto requests = m_display.SaveRequests();
    // The cancelled dialog is recorded too, so both calls did reach the display.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].title, L"Save Model File");

    m_client->m_browser->Reload();
    // The first load left the counter at 1. Without waiting for 2, Evaluate could still run in the
    // old page and prove nothing about the reload.
    ASSERT_TRUE(gtktest::PumpUntilForView([&] { return m_client->m_nLoads == 2; }));
    EXPECT_EQ(Evaluate("early"), strEarly) << "for the first script of the reloaded page";
    Evaluate("Application.SetUserName('r', 't', 'i')");
    ASSERT_TRUE(WaitForPosts(3));
    EXPECT_EQ(Stored(), L"r|t|i");
}

TEST_F(ApplicationObjectTest, FocusReportsFollowTheEditableFlag)
{
    ASSERT_TRUE(Open(m_folder.Url("index.html")));
    // The view needs the focus itself before moving it between elements is reported.
    m_client->m_browser->GetHost()->SendFocusEvent(true);
    // nReports is the running total. The first field gives 1; the second is editable too, so it
    // stays 1; the button gives 2; blur leaves nothing editable, still 2; going back to a field
    // gives 3.
    const struct {
        const char* pScript;
        std::size_t nReports;
    } steps[] = {
        {"document.getElementById('first').focus()", 1},  {"document.getElementById('second').focus()", 1},
        {"document.getElementById('button').focus()", 2}, {"document.activeElement.blur()", 2},
        {"document.getElementById('second').focus()", 3},
    };
    for (const auto& step : steps) {
        Evaluate(step.pScript);
        // A round trip through the page lets any report of the step arrive first.
        Evaluate("Application.ChooseSTLDialog()");
        EXPECT_TRUE(gtktest::PumpUntilForView([&] { return m_client->m_focus.size() >= step.nReports; }))
            << step.pScript;
    }
    // The loop only waits for at least the expected number of reports. This exact list catches one
    // too many, such as a second "editable" for the move between the two fields.
    EXPECT_THAT(m_client->m_focus, ElementsAre("editable", "fixed", "editable"));
}

TEST_F(ApplicationObjectTest, FramesOfOtherOriginsReachNothing)
{
    // The frame comes over http from a loopback port, while the page has its own scheme, so the
    // two differ in origin.
    LoopbackHttpServer server;
    server.Serve("/frame.html", Html(kForeignFrame));
    app_test::WriteBytes(m_folder.Path() / "framed.html",
                         app_test::PageFile(std::string(kPage) + "<iframe src=\"" +
                                            server.Url("/frame.html") + "\"></iframe>"));
    ASSERT_TRUE(Open(m_folder.Url("framed.html")));
    // The frame posts its findings to the parent when its script ends, and the page's listener
    // puts them in log. A load count would not show that the message has arrived.
    ASSERT_TRUE(gtktest::PumpUntilForView([&] { return Evaluate("log.length") == "1"; }));
    // In order: no object in the frame, its own call throws, the call through the parent throws,
    // and the prompt with a guessed token answers null.
    EXPECT_EQ(Evaluate("log[0]"), "undefined:none:none:null");

    Evaluate("Application.SetUserName('top', 't', 'i')");
    ASSERT_TRUE(WaitForPosts(3));
    // The frame's attempts came earlier, so a message they had sent would stand before these
    // three.
    EXPECT_THAT(m_client->m_posts,
                ElementsAre("post://setusername/top", "post://settranid/t", "post://setuserid/i"))
        << "only the top frame's call";
    EXPECT_EQ(Stored(), L"top|t|i");
}

// A view whose top frame shows another origin gets no object, and a forged call reaches none of
// its functions: no message, no dialog.
TEST_F(ApplicationObjectTest, ATopFrameOfAnotherOriginReachesNoFunction)
{
    LoopbackHttpServer server;
    // The same page text as in the other tests, now from a foreign origin, so only the origin can
    // explain the different outcome.
    server.Serve("/page.html", Html(kPage));
    ASSERT_TRUE(Open(server.Url("/page.html")));
    // Each call has its own try, so the first refusal does not hide the others. With no
    // Application object each one throws and is noted as "refused".
    const std::string strCalls = R"(
        var results = [];
        for (const call of [() => Application.SetUserName('x', 'y', 'z'), () => Application.SaveSTLDialog(),
                            () => Application.ChooseSTLDialog()]) {
            try { call(); results.push('called'); } catch (e) { results.push('refused'); }
        }
        results.join('|'))";
    const std::string strResults = Evaluate(strCalls);
    EXPECT_EQ(strResults, "refused|refused|refused");
    EXPECT_EQ(Evaluate("typeof Application"), "undefined");
    // Takes the way around the missing object: a prompt shaped like a call to the save dialog,
    // with a made-up token. It must answer null, and the display must have no save request
    // afterwards.
    EXPECT_EQ(Evaluate(R"(String(prompt(JSON.stringify({token: 'guess', path: ['Application', 'SaveSTLDialog'],
                                                        op: 'call', args: []}), '')))"),
              "null");
    EXPECT_TRUE(m_client->m_posts.empty());
    EXPECT_EQ(Stored(), L"u0|t0|i0");
    EXPECT_TRUE(m_display.SaveRequests().empty());
}

TEST_F(ApplicationObjectTest, PostCommandsByName)
{
    const CefRefPtr<CefBrowser> browser = Open(m_folder.Url("index.html"));
    ASSERT_TRUE(browser);
    const struct {
        const char* pName;
        const wchar_t* pStored;
    } cases[] = {
        {"post://setusername/a/b", L"a/b|t0|i0"},
        {"post://setusername/", L"|t0|i0"},
        {"post://settranid/t", L"u0|t|i0"},
        {"post://setuserid/i", L"u0|t0|i"},
        {"post://settranid/setuserid/x", L"u0|setuserid/x|i0"},
        {"post://setusernamex", L"u0|t0|i0"},
        {"post://xsetusername/a", L"u0|t0|i0"},
        {"post://SetUserName/a", L"u0|t0|i0"},
    };
    CPrintConfig* pConfig = CPrintConfig::Instance();
    for (const auto& c : cases) {
        pConfig->SetCurUser(L"u0");
        pConfig->SetCurTranID(L"t0");
        pConfig->SetUserID(L"i0");
        // Holds for the unknown commands as well: IsPostCommand looks at the prefix alone, and
        // HandlePostCommand sorts out the names.
        EXPECT_TRUE(IsPostCommand(c.pName));
        HandlePostCommand(browser, CefProcessMessage::Create(c.pName));
        EXPECT_EQ(Stored(), c.pStored) << c.pName;
    }
    // The prefix is matched exactly, in lower case and with both slashes.
    EXPECT_FALSE(IsPostCommand("POST://setuserid/i"));
    EXPECT_FALSE(IsPostCommand("post:/setuserid/i"));

    // Not from the top frame of our pages: ignored and logged, without the value.
    HandlePostCommand(nullptr, CefProcessMessage::Create("post://setuserid/secret"));
    LoopbackHttpServer server;
    server.Serve("/remote.html", Html("<p>remote</p>"));
    browser->GetMainFrame()->LoadURL(server.Url("/remote.html"));
    // The browser stays the same and only its page changes, so the second load must have ended
    // before the message is judged by the address now shown.
    ASSERT_TRUE(gtktest::PumpUntilForView([&] { return m_client->m_nLoads == 2; }));
    EXPECT_EQ(Evaluate("typeof Application + ':' + typeof cefQuery"), "undefined:undefined");
    HandlePostCommand(browser, CefProcessMessage::Create("post://setuserid/secret"));
    EXPECT_EQ(Stored(), L"u0|t0|i0");
    const std::string strLog = LogText();
    // A null browser has no address to name, so the log says "nowhere"; the second message is
    // logged with the remote page's address.
    EXPECT_THAT(strLog, HasSubstr("post:// message ignored: not from our page but from nowhere"));
    EXPECT_THAT(strLog, HasSubstr("post:// message ignored: not from our page but from " +
                                  server.Url("/remote.html")));
    EXPECT_THAT(strLog, ::testing::Not(HasSubstr("secret")));
}

} // namespace
