/*
 * Runs scripts in real pages and checks what the render half of the CEF layer reports and offers
 * to them. RenderHandler notes callbacks as text lines and binds the Native object whenever a
 * context is created; a page's calls on it arrive in NativeFunctions::Execute, which counts them
 * on the handler and answers at once, later or not at all. The fixture wires that handler and a
 * message-recording client into the host, serves the pages from memory, and the tests compare the
 * notes with what Evaluate returns. Handlers must be in place before SetUp, and browsers must be
 * closed before the kept contexts are dropped. The last tests exercise the accessor, stack parser
 * and router without a host.
 */
#include "CefHostFixture.h"
#include "LambdaTask.h"

#include "platform/cef/CefLog.h"
#include "platform/cef/CefMessageRouterRendererSide.h"
#include "platform/cef/CefRenderProcessHandler.h"
#include "platform/cef/CefSchemeHandlerFactory.h"
#include "platform/cef/CefTask.h"
#include "platform/cef/CefV8Accessor.h"
#include "platform/cef/CefV8Context.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace {

using Mode = StringSchemeFactory::Mode;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Also the script name expected in the exception test, since the page's script is inline and is
// reported under the page's own address.
constexpr const char* kPage = "kestrune://crypte/page.html";

// A native value as text: "s:x", "i:1", "d:2.5", "b:1", "null", "undef", "{key=value,...}".
std::string Describe(CefRefPtr<CefV8Value> value)
{
    // The first matching kind wins, so a number that counts as both int and double is written as
    // "i:". Anything that matches no kind, not even object, ends as "undef".
    if (value->IsString()) {
        return "s:" + value->GetStringValue().ToString();
    }
    if (value->IsInt()) {
        return "i:" + std::to_string(value->GetIntValue());
    }
    if (value->IsDouble()) {
        // std::to_chars writes the shortest digits that read back to the same double and adds no
        // terminator, so the returned end pointer bounds the string: 2.5 gives "d:2.5".
        char buffer[32];
        return "d:" + std::string(buffer, std::to_chars(buffer, buffer + 32, value->GetDoubleValue()).ptr);
    }
    if (value->IsBool()) {
        return value->GetBoolValue() ? "b:1" : "b:0";
    }
    if (value->IsNull()) {
        return "null";
    }
    if (!value->IsObject()) {
        return "undef";
    }
    // Arrays take this path too, with their indexes as keys: [1, 'y'] becomes "{0=i:1,1=s:y}". The
    // recursion follows each key, so a value must not contain itself.
    std::vector<CefString> keys;
    value->GetKeys(keys);
    std::string strOut = "{";
    for (const CefString& key : keys) {
        // A size above 1 means something already follows the opening brace, so a comma is due.
        strOut += (strOut.size() > 1 ? "," : "") + key.ToString() + "=" + Describe(value->GetValue(key));
    }
    return strOut + "}";
}

// "myval" as a string property; other names are not its own.
class TextAccessor : public CefV8Accessor {
public:
    bool Get(const CefString& name, CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval, CefString&) override
    {
        // False means "not handled": the reader then sees undefined instead of an error, as the
        // accessor test checks with "other".
        if (name.ToString() != "myval") {
            return false;
        }
        retval = CefV8Value::CreateString(m_value);
        return true;
    }
    bool Set(const CefString& name, CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value> value,
             CefString& exception) override
    {
        if (name.ToString() != "myval") {
            return false;
        }
        if (value->IsString()) {
            m_value = value->GetStringValue();
        } else {
            // The name is handled but the value refused, so the method still returns true and
            // reports through the exception. m_value keeps its old text, which is why the page
            // script that assigns 5 ends in "Invalid value type" followed by "set".
            exception = CefString("Invalid value type");
        }
        return true;
    }

    CefString m_value = CefString("initial");
};

// Needed because NativeFunctions points to its owner, while Execute reads the owner's members and
// so is defined only after the full class.
class RenderHandler;

