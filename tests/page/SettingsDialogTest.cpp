/*
 * Exercises the settings dialog of the main page: the command behind each control, the display of
 * stored values, and what the page shows when an answer fails or has an unexpected shape. A test
 * sets the replies first, opens the dialog at a section, presses controls and compares the
 * recorded calls and the visible text. Entering a section makes the page ask for its values again,
 * so replies must be set before the tab is pressed and call counts grow with each visit. Pixel
 * alpha and the last mouse region sent show how the open dialog takes over the window.
 */
#include "PageTest.h"

#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "tests/support/BrowserHarness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class SettingsDialogTest : public PageTest {
protected:
    // The main page with the settings dialog open at the given section.
    bool OpenAt(const std::string& strSection)
    {
        // Each step needs the one before: the opener exists once the page is loaded, and the tabs
        // can be pressed once the dialog is shown. "general" is the section the dialog opens at,
        // so it needs no tab press.
        if (!OpenMain() || !Press("#sd-open") ||
            !WaitForValue("document.getElementById('sd-dialog').hidden", "false")) {
            return false;
        }
        return strSection == "general" || Press("#sd-tab-" + strSection);
    }

    // Clicks the element once it is shown and enabled.
    bool Press(const std::string& strSelector)
    {
        // The double negation turns a missing element into false, so the wait goes on instead of
        // the script failing. The selector sits inside single quotes and must contain none itself.
        return WaitForValue(
                   "(e => !!e && !e.disabled && e.getClientRects().length > 0)(document.querySelector('" +
                       strSelector + "'))",
                   "true") &&
               ClickElement(strSelector);
    }

    // Replaces the field's text by typing.
    bool TypeInto(const std::string& strSelector, const std::string& strText)
    {
        // Clears the field by script first, because typing adds to what is there. An empty strText
        // works too: nothing is typed and the cleared field already matches.
        const std::string strField = "document.querySelector('" + strSelector + "')";
        Evaluate(strField + ".value = ''");
        // The press moves the focus. Typing before the field is the active element could send the
        // keys elsewhere.
        if (!Press(strSelector) || !WaitForValue("document.activeElement === " + strField, "true")) {
            return false;
        }
        Type(strText);
        // Key events reach the page asynchronously, so success means that the field shows the full
        // text, not that the keys were sent.
        return WaitForValue(strField + ".value", strText);
    }

    std::string Text(const std::string& strId)
    {
        return Evaluate("document.getElementById('" + strId + "').textContent");
    }

    std::string Notes()
    {
        // Gives each popup as "title: text" and joins several with "|", so an empty string means
        // that no popup is shown.
        return Evaluate("[...document.querySelectorAll('.popup')].map(p => [...p.querySelectorAll('.popup-title, "
                        ".popup-text')].map(e => e.textContent).join(': ')).join('|')");
    }

    // The parameters of the last region 0 the page sent.
    std::string LastRegion0() const
    {
        // rfind with position 0 is a test for a prefix, so this relies on index being the first
        // key of the parameters. Later matches overwrite earlier ones; the result is empty when
        // region 0 has not been sent.
        std::string strLast;
        for (const Call& call : CallsOf("async_set_mouse_block_region")) {
            if (call.params.rfind("{\"index\":\"0\",", 0) == 0) {
                strLast = call.params;
            }
        }
        return strLast;
    }
};

