/*
 * Calls CKestruneApp's callbacks directly, mostly with null browsers and frames, and checks what
 * reaches its delegates and what a new V8 context offers to scripts. RecordingApp adds recorders
 * behind the program's own delegates, and they write to one shared log, so the log shows the call
 * order and where a true answer ended the round. A plain CKestruneApp then shows the Application
 * object that each context receives. MyV8Accessor is tested alone, without an app or a context.
 */
#include "app/CKestruneApp.h"
#include "app/MyV8Accessor.h"

#include "platform/cef/CefV8Context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

// Notes each callback as "<name>:<operation>"; answers OnBeforeNavigation and
// OnProcessMessageReceived with bAnswer.
class RecordingDelegate : public CKestruneApp::RenderDelegate {
public:
    RecordingDelegate(std::string strName, std::vector<std::string>& log, bool bAnswer)
        : m_strName(std::move(strName)), m_log(log), m_bAnswer(bAnswer)
    {
    }
    void OnRenderThreadCreated(CefRefPtr<CKestruneApp>, CefRefPtr<CefListValue>) override { Note("thread"); }
    void OnWebKitInitialized(CefRefPtr<CKestruneApp>) override { Note("webkit"); }
    void OnBrowserCreated(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser>) override { Note("created"); }
    void OnBrowserDestroyed(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser>) override { Note("destroyed"); }
    bool OnBeforeNavigation(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                            CefRefPtr<CefRequest>, cef_navigation_type_t, bool) override
    {
        // The note comes before the answer, so the delegate that ends the round is in the log as
        // well.
        Note("navigation");
        return m_bAnswer;
    }
    void OnContextCreated(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                          CefRefPtr<CefV8Context> context) override
    {
        // Tells whether Application is already on the global object when delegates run. The
        // expected log has plain "context", so the app must call its delegates first and add
        // Application afterwards.
        Note(context->GetGlobal()->HasValue("Application") ? "context-with-application" : "context");
    }
    void OnContextReleased(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                           CefRefPtr<CefV8Context>) override
    {
        Note("released");
    }
    void OnUncaughtException(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                             CefRefPtr<CefV8Context>, CefRefPtr<CefV8Exception>,
                             CefRefPtr<CefV8StackTrace>) override
    {
        Note("exception");
    }
    void OnFocusedNodeChanged(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                              CefRefPtr<CefDOMNode>) override
    {
        Note("focus");
    }
    bool OnProcessMessageReceived(CefRefPtr<CKestruneApp>, CefRefPtr<CefBrowser>, CefProcessId,
                                  CefRefPtr<CefProcessMessage>) override
    {
        Note("message");
        return m_bAnswer;
    }

private:
    void Note(const std::string& strOperation) { m_log.push_back(m_strName + ":" + strOperation); }

    std::string m_strName;
    // A reference to the log in RecordingApp, not a copy: with one sequence for all recorders, the
    // order between delegates can be compared.
    std::vector<std::string>& m_log;
    bool m_bAnswer;
};

// The browser-side counterpart of RecordingDelegate. None of these callbacks returns an answer, so
// a round always reaches both recorders.
class RecordingBrowserDelegate : public CKestruneApp::BrowserDelegate {
public:
    RecordingBrowserDelegate(std::string strName, std::vector<std::string>& log)
        : m_strName(std::move(strName)), m_log(log)
    {
    }
    void OnContextInitialized(CefRefPtr<CKestruneApp>) override
    {
        m_log.push_back(m_strName + ":initialized");
    }
    void OnBeforeChildProcessLaunch(CefRefPtr<CKestruneApp>, CefRefPtr<CefCommandLine>) override
    {
        m_log.push_back(m_strName + ":launch");
    }
    void OnRenderProcessThreadCreated(CefRefPtr<CKestruneApp>, CefRefPtr<CefListValue>) override
    {
        m_log.push_back(m_strName + ":render-thread");
    }

private:
    std::string m_strName;
    std::vector<std::string>& m_log;
};