// The page's native functions, bound on "Native" in every context.
class NativeFunctions : public CefV8Handler {
public:
    explicit NativeFunctions(RenderHandler* pOwner) : m_pOwner(pOwner) {}
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

private:
    // Not owning: functions bound in a page do not keep the handler alive, so the handler has to
    // outlive any call a page can still make.
    RenderHandler* m_pOwner;
};

// Notes every callback of the render half as a line.
class RenderHandler : public CefRenderProcessHandler {
public:
    void OnRenderThreadCreated(CefRefPtr<CefListValue>) override { m_events.push_back("thread"); }
    void OnWebKitInitialized() override { m_events.push_back("webkit"); }
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override
    {
        m_events.push_back("browser-created:" + std::to_string(browser->GetIdentifier()));
    }
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override
    {
        m_events.push_back("browser-destroyed:" + std::to_string(browser->GetIdentifier()));
    }
    bool OnBeforeNavigation(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                            NavigationType type, bool) override
    {
        const std::string strUrl = request->GetURL().ToString();
        m_navigations.push_back(std::to_string(type) + ":" + strUrl.substr(strUrl.rfind('/') + 1));
        // True cancels the navigation. The note is taken first, so a cancelled address still shows
        // up in m_navigations.
        return strUrl.find("blocked") != std::string::npos;
    }
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                          CefRefPtr<CefV8Context> context) override
    {
        m_events.push_back("context-created:" + std::to_string(browser->GetIdentifier()));
        // The new context is already entered during this callback, which lets the objects below be
        // created without entering it by hand.
        EXPECT_TRUE(context->IsSame(CefV8Context::GetCurrentContext()));
        // Pushed in creation order, so back() is the newest document's context; Execute's
        // "context" branch compares against it.
        m_contexts.push_back(context);
        CefRefPtr<CefV8Value> native = CefV8Value::CreateObject(m_accessor);
        // This overload declares a property without a value and routes reads and writes to the
        // accessor. It works only on an object created with one.
        native->SetValue(CefString("myval"), V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE);
        CefRefPtr<CefV8Handler> functions = new NativeFunctions(this);
        // One handler object serves these functions and tells them apart by name, so each name
        // here needs a matching branch in Execute. A name without one would simply return
        // undefined to the page.
        for (const char* pName : {"describe", "value", "fail", "context", "later", "forget", "post"}) {
            native->SetValue(CefString(pName), CefV8Value::CreateFunction(CefString(pName), functions),
                             V8_PROPERTY_ATTRIBUTE_NONE);
        }
        context->GetGlobal()->SetValue(CefString("Native"), native, V8_PROPERTY_ATTRIBUTE_NONE);
        context->GetGlobal()->SetValue(CefString("nativeVersion"), CefV8Value::CreateString(CefString("1.0")),
                                       V8_PROPERTY_ATTRIBUTE_NONE);
    }
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                           CefRefPtr<CefV8Context> context) override
    {
        m_events.push_back("context-released:" + std::to_string(browser->GetIdentifier()));
        // The context is already dead when its release is reported; only the browser can still be
        // asked for its identifier.
        EXPECT_FALSE(context->IsValid());
    }
    void OnUncaughtException(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>,
                             CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stack) override
    {
        // GetFrame gives null when the trace has no frames, hence the "<no stack>" fallback. The
        // parts are joined as message|script|line|function.
        const CefRefPtr<CefV8StackFrame> top = stack->GetFrame(0);
        m_exceptions.push_back(exception->GetMessage().ToString() + "|" +
                               exception->GetScriptResourceName().ToString() + "|" +
                               std::to_string(exception->GetLineNumber()) + "|" +
                               (top ? top->GetFunctionName().ToString() : "<no stack>"));
    }
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode> node) override
    {
        // A null node means that focus left the page's elements, as after blur().
        m_focus.push_back(!node ? "none"
                                : (node->IsEditable() ? "editable:" : "fixed:") +
                                      node->GetElementTagName().ToString());
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        m_messages.push_back(message->GetName().ToString() +
                             (source == PID_BROWSER ? ":browser" : ":renderer"));
        // Claims the message as handled.
        return true;
    }

    // One accessor for the handler's whole life, so a text that one page sets in Native.myval is
    // still there after a reload or in another browser.
    CefRefPtr<TextAccessor> m_accessor = new TextAccessor;
    std::vector<std::string> m_events;
    std::vector<std::string> m_navigations;
    std::vector<std::string> m_exceptions;
    std::vector<std::string> m_focus;
    std::vector<std::string> m_messages;
    // These references keep contexts past their documents, which lets a test count them; TearDown
    // releases them before the host shuts down.
    std::vector<CefRefPtr<CefV8Context>> m_contexts;
    // Counts entries into Execute, whatever the function, so zero proves that no page call got
    // through.
    int m_nCalls = 0;
    // g_main_depth() where the deferred answer was given.
    int m_nAnswerDepth = 0;
};

