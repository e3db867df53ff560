/*
 * Tests the page's call layer directly, by running its script functions instead of clicking
 * controls. It covers how an answer is judged, how parameters are turned into text, what happens
 * when an answer is late or missing, and how status snapshots reach their listeners. Replies are
 * set before each call, and Await gives the settled promise back as JSON text for comparison.
 */
#include "PageTest.h"

#include "tests/support/BrowserHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PageBridgeTest : public PageTest {};

// What Bridge.call resolves with, as [ok, timedOut, error code or null].
std::string Summary(const std::string& strCall)
{
    // Gives back a script expression for Await. A missing error becomes null, so that the list
    // always has three entries.
    return strCall + ".then(a => [a.ok, a.timedOut, a.error === undefined ? null : a.error.code])";
}

TEST_F(PageBridgeTest, OkFollowsTheResultNotTheChannel)
{
    ASSERT_TRUE(OpenMain());
    struct Row {
        const char* name;
        Reply reply;
        const char* expected;
    };
    // Only a result of true or an object whose ret is not ERROR counts as ok here. The error
    // object arrives on the success channel and still fails, with its own code -32602 passed on,
    // while plain text fails with no code.
    const std::vector<Row> rows{
        {"true", Reply::Result("true"), "[true,false,null]"},
        {"false", Reply::Result("false"), "[false,false,null]"},
        {"object", Reply::Result("{\"ret\":\"OK\",\"value\":\"1.5\"}"), "[true,false,null]"},
        {"ret ERROR", Reply::Result("{\"ret\":\"ERROR\"}"), "[false,false,null]"},
        {"true on the failure channel", Reply::FailureResult("true"), "[true,false,null]"},
        {"false on the failure channel", Reply::FailureResult("false"), "[false,false,null]"},
        {"error object",
         Reply::Success(
             "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32602,\"message\":\"Invalid params\"},\"id\":null}"),
         "[false,false,-32602]"},
        {"plain text", Reply::Failure(0, "path is null"), "[false,false,null]"},
        {"not an object", Reply::Success("[1,2]"), "[false,false,null]"},
        {"no result", Reply::Success("{\"jsonrpc\":\"2.0\"}"), "[false,false,null]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetReply("async_fit", row.reply);
        EXPECT_EQ(Await(Summary("Bridge.call('async_fit', {})")), row.expected);
    }
    SetReply("async_fit", Reply::Failure(0, "path is null"));
    // Await returns JSON, so a string comes back with its quotes.
    EXPECT_EQ(Await("Bridge.call('async_fit').then(a => a.text)"), "\"path is null\"");
    SetReply("async_fit", Reply::Result("{\"ret\":\"OK\",\"value\":\"1.5\"}"));
    EXPECT_EQ(Await("Bridge.call('async_fit').then(a => a.result.value)"), "\"1.5\"");
    // A method the program does not know is declined, and the router fails it with -1.
    EXPECT_EQ(Await(Summary("Bridge.call('async_no_such_command', {})")), "[false,false,-1]");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PageBridgeTest, RequestsCarryStringValues)
{
    ASSERT_TRUE(OpenMain());
    // Covers each kind of value: numbers become their decimal text, true and false become "1" and
    // "0", and null becomes an empty string.
    Await("Bridge.call('async_move', {x: 1.5, y: -2, on: true, off: false, none: null, name: \"it's\"})");
    const std::vector<Call> calls = CallsOf("async_move");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params,
              "{\"x\":\"1.5\",\"y\":\"-2\",\"on\":\"1\",\"off\":\"0\",\"none\":\"\",\"name\":\"it's\"}");
    EXPECT_FALSE(calls[0].bPersistent);
}

TEST_F(PageBridgeTest, UnansweredCallIsReleasedAtItsBoundAndTheLateAnswerDropped)
{
    ASSERT_TRUE(OpenMain());
    SetReply("async_fit", Reply::Never());
    // withControl disables the button for the length of the call. The answers are collected in an
    // array, so a second answer to the same call would show up as an extra entry.
    Evaluate("window.button = document.createElement('button'); document.body.appendChild(button);"
             " window.answers = []; Bridge.withControl(button, 'async_fit', {}, {timeout: 300})"
             ".then(a => answers.push([a.ok, a.timedOut]))");
    EXPECT_EQ(Evaluate("button.disabled"), "true");
    ASSERT_TRUE(WaitForValue("JSON.stringify(answers)", "[[false,true]]"));
    EXPECT_EQ(Evaluate("button.disabled"), "false");
    EXPECT_TRUE(AnswerHeld("async_fit", Reply::Result("true")));
    Pump(200);
    // The late answer must add nothing: the call was already settled as timed out.
    EXPECT_EQ(Evaluate("JSON.stringify(answers)"), "[[false,true]]");

    // The default bound is 30 s; a call answered later than a screen waits is its own business.
    SetReply("async_fit", Reply::Later());
    Evaluate("Bridge.call('async_fit').then(a => answers.push([a.ok, a.timedOut]))");
    // The count is 2 because the call that timed out is included; the answer must not be given
    // before the new call is there.
    ASSERT_TRUE(WaitForCalls("async_fit", 2));
    EXPECT_TRUE(AnswerHeld("async_fit", Reply::FailureResult("true")));
    EXPECT_TRUE(WaitForValue("JSON.stringify(answers)", "[[false,true],[true,false]]"));
}

TEST_F(PageBridgeTest, StatusListenersGetEverySnapshotAndBadShapesAreNoted)
{
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    // The second listener throws on purpose. The first must still get each snapshot, and the
    // exception must not show up in Errors.
    Evaluate(
        "window.seen = []; Status.on(s => seen.push(s.status)); Status.on(() => { throw new Error('x'); })");
    ASSERT_TRUE(PushStatus("{\"status\":\"idle\",\"temperature\":\"21.5\"}"));
    ASSERT_TRUE(WaitForValue("JSON.stringify(seen)", "[\"idle\"]"));
    // An array is no valid snapshot; it is kept from the listeners, and the subscription goes on
    // with the next one.
    ASSERT_TRUE(PushStatus("[1]"));
    ASSERT_TRUE(PushStatus("{\"status\":\"printing\"}"));
    ASSERT_TRUE(WaitForValue("JSON.stringify(seen)", "[\"idle\",\"printing\"]"));
    // A listener that comes late gets the latest snapshot at once.
    EXPECT_EQ(Evaluate("(() => { let late = ''; Status.on(s => { late = s.status; }); return late; })()"),
              "printing");
    Evaluate("Status.stop()");
    EXPECT_TRUE(BrowserHarness::PumpUntil([&] { return !Cancels().empty(); }, 10));
    // With the subscription cancelled there is no open call left to answer, so the push fails. The
    // count of 1 below shows that the page did not subscribe again.
    EXPECT_FALSE(PushStatus("{\"status\":\"idle\"}"));
    EXPECT_EQ(CallsOf("async_read_printer_status").size(), 1u);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

} // namespace
