/*
 * Exercises the JSON-RPC codec in both directions: request text into XCefRpcRequest with CEF
 * parameter values, and results or errors back into JSON text. Answers are compared as parsed JSON
 * including the order of their top-level members, so most tests do not depend on whitespace. Log
 * output is checked through a capture object that takes over the process-wide log sink while it
 * lives. The last tests cover what surrounds the format: long input, threads, log level, locale
 * and malformed bytes.
 */
#include "Interface/XCefRpc.h"
#include "platform/cef/CefLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Walks cJSON's linked list of children in document order. A null object gives an empty list, and
// array elements, which have no name, give empty strings.
std::vector<std::string> MemberNames(const cJSON* pObject)
{
    std::vector<std::string> names;
    for (const cJSON* p = pObject != nullptr ? pObject->child : nullptr; p != nullptr; p = p->next) {
        names.emplace_back(p->string != nullptr ? p->string : "");
    }
    return names;
}

// Compares two answers as parsed JSON, member order included.
void ExpectSameJson(const std::string& actual, const std::string& expected)
{
    const Json a(cJSON_Parse(actual.c_str()));
    const Json e(cJSON_Parse(expected.c_str()));
    ASSERT_NE(a, nullptr) << actual;
    ASSERT_NE(e, nullptr) << expected;
    EXPECT_TRUE(cJSON_Compare(a.get(), e.get(), true)) << actual << "\nexpected " << expected;
    // cJSON_Compare finds object members by name and ignores their order, so the order is compared
    // separately, for the top level alone.
    EXPECT_EQ(MemberNames(a.get()), MemberNames(e.get())) << actual;
}

std::string ErrorAnswer(const std::string& protocol, int nCode, const std::string& message)
{
    return R"({"jsonrpc":"2.0","protocol":)" + protocol + R"(,"error":{"code":)" + std::to_string(nCode) +
           R"(,"message":")" + message + R"("},"id":null})";
}

// Captures the codec's log lines for the life of the object.
class LogCapture {
public:
    // The sink holds a pointer to this object and the destructor clears the sink whoever set it,
    // so two captures must not overlap. The mutex is needed because one test logs from two
    // threads.
    LogCapture()
    {
        CefLog::SetSink([this](cef_log_severity_t, std::string_view source, std::string_view message) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::string(source) + "|" + std::string(message));
        });
    }
    ~LogCapture() { CefLog::SetSink(nullptr); }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

struct FailedRequest {
    const char* text;
    std::string answer;
};