// An answer goes out through retval, through exception or through a deferral; a branch that uses
// none of them leaves the page with undefined. The result is true in each case, so even "fail"
// counts as handled.
bool NativeFunctions::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                              CefRefPtr<CefV8Value>& retval, CefString& exception)
{
    ++m_pOwner->m_nCalls;
    const std::string strName = name.ToString();
    // Taken before the branches and only useful to those that expect a text first; "describe"
    // reads the arguments themselves.
    const std::string strArg = arguments.empty() ? "" : arguments[0]->GetStringValue().ToString();
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (strName == "describe") {
        std::string strOut;
        for (const CefRefPtr<CefV8Value>& argument : arguments) {
            strOut += (strOut.empty() ? "" : ",") + Describe(argument);
        }
        retval = CefV8Value::CreateString(CefString(strOut));
    } else if (strName == "value") {
        if (strArg == "int") {
            retval = CefV8Value::CreateInt(7);
        } else if (strArg == "double") {
            retval = CefV8Value::CreateDouble(2.5);
        } else if (strArg == "bool") {
            retval = CefV8Value::CreateBool(true);
        } else if (strArg == "null") {
            retval = CefV8Value::CreateNull();
        } else if (strArg == "string") {
            // Holds characters that break naive quoting on the way to the page: both quotes, a
            // backslash, a newline, the line separator U+2028, and a two-byte UTF-8 letter. The
            // page compares the result with the same text written as escapes.
            retval = CefV8Value::CreateString(CefString("q\"'\\ \n \xE2\x80\xA8 \xC3\xA9"));
        }
    } else if (strName == "fail") {
        // Surfaces in the page as a thrown error with this text as its message.
        exception = CefString("failed here");
    } else if (strName == "context") {
        const bool bLatest = context && context->IsSame(m_pOwner->m_contexts.back()) && context->IsValid();
        retval = CefV8Value::CreateString(CefString((bLatest ? "latest:" : "other:") +
                                                    std::to_string(context->GetBrowser()->GetIdentifier())));
    } else if (strName == "later") {
        // The first request hands out the deferral and a second one in the same call gets null, so
        // the one answer has a single owner.
        CefRefPtr<CefV8DeferredReturn> deferred = context->DeferReturn();
        EXPECT_FALSE(context->DeferReturn()) << "one deferral a call";
        RenderHandler* pOwner = m_pOwner;
        // The task holds a reference to the deferral, keeping it alive until the answer; the 400
        // ms leave room for the test's 100 ms task to run while the page is still waiting.
        CefPostDelayedTask(TID_UI, new LambdaTask([deferred, pOwner] {
                               pOwner->m_nAnswerDepth = g_main_depth();
                               deferred->Return(CefV8Value::CreateString(CefString("late")));
                           }),
                           400);
        retval = CefV8Value::CreateString(CefString("ignored once deferred"));
    } else if (strName == "forget") {
        // The returned deferral is dropped right here, unanswered. The page must not hang on it:
        // the call returns undefined.
        context->DeferReturn();
    } else if (strName == "post") {
        context->GetBrowser()->SendProcessMessage(PID_BROWSER,
                                                  CefProcessMessage::Create(CefString("post://" + strArg)));
    }
    return true;
}

