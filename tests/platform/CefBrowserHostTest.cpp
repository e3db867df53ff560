/*
 * Drives browsers backed by WebKitGTK views through CEF-style calls and reads what happened from
 * the event lines of a recording client. A test adds its pages to the string factory, creates a
 * browser, and pumps the UI loop until an expected line such as "end:200" turns up. Lines stay
 * recorded until they are cleared, so a later wait needs a clear, a higher count or a more exact
 * prefix. State inside a page is read back by evaluating script in it. Callbacks such as
 * OnAfterCreated come from the loop, so a check made before any pumping shows what the call alone
 * did.
 */
#include "CefHostFixture.h"
#include "LambdaTask.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefLog.h"
#include "platform/cef/CefOriginWhitelist.h"
#include "platform/cef/CefProcess.h"
#include "platform/cef/CefTask.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Mode = StringSchemeFactory::Mode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Url(const std::string& strPath)
{
    return std::string(CefHostFixture::kOrigin) + strPath;
}

class CefBrowserHostTest : public CefHostFixture {
protected:
    void AddHtml(const std::string& strPath, const std::string& strBody, Mode mode = Mode::Immediate)
    {
        // An entry is found by path alone: the one for "/late.html" also answers
        // "/late.html?x=1&y=%20#frag".
        m_factory->Add(strPath, {"text/html", strBody, mode});
    }
};

TEST_F(CefBrowserHostTest, TwoBrowsersGetIdsInCallOrderAndTheLastCloseQuitsTheLoop)
{
    AddHtml("/a.html", "<p>a</p>");
    CefWindowInfo windowInfo;
    windowInfo.SetAsWindowless(nullptr, true);
    ASSERT_TRUE(
        CefBrowserHost::CreateBrowser(windowInfo, m_client, Url("/a.html"), CefBrowserSettings(), nullptr));
    ASSERT_TRUE(
        CefBrowserHost::CreateBrowser(windowInfo, m_client, Url("/a.html"), CefBrowserSettings(), nullptr));
    EXPECT_EQ(m_client->Count("created:"), 0) << "OnAfterCreated only comes from the loop";
    ASSERT_TRUE(WaitFor("created:", 2));
    ASSERT_EQ(m_client->m_browsers.size(), 2u);
    EXPECT_EQ(m_client->m_browsers[0]->GetIdentifier(), 1);
    EXPECT_EQ(m_client->m_browsers[1]->GetIdentifier(), 2);
    EXPECT_FALSE(m_client->m_browsers[0]->IsPopup());
    EXPECT_TRUE(m_client->m_browsers[0]->GetMainFrame()->IsMain());
    // Both pages finish loading before the views are inspected and closed, so no load is under way
    // during the close.
    ASSERT_TRUE(WaitFor("end:200", 2));

    // The pointer is good only while the browser is open; after the close further down GetWebView
    // gives null.
    WebKitWebView* pView = m_client->m_browsers[0]->GetHost()->GetWebView();
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(pView)),
              WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    EXPECT_TRUE(GTK_IS_OFFSCREEN_WINDOW(m_client->m_browsers[0]->GetHost()->GetOffscreenWindow()));
    EXPECT_EQ(webkit_web_context_get_cache_model(webkit_web_view_get_context(pView)),
              WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The content manager holds a view's injected scripts and message handlers, so two views must
    // not share one.
    EXPECT_NE(webkit_web_view_get_user_content_manager(pView),
              webkit_web_view_get_user_content_manager(m_client->m_browsers[1]->GetHost()->GetWebView()));
    GdkRGBA background;
    webkit_web_view_get_background_color(pView, &background);
    // Full transparency was asked for by the second argument of SetAsWindowless.
    EXPECT_EQ(background.alpha, 0.0);
    // The window info names no size, so 800 x 600 is what a windowless view gets by default.
    EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(pView)), 800);
    EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(pView)), 600);

    // These references keep both browser objects alive past their close, so that the checks after
    // the loop can still question them.
    CefRefPtr<CefBrowser> first = m_client->m_browsers[0];
    CefRefPtr<CefBrowser> second = m_client->m_browsers[1];
    first->GetHost()->CloseBrowser(true);
    second->GetHost()->CloseBrowser(true);
    bool bTimedOut = false;
    // If the last close fails to quit the loop, this task does so after 30000 ms and sets the
    // flag, which turns a hang into a failed check.
    CefPostDelayedTask(TID_UI, new LambdaTask([&] {
                           bTimedOut = true;
                           CefQuitMessageLoop();
                       }),
                       30000);
    CefRunMessageLoop();
    EXPECT_FALSE(bTimedOut);
    EXPECT_EQ(m_client->Count("closed:"), 2);
    EXPECT_EQ(first->GetHost()->GetBrowser(), nullptr);
    EXPECT_EQ(first->GetHost()->GetWebView(), nullptr);
    EXPECT_FALSE(first->GetMainFrame()->IsValid());
    first->GetMainFrame()->ExecuteJavaScript("1", "", 0); // a closed browser takes calls and does nothing
}