// The rows show the order of the checks: text that parses, then a protocol, then a method. "{}"
// lacks both members and is reported for the protocol. A protocol of null counts as present, so
// that row gets as far as the missing method.
TEST(XCefRpcTest, UnusableRequestsGetTheErrorAnswerOfTheirRow)
{
    LogCapture log;
    const std::vector<FailedRequest> cases = {
        {"not json", ErrorAnswer("null", -32700, "Parse error")},
        {"", ErrorAnswer("null", -32700, "Parse error")},
        {"{}", ErrorAnswer("null", -32001, "Invalid Protocol")},
        {"[1,2]", ErrorAnswer("null", -32001, "Invalid Protocol")},
        {R"({"method":"m"})", ErrorAnswer("null", -32001, "Invalid Protocol")},
        {R"({"protocol":"app://"})", ErrorAnswer(R"("app://")", -32601, "Method not found")},
        {R"({"protocol":"app://","method":5})", ErrorAnswer(R"("app://")", -32601, "Method not found")},
        {R"({"protocol":"app://","method":""})", ErrorAnswer(R"("app://")", -32601, "Method not found")},
        {R"({"protocol":null,"method":null})", ErrorAnswer("null", -32601, "Method not found")},
    };
    for (const FailedRequest& c : cases) {
        XCefRpcRequest request;
        // A leftover id must not survive a failed parse, so it starts as 9 and is expected to be
        // 0.
        request.id = 9;
        CefString error;
        EXPECT_FALSE(ParseRequest(CefString(c.text), request, error)) << c.text;
        ExpectSameJson(error.ToString(), c.answer);
        EXPECT_EQ(request.id, 0);
    }
    // One log line for each failed request, no more.
    EXPECT_EQ(log.Lines().size(), cases.size());
}

struct ParsedRequest {
    const char* text;
    std::string protocol;
    std::string method;
    int nId;
};

// An id counts only if it is a whole number that fits an int: 2147483647.0 is taken, while 1.5,
// "7" and 3000000000 become 0. A protocol of another type is turned into text, so true becomes "1"
// and 0.25 becomes "0.250000". The last row shows that text after the closing brace is ignored.
TEST(XCefRpcTest, RequestsParseWithAnyCaseOfNamesAndAnyIdOrProtocolValue)
{
    const std::vector<ParsedRequest> cases = {
        {R"({"jsonrpc":"2.0","protocol":"app://","method":"async_x","id":7})", "app://", "async_x", 7},
        {R"({"PROTOCOL":"app://","Method":"m","ID":-3})", "app://", "m", -3},
        {R"({"protocol":5,"method":"m"})", "5", "m", 0},
        {R"({"protocol":null,"method":"m","id":1.5})", "", "m", 0},
        {R"({"protocol":"","method":"m","id":"7"})", "", "m", 0},
        {R"({"protocol":true,"method":"m","id":3000000000})", "1", "m", 0},
        {R"({"protocol":0.25,"method":"m","id":-2147483648})", "0.250000", "m", INT_MIN},
        {R"({"protocol":"app://","method":"m","id":2147483647.0})", "app://", "m", INT_MAX},
        {R"({"protocol":"app://","method":"m","id":null})", "app://", "m", 0},
        {R"({"protocol":"app://","method":"m\u00e9"} trailing)", "app://", "m\xC3\xA9", 0},
    };
    for (const ParsedRequest& c : cases) {
        XCefRpcRequest request;
        // A successful parse has to clear an error text left from an earlier call.
        CefString error("stale");
        ASSERT_TRUE(ParseRequest(CefString(c.text), request, error)) << c.text << error.ToString();
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(request.protocol.ToString(), c.protocol) << c.text;
        EXPECT_EQ(request.method.ToString(), c.method) << c.text;
        EXPECT_EQ(request.id, c.nId) << c.text;
        // Absent params leave the value invalid, which differs from the empty list that
        // "params":null gives.
        EXPECT_EQ(request.params.GetType(), VTYPE_INVALID) << c.text;
    }
}

XCefRpcRequest ParseParams(const std::string& params)
{
    XCefRpcRequest request;
    CefString error;
    EXPECT_TRUE(ParseRequest(CefString(R"({"protocol":"app://","method":"m","params":)" + params + "}"),
                             request, error));
    return request;
}

TEST(XCefRpcTest, ParamsBecomeAListOrADictionary)
{
    // Whole numbers become ints even when written as 2.0; 2.5 stays a double. A JSON null keeps
    // its place in the list, so later indexes do not shift.
    XCefRpcRequest request = ParseParams(R"([{"path":"a.stl","n":2}, 2.0, 2.5, true, null, "s", [1]])");
    ASSERT_TRUE(request.params.IsList());
    // Asked before any other form is requested: once the second form has been built, IsValid
    // returns false.
    EXPECT_TRUE(request.params.IsValid());
    const CefRefPtr<CefListValue> list = request.params.GetList();
    ASSERT_EQ(list->GetSize(), 7u);
    ASSERT_EQ(list->GetType(0), VTYPE_DICTIONARY);
    EXPECT_EQ(list->GetDictionary(0)->GetString("path").ToString(), "a.stl");
    EXPECT_EQ(list->GetDictionary(0)->GetType("n"), VTYPE_INT);
    EXPECT_EQ(list->GetType(1), VTYPE_INT);
    EXPECT_EQ(list->GetInt(1), 2);
    EXPECT_EQ(list->GetType(2), VTYPE_DOUBLE);
    EXPECT_DOUBLE_EQ(list->GetDouble(2), 2.5);
    EXPECT_TRUE(list->GetBool(3));
    EXPECT_EQ(list->GetType(4), VTYPE_NULL);
    EXPECT_EQ(list->GetString(5).ToString(), "s");
    EXPECT_EQ(list->GetList(6)->GetInt(0), 1);

    request = ParseParams(R"({"b":1,"a":{"c":[]}})");
    ASSERT_TRUE(request.params.IsDictionary());
    EXPECT_EQ(request.params.GetDictionary()->GetInt("b"), 1);
    EXPECT_EQ(request.params.GetDictionary()->GetDictionary("a")->GetType("c"), VTYPE_LIST);

    // Scalars, null and empty containers all end up as an empty list, even "{}", so code that
    // reads a list needs no special case for them.
    for (const char* empty : {"5", "[]", "{}", R"("text")", "null"}) {
        request = ParseParams(empty);
        ASSERT_TRUE(request.params.IsList()) << empty;
        EXPECT_EQ(request.params.GetList()->GetSize(), 0u) << empty;
    }
}

TEST(XCefRpcTest, OtherFormOfTheParamsIsBuiltAndKeptBesideTheOriginal)
{
    XCefRpcRequest request = ParseParams(R"(["x", {"k":true}])");
    const CefRefPtr<CefDictionaryValue> dictionary = request.params.GetDictionary();
    CefDictionaryValue::KeyList keys;
    dictionary->GetKeys(keys);
    // Elements of a list are keyed by their index written as text.
    EXPECT_EQ(keys, (CefDictionaryValue::KeyList{"0", "1"}));
    EXPECT_EQ(dictionary->GetString("0").ToString(), "x");
    // Compares pointers: the nested dictionary is shared by the two forms, not copied.
    EXPECT_EQ(dictionary->GetDictionary("1"), request.params.GetList()->GetDictionary(1));
    // The type still names the original form, even though both now exist.
    EXPECT_EQ(request.params.GetType(), VTYPE_LIST);
    EXPECT_FALSE(request.params.IsValid());

    request = ParseParams(R"({"b":2,"a":1})");
    const CefRefPtr<CefListValue> list = request.params.GetList();
    ASSERT_EQ(list->GetSize(), 2u);
    // The list follows the order of the keys, not of the text: "a" comes first with 1, then "b"
    // with 2.
    EXPECT_EQ(list->GetInt(0), 1);
    EXPECT_EQ(list->GetInt(1), 2);
    EXPECT_EQ(request.params.GetType(), VTYPE_DICTIONARY);
    EXPECT_FALSE(request.params.IsValid());

    request.params.Clear();
    EXPECT_EQ(request.params.GetType(), VTYPE_INVALID);
    // After Clear there is nothing to convert, so the result is null and not an empty list.
    EXPECT_EQ(request.params.GetList(), nullptr);
    EXPECT_FALSE(request.params.IsValid());
}

TEST(XCefRpcTest, ListToDictionaryUsesNamesOnlyWhenThereIsOneForEveryElement)
{
    const CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetInt(0, 1);
    list->SetString(1, "two");
    CefRefPtr<CefDictionaryValue> named;
    ListToDictionary(list, named, {"one", "second"});
    EXPECT_EQ(named->GetInt("one"), 1);
    EXPECT_EQ(named->GetString("second").ToString(), "two");

    CefRefPtr<CefDictionaryValue> numbered;
    // One name for two elements is not enough, so the names are dropped altogether and both
    // elements are numbered; "only" is not used even for the first.
    ListToDictionary(list, numbered, {"only"});
    EXPECT_EQ(numbered->GetInt("0"), 1);
    EXPECT_FALSE(numbered->HasKey("only"));
}

TEST(XCefRpcTest, AnswersCarryTheirMembersInOrder)
{
    ExpectSameJson(MakeResult(true, 0, "win://"),
                   R"({"jsonrpc":"2.0","protocol":"win://","result":true,"id":0})");
    // An empty protocol is written as null, not as an empty string.
    ExpectSameJson(MakeResult(false, -5, ""), R"({"jsonrpc":"2.0","protocol":null,"result":false,"id":-5})");
    cJSON* pObject = cJSON_CreateObject();
    cJSON_AddStringToObject(pObject, "ret", "OK");
    // MakeResult takes the object over; the test does not delete it.
    ExpectSameJson(MakeResult(pObject, 3, "app://"),
                   R"({"jsonrpc":"2.0","protocol":"app://","result":{"ret":"OK"},"id":3})");
    ExpectSameJson(MakeResult(nullptr, 0, "win://"),
                   R"({"jsonrpc":"2.0","protocol":"win://","result":null,"id":0})");
    // The comparisons above parse the text and so lose its layout. This one fixes the tab-indented
    // form that cJSON prints.
    EXPECT_NE(MakeResult(true, 0, "win://").find("\n\t\"jsonrpc\":\t\"2.0\""), std::string::npos);
}

TEST(XCefRpcTest, MakeErrorAnswersEachRowAndTheInternalErrorOutsideTheTable)
{
    LogCapture log;
    const std::vector<std::pair<int, const char*>> rows = {
        {-32700, "Parse error"},     {-32600, "Invalid Request"}, {-32601, "Method not found"},
        {-32602, "Invalid params"},  {-32603, "Internal error"},  {-32000, "Server error"},
        {-32001, "Invalid Protocol"}};
    for (int i = 0; i < 7; ++i) {
        // The first argument is a row number from 0 to 6, not an error code: row 2 gives -32601.
        ExpectSameJson(MakeError(i, "app://").ToString(),
                       ErrorAnswer(R"("app://")", rows[i].first, rows[i].second));
    }
    // Any index outside the table, at either extreme of int, falls back to the internal error
    // instead of reading past it.
    for (int index : {-1, 7, INT_MAX, INT_MIN}) {
        ExpectSameJson(MakeError(index, "").ToString(), ErrorAnswer("null", -32603, "Internal error"));
    }
    // The form with a message takes the error code itself and uses the given text.
    ExpectSameJson(MakeError(-32000, "win://", "busy").ToString(),
                   ErrorAnswer(R"("win://")", -32000, "busy"));
    EXPECT_EQ(log.Lines().back(), "Interface\\XCefRpc|[app://json]:busy");
}

// Integers that fit an int are written plainly, other numbers with six decimals: 3000000000 is too
// large and gets them, and -0.0000004 rounds to zero but keeps its sign. Strings lose their
// quotes, and containers are printed as indented JSON.
TEST(XCefRpcTest, JsonValuesAsText)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"true", "1"},
        {"false", "0"},
        {"null", ""},
        {"7", "7"},
        {"-2", "-2"},
        {"1.5", "1.500000"},
        {"-0.0000004", "-0.000000"},
        {"3000000000", "3000000000.000000"},
        {"\"x y\"", "x y"},
        {"[1]", "[1]"},
        {R"({"a":1})", "{\n\t\"a\":\t1\n}"},
    };
    for (const auto& [text, expected] : cases) {
        const Json item(cJSON_Parse(text));
        EXPECT_EQ(JsonValueToString(item.get()), expected) << text;
    }
    EXPECT_EQ(JsonValueToString(nullptr), "");
    EXPECT_FALSE(JsonIsIntegral(nullptr));
}

// A request of megabytes that does not parse logs its first kilobyte from where it broke, never
// a character cut in two.
TEST(XCefRpcTest, FailedParseLogsAtMostAKilobyteOfTheRequest)
{
    LogCapture log;
    XCefRpcRequest request;
    CefString error;
    // The x and the 1022 letters fill 1023 bytes, so a cut at 1024 would fall between the two
    // bytes of the accented letter. The log must therefore stop at 1023 and count the remaining
    // 4194306 bytes of the 4195329 as left out.
    const std::string rest = "x" + std::string(1022, 'a') + "\xC3\xA9" + std::string(4 * 1024 * 1024, 'b');
    // No JSON value can start with x, so parsing stops there and the logged part begins with it.
    ParseRequest(CefString("{\"a\": " + rest), request, error);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "Interface\\XCefRpc|[app://json]:Parse error - x" + std::string(1022, 'a') +
                                  " ... (" + std::to_string(rest.size() - 1023) + " more bytes)");
}

TEST(XCefRpcTest, FailedParseLogsWhereThisParseStoppedAlsoFromTwoThreads)
{
    LogCapture log;
    XCefRpcRequest request;
    CefString error;
    // A colon is expected after the name "b"; the parser finds x instead, and the log shows the
    // text from that point.
    ParseRequest(CefString(R"({"a": 1, "b" x})"), request, error);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "Interface\\XCefRpc|[app://json]:Parse error - x}");

    // cJSON keeps its last error position in one global, which a parse on the other thread could
    // overwrite before it is read. Many rounds on two threads, each with its own ending, would
    // bring such a mix-up to light.
    constexpr int kRounds = 2000;
    auto parseMany = [](const std::string& text) {
        for (int i = 0; i < kRounds; ++i) {
            XCefRpcRequest r;
            CefString e;
            ParseRequest(CefString(text), r, e);
        }
    };
    std::thread first(parseMany, "[1, 2, #first]");
    std::thread second(parseMany, R"({"k": @second})");
    first.join();
    second.join();
    const std::vector<std::string> lines = log.Lines();
    // The one line from the first parse plus 2000 from each thread makes 4001.
    ASSERT_EQ(lines.size(), 1u + 2 * kRounds);
    int nFirst = 0;
    int nSecond = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] == "Interface\\XCefRpc|[app://json]:Parse error - #first]") {
            ++nFirst;
        } else if (lines[i] == "Interface\\XCefRpc|[app://json]:Parse error - @second}") {
            ++nSecond;
        } else {
            ADD_FAILURE() << lines[i];
            // Stops at the first foreign line so that a failure does not print thousands of them.
            break;
        }
    }
    EXPECT_EQ(nFirst, kRounds);
    EXPECT_EQ(nSecond, kRounds);
}

TEST(XCefRpcTest, NothingIsLoggedBelowTheMinimumLevel)
{
    LogCapture log;
    const int nOld = CefLog::GetMinLogLevel();
    CefLog::SetMinLogLevel(LOGSEVERITY_FATAL);
    // The level suppresses just the log line; the error answer is still built and returned.
    const CefString error = MakeError(kRpcServerError, "win://");
    CefLog::SetMinLogLevel(nOld);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(error.empty());
}

TEST(XCefRpcTest, NumbersReadAndWriteTheSameUnderADecimalCommaLocale)
{
    // Copied into a string because setlocale may reuse its buffer on the next call.
    const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
    bool bComma = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8"}) {
        // The decimal point is checked too, since a locale without a comma would prove nothing.
        if (std::setlocale(LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',') {
            bComma = true;
            break;
        }
    }
    // Reading and writing both take place while the comma locale is active. Without special
    // handling, 2.5 could be read as 2, or 1.5 be written with a comma.
    XCefRpcRequest request = ParseParams(R"([2.5, 1e2])");
    const Json number(cJSON_CreateNumber(1.5));
    const std::string text = JsonValueToString(number.get());
    const std::string answer = MakeResult(cJSON_CreateNumber(0.25), 0, "win://");
    // Restored before the checks, so that they and the tests that follow run under the old locale.
    std::setlocale(LC_ALL, oldLocale.c_str());

    // Fails where no such locale is installed, instead of passing without having tested anything.
    ASSERT_TRUE(bComma) << "no decimal-comma locale installed";
    EXPECT_DOUBLE_EQ(request.params.GetList()->GetDouble(0), 2.5);
    EXPECT_EQ(request.params.GetList()->GetInt(1), 100);
    EXPECT_EQ(text, "1.500000");
    ExpectSameJson(answer, R"({"jsonrpc":"2.0","protocol":"win://","result":0.25,"id":0})");
}

TEST(XCefRpcTest, HostileBytesNeverAbort)
{
    LogCapture log;
    const std::string deep(1200, '[');
    // In the first row the raw string makes \0 a backslash and a digit, an escape JSON does not
    // define. The others hold a lone surrogate, bytes that are not UTF-8, numbers beyond the range
    // of a double, and names that repeat or differ in case. cJSON's default nesting limit is 1000:
    // the 998 arrays inside an object stay below it, the 1200 brackets exceed it.
    const std::vector<CefString> texts = {
        CefString(std::string(R"({"protocol":"a\0b","method":"m"})", 32)),
        CefString(std::u16string{u'{', char16_t(0xD800), u'}'}),
        CefString(std::string("{\"protocol\":\"\xFF\xFE\",\"method\":\"\xC0\"}")),
        CefString(R"({"protocol":"p","method":"m","params":)" + std::string(998, '[') +
                  std::string(998, ']') + "}"),
        CefString(deep),
        CefString(R"({"protocol":1e999,"method":"m","id":-1e999,"params":[1e999,-1e400,1e-400]})"),
        CefString(R"({"protocol":"p","method":"m","params":{"a":1,"A":2,"a":3}})"),
    };
    for (const CefString& text : texts) {
        XCefRpcRequest request;
        CefString error;
        // Either outcome is accepted here, but a refusal must still come with an answer that
        // parses as JSON.
        if (!ParseRequest(text, request, error)) {
            const Json answer(cJSON_Parse(error.ToString().c_str()));
            EXPECT_NE(answer, nullptr);
        }
    }
    XCefRpcRequest request;
    CefString error;
    // Index 5 is the row with overflowing numbers, so the order of the list matters. Its protocol
    // becomes infinity, written as "inf", and its id of minus infinity fits no int and becomes 0.
    ASSERT_TRUE(ParseRequest(texts[5], request, error));
    EXPECT_EQ(request.id, 0);
    EXPECT_EQ(request.protocol.ToString(), "inf");
}

} // namespace