// Notes the process messages that reach the client.
class MessageClient : public RecordingClient {
public:
    // Source tells which process sent the message, so a message from page code should be noted
    // with ":renderer".
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        m_messages.push_back(message->GetName().ToString() +
                             (source == PID_RENDERER ? ":renderer" : ":browser"));
        return true;
    }

    std::vector<std::string> m_messages;
};

constexpr const char* kPageHtml = R"(<html><head><script>
window.early = [typeof Native.describe, typeof cefQuery, Native.describe('a', 2), nativeVersion].join('|');
window.explode = function boom() {
    throw new Error('boom');
};
</script></head><body style="margin:0">
<input id="text" style="position:absolute;left:0;top:0;width:200px;height:40px">
<input id="ro" readonly style="position:absolute;left:0;top:60px">
<textarea id="area" style="position:absolute;left:0;top:100px"></textarea>
<button id="button" style="position:absolute;left:0;top:160px">b</button>
<div id="edit" contenteditable="true" style="position:absolute;left:0;top:200px">e</div>
</body></html>)";

// Posts what it could reach to its parent when framed.
constexpr const char* kForgeHtml = R"(<script>
window.result = typeof Native + ':' + typeof cefQuery + ':' +
    prompt(JSON.stringify({token: 'guess', path: ['Native', 'describe'], op: 'call', args: []}), '');
if (window.parent !== window) {
    let parentNative = 'hidden';
    try { parentNative = typeof window.parent.Native; } catch (e) {}
    window.parent.postMessage(result + ':' + parentNative, '*');
}
</script>)";

// Each test starts a fresh host with its own handler and client, so identifiers and notes start
// over; that is why tests can expect browser 1 by number.
class CefRenderSideTest : public CefHostFixture {
protected:
    // Done in the constructor because GoogleTest calls SetUp afterwards, and a derived fixture can
    // still swap the handler in between.
    CefRenderSideTest() { m_renderHandler = m_render; }

    void SetUp() override
    {
        CefHostFixture::SetUp();
        // Comes after the base SetUp, which brings up the host that the registration belongs to.
        ASSERT_TRUE(CefRegisterSchemeHandlerFactory("kestrune", "crypte", m_factory));
        // Both members now name one object: the base fixture works through m_client, while tests
        // read the process messages through m_messageClient.
        m_client = m_messageClient;
        m_factory->Add("/page.html", {"text/html", kPageHtml, Mode::Immediate});
        m_factory->Add("/forge.html", {"text/html", kForgeHtml, Mode::Immediate});
    }
    void TearDown() override
    {
        // Closing is only requested here; the pump below waits until the last browser has really
        // gone, so that release callbacks still find the handler and its lists.
        for (const CefRefPtr<CefBrowser>& browser : m_client->m_browsers) {
            browser->GetHost()->CloseBrowser(true);
        }
        PumpUntil([&] { return m_client->m_nOpen == 0; });
        // Drops the kept contexts after the browsers have closed and before the base class tears
        // the host down.
        m_render->m_contexts.clear();
        CefHostFixture::TearDown();
    }

    CefRefPtr<CefBrowser> Open(const std::string& strUrl)
    {
        // Loads of earlier browsers are counted by the same client, so the wait is for one more
        // than now: with one page already loaded it waits for the second "end:200".
        const int nLoaded = m_client->Count("end:200");
        CefRefPtr<CefBrowser> browser = Create(strUrl);
        // EXPECT instead of ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; callers assert on the browser themselves.
        EXPECT_TRUE(browser && WaitFor("end:200", nLoaded + 1));
        return browser;
    }

    CefRefPtr<RenderHandler> m_render = new RenderHandler;
    CefRefPtr<MessageClient> m_messageClient = new MessageClient;
};

