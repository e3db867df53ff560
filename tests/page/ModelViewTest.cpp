/*
 * Drives the model view of the main page in a browser and checks both directions of its traffic:
 * clicks and typed amounts must arrive as named calls with exact JSON text, and script calls or
 * status snapshots from the program must change the page. A test sets canned replies, opens the
 * page, acts, waits for a call or a DOM value, and then compares strings. Replies have to be set
 * before the click that uses them. Page work is asynchronous, so checks that something did not
 * happen come after a Pump or a Settle.
 */
#include "PageTest.h"

#include "Interface/PageReply.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The helpers read page state through Evaluate, which hands results back as text, so booleans are
// compared with "true" and "false". Ids are pasted into the script unescaped and must hold no
// quotes.
class ModelViewTest : public PageTest {
protected:
    // Opens the main page with a model scene of three visible models, two of them selected, and
    // a step to undo, so that every control of the model view is enabled.
    bool OpenWithModels()
    {
        // Failures are passed back as false because gtest's ASSERT macros need a void function;
        // callers wrap this method in ASSERT_TRUE.
        if (!OpenMain()) {
            return false;
        }
        // The third argument is the selected count and the fourth the visible count, so 1, 1, 2, 3
        // shows as three visible and two selected.
        RunJSFunc(L"SYNC.model", L"1", L"1", L"2", L"3");
        RunJSFunc(L"SYNC.canReturnBackAStep", L"1");
        // The two script calls free different buttons: mv-undo follows the undo call and mv-delete
        // the model call. Waiting for both proves that both calls have run before a test clicks
        // anything.
        return WaitForValue("document.getElementById('mv-undo').disabled", "false") &&
               WaitForValue("document.getElementById('mv-delete').disabled", "false");
    }

    // Waits until the page function calls sent before it have run.
    void Settle()
    {
        // Script calls run in the order sent, so once this marker shows, the earlier ones are
        // done. Toggling sets the attribute only if it is absent, which is why it is removed again
        // below; left in place, the next Settle would clear it and wait in vain.
        RunJSFunc(L"document.body.toggleAttribute", L"data-settled");
        // A failed ASSERT leaves only this method, not the test that called it.
        ASSERT_TRUE(WaitForValue("document.body.hasAttribute('data-settled')", "true"));
        Evaluate("document.body.removeAttribute('data-settled')");
    }

    std::string Disabled(const std::string& strId)
    {
        return Evaluate("document.getElementById('" + strId + "').disabled");
    }

    std::string Notes()
    {
        // Joins title and text of each popup with ": " and the popups with "|", so one popup reads
        // "Top: The action failed" and an empty string means that no popup is shown.
        return Evaluate("[...document.querySelectorAll('.popup')].map(p => [...p.querySelectorAll('.popup-title, "
                        ".popup-text')].map(e => e.textContent).join(': ')).join('|')");
    }
};