// The program's delegates followed by recorders "a", "b" (which answers true) and "c".
class RecordingApp : public CKestruneApp {
public:
    std::vector<std::string> m_log;

protected:
    void CreateBrowserDelegates(BrowserDelegateSet& delegates) override
    {
        // The base call runs first so that the check below sees the program's own delegates alone,
        // before the recorders join them.
        CKestruneApp::CreateBrowserDelegates(delegates);
        EXPECT_TRUE(delegates.empty()) << "the program has no browser delegate";
        delegates.push_back(new RecordingBrowserDelegate("a", m_log));
        delegates.push_back(new RecordingBrowserDelegate("b", m_log));
    }
    // A call from CKestruneApp's constructor would not reach this override, so the set has to be
    // filled after construction, yet before the first render callback is passed on: the log starts
    // with "a:thread".
    void CreateRenderDelegates(RenderDelegateSet& delegates) override
    {
        CKestruneApp::CreateRenderDelegates(delegates);
        EXPECT_EQ(delegates.size(), 1u) << "the program's one ClientRenderDelegate";
        // The differing answers matter: a's false must let the round go on to b, and b's true must
        // keep it from c.
        delegates.push_back(new RecordingDelegate("a", m_log, false));
        delegates.push_back(new RecordingDelegate("b", m_log, true));
        delegates.push_back(new RecordingDelegate("c", m_log, false));
    }
};

// The null arguments also reach the program's own ClientRenderDelegate, which stands ahead of the
// recorders, so it has to cope with them in these callbacks.
TEST(CKestruneApp, RenderCallbacksGoToEveryDelegateInOrderAndTheFirstTrueAnswerWins)
{
    CefRefPtr<RecordingApp> app = new RecordingApp;
    // The app itself is both handlers. Each cast picks the base part of the object that the getter
    // should return.
    EXPECT_EQ(app->GetRenderProcessHandler().get(), static_cast<CefRenderProcessHandler*>(app.get()));
    EXPECT_EQ(app->GetBrowserProcessHandler().get(), static_cast<CefBrowserProcessHandler*>(app.get()));
    EXPECT_FALSE(app->GetResourceBundleHandler());
    EXPECT_FALSE(app->GetPrintHandler());
    EXPECT_FALSE(app->GetLoadHandler());

    app->OnRenderThreadCreated(CefListValue::Create());
    app->OnWebKitInitialized();
    app->OnBrowserCreated(nullptr);
    CefRefPtr<CefV8Context> context = CefV8Context::Create();
    app->OnContextCreated(nullptr, nullptr, context);
    // The program's delegate and a answer false, b answers true, and that becomes the app's
    // result. c is not asked, so the log has "a:navigation" and "b:navigation" but no
    // "c:navigation". The process message below takes the same path.
    EXPECT_TRUE(app->OnBeforeNavigation(nullptr, nullptr, nullptr, NAVIGATION_LINK_CLICKED, false));
    EXPECT_TRUE(app->OnProcessMessageReceived(nullptr, PID_BROWSER, CefProcessMessage::Create("m")));
    app->OnUncaughtException(nullptr, nullptr, context, nullptr, nullptr);
    app->OnFocusedNodeChanged(nullptr, nullptr, nullptr);
    app->OnContextReleased(nullptr, nullptr, context);
    app->OnBrowserDestroyed(nullptr);
    // Eight callbacks without an answer leave three notes each and the two with an answer leave
    // two each: 8 * 3 + 2 * 2 = 28 entries, compared in exact order.
    EXPECT_THAT(app->m_log,
                ElementsAre("a:thread", "b:thread", "c:thread", "a:webkit", "b:webkit", "c:webkit",
                            "a:created", "b:created", "c:created", "a:context", "b:context", "c:context",
                            "a:navigation", "b:navigation", "a:message", "b:message", "a:exception",
                            "b:exception", "c:exception", "a:focus", "b:focus", "c:focus", "a:released",
                            "b:released", "c:released", "a:destroyed", "b:destroyed", "c:destroyed"));

    app->OnContextInitialized();
    app->OnBeforeChildProcessLaunch(CefCommandLine::CreateCommandLine());
    app->OnRenderProcessThreadCreated(CefListValue::Create());
    // The log still holds the render notes, so only its tail is compared: three callbacks to two
    // recorders make six entries.
    EXPECT_THAT(std::vector<std::string>(app->m_log.end() - 6, app->m_log.end()),
                ElementsAre("a:initialized", "b:initialized", "a:launch", "b:launch", "a:render-thread",
                            "b:render-thread"));
}