TEST_F(CefBrowserHostTest, PageWithRelativeScriptAndStyleLoadsAndScriptsRunInCallOrder)
{
    AddHtml("/dir/index.html", "<html><head><link rel=stylesheet href=style.css><script src=app.js></script>"
                               "</head><body>x</body></html>");
    // The page names its style and script relative to itself, so both must be requested under
    // /dir/ for the two evaluations below to succeed.
    m_factory->Add("/dir/style.css", {"text/css", "body { color: rgb(255, 0, 0); }", Mode::Immediate});
    m_factory->Add("/dir/app.js", {"application/x-javascript", "window.appRan = 'yes';", Mode::Immediate});
    CefRefPtr<CefBrowser> browser = Create(Url("/dir/index.html"));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(WaitFor("end:200"));
    EXPECT_EQ(Evaluate(browser, "window.appRan"), "yes");
    EXPECT_EQ(Evaluate(browser, "getComputedStyle(document.body).color"), "rgb(255, 0, 0)");
    EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), Url("/dir/index.html"));
    EXPECT_EQ(m_client->Count("address:" + Url("/dir/index.html")), 1);

    CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    frame->ExecuteJavaScript("window.order = 'a';", "", 0);
    // The calls from the worker must queue behind the one already made on this thread. Only the
    // last script sets the title, so it shows the order: had c run before b, the title would be
    // "ac" and the wait for "abc" would fail.
    std::thread worker([frame] {
        frame->ExecuteJavaScript("window.order += 'b';", "", 0);
        frame->ExecuteJavaScript("window.order += 'c'; document.title = window.order;", "", 0);
    });
    // Joining first makes sure both worker calls were made before the wait begins, and that no
    // thread outlives the test.
    worker.join();
    ASSERT_TRUE(WaitFor("title:abc"));
    EXPECT_EQ(Evaluate(browser, "window.order"), "abc");
}

TEST_F(CefBrowserHostTest, FactoryAnswersLateRefusesAndKeepsTheQuery)
{
    AddHtml("/late.html", "<title>late</title><p>late page</p>", Mode::LateFromThread);
    AddHtml("/refused.html", "<p>never</p>", Mode::Refuse);
    CefRefPtr<CefBrowser> browser = Create(Url("/late.html?x=1&y=%20#frag"));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(WaitFor("end:200"));
    EXPECT_EQ(Evaluate(browser, "document.body.textContent"), "late page");
    ASSERT_FALSE(m_factory->Urls().empty());
    // The first request seen is the page's own. Query, escape and fragment must arrive exactly as
    // they were given.
    EXPECT_EQ(m_factory->Urls().front(), Url("/late.html?x=1&y=%20#frag"));

    m_client->Clear();
    browser->GetMainFrame()->LoadURL(Url("/refused.html"));
    ASSERT_TRUE(WaitFor("error:"));
    EXPECT_THAT(m_client->m_events, ::testing::Contains("error:-2:" + Url("/refused.html")));
    EXPECT_FALSE(m_client->m_strLastErrorText.empty());

    m_client->Clear();
    // The scheme is known but no factory is registered for this host. That ends as a finished load
    // with status 404, unlike the refusal above, which is reported as an error.
    browser->GetMainFrame()->LoadURL("kestrune-test://elsewhere/late.html");
    ASSERT_TRUE(WaitFor("end:"));
    EXPECT_THAT(m_client->m_events, ::testing::Contains("end:404"));
}

TEST_F(CefBrowserHostTest, CrossOriginEntryOpensAnotherHostToEveryView)
{
    // A second host under the same scheme is another origin, so a fetch from the page to it needs
    // permission.
    CefRefPtr<StringSchemeFactory> other = new StringSchemeFactory;
    other->Add("/data.txt", {"text/plain", "shared", Mode::Immediate});
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("kestrune-test", "other", other));
    AddHtml("/page.html", "<p>page</p>");
    CefRefPtr<CefBrowser> browser = Create(Url("/page.html"));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(WaitFor("end:200"));
    // The outcome goes into the title because a title change reaches the client as an event: "got
    // shared" when the text was read, "blocked" when the fetch was rejected.
    const std::string strFetch = "fetch('kestrune-test://other/data.txt').then(r => r.text())"
                                 ".then(t => document.title = 'got ' + t, e => document.title = 'blocked');";

    browser->GetMainFrame()->ExecuteJavaScript(strFetch, "", 0);
    ASSERT_TRUE(WaitFor("title:"));
    EXPECT_EQ(m_client->m_events.back(), "title:blocked");

    // An entry without a source origin is refused, and so is one whose host contains a slash.
    EXPECT_FALSE(CefAddCrossOriginWhitelistEntry("", "kestrune-test", "other", false));
    EXPECT_FALSE(CefAddCrossOriginWhitelistEntry(kOrigin, "kestrune-test", "other/x", false));
    ASSERT_TRUE(CefAddCrossOriginWhitelistEntry(kOrigin, "kestrune-test", "other", false));
    // The same page fetches again without a reload, so the new entry has to take effect in a view
    // that already exists. The wait names the whole title because "title:blocked" is still
    // recorded.
    browser->GetMainFrame()->ExecuteJavaScript(strFetch, "", 0);
    ASSERT_TRUE(WaitFor("title:got shared"));
}