// Runs the rows as one session on one page, so their order matters. The recent-file list must be
// opened before its second entry can be clicked, and the axis picked in one row is the nAxis that
// the next row's apply button sends.
TEST_F(ModelViewTest, EveryControlSendsItsCommandWithExactParams)
{
    SetReply("async_get_recentfile", Reply::Result("{\"path\":\"a.stl|b.qv3\"}"));
    ASSERT_TRUE(OpenWithModels());
    struct Row {
        const char* field; // clicked and typed into first, when given
        const char* typed;
        const char* click;
        const char* method;
        const char* params;
    };
    // An axis row comes before each amount row: picking axis 1 and typing -45 must give nAxis "1"
    // and nAngle "-45". Numbers travel as JSON strings. mv-mode-none has to stay the last of the
    // mode rows, since the pressed button is checked after the loop.
    const std::vector<Row> rows{
        {nullptr, nullptr, "#mv-open", "async_load_stl", "{}"},
        {nullptr, nullptr, "#mv-recent", "async_get_recentfile", "{}"},
        {nullptr, nullptr, "#mv-recent-menu .mv-menu-item:nth-child(2)", "async_load_recentfile",
         "{\"path\":\"b.qv3\"}"},
        {nullptr, nullptr, "#mv-save", "async_save_stl", "{}"},
        {nullptr, nullptr, "#mv-undo", "async_back_previous_step", "{}"},
        {nullptr, nullptr, "#mv-reset", "async_back_init", "{}"},
        {nullptr, nullptr, "#mv-delete", "async_delete_model", "{}"},
        {nullptr, nullptr, "#mv-merge", "async_merge", "{}"},
        {nullptr, nullptr, "#mv-repair", "async_fixed", "{}"},
        {nullptr, nullptr, "#mv-place", "async_fit", "{}"},
        {nullptr, nullptr, "#mv-mirror", "async_mirror", "{}"},
        {nullptr, nullptr, "#mv-mm", "async_to_mm", "{}"},
        {nullptr, nullptr, "#mv-inch", "async_to_inch", "{}"},
        {nullptr, nullptr, "#mv-mode-rotate", "async_rotate_active", "{}"},
        {nullptr, nullptr, "#mv-mode-move", "async_move_active", "{}"},
        {nullptr, nullptr, "#mv-mode-scale", "async_zoom_active", "{}"},
        {nullptr, nullptr, "#mv-mode-none", "async_unactive", "{}"},
        {nullptr, nullptr, "#mv-view-front", "async_change_view", "{\"nView\":\"front\"}"},
        {nullptr, nullptr, "#mv-view-right", "async_change_view", "{\"nView\":\"right\"}"},
        {nullptr, nullptr, "#mv-view-left", "async_change_view", "{\"nView\":\"left\"}"},
        {nullptr, nullptr, "#mv-view-back", "async_change_view", "{\"nView\":\"back\"}"},
        {nullptr, nullptr, "#mv-view-bottom", "async_change_view", "{\"nView\":\"bottom\"}"},
        {nullptr, nullptr, "#mv-view-top", "async_change_view", "{\"nView\":\"top\"}"},
        {nullptr, nullptr, "#mv-view-free", "async_free_view", "{}"},
        {nullptr, nullptr, "#mv-rotate [data-axis=\"1\"]", "async_axis_lighton", "{\"nAxis\":\"1\"}"},
        {"#mv-rotate-amount", "-45", "#mv-rotate-apply", "async_rotate",
         "{\"nAxis\":\"1\",\"nAngle\":\"-45\"}"},
        {nullptr, nullptr, "#mv-scale [data-axis=\"3\"]", "async_axis_lighton", "{\"nAxis\":\"3\"}"},
        {"#mv-scale-amount", "0.5", "#mv-scale-apply", "async_zoom", "{\"nAxis\":\"3\",\"fZoom\":\"0.5\"}"},
        {nullptr, nullptr, "#mv-move [data-axis=\"2\"]", "async_axis_lighton", "{\"nAxis\":\"2\"}"},
        {"#mv-move-amount", "12", "#mv-move-apply", "async_move", "{\"nAxis\":\"2\",\"nMove\":\"12\"}"},
    };
    std::set<std::string> methods;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.click);
        if (row.field != nullptr) {
            ASSERT_TRUE(ClickElement(row.field));
            // Type takes no target, so the keys go to the focused element; typing before the focus
            // has moved could put the text elsewhere.
            ASSERT_TRUE(WaitForValue(std::string("document.activeElement === document.querySelector('") +
                                         row.field + "')",
                                     "true"));
            Type(row.typed);
            ASSERT_TRUE(
                WaitForValue(std::string("document.querySelector('") + row.field + "').value", row.typed));
        }
        // Several rows share a method, so the count is taken before the click and one more call is
        // awaited. The third view row, for example, starts at 2 and waits for 3; waiting for a
        // fixed 1 would pass on an older call.
        const std::size_t nBefore = CallsOf(row.method).size();
        // Menu entries are built from the reply to the recent-file call, so the second entry may
        // not exist yet when its row starts.
        ASSERT_TRUE(
            WaitForValue(std::string("document.querySelector('") + row.click + "') !== null", "true"));
        ASSERT_TRUE(ClickElement(row.click));
        ASSERT_TRUE(WaitForCalls(row.method, nBefore + 1));
        EXPECT_EQ(CallsOf(row.method).back().params, row.params);
        methods.insert(row.method);
    }
    // Of the 30 rows, six share async_change_view and three share async_axis_lighton, which leaves
    // 30 - 5 - 2 = 23 different methods. A new row with a new method must raise this number.
    EXPECT_EQ(methods.size(), 23u);
    EXPECT_EQ(Evaluate("document.getElementById('mv-recent-menu').hidden"), "true");
    // The manipulator shows the mode the program took last.
    EXPECT_EQ(Evaluate("[...document.querySelectorAll('[aria-pressed=\"true\"]')].map(e => e.id).join()"),
              "mv-mode-none");
    // Gives late notes and script errors time to appear before their absence is checked.
    Pump(200);
    EXPECT_EQ(Notes(), "");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ModelViewTest, RecentFilesMenuListsThePathsAsTextAndOffersNoneWhenEmpty)
{
    // The reply packs the paths into one string parted by "|". The first path contains markup,
    // which must be shown letter for letter; the check for zero b elements below proves that it
    // was not parsed as HTML.
    SetReply("async_get_recentfile", Reply::Result("{\"path\":\"/m/<b>a</b>.stl|b.qv3\"}"));
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(ClickElement("#mv-recent"));
    ASSERT_TRUE(WaitForValue("document.getElementById('mv-recent-menu').hidden", "false"));
    EXPECT_EQ(Evaluate("[...document.querySelectorAll('.mv-menu-item')].map(e => e.textContent).join('|')"),
              "/m/<b>a</b>.stl|b.qv3");
    EXPECT_EQ(Evaluate("document.querySelectorAll('#mv-recent-menu b').length"), "0");
    // A second click closes the menu, a click elsewhere does too.
    ASSERT_TRUE(ClickElement("#mv-recent"));
    EXPECT_TRUE(WaitForValue("document.getElementById('mv-recent-menu').hidden", "true"));

    // An empty path string still opens the menu, now with a single entry that cannot be chosen.
    SetReply("async_get_recentfile", Reply::Result("{\"path\":\"\"}"));
    ASSERT_TRUE(ClickElement("#mv-recent"));
    ASSERT_TRUE(WaitForValue("document.getElementById('mv-recent-menu').hidden", "false"));
    // Text and disabled state are run together, so the one string "No recent filestrue" proves the
    // wording, the disabled state and that there is just one entry.
    EXPECT_EQ(
        Evaluate(
            "[...document.querySelectorAll('.mv-menu-item')].map(e => e.textContent + e.disabled).join()"),
        "No recent files" + std::string("true"));
    // This point has to lie outside the menu and its button, because it stands for the click
    // elsewhere.
    Click(500, 300);
    EXPECT_TRUE(WaitForValue("document.getElementById('mv-recent-menu').hidden", "true"));

    // An answer of another shape shows a note and leaves the button usable.
    SetReply("async_get_recentfile", Reply::Result("true"));
    ASSERT_TRUE(ClickElement("#mv-recent"));
    EXPECT_TRUE(WaitForValue("document.querySelectorAll('.popup').length", "1"));
    EXPECT_EQ(Notes(), "Recent: The action failed");
    EXPECT_EQ(Disabled("mv-recent"), "false");
    EXPECT_EQ(Evaluate("document.getElementById('mv-recent-menu').hidden"), "true");
}

