/*
 * Checks the helpers around a page command: reading named parameters from a parsed request,
 * wrapping results as JSON answers, and running JavaScript calls in a page. Answers are captured
 * by a recording callback behind a real CallbackProxy. Script calls look up their browser by
 * identifier in the installed IBrowserList, which is global, so the fixture installs a fake list
 * before each test and removes it afterwards. Fake frames record the scripts they receive, so the
 * tests compare the exact text.
 */
#include "Interface/PageReply.h"
#include "FakeMessageRouter.h"
#include "Interface/IBrowserList.h"
#include "Interface/XCefRpc.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace page_test;

namespace {

XCefRpcRequest Parse(const std::string& text)
{
    XCefRpcRequest request;
    CefString error;
    // This is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value. After a failed parse the test carries on with whatever the request holds.
    EXPECT_TRUE(ParseRequest(CefString(text), request, error)) << text;
    return request;
}

struct ParamCase {
    const char* params;
    const char* field;
    std::string expected;
};

// Only string values are returned: the number 12 gives an empty text, while the string "12" gives
// 12. A missing name, an empty array or a first element that is not an object also gives an empty
// text, not an error.
TEST(PageReplyTest, ParametersComeOnlyFromAnObjectFirstInTheArray)
{
    const ParamCase cases[] = {
        {R"("params":[{"path":"C:/models/a b.stl"}])", "path", "C:/models/a b.stl"},
        {R"("params":{"path":"C:/models"})", "path", ""},
        {R"("params":["x",{"path":"C:/models"}])", "path", ""},
        {R"("params":[{"nAxis":12}])", "nAxis", ""},
        {R"("params":[{"nAxis":"12"}])", "nAxis", "12"},
        {R"("params":[{"send":true}])", "send", ""},
        {R"("params":[{"path":"x"}])", "name", ""},
        {R"("params":[])", "path", ""},
        {R"("params":[{"pname":"Drucker \u00e9\u2028"}])", "pname", "Drucker \u00e9\u2028"},
        {R"("id":1)", "path", ""},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.params);
        const XCefRpcRequest request =
            Parse(std::string(R"({"protocol":"app://","method":"m",)") + c.params + "}");
        EXPECT_EQ(GetRequestParam(request, c.field), c.expected);
        const std::string field(c.field);
        // Widening character by character works because the field names are plain ASCII.
        EXPECT_EQ(GetRequestParamW(request, std::wstring(field.begin(), field.end())),
                  CefString(c.expected).ToWString());
    }
}

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

JsonPtr ParseJson(const std::string& text)
{
    return JsonPtr(cJSON_Parse(text.c_str()), &cJSON_Delete);
}

TEST(PageReplyTest, AnswersCarryWinProtocolAndIdZero)
{
    CefRefPtr<RecordingCallback> callback = new RecordingCallback();
    // The proxy is created for query 9, yet the answers below carry id 0, so the query's id does
    // not get into the JSON.
    CefRefPtr<CallbackProxy> proxy(new CallbackProxy(callback, nullptr, 9, {}));
    CallbackSuccess(proxy);
    CallbackFailure(proxy);
    cJSON* pObject = cJSON_CreateObject();
    cJSON_AddStringToObject(pObject, "ret", "ERROR");
    // The cJSON value is handed over with the call; the test does not delete it afterwards.
    CallbackFailureJson(proxy, pObject);
    CallbackSuccessJson(proxy, cJSON_CreateString("done"));

    const auto answers = callback->Answers();
    // The failure given second does not stop the proxy from passing on the two answers after it.
    ASSERT_EQ(answers.size(), 4u);
    const bool successes[] = {true, false, false, true};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].bSuccess, successes[i]);
        // The code is 0 for failures as well, so the success flag and the result are what tell
        // them apart.
        EXPECT_EQ(answers[i].nCode, 0);
        const JsonPtr answer = ParseJson(answers[i].text);
        ASSERT_NE(answer, nullptr);
        EXPECT_STREQ(cJSON_GetObjectItem(answer.get(), "protocol")->valuestring, "win://");
        EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(answer.get(), "id")));
        EXPECT_EQ(cJSON_GetObjectItem(answer.get(), "id")->valueint, 0);
    }
    // The temporary JsonPtr lives until the whole expression has been evaluated, so the item
    // inside it is still valid when it is tested.
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(ParseJson(answers[0].text).get(), "result")));
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(ParseJson(answers[1].text).get(), "result")));
    const JsonPtr failure = ParseJson(answers[2].text);
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(failure.get(), "result"), "ret")->valuestring,
                 "ERROR");
    EXPECT_STREQ(cJSON_GetObjectItem(ParseJson(answers[3].text).get(), "result")->valuestring, "done");
}