TEST_F(CefRenderSideTest, ContextsFollowTheDocumentsAndBindingsExistBeforeTheFirstScript)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    // Four parts joined by "|": two typeof results, a call made while the document was still being
    // parsed, and the plain string global.
    EXPECT_EQ(Evaluate(browser, "early"), "function|function|s:a,i:2|1.0");
    EXPECT_EQ(Evaluate(browser, "Native.context()"), "latest:1");

    browser->Reload();
    // Open accounted for the first load, so the reload is the second.
    ASSERT_TRUE(WaitFor("end:200", 2));
    EXPECT_EQ(Evaluate(browser, "early"), "function|function|s:a,i:2|1.0") << "after a reload";
    EXPECT_EQ(Evaluate(browser, "Native.context()"), "latest:1") << "the new document's context";
    // One context for each of the two documents so far, although both belonged to the same
    // browser.
    EXPECT_EQ(m_render->m_contexts.size(), 2u);

    CefRefPtr<CefBrowser> second = Open(kPage);
    ASSERT_TRUE(second);
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(WaitFor("closed:1"));
    // The order is the point: a reload releases the old context before creating the new one, and a
    // close releases the context before the browser is destroyed. Browser 2 is still open here, so
    // it has no release line.
    EXPECT_THAT(m_render->m_events,
                ElementsAre("thread", "webkit", "browser-created:1", "context-created:1",
                            "context-released:1", "context-created:1", "browser-created:2",
                            "context-created:2", "context-released:1", "browser-destroyed:1"));
    // The middle entry is the reload, told apart by its 3; the two pages opened by address carry
    // 5.
    EXPECT_THAT(m_render->m_navigations, ElementsAre("5:page.html", "3:page.html", "5:page.html"));
}

TEST_F(CefRenderSideTest, CallsCarryValuesBothWays)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    // The cases run in order on one page and build on each other: 'set' must be stored before the
    // refused 5 is tried. The last one replaces window.prompt and still gets a native answer, so a
    // page cannot redirect the calls that way.
    const struct {
        const char* pScript;
        const char* pExpected;
    } cases[] = {
        {"Native.describe(1, 2.5, true, null, 'x', [1, 'y'], {k: false})",
         "i:1,d:2.5,b:1,null,s:x,{0=i:1,1=s:y},{k=b:0}"},
        {"typeof Native.value('none')", "undefined"},
        {"Native.value('null') === null", "true"},
        {"Native.value('int') === 7 && Native.value('double') === 2.5 && Native.value('bool') === true",
         "true"},
        {R"(Native.value('string') === 'q"\'\\ \n \u2028 \u00e9')", "true"},
        {"(function () { try { Native.fail(); } catch (e) { return e.message; } })()", "failed here"},
        {"Native.myval", "initial"},
        {"Native.myval = 'set'; Native.myval", "set"},
        {"(function () { try { Native.myval = 5; } catch (e) { return e.message + Native.myval; } })()",
         "Invalid value typeset"},
        {"window.prompt = function () { return 'sfake'; }; Native.describe('real')", "s:real"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Evaluate(browser, c.pScript), c.pExpected) << c.pScript;
    }
}

TEST_F(CefRenderSideTest, AnAnswerGivenLaterReturnsToTheBlockedPage)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    // The task below writes to this local by reference; it is due at 100 ms, well before the 400
    // ms answer that Evaluate waits for.
    int nTicks = 0;
    CefPostDelayedTask(TID_UI, new LambdaTask([&] { ++nTicks; }), 100);
    // The second call in the same expression shows that the bridge works again right after a
    // deferred answer.
    EXPECT_EQ(Evaluate(browser, "Native.later() + ':' + Native.describe('next')"), "late:s:next");
    EXPECT_EQ(nTicks, 1) << "the loop ran on while the page waited";
    // g_main_depth() is 0 outside any dispatch and grows by one for each nested dispatch, so 1
    // means the outermost loop ran the task.
    EXPECT_EQ(m_render->m_nAnswerDepth, 1) << "answered from the loop itself, not from a nested one";
    EXPECT_EQ(Evaluate(browser, "typeof Native.forget()"), "undefined") << "a deferral dropped unanswered";
}