// No recorders here, so the results come from the program's own delegates and the app itself.
TEST(CKestruneApp, EachContextGetsApplicationWithItsThreeFunctions)
{
    CefRefPtr<CKestruneApp> app = new CKestruneApp;
    app->OnRenderThreadCreated(CefListValue::Create());
    app->OnWebKitInitialized();
    // With no delegate answering true, the app falls back to false. This also shows that the
    // program's delegate claims neither the navigation nor the message "m".
    EXPECT_FALSE(app->OnBeforeNavigation(nullptr, nullptr, nullptr, NAVIGATION_OTHER, false));
    EXPECT_FALSE(app->OnProcessMessageReceived(nullptr, PID_BROWSER, CefProcessMessage::Create("m")));

    // Keeps a function from each context alive until the comparison at the end. If the first were
    // freed, the second handler could be allocated at the same address and look like a shared one.
    CefRefPtr<CefV8Value> functions[2];
    for (CefRefPtr<CefV8Value>& function : functions) {
        CefRefPtr<CefV8Context> context = CefV8Context::Create();
        app->OnContextCreated(nullptr, nullptr, context);
        CefRefPtr<CefV8Value> application = context->GetGlobal()->GetValue("Application");
        ASSERT_TRUE(application && application->IsObject());
        EXPECT_TRUE(application->GetAccessor()) << "made with the accessor";
        std::vector<CefString> keys;
        application->GetKeys(keys);
        // Vector equality covers the order too, so a fourth function or a different key order
        // fails here.
        EXPECT_EQ(keys, (std::vector<CefString>{"ChooseSTLDialog", "SaveSTLDialog", "SetUserName"}));
        for (const CefString& key : keys) {
            EXPECT_TRUE(application->GetValue(key)->IsFunction()) << key.ToString();
            // CEF hands this name to the handler when a script calls the function, which is how
            // one handler can tell the three apart.
            EXPECT_EQ(application->GetValue(key)->GetFunctionName(), key);
            // The functions are plain values: reading one does not go through the accessor
            // attached to the object.
            EXPECT_FALSE(application->IsAccessorProperty(key));
        }
        EXPECT_FALSE(application->HasValue("myval")) << "nothing declared through the accessor";
        function = application->GetValue("SetUserName");
    }
    EXPECT_NE(functions[0]->GetFunctionHandler(), functions[1]->GetFunctionHandler())
        << "one handler for each context";
}

// The accessor reports in two ways: the return value says whether it knows the name, and the
// exception text says whether the value was acceptable.
TEST(MyV8Accessor, KeepsTheStringMyval)
{
    CefRefPtr<MyV8Accessor> accessor = new MyV8Accessor;
    CefRefPtr<CefV8Value> value;
    CefString exception;
    // Get works before any Set and supplies a string value rather than leaving value null.
    ASSERT_TRUE(accessor->Get("myval", nullptr, value, exception));
    EXPECT_EQ(value->GetStringValue(), CefString());

    ASSERT_TRUE(accessor->Set("myval", nullptr, CefV8Value::CreateString("text"), exception));
    EXPECT_TRUE(exception.empty());
    ASSERT_TRUE(accessor->Get("myval", nullptr, value, exception));
    EXPECT_EQ(value->GetStringValue(), CefString("text"));

    // An integer and a null are both refused, so the check is for the string type and not merely
    // for a missing value.
    for (const CefRefPtr<CefV8Value>& wrong : {CefV8Value::CreateInt(5), CefV8Value::CreateNull()}) {
        // Cleared each time round, so the message found below comes from this Set and not from the
        // previous one.
        exception = CefString();
        // Set returns true even for a refused value, because the name was handled; the refusal
        // shows only in the exception.
        EXPECT_TRUE(accessor->Set("myval", nullptr, wrong, exception));
        EXPECT_EQ(exception, CefString("Invalid value type"));
    }
    ASSERT_TRUE(accessor->Get("myval", nullptr, value, exception));
    EXPECT_EQ(value->GetStringValue(), CefString("text")) << "a refused value leaves the old one";

    // Both outputs are reset so the checks below can show that an unknown name leaves them
    // untouched.
    value = nullptr;
    exception = CefString();
    EXPECT_FALSE(accessor->Get("other", nullptr, value, exception));
    // Names are matched by case: "Myval" is as unknown as "other", and being unknown is not
    // reported as an exception.
    EXPECT_FALSE(accessor->Set("Myval", nullptr, CefV8Value::CreateString("x"), exception));
    EXPECT_FALSE(value);
    EXPECT_TRUE(exception.empty());
}

} // namespace