TEST_F(CefBrowserHostTest, PopupsReachOnBeforePopupAndRefusedNavigationsStay)
{
    AddHtml("/links.html", "<a id=blank target=_blank href='kestrune-test://host/new.html'>new</a>"
                           "<script>window.marker = 'here';</script>");
    AddHtml("/new.html", "<p>new</p>");
    AddHtml("/other.html", "<p>other</p>");
    CefRefPtr<CefBrowser> browser = Create(Url("/links.html"));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(WaitFor("end:200"));

    browser->GetMainFrame()->ExecuteJavaScript("document.getElementById('blank').click();", "", 0);
    ASSERT_TRUE(WaitFor("popup:"));
    browser->GetMainFrame()->ExecuteJavaScript("window.open('kestrune-test://host/new.html?w', 'named');", "",
                                               0);
    ASSERT_TRUE(WaitFor("popup:", 2));
    EXPECT_THAT(m_client->m_events, ::testing::Contains("popup:" + Url("/new.html") + "|_blank"));
    // WebKit does not tell the name a script gave window.open.
    EXPECT_THAT(m_client->m_events, ::testing::Contains("popup:" + Url("/new.html?w") + "|"));
    // The marker is still there, so neither popup was loaded over the opening page; the count
    // below shows that no second browser was made either.
    EXPECT_EQ(Evaluate(browser, "window.marker"), "here");
    EXPECT_EQ(m_client->Count("created:"), 1);

    // The client refuses navigations that match this text. It still records the "browse:" line,
    // which gives the test something to wait for.
    m_client->m_strRefuse = "other.html";
    browser->GetMainFrame()->ExecuteJavaScript("location.href = 'kestrune-test://host/other.html';", "", 0);
    ASSERT_TRUE(WaitFor("browse:" + Url("/other.html")));
    EXPECT_EQ(Evaluate(browser, "window.marker"), "here");
    EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), Url("/links.html"));
    // The one "end:" belongs to the first load; a refused navigation must not report a finished
    // load.
    EXPECT_EQ(m_client->Count("end:"), 1);
}

TEST_F(CefBrowserHostTest, LoadErrorsAreMappedAndLoadStringShowsItsHtml)
{
    AddHtml("/start.html", "<p>start</p>");
    AddHtml("/hang.html", "<p>never</p>", Mode::Never);
    CefRefPtr<CefBrowser> browser = Create(Url("/start.html"));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(WaitFor("end:200"));

    browser->GetMainFrame()->LoadURL("nosuchscheme://x/y");
    ASSERT_TRUE(WaitFor("error:"));
    EXPECT_THAT(m_client->m_events, ::testing::Contains("error:-302:nosuchscheme://x/y"));

    m_client->Clear();
    browser->GetMainFrame()->LoadURL(Url("/hang.html"));
    // StopLoad must find the request in progress, so wait until the factory has seen it. Calling
    // back() is fine here because /start.html was already requested.
    ASSERT_TRUE(PumpUntil([&] { return m_factory->Urls().back() == Url("/hang.html"); }));
    browser->StopLoad();
    ASSERT_TRUE(WaitFor("error:"));
    EXPECT_THAT(m_client->m_events, ::testing::Contains("error:-3:" + Url("/hang.html")));

    m_client->Clear();
    // The factory has no /shown.html, so the text can come only from the string, while the frame
    // reports the address given with it.
    browser->GetMainFrame()->LoadString("<html><body>from a string</body></html>", Url("/shown.html"));
    ASSERT_TRUE(WaitFor("end:"));
    EXPECT_EQ(Evaluate(browser, "document.body.textContent"), "from a string");
    EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), Url("/shown.html"));
}

TEST_F(CefBrowserHostTest, PendingRequestIsCancelledWhenItsBrowserCloses)
{
    AddHtml("/hang.html", "<p>never</p>", Mode::Never);
    CefRefPtr<CefBrowser> browser = Create(Url("/hang.html"));
    ASSERT_TRUE(browser);
    // The factory takes this request and never answers it, so it is still open when the browser
    // closes. The close must then cancel it exactly once.
    ASSERT_TRUE(PumpUntil([&] { return !m_factory->Urls().empty(); }));
    browser->GetHost()->CloseBrowser(false);
    ASSERT_TRUE(WaitFor("closed:1"));
    EXPECT_EQ(m_factory->CancelCount(), 1);
}