TEST_F(CefRenderSideTest, OtherOriginsAndSchemesReachNothing)
{
    // Filled by the log sink through a reference, to count the cancelled dialogs at the end.
    std::vector<std::string> logLines;
    CefLog::SetSink([&](cef_log_severity_t, std::string_view, std::string_view strMessage) {
        logLines.emplace_back(strMessage);
    });
    // The listener is installed in a script ahead of the iframe, so the frame's message cannot
    // arrive before anyone listens.
    m_factory->Add(
        "/frame.html",
        {"text/html",
         "<script>window.log = []; window.addEventListener('message', function (e) { log.push(e.data); "
         "});</script><iframe src=\"" +
             std::string(kOrigin) + "/forge.html\"></iframe>",
         Mode::Immediate});
    CefRefPtr<CefBrowser> top = Open(std::string(kOrigin) + "/forge.html");
    ASSERT_TRUE(top);
    // The page finds neither Native nor cefQuery, and its hand-made prompt call is answered with
    // null like any cancelled prompt.
    EXPECT_EQ(Evaluate(top, "result"), "undefined:undefined:null");

    CefRefPtr<CefBrowser> framed = Open("kestrune://crypte/frame.html");
    ASSERT_TRUE(framed);
    // postMessage delivers asynchronously, so the frame's report may come after the top page has
    // finished loading.
    ASSERT_TRUE(PumpUntil([&] { return Evaluate(framed, "log.length") == "1"; }));
    // Reading the parent's Native throws across origins, so the page's preset "hidden" remains as
    // the fourth part.
    EXPECT_EQ(Evaluate(framed, "log[0]"), "undefined:undefined:null:hidden");
    EXPECT_EQ(Evaluate(framed, "typeof Native.describe"), "function") << "the top frame has them";

    EXPECT_EQ(Evaluate(framed, "alert('a'); confirm('c')"), "false") << "other dialogs are cancelled";
    // Checks that the forged prompts never got as far as Execute; typeof on a bound function is
    // not a call and does not count.
    EXPECT_EQ(m_render->m_nCalls, 0);
    // Detaches the sink, which writes into the local logLines, before the lines are counted.
    CefLog::SetSink({});
    const auto cancelled = std::count_if(logLines.begin(), logLines.end(), [](const std::string& strLine) {
        return strLine.find("dialog is cancelled") != std::string::npos;
    });
    EXPECT_EQ(cancelled, 4) << "two forged prompts, an alert and a confirm";
}

TEST_F(CefRenderSideTest, FocusReportsWhetherTheNodeIsEditable)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    // The page view gets focus first, so that the click can move focus to an element within it.
    browser->GetHost()->SendFocusEvent(true);
    CefMouseEvent click;
    click.x = 20;
    click.y = 20;
    // A full click is a press followed by a release: the third argument is false for the button
    // going down and true for it going up.
    browser->GetHost()->SendMouseClickEvent(click, MBT_LEFT, false, 1);
    browser->GetHost()->SendMouseClickEvent(click, MBT_LEFT, true, 1);
    ASSERT_TRUE(PumpUntil([&] { return !m_render->m_focus.empty(); }));
    EXPECT_EQ(m_render->m_focus.back(), "editable:INPUT") << "a click into the text field";

    // Editable depends on state as well as tag: a readonly input is "fixed", while a div with
    // contenteditable is "editable". The blur comes last because it needs a focused element to act
    // on.
    const struct {
        const char* pScript;
        const char* pExpected;
    } cases[] = {
        {"document.getElementById('ro').focus()", "fixed:INPUT"},
        {"document.getElementById('area').focus()", "editable:TEXTAREA"},
        {"document.getElementById('button').focus()", "fixed:BUTTON"},
        {"document.getElementById('edit').focus()", "editable:DIV"},
        {"document.activeElement.blur()", "none"},
    };
    for (const auto& c : cases) {
        Evaluate(browser, c.pScript);
        // Compares only the newest note, as moving focus may add others on the way.
        EXPECT_TRUE(PumpUntil([&] { return m_render->m_focus.back() == c.pExpected; }, 10)) << c.pScript;
    }
}