TEST_F(ModelViewTest, ALongRecentPathLosesTheMiddleNotTheFileName)
{
    // The 300-letter folder makes the path wider than the menu entry, which forces the shortening
    // under test.
    const std::string strPath = "/home/user/" + std::string(300, 'd') + "/the-model-name.stl";
    SetReply("async_get_recentfile", Reply::Result("{\"path\":\"" + strPath + "\"}"));
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(ClickElement("#mv-recent"));
    ASSERT_TRUE(WaitForValue("document.getElementById('mv-recent-menu').hidden", "false"));
    // Three facts are joined into one string: the file name's box lies within the entry from left
    // to right, the folder part is clipped because its content is wider than its box, and the full
    // path is still there both as text and as the tooltip.
    EXPECT_EQ(Evaluate("(i => { const n = i.querySelector('.mv-path-name').getBoundingClientRect(),"
                       " r = i.getBoundingClientRect(), f = i.querySelector('.mv-path-folder');"
                       " return [n.left >= r.left && n.right <= r.right, f.scrollWidth > f.clientWidth,"
                       " i.textContent === i.title].join(); })(document.querySelector('.mv-menu-item'))"),
              "true,true,true");
}

TEST_F(ModelViewTest, EmptyOrNonNumericAmountsSendNothingAndMarkTheField)
{
    ASSERT_TRUE(OpenWithModels());
    struct Row {
        const char* form;
        const char* typed;
    };
    // Rotate refuses the fraction 4.5, while scale takes fractions such as 0.5 but neither zero
    // nor a negative factor. Move refuses 1e3 even though JavaScript itself would read it as 1000.
    const std::vector<Row> rows{
        {"mv-rotate", ""}, {"mv-rotate", "abc"}, {"mv-rotate", "4.5"}, {"mv-move", ""},    {"mv-move", "1e3"},
        {"mv-scale", ""},  {"mv-scale", "abc"},  {"mv-scale", "0"},    {"mv-scale", "-2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.form) + " '" + row.typed + "'");
        const std::string strForm = row.form;
        // Setting a value from script fires no input event, so one is dispatched by hand to clear
        // the mark of the row before. Without this reset a leftover "true" would let the next row
        // pass with no check made.
        ASSERT_EQ(Evaluate("(f => { f.value = ''; f.dispatchEvent(new Event('input'));"
                           " return f.getAttribute('aria-invalid'); })(document.getElementById('" +
                           strForm + "-amount'))"),
                  "false");
        ASSERT_TRUE(ClickElement("#" + strForm + "-amount"));
        ASSERT_TRUE(WaitForValue("document.activeElement.id", strForm + "-amount"));
        Type(row.typed);
        ASSERT_TRUE(ClickElement("#" + strForm + "-apply"));
        EXPECT_TRUE(WaitForValue(
            "document.getElementById('" + strForm + "-amount').getAttribute('aria-invalid')", "true"));
        EXPECT_EQ(Evaluate("document.querySelector('#" + strForm + " .mv-hint').hidden"), "false");
    }
    // A call that should not happen cannot be waited for, so time is given first and the counts
    // are read afterwards, once for all rows.
    Pump(200);
    for (const char* method : {"async_rotate", "async_zoom", "async_move"}) {
        EXPECT_EQ(CallsOf(method).size(), 0u) << method;
    }
    // Typing mends the mark; a good amount is sent.
    Evaluate("document.getElementById('mv-scale-amount').value = ''");
    // The field was emptied because it still held "-2" from the last row. No input event was sent
    // this time, so the mark is still on and it is the typing that has to clear it.
    ASSERT_TRUE(ClickElement("#mv-scale-amount"));
    ASSERT_TRUE(WaitForValue("document.activeElement.id", "mv-scale-amount"));
    Type("2");
    EXPECT_TRUE(
        WaitForValue("document.getElementById('mv-scale-amount').getAttribute('aria-invalid')", "false"));
    ASSERT_TRUE(ClickElement("#mv-scale-apply"));
    ASSERT_TRUE(WaitForCalls("async_zoom", 1));
    // No axis has been picked in this test, so nAxis goes out as "0".
    EXPECT_EQ(CallsOf("async_zoom")[0].params, "{\"nAxis\":\"0\",\"fZoom\":\"2\"}");
}

// Takes the ways a command can go wrong one by one, then the case of no answer at all. Each row
// uses a different method, so waiting for one call is enough to know that its own click arrived.
TEST_F(ModelViewTest, FailuresShowANoteAndLeaveTheControlsUsable)
{
    ASSERT_TRUE(OpenWithModels());
    struct Row {
        const char* click;
        const char* method;
        Reply reply;
        const char* note; // empty: none
    };
    // The result decides, not the channel it came on: "true" on the failure channel gives no note,
    // "false" on either channel does. Plain text from the program is added to the note after a
    // colon, while a wrongly shaped JSON value such as [1,2] adds nothing. The text "path is null"
    // is the exception and stays silent.
    const std::vector<Row> rows{
        {"#mv-merge", "async_merge", Reply::FailureResult("true"), ""},
        {"#mv-view-top", "async_change_view", Reply::FailureResult("false"), "Top: The action failed"},
        {"#mv-place", "async_fit", Reply::Result("false"), "Place: The action failed"},
        {"#mv-delete", "async_delete_model", Reply::Result("{\"ret\":\"ERROR\"}"), "Delete: The action failed"},
        {"#mv-mirror", "async_mirror", Reply::Success("[1,2]"), "Mirror: The action failed"},
        {"#mv-view-free", "async_free_view", Reply::Success("not json"), "Free view: The action failed: not json"},
        {"#mv-mm", "async_to_mm", Reply::Failure(0, "disk full"), "mm: The action failed: disk full"},
        {"#mv-inch", "async_to_inch", Reply::Failure(-1, "[Server]:Not implemented: inch"),
         "inch: The action failed: [Server]:Not implemented: inch"},
        // A recent file that is gone is told as any other failure.
        {"#mv-recent-menu .mv-menu-item", "async_load_recentfile", Reply::FailureResult("false"),
         "Recent: The action failed"},
        // A cancelled file choice is no failure.
        {"#mv-open", "async_load_stl", Reply::Failure(0, "path is null"), ""},
    };
    SetReply("async_get_recentfile", Reply::Result("{\"path\":\"gone.stl\"}"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        // Removes the notes of the row before, so that Notes holds only what this row caused.
        Evaluate("document.getElementById('popup-layer').textContent = ''");
        // The entry to click exists only after the list has been fetched and opened, so this row
        // needs an extra click first.
        if (std::string(row.method) == "async_load_recentfile") {
            ASSERT_TRUE(ClickElement("#mv-recent"));
            ASSERT_TRUE(WaitForValue("document.getElementById('mv-recent-menu').hidden", "false"));
        }
        SetReply(row.method, row.reply);
        ASSERT_TRUE(ClickElement(row.click));
        ASSERT_TRUE(WaitForCalls(row.method, 1));
        Pump(200);
        EXPECT_EQ(Notes(), row.note);
        // OpenWithModels enabled the whole tool bar, so a disabled button here would be one that a
        // failed call never gave back.
        EXPECT_EQ(
            Evaluate("[...document.querySelectorAll('#mv-toolbar button')].filter(b => b.disabled).length"),
            "0");
    }

    // No answer within the bound: the control comes back and a note says so.
    Evaluate("Bridge.timeout = 1000; document.getElementById('popup-layer').textContent = ''");
    SetReply("async_back_init", Reply::Never());
    ASSERT_TRUE(ClickElement("#mv-reset"));
    ASSERT_TRUE(WaitForCalls("async_back_init", 1));
    // Must be read while the call is still open: the bound was cut to 1000 ms above, and after
    // that the button is enabled again.
    EXPECT_EQ(Disabled("mv-reset"), "true");
    ASSERT_TRUE(WaitForValue("document.getElementById('mv-reset').disabled", "false"));
    EXPECT_EQ(Notes(), "Reset all: The program did not answer in time.");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ModelViewTest, ModelStateEnablesTheControls)
{
    ASSERT_TRUE(OpenMain());
    // Packs the state into one string, with 1 for enabled. "11111101 forms 111 counts 1/1" means
    // that every listed button but merge is on, all three forms are on, and one model is visible
    // and one selected.
    const std::string strDisabled =
        "['mv-save', 'mv-place', 'mv-reset', 'mv-delete', 'mv-mirror', 'mv-repair',"
        " 'mv-merge', 'mv-undo'].map(id => document.getElementById(id).disabled ? 0 : 1)"
        ".join('') + ' forms ' + [...document.querySelectorAll('.mv-form fieldset')]"
        ".map(f => f.disabled ? 0 : 1).join('') + ' counts ' +"
        " document.getElementById('mv-visible').textContent + '/' +"
        " document.getElementById('mv-selected').textContent";
    // Nothing until the program tells of a model.
    EXPECT_EQ(Evaluate(strDisabled), "00000000 forms 000 counts 0/0");
    struct Row {
        std::vector<std::wstring> model; // SYNC.model's arguments; empty: none at all
        const wchar_t* undo;
        const char* expected; // save place reset delete mirror repair merge undo
    };
    // Save, place and reset need a model; delete, mirror, repair and the forms need a selection.
    // Merge goes by the visible models: it is on with two visible and none selected, and off with
    // one visible and one selected. Undo follows its own flag.
    const std::vector<Row> rows{
        {{L"1", L"1", L"2", L"3"}, L"1", "11111111 forms 111 counts 3/2"},
        {{L"1", L"0", L"0", L"1"}, L"0", "11100000 forms 000 counts 1/0"},
        {{L"1", L"1", L"1", L"1"}, L"1", "11111101 forms 111 counts 1/1"},
        {{L"1", L"0", L"0", L"2"}, L"1", "11100011 forms 000 counts 2/0"},
        {{L"0", L"0", L"0", L"0"}, L"0", "00000000 forms 000 counts 0/0"},
        {{}, nullptr, "00000000 forms 000 counts 0/0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // An empty list stands for calls without arguments, which must read as no model and no
        // step to undo rather than raise an error.
        if (row.model.empty()) {
            RunJSFunc(L"SYNC.model");
            RunJSFunc(L"SYNC.canReturnBackAStep");
        } else {
            RunJSFunc(L"SYNC.model", row.model[0], row.model[1], row.model[2], row.model[3]);
            RunJSFunc(L"SYNC.canReturnBackAStep", row.undo);
        }
        // The last two rows expect the same string, so waiting for that value would succeed before
        // the calls had run. Settle makes sure that they ran, and the state is then read once.
        Settle();
        EXPECT_EQ(Evaluate(strDisabled), row.expected);
    }
    // The tool bar's other controls need no model.
    EXPECT_EQ(
        Evaluate(
            "['mv-open', 'mv-recent', 'mv-mm', 'mv-inch', 'mv-mode-rotate', 'mv-view-top', 'mv-view-free']"
            ".some(id => document.getElementById(id).disabled)"),
        "false");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ModelViewTest, AxisLightAndThePanelFollowTheProgram)
{
    ASSERT_TRUE(OpenWithModels());
    // Lists each lit element as form:axis in document order; an empty string means that nothing is
    // lit.
    const std::string strLit =
        "[...document.querySelectorAll('.mv-lit')].map(e => e.closest('form').id + ':' +"
        " e.getAttribute('data-axis')).join()";
    RunJSFunc(L"SYNC.axisLightOn", L"2");
    EXPECT_TRUE(WaitForValue(strLit, "mv-rotate:2,mv-scale:2,mv-move:2"));
    // Axis 3 lights up in mv-scale alone, and the lights of axis 2 must go out in all three forms.
    RunJSFunc(L"SYNC.axisLightOn", L"3");
    EXPECT_TRUE(WaitForValue(strLit, "mv-scale:3"));
    RunJSFunc(L"SYNC.axisLightOff");
    EXPECT_TRUE(WaitForValue(strLit, ""));
    RunJSFunc(L"SYNC.axisLightOn");
    // Nothing was lit before the call without an argument, so only Settle can tell that it ran and
    // lit nothing.
    Settle();
    EXPECT_EQ(Evaluate(strLit), "");

    // Folded by its toggle, the panel comes up again as the program asks after dropped files.
    ASSERT_TRUE(ClickElement("#mv-panel-toggle"));
    ASSERT_TRUE(WaitForValue("document.getElementById('mv-panel-body').hidden", "true"));
    EXPECT_EQ(Evaluate("document.getElementById('mv-panel-toggle').title"), "Show the model panel");
    RunJSFunc(L"SliderNavBtn.up(this)");
    EXPECT_TRUE(WaitForValue("document.getElementById('mv-panel-body').hidden", "false"));
    EXPECT_EQ(Evaluate("document.getElementById('mv-panel-toggle').getAttribute('aria-expanded')"), "true");
    Pump(200);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ModelViewTest, StatusShowsLoadingSavingAndRepair)
{
    ASSERT_TRUE(OpenWithModels());
    // A snapshot is sent as an answer to this open call, so pushing one before the page has made
    // it would reach nobody.
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    const std::string strState =
        "[document.getElementById('mv-load').hidden, document.getElementById('mv-load-bar')"
        ".value, document.getElementById('mv-load-text').textContent,"
        " document.getElementById('mv-save').getAttribute('aria-busy'),"
        " document.getElementById('mv-repair').getAttribute('aria-busy'),"
        " document.getElementById('mv-repair').disabled].join()";
    struct Row {
        const char* snapshot;
        const char* expected;
    };
    // The percentage is current over total, so 500 of 1000 gives 50. A total of 0 gives 0 instead
    // of a division by zero. With the loading flag off the bar is hidden and set back to 0 even at
    // 1000 of 1000, and a flag missing from the snapshot counts as off.
    const std::vector<Row> rows{
        {R"({"m_bOpen3DModeling":"1","m_nOpen3DModel_CurFace":"500","m_nOpen3DModel_TotalFacet":"1000",)"
         R"("m_bSave3DModeling":"0","m_bFix":"1"})",
         "false,50,50 %,false,true,true"},
        {R"({"m_bOpen3DModeling":"1","m_nOpen3DModel_CurFace":"7","m_nOpen3DModel_TotalFacet":"0",)"
         R"("m_bSave3DModeling":"1","m_bFix":"0"})",
         "false,0,0 %,true,false,false"},
        {R"({"m_bOpen3DModeling":"0","m_nOpen3DModel_CurFace":"1000","m_nOpen3DModel_TotalFacet":"1000",)"
         R"("m_bSave3DModeling":"0","m_bFix":"0"})",
         "true,0,0 %,false,false,false"},
        {R"({"m_bFix":"1"})", "true,0,0 %,false,true,true"},
        {R"({"status":"no flags"})", "true,0,0 %,false,false,false"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.snapshot);
        ASSERT_TRUE(PushStatus(row.snapshot));
        EXPECT_TRUE(WaitForValue(strState, row.expected));
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// The rectangles of the region calls as "x,y,width,height", whatever their index.
std::set<std::string> RegionRects(const std::vector<PageTest::Call>& calls, std::size_t nFrom)
{
    // The whole text must match, with the keys in this order and no negative numbers; anything
    // else is skipped. The index is matched but not captured, so group 1 is x. Results go into a
    // set, where several unused regions of 0,0,0,0 become one entry.
    static const std::regex kRegion(
        R"re(\{"index":"\d+","x":"(\d+)","y":"(\d+)","width":"(\d+)","height":"(\d+)"\})re");
    std::set<std::string> rects;
    for (std::size_t i = nFrom; i < calls.size(); ++i) {
        std::smatch match;
        if (std::regex_match(calls[i].params, match, kRegion)) {
            rects.insert(match.str(1) + "," + match.str(2) + "," + match.str(3) + "," + match.str(4));
        }
    }
    return rects;
}

// Returns a script, not a rectangle; pass it to Evaluate. The edges are rounded outwards so that
// the region covers the whole element: left 10.4 and right 20.2 give x 10 and width 21 - 10 = 11.
std::string RectOf(const std::string& strId)
{
    return "(() => { const r = document.getElementById('" + strId +
           "').getBoundingClientRect();"
           " return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right) - Math.floor(r.left),"
           " Math.ceil(r.bottom) - Math.floor(r.top)].join(','); })()";
}

TEST_F(ModelViewTest, ToolBarAndPanelAreBlockRegionsThatFollowTheToggle)
{
    ASSERT_TRUE(OpenMain(1000, 700));
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", 10));
    // Lets any further region calls of the start arrive, so that the count taken next is a true
    // starting point for what the toggle sends.
    Pump(200);
    const std::size_t nBoot = CallsOf("async_set_mouse_block_region").size();
    const std::set<std::string> boot = RegionRects(CallsOf("async_set_mouse_block_region"), 0);
    EXPECT_EQ(boot.count(Evaluate(RectOf("mv-toolbar"))), 1u);
    const std::string strOpen = Evaluate(RectOf("mv-panel"));
    EXPECT_EQ(boot.count(strOpen), 1u);
    EXPECT_EQ(Evaluate("document.getElementById('mv-toolbar').getBoundingClientRect().top >= 30"), "true")
        << "the caption's 30 px hold no control";

    ASSERT_TRUE(ClickElement("#mv-panel-toggle"));
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", nBoot + 1));
    Pump(200);
    const std::string strFolded = Evaluate(RectOf("mv-panel"));
    EXPECT_NE(strFolded, strOpen);
    // Comparing the whole set, not just looking for one entry, shows that folding sends the
    // panel's new rectangle and no other.
    EXPECT_EQ(RegionRects(CallsOf("async_set_mouse_block_region"), nBoot), std::set<std::string>{strFolded});

    // The recent-file menu is a region of its own while it is open.
    SetReply("async_get_recentfile", Reply::Result("{\"path\":\"a.stl\"}"));
    const std::size_t nFolded = CallsOf("async_set_mouse_block_region").size();
    ASSERT_TRUE(ClickElement("#mv-recent"));
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", nFolded + 1));
    Pump(200);
    // Here the menu's rectangle only has to be among those sent; others may come with it.
    EXPECT_EQ(RegionRects(CallsOf("async_set_mouse_block_region"), nFolded)
                  .count(Evaluate(RectOf("mv-recent-menu"))),
              1u);
}

} // namespace