TEST_F(CefBrowserHostTest, DevToolsOpenInWebKitsInspectorAndClose)
{
    AddHtml("/a.html", "<p>a</p>");
    CefRefPtr<CefBrowser> browser = Create(Url("/a.html"));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(WaitFor("end:200"));
    WebKitWebInspector* pInspector = webkit_web_view_get_inspector(browser->GetHost()->GetWebView());
    bool bClosed = false;
    // Connected before the inspector is shown, so its closing cannot be missed. The unary plus
    // turns the lambda into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect(pInspector, "closed",
                     G_CALLBACK(+[](WebKitWebInspector*, bool* pClosed) { *pClosed = true; }), &bClosed);
    browser->GetHost()->ShowDevTools(CefWindowInfo(), nullptr, CefBrowserSettings(), CefPoint());
    // WebKit gives no inspector view until one has been opened, so a non-null pointer marks the
    // opening.
    ASSERT_TRUE(PumpUntil([&] { return webkit_web_inspector_get_web_view(pInspector) != nullptr; }));
    EXPECT_FALSE(webkit_web_inspector_is_attached(pInspector));
    browser->GetHost()->CloseDevTools();
    ASSERT_TRUE(PumpUntil([&] { return bClosed; }));
}

TEST_F(CefBrowserHostTest, EndedWebProcessIsReported)
{
    AddHtml("/a.html", "<p>a</p>");
    CefRefPtr<CefBrowser> browser = Create(Url("/a.html"));
    ASSERT_TRUE(browser);
    ASSERT_TRUE(WaitFor("end:200"));
    webkit_web_view_terminate_web_process(browser->GetHost()->GetWebView());
    ASSERT_TRUE(WaitFor("terminated:"));
    EXPECT_THAT(m_client->m_events,
                ::testing::Contains("terminated:" + std::to_string(TS_PROCESS_WAS_KILLED)));
}

// Every page is our own, so all views share one web process: ending it ends both pages.
TEST_F(CefBrowserHostTest, ViewsShareOneWebProcess)
{
    AddHtml("/a.html", "<p>a</p>");
    CefRefPtr<CefBrowser> first = Create(Url("/a.html"));
    CefRefPtr<CefBrowser> second = Create(Url("/a.html"));
    ASSERT_TRUE(first && second);
    // Both pages must be up before the process ends, or the second termination line would say
    // nothing about a loaded page.
    ASSERT_TRUE(WaitFor("end:200", 2));
    EXPECT_EQ(webkit_web_view_get_context(first->GetHost()->GetWebView()),
              webkit_web_view_get_context(second->GetHost()->GetWebView()));
    webkit_web_view_terminate_web_process(first->GetHost()->GetWebView());
    EXPECT_TRUE(WaitFor("terminated:", 2));
}

TEST_F(CefBrowserHostTest, BadCallsAreRefusedWithALogLine)
{
    std::vector<std::string> lines;
    // The sink writes into a local vector by reference, so it is taken off again before the test
    // ends.
    CefLog::SetSink([&](cef_log_severity_t, std::string_view, std::string_view strMessage) {
        lines.emplace_back(strMessage);
    });
    // Refused because SetUp has already initialised the library.
    EXPECT_FALSE(CefInitialize(CefMainArgs(), CefSettings(), nullptr, nullptr));
    CefWindowInfo windowed;
    EXPECT_FALSE(
        CefBrowserHost::CreateBrowser(windowed, m_client, Url("/a.html"), CefBrowserSettings(), nullptr));
    EXPECT_FALSE(CefRegisterSchemeHandlerFactory("https", "host", m_factory));
    EXPECT_FALSE(CefPostTask(TID_IO, new LambdaTask([] {})));
    // Shutting down on purpose puts the next CreateBrowser before any CefInitialize. Its window
    // info is valid, so the missing initialisation is the reason left for refusal.
    CefShutdown();
    CefWindowInfo windowless;
    windowless.SetAsWindowless(nullptr, false);
    EXPECT_FALSE(
        CefBrowserHost::CreateBrowser(windowless, m_client, Url("/a.html"), CefBrowserSettings(), nullptr));
    CefLog::SetSink({});
    // Five calls are refused with one line each; the shutdown between them must add none.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[0], HasSubstr("already initialized"));
    EXPECT_THAT(lines[1], HasSubstr("windowless"));
    EXPECT_THAT(lines[4], HasSubstr("CefInitialize"));
    ASSERT_TRUE(CefInitialize(CefMainArgs(), CefSettings(), nullptr, nullptr)); // for TearDown
}

} // namespace