class FakeBrowserList : public IBrowserList {
public:
    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override { return browsers; }
    std::vector<CefRefPtr<CefBrowser>> browsers;
};

class PageScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The null entry shows that the lookup by identifier copes with gaps in the list; a later
        // test puts a second browser there.
        m_list->browsers = {new FakeBrowser(1, m_main), nullptr};
        IBrowserList::Install(m_list);
    }
    void TearDown() override { IBrowserList::Install(nullptr); }

    std::vector<std::string> Codes(const CefRefPtr<FakeFrame>& frame) const
    {
        std::vector<std::string> codes;
        for (const auto& script : frame->Scripts()) {
            EXPECT_EQ(script.url, "about:blank");
            EXPECT_EQ(script.nLine, 0);
            codes.push_back(script.code);
        }
        return codes;
    }

    std::shared_ptr<FakeBrowserList> m_list = std::make_shared<FakeBrowserList>();
    CefRefPtr<FakeFrame> m_main = new FakeFrame("kestrune://crypte/scheme2/printf.html", true);
    CefRefPtr<FakeFrame> m_image = new FakeFrame("kestrune://crypte/scheme2/3d.html", true);
};

TEST_F(PageScriptTest, CallsReachTheMainPage)
{
    // The calls without an identifier reach browser 1, just like those that name it.
    RunJSFunc(L"Language2d.set", L"en");
    // The second argument comes out last: 2, 10000, ERROR, it's becomes
    // '2','ERROR','it\'s','10000'. Numbers are passed as quoted strings too.
    ShowPopupTips(2, 10000, L"ERROR", L"it's");
    RunJSFunc(L"SliderNavBtn.reset");
    RunJSFunc(1, "QvDialog.setting");
    ExecuteScript(1, std::string("Name.show('\xc3\xa9');"));
    EXPECT_EQ(Codes(m_main), (std::vector<std::string>{
                                 "Language2d.set('en');", "Popup.tips('2','ERROR','it\\'s','10000');",
                                 "SliderNavBtn.reset();", "QvDialog.setting();", "Name.show('\xc3\xa9');"}));
}

TEST_F(PageScriptTest, ArgumentsCannotEndTheLiteral)
{
    // Quotes, backslashes and line breaks would end or alter the JavaScript literal. U+2028 and
    // U+2029 are escaped as well because older engines treat them as line ends inside a string.
    // The narrow call below spells U+2028 as its three UTF-8 bytes and must give the same escape.
    RunJSFunc(L"f", L"a\\b'c\"d\re\nf\u2028g\u2029h");
    RunJSFunc(1, "f", "x\ny\xe2\x80\xa8z");
    EXPECT_EQ(Codes(m_main), (std::vector<std::string>{"f('a\\\\b\\'c\\\"d\\re\\nf\\u2028g\\u2029h');",
                                                       "f('x\\ny\\u2028z');"}));
}

TEST_F(PageScriptTest, ScriptsGoOnlyToAnExistingBrowserOfThatIdentifier)
{
    // No browser has identifier 2 yet, so the calls are dropped and do not fall back to the main
    // page.
    RunJSFunc(2, "Image.reset");
    RunJSFunc(2, "Image.load", "a.png");
    EXPECT_TRUE(m_main->Scripts().empty());

    m_list->browsers[1] = new FakeBrowser(2, m_image);
    RunJSFunc(2, "Image.load", "a.png");
    EXPECT_EQ(Codes(m_image), std::vector<std::string>{"Image.load('a.png');"});
    EXPECT_TRUE(m_main->Scripts().empty());

    // With no list installed, a call does nothing.
    IBrowserList::Install(nullptr);
    RunJSFunc(L"Language2d.set", L"en");
    EXPECT_TRUE(m_main->Scripts().empty());
}

} // namespace