TEST_F(SettingsDialogTest, EveryControlSendsItsCommandWithExactParams)
{
    // These stored values decide what the clicks send: a switch answered as "1" sends "0" when
    // pressed, and the mode answered as "auto" makes "man" a real change. The directory path comes
    // back in the async_loadmodel row.
    SetReply("async_get_autoplace", Reply::Result("{\"autoplace\":\"1\"}"));
    SetReply("async_get_privacy", Reply::Result("{\"send\":\"1\"}"));
    SetReply("async_update_getmode", Reply::Result("{\"mode\":\"auto\"}"));
    SetReply("async_getdir", Reply::Result("{\"path\":\"/opt/kestrune\"}"));
    SetReply("persistent_test", Reply::Later());
    ASSERT_TRUE(OpenMain());
    using Sent = std::vector<std::pair<const char*, const char*>>;
    struct Row {
        const char* field; // typed into first, when given
        const char* typed;
        const char* click;
        Sent sent;
    };
    // The rows form one session and depend on their order: a tab row opens the section whose
    // controls the next rows press. An empty list, as for diagnostics, means that no command is
    // expected and nothing is checked beyond the press.
    const std::vector<Row> rows{
        {nullptr, nullptr, "#sd-open", {{"async_get_autoplace", "{}"}}},
        {nullptr, nullptr, "#sd-language-it", {{"async_set_language", "{\"language\":\"it\"}"}}},
        {nullptr, nullptr, "#sd-theme-one", {{"async_set_color", "{\"color\":\"color-one\"}"}}},
        {nullptr, nullptr, "#sd-autoplace", {{"async_set_autoplace", "{\"autoplace\":\"0\"}"}}},
        {nullptr, nullptr, "#sd-tab-privacy", {{"async_get_privacy", "{}"}}},
        {nullptr, nullptr, "#sd-send", {{"async_set_privacy", "{\"send\":\"0\"}"}}},
        {nullptr, nullptr, "#sd-tab-update", {{"async_update_getver", "{}"}, {"async_update_getmode", "{}"}}},
        {nullptr, nullptr, "#sd-mode-man", {{"async_update_setmode", "{\"mode\":\"man\"}"}}},
        {nullptr, nullptr, "#sd-update-now", {{"async_update", "{}"}}},
        {nullptr, nullptr, "#sd-tab-files", {{"async_getdir", "{}"}}},
        {nullptr,
         nullptr,
         "#sd-dir-open",
         {{"async_loadmodel", "{\"type\":\"path\",\"path\":\"/opt/kestrune\"}"}}},
        {"#sd-file-path",
         "/m/a b.stl",
         "#sd-file-open",
         {{"async_loadmodel", "{\"type\":\"file\",\"path\":\"/m/a b.stl\"}"}}},
        {nullptr, nullptr, "#sd-tab-diagnostics", {}},
        {"#sd-net-url",
         "https://127.0.0.1:8/x",
         "#sd-net-test",
         {{"async_test_net", "{\"request\":\"https://127.0.0.1:8/x\"}"}}},
        {nullptr, nullptr, "#sd-selftest-run", {{"persistent_test", "{}"}}},
    };
    std::set<std::string> methods;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.click);
        if (row.field != nullptr) {
            ASSERT_TRUE(TypeInto(row.field, row.typed));
        }
        // Counts are taken per method before the click, since a method may have been called
        // already: async_loadmodel is sent by two rows, and the second must wait for call 2.
        std::vector<std::size_t> before;
        for (const auto& [method, params] : row.sent) {
            before.push_back(CallsOf(method).size());
        }
        ASSERT_TRUE(Press(row.click));
        for (std::size_t i = 0; i < row.sent.size(); ++i) {
            // Both commands of the update row are checked this way, each against its own earlier
            // count, so their relative order does not matter.
            const auto& [method, params] = row.sent[i];
            ASSERT_TRUE(WaitForCalls(method, before[i] + 1)) << method;
            EXPECT_EQ(CallsOf(method).back().params, params);
            // The self-test is the one command here that must be sent as a persistent query, which
            // can receive more than one answer.
            EXPECT_EQ(CallsOf(method).back().bPersistent, std::string(method) == "persistent_test");
            methods.insert(method);
        }
    }
    // The set holds each method once, so async_loadmodel, sent for a directory and for a file,
    // counts as one of the 14.
    EXPECT_EQ(methods.size(), 14u);
    Pump(200);
    EXPECT_EQ(Notes(), "");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(SettingsDialogTest, ControlsShowTheStoredValuesAndAFailurePutsThemBack)
{
    SetReply("async_get_autoplace", Reply::Result("{\"autoplace\":\"0\"}"));
    SetReply("async_get_privacy", Reply::Result("{\"send\":\"1\"}"));
    SetReply("async_update_getmode", Reply::Result("{\"mode\":\"man\"}"));
    ASSERT_TRUE(OpenAt("general"));
    const std::string strAutoplace = "document.getElementById('sd-autoplace').checked";
    ASSERT_TRUE(WaitForCalls("async_get_autoplace", 1));
    // The switch is enabled once its answer has been handled; its checked state says nothing about
    // the stored value before that.
    ASSERT_TRUE(WaitForValue("document.getElementById('sd-autoplace').disabled", "false"));
    EXPECT_EQ(Evaluate(strAutoplace), "false");
    ASSERT_TRUE(Press("#sd-tab-privacy"));
    ASSERT_TRUE(WaitForCalls("async_get_privacy", 1));
    ASSERT_TRUE(WaitForValue("document.getElementById('sd-send').disabled", "false"));
    EXPECT_EQ(Evaluate("document.getElementById('sd-send').checked"), "true");
    ASSERT_TRUE(Press("#sd-tab-update"));
    ASSERT_TRUE(WaitForCalls("async_update_getmode", 1));
    ASSERT_TRUE(WaitForValue("document.getElementById('sd-mode').disabled", "false"));
    EXPECT_EQ(Evaluate("document.querySelector('[name=\"sd-mode\"]:checked').value"), "man");
    // The state text is empty while the value is known; an unusable answer puts "unknown" there.
    EXPECT_EQ(Text("sd-mode-state"), "");

    // Placement on, refused: the switch goes back and a note tells.
    ASSERT_TRUE(Press("#sd-tab-general"));
    // Returning to the section asks for the value a second time. Pressing the switch before that
    // answer is in would act on an unsettled state.
    ASSERT_TRUE(WaitForCalls("async_get_autoplace", 2));
    ASSERT_TRUE(WaitForValue("document.getElementById('sd-autoplace').disabled", "false"));
    SetReply("async_set_autoplace", Reply::FailureResult("false"));
    ASSERT_TRUE(Press("#sd-autoplace"));
    ASSERT_TRUE(WaitForCalls("async_set_autoplace", 1));
    EXPECT_EQ(CallsOf("async_set_autoplace")[0].params, "{\"autoplace\":\"1\"}");
    // The popup shows that the refusal has been handled, so the switch can be read directly
    // afterwards.
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup').length", "1"));
    EXPECT_EQ(Evaluate(strAutoplace), "false");
    EXPECT_EQ(Notes(), "Place new models automatically: The action failed");
    // Accepted, it stays on; a click on the language already shown sends nothing.
    SetReply("async_set_autoplace", Reply::Result("true"));
    // The refusal left the switch off, so the same press asks for "1" again, this time with a
    // reply that accepts it.
    ASSERT_TRUE(Press("#sd-autoplace"));
    ASSERT_TRUE(WaitForCalls("async_set_autoplace", 2));
    ASSERT_TRUE(WaitForValue("document.getElementById('sd-autoplace').disabled", "false"));
    EXPECT_EQ(Evaluate(strAutoplace), "true");
    ASSERT_TRUE(Press("#sd-language-en"));
    // Gives an unwanted command time to be sent before the count is checked for zero.
    Pump(200);
    EXPECT_EQ(CallsOf("async_set_language").size(), 0u);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(SettingsDialogTest, AnswersOfAnotherShapeShowUnknown)
{
    // Each reply breaks the expected shape in another way: a number where the string "1" or "0" is
    // expected, a failure, a mode that is neither "auto" nor "man", and plain text in place of an
    // object with a path.
    SetReply("async_get_autoplace", Reply::Result("{\"autoplace\":1}"));
    SetReply("async_get_privacy", Reply::FailureResult("false"));
    SetReply("async_update_getmode", Reply::Result("{\"mode\":\"7\"}"));
    SetReply("async_getdir", Reply::Success("path is null"));
    ASSERT_TRUE(OpenAt("general"));
    struct Row {
        const char* tab;
        const char* state; // the element that shows the value
    };
    for (const Row& row : std::vector<Row>{{"general", "sd-autoplace-state"},
                                           {"privacy", "sd-send-state"},
                                           {"update", "sd-mode-state"},
                                           {"files", "sd-dir"}}) {
        SCOPED_TRACE(row.tab);
        ASSERT_TRUE(Press(std::string("#sd-tab-") + row.tab));
        EXPECT_TRUE(
            WaitForValue("document.getElementById('" + std::string(row.state) + "').textContent", "unknown"));
    }
    // The switch must show neither on nor off when the value is unknown; likewise no mode is
    // selected and the directory cannot be opened.
    EXPECT_EQ(Evaluate("document.getElementById('sd-autoplace').indeterminate"), "true");
    EXPECT_EQ(Evaluate("document.querySelectorAll('[name=\"sd-mode\"]:checked').length"), "0");
    EXPECT_EQ(Evaluate("document.getElementById('sd-dir-open').disabled"), "true");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(SettingsDialogTest, ItalianIsSentAndTheMainPageSwitchesAtOnce)
{
    ASSERT_TRUE(OpenAt("general"));
    EXPECT_EQ(Evaluate("document.getElementById('sd-language-en').getAttribute('aria-pressed')"), "true");
    ASSERT_TRUE(Press("#sd-language-it"));
    ASSERT_TRUE(WaitForCalls("async_set_language", 1));
    EXPECT_EQ(CallsOf("async_set_language")[0].params, "{\"language\":\"it\"}");
    // The document language is the signal to wait for. The labels of the main page and of the
    // dialog are read right after it, so they must have changed by then.
    EXPECT_TRUE(WaitForValue("document.documentElement.lang", "it"));
    EXPECT_EQ(Text("mv-open"), "Apri");
    EXPECT_EQ(Text("sd-title"), "Impostazioni");
    EXPECT_EQ(Text("sd-open"), "Impostazioni");
    // Its longest text keeps the opener clear of the other screens' panels.
    EXPECT_EQ(Evaluate("(o => [...document.querySelectorAll('#screens .panel')].filter(p => p !== o &&"
                       " !p.closest('.modal') && p.getClientRects().length > 0).filter(p => {"
                       " const a = o.getBoundingClientRect(), b = p.getBoundingClientRect();"
                       " return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;"
                       " }).map(p => p.id).join())(document.getElementById('sd-open'))"),
              "");
    EXPECT_EQ(Evaluate("document.getElementById('sd-language-it').getAttribute('aria-pressed')"), "true");

    // Refused, the page stays Italian and the choice goes back.
    SetReply("async_set_language", Reply::FailureResult("false"));
    ASSERT_TRUE(Press("#sd-language-zh"));
    ASSERT_TRUE(WaitForCalls("async_set_language", 2));
    // The popup marks the end of the refused request; the language and the pressed button are read
    // after it.
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup').length", "1"));
    EXPECT_EQ(Evaluate("document.documentElement.lang"), "it");
    EXPECT_EQ(Evaluate("document.getElementById('sd-language-it').getAttribute('aria-pressed')"), "true");
    // The note is in Italian because the refused change to Chinese left the page language as it
    // was.
    EXPECT_EQ(Notes(), "Lingua: L'operazione non è riuscita");
}

TEST_F(SettingsDialogTest, VersionsShowTheAnswerAsTextOrUnknown)
{
    ASSERT_TRUE(OpenAt("general"));
    struct Row {
        Reply reply;
        const char* curver;
        const char* newver;
    };
    // An empty newver means "no new version" when curver is filled, but both show "unknown" when
    // curver is empty too. A failure or an array in place of the object gives the same. The row
    // with tags expects them to appear literally, as text.
    const std::vector<Row> rows{
        {Reply::Result("{\"curver\":\"1.0.0.0\",\"newver\":\"\"}"), "1.0.0.0", "no new version"},
        {Reply::Result("{\"curver\":\"1.0.0.0\",\"newver\":\"<b>1.1</b>\"}"), "1.0.0.0", "<b>1.1</b>"},
        {Reply::FailureResult("false"), "unknown", "unknown"},
        {Reply::Result("{\"curver\":\"\",\"newver\":\"\"}"), "unknown", "unknown"},
        {Reply::Result("[\"1.0.0.0\"]"), "unknown", "unknown"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        SetReply("async_update_getver", rows[i].reply);
        // Leaving the update section and entering it again is what triggers a new version request.
        // The dialog starts at general, so row i waits for call i + 1.
        ASSERT_TRUE(Press("#sd-tab-general"));
        ASSERT_TRUE(Press("#sd-tab-update"));
        ASSERT_TRUE(WaitForCalls("async_update_getver", i + 1));
        EXPECT_TRUE(WaitForValue("document.getElementById('sd-newver').textContent", rows[i].newver));
        EXPECT_EQ(Text("sd-curver"), rows[i].curver);
    }
    EXPECT_EQ(Evaluate("document.querySelectorAll('#sd-update b').length"), "0");
    // The "updated to" line belongs to the opening through QvDialog.setting; here the section was
    // reached by hand.
    EXPECT_EQ(Evaluate("document.getElementById('sd-updated').hidden"), "true");
}

TEST_F(SettingsDialogTest, SettingOpensTheUpdateSectionWithTheRunningVersionOverTheWholeWindow)
{
    SetReply("async_update_getver", Reply::Result("{\"curver\":\"1.0.0.0\",\"newver\":\"\"}"));
    ASSERT_TRUE(OpenMain(1000, 700));
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", 10));
    // A point far to the left, outside the dialog, must be fully transparent before it opens. The
    // same point is sampled again with the dialog open and after it is closed.
    EXPECT_EQ(Pixel(5, 400)[3], 0);
    RunJSFunc(L"QvDialog.setting");
    ASSERT_TRUE(WaitForValue("document.getElementById('sd-dialog').hidden", "false"));
    EXPECT_EQ(Evaluate("document.getElementById('sd-tab-update').getAttribute('aria-selected')"), "true");
    EXPECT_EQ(Evaluate("document.getElementById('sd-update').hidden"), "false");
    EXPECT_TRUE(WaitForValue("document.getElementById('sd-updated').textContent", "Updated to 1.0.0.0"));
    EXPECT_EQ(Text("sd-curver"), "1.0.0.0");
    // One request serves both the version field and the "updated to" line; a second one would mean
    // that the section was loaded twice.
    EXPECT_EQ(CallsOf("async_update_getver").size(), 1u);
    // Region 0 must cover the window exactly as OpenMain sized it, 1000 by 700, with the numbers
    // sent as strings.
    const std::string strWhole = R"({"index":"0","x":"0","y":"0","width":"1000","height":"700"})";
    // The region is sent some time after the dialog appears, so the recorded calls are read again
    // until the last region 0 matches.
    EXPECT_TRUE(BrowserHarness::PumpUntil([&] { return LastRegion0() == strWhole; }, 10));
    // The backdrop shades the 3D view beside the dialog, which shows through again once it is closed.
    EXPECT_GT(Pixel(5, 400)[3], 0);

    // Closed, the window is free again; opened by the user, no "updated to".
    ASSERT_TRUE(Press("#sd-close"));
    EXPECT_TRUE(WaitForValue("document.getElementById('sd-dialog').hidden", "true"));
    // Closing must lead to a newer region 0 that differs from the whole window; the earlier call
    // stays in the record, which is why the last one is compared.
    EXPECT_TRUE(BrowserHarness::PumpUntil([&] { return LastRegion0() != strWhole; }, 10));
    EXPECT_EQ(Pixel(5, 400)[3], 0);
    ASSERT_TRUE(Press("#sd-open"));
    ASSERT_TRUE(Press("#sd-tab-update"));
    // Opened from the button, the same section must not repeat the line, although the version
    // reply is unchanged.
    EXPECT_EQ(Evaluate("document.getElementById('sd-updated').hidden"), "true");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(SettingsDialogTest, SelfTestShowsBothAnswersAsReceivedAndEnds)
{
    // Holding the reply lets the test deliver the two answers one at a time and look at the page
    // between them.
    SetReply("persistent_test", Reply::Later());
    ASSERT_TRUE(OpenAt("diagnostics"));
    ASSERT_TRUE(Press("#sd-selftest-run"));
    ASSERT_TRUE(WaitForCalls("persistent_test", 1));
    EXPECT_TRUE(CallsOf("persistent_test")[0].bPersistent);
    const std::string strAnswers =
        "[...document.querySelectorAll('#sd-selftest-answers li')].map(e => e.textContent).join('|')";

    // A result leaves the persistent query open, so the state stays "open" and the run button
    // stays disabled until a failure arrives.
    ASSERT_TRUE(AnswerHeld("persistent_test", Reply::Result("[1,3,5,6,10]")));
    EXPECT_TRUE(WaitForValue(strAnswers, "[1,3,5,6,10]"));
    EXPECT_EQ(Text("sd-selftest-state"), "open");
    EXPECT_EQ(Evaluate("document.getElementById('sd-selftest-run').disabled"), "true");

    // The failure carries a serialised error, of which the page lists just the message. The first
    // answer must stay in the list before it.
    ASSERT_TRUE(
        AnswerHeld("persistent_test", Reply::Failure(0, MakeError(0, "win://", "NaN-Null").ToString())));
    EXPECT_TRUE(WaitForValue(strAnswers, "[1,3,5,6,10]|NaN-Null"));
    EXPECT_EQ(Text("sd-selftest-state"), "closed");
    EXPECT_EQ(Evaluate("document.getElementById('sd-selftest-run').disabled"), "false");
    // The failure closed the query: nothing is held open and the page cancelled nothing.
    EXPECT_FALSE(AnswerHeld("persistent_test", Reply::Result("[2]")));
    EXPECT_EQ(Cancels(), std::vector<std::string>{});
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(SettingsDialogTest, NetworkTestTakesOnlyWebAddressesAndShowsReachability)
{
    ASSERT_TRUE(OpenAt("diagnostics"));
    struct Row {
        const char* typed;
        Reply reply;
        const char* result; // nullptr: refused in the page
    };
    // The first three rows fail in the page: wrong scheme, no scheme, no host. For the others, a
    // receive of "true" or a filled status means reachable, so "404" counts as reachable with its
    // code, while an empty status does not. A bare true is not the expected object and gives
    // "unknown".
    const std::vector<Row> rows{
        {"ftp://x", Reply::Result("true"), nullptr},
        {"127.0.0.1", Reply::Result("true"), nullptr},
        {"http://", Reply::Result("true"), nullptr},
        {"http://127.0.0.1:1", Reply::Result("{\"receive\":\"\"}"), "not reachable"},
        {"https://127.0.0.1:2/a", Reply::Result("{\"receive\":\"true\"}"), "reachable"},
        {"http://127.0.0.1:4/gone", Reply::Result("{\"receive\":\"\",\"status\":\"404\"}"), "reachable (HTTP 404)"},
        {"http://127.0.0.1:5", Reply::Result("{\"receive\":\"\",\"status\":\"\"}"), "not reachable"},
        {"http://127.0.0.1:3", Reply::Result("true"), "unknown"},
    };
    std::size_t nSent = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        SetReply("async_test_net", row.reply);
        ASSERT_TRUE(TypeInto("#sd-net-url", row.typed));
        ASSERT_TRUE(Press("#sd-net-test"));
        if (row.result == nullptr) {
            EXPECT_TRUE(WaitForValue("document.getElementById('sd-net-hint').hidden", "false"));
            // Waits before counting, so that a request sent in spite of the hint would be noticed.
            Pump(200);
            EXPECT_EQ(CallsOf("async_test_net").size(), nSent);
            // nSent is not raised for a refused row, so it stays 0 through the first three and
            // reaches 5 at the end.
            continue;
        }
        ASSERT_TRUE(WaitForCalls("async_test_net", ++nSent));
        EXPECT_EQ(CallsOf("async_test_net").back().params,
                  std::string("{\"request\":\"") + row.typed + "\"}");
        EXPECT_TRUE(WaitForValue("document.getElementById('sd-net-result').textContent", row.result));
        // Accepted rows follow refused ones, so this also checks that the earlier hint was taken
        // away.
        EXPECT_EQ(Evaluate("document.getElementById('sd-net-hint').hidden"), "true");
    }
}

TEST_F(SettingsDialogTest, LoadModelWithAnEmptyPathSendsNothing)
{
    // A well-formed answer with an empty path is treated like a missing one: the directory shows
    // "unknown" and cannot be opened.
    SetReply("async_getdir", Reply::Result("{\"path\":\"\"}"));
    ASSERT_TRUE(OpenAt("files"));
    ASSERT_TRUE(WaitForValue("document.getElementById('sd-dir').textContent", "unknown"));
    EXPECT_EQ(Evaluate("document.getElementById('sd-dir-open').disabled"), "true");
    // Clicks directly, because Press waits for an enabled element and would fail on this disabled
    // button without clicking it.
    ASSERT_TRUE(ClickElement("#sd-dir-open"));
    // Spaces alone count as empty. TypeInto keeps them in the field as typed, so it is the page
    // that refuses them.
    for (const char* typed : {"", "   "}) {
        SCOPED_TRACE(std::string("'") + typed + "'");
        ASSERT_TRUE(TypeInto("#sd-file-path", typed));
        ASSERT_TRUE(Press("#sd-file-open"));
        EXPECT_TRUE(WaitForValue("document.getElementById('sd-file-hint').hidden", "false"));
        EXPECT_EQ(Evaluate("document.getElementById('sd-file-path').getAttribute('aria-invalid')"), "true");
    }
    // One wait at the end covers the click on the disabled directory button and both refused file
    // paths before the count is checked.
    Pump(200);
    EXPECT_EQ(CallsOf("async_loadmodel").size(), 0u);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

} // namespace