TEST_F(CefRenderSideTest, UncaughtExceptionsReachTheRenderHandler)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    // The timer makes explode throw after the evaluated script has ended, where nothing can catch
    // it; the trailing ", 0" makes the script's own value a plain 0 instead of the timer's id.
    Evaluate(browser, "setTimeout(explode, 0), 0");
    ASSERT_TRUE(PumpUntil([&] { return !m_render->m_exceptions.empty(); }));
    EXPECT_THAT(m_render->m_exceptions[0], StartsWith("Uncaught "));
    // Only the ends of the note are fixed, leaving the error's wording between them open. The last
    // "boom" is the function's own name, not the property "explode" it was called through.
    EXPECT_THAT(m_render->m_exceptions[0], ::testing::EndsWith("boom|" + std::string(kPage) + "|4|boom"));
}

TEST_F(CefRenderSideTest, NavigationsAndProcessMessagesReachTheirSide)
{
    // The page exists and could be served, so only the handler's refusal can keep it from loading.
    m_factory->Add("/blocked.html", {"text/html", kPageHtml, Mode::Immediate});
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    browser->GetMainFrame()->LoadURL(CefString("kestrune://crypte/blocked.html"));
    ASSERT_TRUE(PumpUntil([&] { return m_render->m_navigations.size() == 2; }));
    EXPECT_EQ(m_render->m_navigations.back(), "5:blocked.html");

    ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create(CefString("to-render"))));
    Evaluate(browser, "Native.post('setusername/u')");
    // The two messages travel in opposite directions and may arrive in either order, so the wait
    // is for both.
    ASSERT_TRUE(
        PumpUntil([&] { return !m_render->m_messages.empty() && !m_messageClient->m_messages.empty(); }));
    EXPECT_THAT(m_render->m_messages, ElementsAre("to-render:browser"));
    EXPECT_THAT(m_messageClient->m_messages, ElementsAre("post://setusername/u:renderer"));
    // A cancelled navigation must stop before the scheme handler is asked, so the address may not
    // appear among the requested ones.
    for (const std::string& strUrl : m_factory->Urls()) {
        EXPECT_EQ(strUrl.find("blocked"), std::string::npos) << "the cancelled navigation loaded nothing";
    }
}

// Names the query functions as an application may.
class RenamingHandler : public RenderHandler {
public:
    // Replaces the base note, so no "webkit" line appears with this handler. The router is made
    // here, before any context exists, so that its names are known when pages get their functions.
    void OnWebKitInitialized() override
    {
        CefMessageRouterConfig config;
        config.js_query_function = CefString("appQuery");
        config.js_cancel_function = CefString("appQueryCancel");
        m_router = CefMessageRouterRendererSide::Create(config);
    }

    CefRefPtr<CefMessageRouterRendererSide> m_router;
};

class RenamedQueryTest : public CefRenderSideTest {
protected:
    // The base constructor has already installed a plain RenderHandler. Both members are replaced
    // together, since the host uses one and the tests read the other.
    RenamedQueryTest()
    {
        m_render = new RenamingHandler;
        m_renderHandler = m_render;
    }
};

TEST_F(RenamedQueryTest, TheRenderRoutersNamesAreThePages)
{
    CefRefPtr<CefBrowser> browser = Open(kPage);
    ASSERT_TRUE(browser);
    // Renaming replaces the default: cefQuery is gone, not kept beside the new name.
    EXPECT_EQ(Evaluate(browser, "typeof cefQuery + ':' + typeof appQuery + ':' + typeof appQueryCancel"),
              "undefined:function:function");
    // The query's return value goes straight into the cancel call, so one script yields a query
    // message and then its cancel.
    Evaluate(browser, "appQueryCancel(appQuery({request: 'r', persistent: true}))");
    ASSERT_TRUE(PumpUntil([&] { return m_messageClient->m_messages.size() == 2; }));
    // Message names are the configured function names with "Msg" added, so they follow the
    // renaming too.
    EXPECT_THAT(m_messageClient->m_messages,
                ElementsAre("appQueryMsg:renderer", "appQueryCancelMsg:renderer"));
}

TEST(CefV8AccessorTest, DeclaredPropertiesGoThroughTheAccessor)
{
    CefRefPtr<TextAccessor> accessor = new TextAccessor;
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(accessor);
    // Without an accessor there is nothing to answer for the property, so the declaration itself
    // is refused.
    EXPECT_FALSE(CefV8Value::CreateObject()->SetValue(CefString("myval"), V8_ACCESS_CONTROL_DEFAULT,
                                                      V8_PROPERTY_ATTRIBUTE_NONE))
        << "no accessor";
    ASSERT_TRUE(object->SetValue(CefString("myval"), V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE));
    // Declaring a name succeeds even if the accessor does not know it; that shows only when it is
    // read or written.
    ASSERT_TRUE(object->SetValue(CefString("other"), V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_TRUE(object->HasValue(CefString("myval")));
    EXPECT_EQ(object->GetValue(CefString("myval"))->GetStringValue().ToString(), "initial");
    EXPECT_TRUE(object->SetValue(CefString("myval"), CefV8Value::CreateString(CefString("new")),
                                 V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_EQ(accessor->m_value.ToString(), "new");
    // The accessor returns true here, yet SetValue fails because it also set an exception, which
    // the object then keeps for GetException.
    EXPECT_FALSE(object->SetValue(CefString("myval"), CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_EQ(object->GetException().ToString(), "Invalid value type");
    EXPECT_TRUE(object->GetValue(CefString("other"))->IsUndefined()) << "a name the accessor does not handle";
    // Fails for the other reason: the accessor returned false for the name.
    EXPECT_FALSE(object->SetValue(CefString("other"), CefV8Value::CreateString(CefString("x")),
                                  V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_EQ(accessor->m_value.ToString(), "new");
}

TEST(CefV8StackTraceTest, ReadsJavaScriptCoreStackLines)
{
    // Each line has the form function@script:line:column with parts that may be absent: nothing
    // before "@" is an anonymous function, no "@" at all makes the whole line a function name, and
    // missing numbers become 0. The script address contains a colon itself and has to stay whole.
    const CefRefPtr<CefV8StackTrace> trace =
        CefV8StackTrace::Parse("boom@kestrune://crypte/page.html:4:20\n@kestrune://crypte/page.html:9:1\n"
                               "global code\nfn@[native code]");
    ASSERT_EQ(trace->GetFrameCount(), 4);
    const struct {
        const char* pFunction;
        const char* pScript;
        int nLine;
        int nColumn;
    } frames[] = {{"boom", "kestrune://crypte/page.html", 4, 20},
                  {"", "kestrune://crypte/page.html", 9, 1},
                  {"global code", "", 0, 0},
                  {"fn", "[native code]", 0, 0}};
    for (int i = 0; i < 4; ++i) {
        const CefRefPtr<CefV8StackFrame> frame = trace->GetFrame(i);
        EXPECT_EQ(frame->GetFunctionName().ToString(), frames[i].pFunction);
        EXPECT_EQ(frame->GetScriptName().ToString(), frames[i].pScript);
        EXPECT_EQ(frame->GetLineNumber(), frames[i].nLine);
        EXPECT_EQ(frame->GetColumn(), frames[i].nColumn);
    }
    // An index past the end gives null instead of failing, which OnUncaughtException relies on
    // when it asks for frame 0.
    EXPECT_FALSE(trace->GetFrame(4));
    EXPECT_EQ(CefV8StackTrace::Parse("")->GetFrameCount(), 0);
}

TEST(CefMessageRouterRendererSideTest, HooksChangeNothing)
{
    // An empty config keeps the default function names, and the message hook leaves the message
    // unhandled even without a browser.
    CefRefPtr<CefMessageRouterRendererSide> router = CefMessageRouterRendererSide::Create({});
    EXPECT_EQ(router->GetConfig().js_query_function.ToString(), "cefQuery");
    EXPECT_FALSE(
        router->OnProcessMessageReceived(nullptr, PID_BROWSER, CefProcessMessage::Create(CefString("x"))));
}

} // namespace
