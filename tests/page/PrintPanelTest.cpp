/*
 * Drives the print panel of the main page with mouse clicks and checks both directions of its
 * traffic: the commands it sends with their exact params, and what it shows for the answers and
 * status snapshots it gets. A test scripts the answers, opens the page and panel, presses
 * controls, and waits for a number of calls or a value in the page before it compares. Snapshots
 * travel over the page's held status query, so that query must have arrived before the first
 * PushStatus. Expected strings are derived from the constants and builders at the top and change
 * with them.
 */
#include "PageTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The stored print settings: fill 4, thickness 0.2 and quality 0 are the choices the panel shows
// first. "layer" is a bar-separated list and "count_layer" its length; a nonzero "nModelCount" is
// what lets Preview and Print be enabled.
const char* const kPrintParams = "{\"nFillStyle\":\"4\",\"dLayerThick\":\"0.2\",\"nPrintQuality\":\"0\","
                                 "\"nModelCount\":\"2\",\"count_layer\":\"3\",\"layer\":\"0.1|0.2|0.3\"}";
// Serves both as the stored support record and as the answer to the defaults command. The order of
// the members matters: the support test compares the text the form sends with this constant
// character by character.
const char* const kLayerDefaults =
    "{\"nSurfAngle\":\"45\",\"nSurfLayer\":\"3\",\"nSupportLayer\":\"3\","
    "\"nSupportAngle\":\"30\",\"nSupportInterval\":\"8\",\"nSupportArea\":\"3\","
    "\"bStableSupport\":\"0\",\"nHeaterOn\":\"0\",\"bUnSolidModel\":\"1\","
    "\"bNoRaft\":\"0\",\"bNoSupport\":\"0\",\"bThinWall\":\"0\"}";
// Two parallel lists, matched by place: model 3 is red, model 5 is green. Element ids in the panel
// use the place (0 and 1), while the saved "mid" holds the ids 3 and 5.
const char* const kTwoModels = "{\"mid\":\"3|5\",\"color\":\"FF0000|00FF00\"}";

// Ten job slots; slot 3 was written on 3 May 2016 at 10:20 (the card keeps the year less 2000).
std::string JobSlots()
{
    // The slots other than 3 get an empty name and an all-zero date, so each still has the form
    // name, bar, date. The list shows such a slot as "(no name) 2000/00/00 00:00".
    std::string strJson = "{";
    for (int n = 0; n < 10; ++n) {
        strJson += (n == 0 ? "\"pos" : ",\"pos") + std::to_string(n) + "\":\"" +
                   (n == 3 ? std::string("cube|0016/05/03 10:20") : "|0000/00/00 00:00") + "\"";
    }
    return strJson + "}";
}

// A status snapshot of the printer status with the progress members, some of them given.
std::string Snapshot(const std::string& strStatus, const std::map<std::string, std::string>& given = {})
{
    // The given members are laid over the defaults, so a name in both takes the given value. The
    // map sorts by name, so the JSON comes out in alphabetical order and not as listed here.
    // Values are written as strings without escaping and must hold no quote or backslash.
    std::map<std::string, std::string> members{{"m_nPrinterStatus", strStatus}, {"m_nCurLayer", "0"},
                                               {"m_nRemainPercent", "0"},       {"m_nRemainTime", "0"},
                                               {"m_bLayerIsRuning", "0"},       {"m_nLayer_CurLayer", "0"},
                                               {"m_nLayer_TotalLayer", "0"},    {"m_bSendIsRuning", "0"},
                                               {"m_nSend_CurLayer", "0"},       {"m_nSend_TotalLayer", "0"}};
    for (const auto& [name, value] : given) {
        members[name] = value;
    }
    std::string strJson;
    for (const auto& [name, value] : members) {
        strJson += (strJson.empty() ? "{\"" : ",\"") + name + "\":\"" + value + "\"";
    }
    return strJson + "}";
}

// Adds to the page fixture the panel's scripted answers and small readers that turn the state of
// an element into text. The readers return a marker or an error text for a missing element, so a
// wrong selector fails a comparison instead of passing as empty or false.
class PrintPanelTest : public PageTest {
protected:
    // Answers for every reading command of the panel, as the program gives them.
    void ScriptAnswers()
    {
        SetReply("async_get_status", Reply::Result("{\"send_running\":\"0\",\"layer_running\":\"0\"}"));
        SetReply("async_print_read_param", Reply::Result(kPrintParams));
        SetReply("async_layer_read_param", Reply::Result(kLayerDefaults));
        SetReply("async_layer_getdefult_param", Reply::Result(kLayerDefaults));
        SetReply("async_print_read_param_customize", Reply::Result(kTwoModels));
        // The saved state comes as result true on the failure channel. The panel has to judge by
        // the result and not by the channel: the models test expects a note, not an error, after
        // this answer.
        SetReply("async_print_save_param_customize", Reply::FailureResult("true"));
        SetReply("async_reprint_get_printjob_info", Reply::Result(JobSlots()));
        SetReply("async_stop_printing", Reply::Result("{\"ret\":\"OK\"}"));
        SetReply("async_stop_preview", Reply::Result("{\"ret\":\"OK\"}"));
        // Choosing a slot is never answered, so anything in the panel that waited for this reply
        // would hang the reprint tests.
        SetReply("async_reprint_set_printjob_position", Reply::Never());
    }

    // The main page with the panel opened and its print settings read.
    bool OpenPanel()
    {
        // The order matters, and each step runs only when the one before succeeded. The status
        // query has to be held before a test may push a snapshot, and the thickness inputs exist
        // only once the answer of async_print_read_param has been applied, so their presence marks
        // the panel as filled.
        return OpenMain() && WaitForCalls("async_read_printer_status", 1) && Press("#pp-open") &&
               WaitForValue("document.querySelectorAll('#pp-layer input').length > 0", "true");
    }

    // Waits until the element is shown and enabled, then clicks it with the mouse.
    bool Press(const std::string& strSelector)
    {
        // A click on a disabled control is taken and does nothing, so the wait for the enabled
        // state is what makes the click count. offsetParent is null while the element or one of
        // its ancestors has display none. The selector is pasted into a single-quoted script
        // string, so it must use no single quote.
        return WaitForValue("(e => !!e && !e.disabled && e.offsetParent !== null)(document.querySelector('" +
                                strSelector + "'))",
                            "true") &&
               ClickElement(strSelector);
    }

    std::string Text(const std::string& strSelector)
    {
        return Evaluate("(e => e ? e.textContent : '<none>')(document.querySelector('" + strSelector + "'))");
    }

    std::string Shown(const std::string& strSelector)
    {
        return Evaluate("(e => e ? String(e.offsetParent !== null) : '<none>')(document.querySelector('" +
                        strSelector + "'))");
    }

    std::string Enabled(const std::string& strSelector)
    {
        // There is no guard for a missing element: the script then throws and Evaluate gives an
        // "<error: ...>" text, which equals neither "true" nor "false".
        return Evaluate("String(!document.querySelector('" + strSelector + "').disabled)");
    }

    std::string LastParams(const std::string& strMethod)
    {
        const std::vector<Call> calls = CallsOf(strMethod);
        // Looks at the newest call only, so wait for the expected number of calls first; otherwise
        // the params of an earlier call are compared.
        return calls.empty() ? "<none>" : calls.back().params;
    }

    // The page's notes that hold the fragment.
    std::size_t Notes(const std::string& strFragment) const
    {
        // Counts over the page's whole console and not since the last step, so a fragment should
        // be specific to the case being checked.
        const std::vector<std::string> lines = Console();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(strFragment) != std::string::npos;
            }));
    }

    // The commands of this panel the page sent, in order (the boot's own left out).
    std::vector<std::string> PanelMethods() const
    {
        // Boot commands are left out by name, wherever they occur in the run. A command added to
        // the page's boot has to be added here too, or it turns up in the exact list that the
        // control test compares.
        static const std::set<std::string> boot{"async_get_language", "async_set_mouse_block_region",
                                                "async_read_printer_status", "async_web_load_finished"};
        std::vector<std::string> methods;
        for (const Call& call : Calls()) {
            if (boot.count(call.method) == 0) {
                methods.push_back(call.method);
            }
        }
        return methods;
    }
};

// Walks once through the controls in a single page. For each step it optionally pushes a status,
// presses the controls, and checks the params of each command as it arrives; at the end the whole
// sequence is compared, which also catches commands sent twice or unasked.
TEST_F(PrintPanelTest, EveryControlSendsItsCommandWithItsParams)
{
    ScriptAnswers();
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    struct Step {
        const char* status; // a snapshot pushed first, or null
        std::vector<const char*> clicks;
        std::vector<std::pair<const char*, const char*>> sent; // method and exact params
    };
    // The panel's parameters once fill 2 is chosen; Preview and Print store them again first.
    const char* const kStored = "{\"nFillStyle\":\"2\",\"dLayerThick\":\"0.2\",\"nPrintQuality\":\"0\"}";
    // The steps build on each other and cannot be reordered freely. Fill 2 from the second step is
    // in each later kStored, and it is also what the untouched first model row sends, giving "2|6"
    // once the second row is set to 6. bNoRaft becomes 1 because the defaults loaded just before
    // have it at 0. Statuses 1, 2 and 3 are pushed where Print, Pause and Resume need them to be
    // enabled.
    const std::vector<Step> steps{
        {nullptr,
         {"#pp-open"},
         {{"async_print_start_page", "{}"}, {"async_get_status", "{}"}, {"async_print_read_param", "{}"}}},
        {nullptr, {"#pp-fill-2"}, {{"async_print_save_param", kStored}}},
        {nullptr, {"#pp-tab-support"}, {{"async_layer_read_param", "{}"}}},
        {nullptr, {"#pp-support-defaults"}, {{"async_layer_getdefult_param", "{}"}}},
        {nullptr,
         {"#pp-bNoRaft", "#pp-support-save"},
         {{"async_layer_save_param",
           "{\"nSurfAngle\":\"45\",\"nSurfLayer\":\"3\",\"nSupportLayer\":\"3\",\"nSupportAngle\":\"30\","
           "\"nSupportInterval\":\"8\",\"nSupportArea\":\"3\",\"bStableSupport\":\"0\",\"nHeaterOn\":\"0\","
           "\"bUnSolidModel\":\"1\",\"bNoRaft\":\"1\",\"bNoSupport\":\"0\",\"bThinWall\":\"0\"}"}}},
        {nullptr, {"#pp-tab-models"}, {{"async_print_read_param_customize", "{}"}}},
        {nullptr,
         {"#pp-model-1-fill-6", "#pp-models-save"},
         {{"async_print_save_param_customize",
           "{\"mid\":\"3|5\",\"nFillStyle\":\"2|6\",\"dLayerThick\":\"0.2|0.2\",\"nPrintQuality\":\"0\"}"}}},
        {nullptr,
         {"#pp-tab-print", "#pp-preview"},
         {{"async_print_save_param", kStored}, {"async_print_preview", "{}"}}},
        {nullptr, {"#pp-stop-preview"}, {{"async_stop_preview", "{}"}}},
        {"1", {"#pp-print"}, {{"async_print_save_param", kStored}, {"async_print", "{}"}}},
        {"2", {"#pp-pause"}, {{"async_pause", "{}"}}},
        {"3", {"#pp-resume"}, {{"async_resume", "{}"}}},
        {nullptr, {"#pp-stop", "#pp-confirm-yes"}, {{"async_stop_printing", "{}"}}},
        {nullptr, {"#pp-tab-reprint"}, {{"async_reprint_get_printjob_info", "{}"}}},
        {nullptr, {"#pp-slot-3"}, {{"async_reprint_set_printjob_position", "{\"pos\":\"3\"}"}}},
        {nullptr, {"#pp-reprint"}, {{"async_reprint", "{}"}}},
        {nullptr, {"#pp-close"}, {{"async_print_exit_page", "{}"}}},
    };
    std::vector<std::string> expected;
    std::set<std::string> commands;
    for (const Step& step : steps) {
        // Each step sends at least one command, so front() is valid; a step without commands must
        // not be added.
        SCOPED_TRACE(step.sent.front().first);
        if (step.status != nullptr) {
            ASSERT_TRUE(PushStatus(Snapshot(step.status)));
        }
        for (const char* click : step.clicks) {
            ASSERT_TRUE(Press(click)) << click;
        }
        for (const auto& [method, params] : step.sent) {
            expected.push_back(method);
            commands.insert(method);
            // Waits for the running count of the method, not for one call. async_print_save_param
            // is sent by the fill, Preview and Print steps, so at Print the wait is for 3 calls; a
            // wait for 1 would be met at once by the old ones.
            ASSERT_TRUE(WaitForCalls(
                method, static_cast<std::size_t>(std::count(expected.begin(), expected.end(), method))));
            EXPECT_EQ(LastParams(method), params);
            EXPECT_FALSE(CallsOf(method).back().bPersistent);
        }
    }
    // Gives surplus commands time to arrive before the complete list is compared.
    Pump(200);
    // The steps expect 21 calls, and the settings save accounts for three of them, which leaves 19
    // different commands.
    EXPECT_EQ(commands.size(), 19u);
    EXPECT_EQ(PanelMethods(), expected);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PrintPanelTest, PrintSettingsShowWhatTheAnswerHoldsAndNoteTheRest)
{
    struct Row {
        const char* name;
        const char* answer;
        const char* choices; // the thickness chips
        const char* checked; // fill, thickness and quality chosen ("" for none)
        const char* printEnabled;
        const char* noted; // a fragment of the note, or ""
    };
    // In the third row fill 9 has no control, and count_layer 2 cuts the list to 0.1 and 0.2, so
    // the stored 0.3 has no chip either: only quality 1 stays checked, giving "||1". The last row
    // has no nModelCount, which disables printing just as a count of 0 does, and its thickness
    // must appear as literal text with the tags visible.
    const std::vector<Row> rows{
        {"three sets", kPrintParams, "0.1|0.2|0.3", "4|0.2|0", "true", ""},
        {"no model",
         "{\"nFillStyle\":\"1\",\"dLayerThick\":\"0.3\",\"nPrintQuality\":\"3\",\"nModelCount\":\"0\","
         "\"count_layer\":\"3\",\"layer\":\"0.1|0.2|0.3\"}",
         "0.1|0.2|0.3", "1|0.3|3", "false", ""},
        {"count below the list, unknown fill style",
         "{\"nFillStyle\":\"9\",\"dLayerThick\":\"0.3\",\"nPrintQuality\":\"1\",\"nModelCount\":\"1\","
         "\"count_layer\":\"2\",\"layer\":\"0.1|0.2|0.3\"}",
         "0.1|0.2", "||1", "true", "\"count_layer\" 2 for 3"},
        {"members missing", "{\"count_layer\":\"1\",\"layer\":\"<b>0.2</b>\"}", "<b>0.2</b>", "||", "false",
         "\"nFillStyle\" is missing"},
    };
    SetReply("async_get_status", Reply::Result("{\"send_running\":\"0\",\"layer_running\":\"0\"}"));
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    // With status 1 the printer side permits printing, so the differences in the Print button
    // between the rows come from the answers.
    ASSERT_TRUE(PushStatus(Snapshot("1")));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        // Opening the panel is what reads the settings, so the new answer has to be in place
        // before the panel is closed and opened again. One read per opening makes row i wait for i
        // + 1 calls.
        SetReply("async_print_read_param", Reply::Result(row.answer));
        if (i > 0) {
            ASSERT_TRUE(Press("#pp-close"));
        }
        ASSERT_TRUE(Press("#pp-open"));
        ASSERT_TRUE(WaitForCalls("async_print_read_param", i + 1));
        EXPECT_TRUE(WaitForValue(
            "Array.from(document.querySelectorAll('#pp-layer label')).map(e => e.textContent).join('|')",
            row.choices));
        // A group without a checked input contributes an empty string, so "4|0.2|0" means all
        // three are chosen and "||" means none is.
        EXPECT_EQ(Evaluate("['pp-fill', 'pp-layer', 'pp-quality'].map(n => (e => e ? e.value : '')"
                           "(document.querySelector('input[name=' + n + ']:checked'))).join('|')"),
                  row.checked);
        EXPECT_EQ(Enabled("#pp-print"), row.printEnabled);
        EXPECT_EQ(Enabled("#pp-preview"), row.printEnabled);
        // The hint about the missing model is shown in exactly the rows where printing is
        // disabled. The conversion to std::string makes this a comparison of text; two const char
        // pointers would be compared by address.
        EXPECT_EQ(Shown("#pp-no-model"), row.printEnabled == std::string("true") ? "false" : "true");
        if (*row.noted != '\0') {
            EXPECT_GE(Notes(row.noted), 1u);
        }
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PrintPanelTest, PickingAThicknessSavesItWithTheOtherSettings)
{
    ScriptAnswers();
    ASSERT_TRUE(OpenPanel());
    EXPECT_EQ(Evaluate("document.querySelectorAll('#pp-layer label').length"), "3");
    // The number in a thickness id is the zero-based place in the list, so 2 is the third chip,
    // 0.3. In the fill and quality ids the number is the value that gets sent.
    ASSERT_TRUE(Press("#pp-layer-2"));
    ASSERT_TRUE(WaitForCalls("async_print_save_param", 1));
    EXPECT_EQ(LastParams("async_print_save_param"),
              "{\"nFillStyle\":\"4\",\"dLayerThick\":\"0.3\",\"nPrintQuality\":\"0\"}");
    ASSERT_TRUE(Press("#pp-quality-2"));
    // The second save must still carry 0.3: every pick sends all three settings, taken from what
    // the panel holds now and not from the answer it first read.
    ASSERT_TRUE(WaitForCalls("async_print_save_param", 2));
    EXPECT_EQ(LastParams("async_print_save_param"),
              "{\"nFillStyle\":\"4\",\"dLayerThick\":\"0.3\",\"nPrintQuality\":\"2\"}");
    // A refused save says so.
    SetReply("async_print_save_param", Reply::FailureResult("false"));
    ASSERT_TRUE(Press("#pp-fill-5"));
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup-error').length", "1"));
    EXPECT_EQ(Text(".popup-error .popup-text"), "The settings could not be saved.");
}

TEST_F(PrintPanelTest, SupportFieldsOfferOnlyTheAllowedValuesAndDefaultsFillTheForm)
{
    ScriptAnswers();
    // A stored record that the form cannot show whole: an area outside its set, a switch missing.
    SetReply("async_layer_read_param",
             Reply::Result("{\"nSurfAngle\":\"60\",\"nSurfLayer\":\"6\",\"nSupportLayer\":\"2\","
                           "\"nSupportAngle\":\"80\",\"nSupportInterval\":\"15\",\"nSupportArea\":\"7\","
                           "\"bStableSupport\":\"1\",\"nHeaterOn\":\"1\",\"bUnSolidModel\":\"0\","
                           "\"bNoRaft\":\"1\",\"bNoSupport\":\"1\"}"));
    ASSERT_TRUE(OpenPanel());
    ASSERT_TRUE(Press("#pp-tab-support"));
    ASSERT_TRUE(WaitForCalls("async_layer_read_param", 1));
    // Gives the six selects joined by commas, a space, then the six switches as 1 or 0, in the
    // order of the name lists here. The same script is used for the stored record and for the
    // defaults.
    const std::string strValues =
        "['nSurfAngle', 'nSurfLayer', 'nSupportLayer', 'nSupportAngle', 'nSupportInterval', 'nSupportArea']"
        ".map(n => document.getElementById('pp-' + n).value).join(',') + ' ' +"
        " ['bStableSupport', 'nHeaterOn', 'bUnSolidModel', 'bNoRaft', 'bNoSupport', 'bThinWall']"
        ".map(n => document.getElementById('pp-' + n).checked ? 1 : 0).join(',')";
    // Area 7 is not among the options, so the select's value is empty and the first half ends in a
    // comma: "60,6,2,80,15,". The missing bThinWall counts as off, the final 0. Both cases must
    // also leave a note in the console.
    EXPECT_TRUE(WaitForValue(strValues, "60,6,2,80,15, 1,1,0,1,1,0"));
    EXPECT_GE(Notes("nSupportArea \"7\" is not allowed"), 1u);
    EXPECT_GE(Notes("\"bThinWall\" is missing"), 1u);

    struct Field {
        const char* name;
        const char* values;
    };
    // These are the complete option lists in page order, so an added, dropped or moved value fails
    // here.
    for (const Field& field : std::vector<Field>{{"nSurfAngle", "30,40,45,50,60"},
                                                 {"nSurfLayer", "2,3,4,5,6"},
                                                 {"nSupportLayer", "2,3,4,5,6"},
                                                 {"nSupportAngle", "10,30,40,45,50,60,80"},
                                                 {"nSupportInterval", "4,6,8,10,12,15"},
                                                 {"nSupportArea", "0,3,5,8,10,15,20"}}) {
        EXPECT_EQ(Evaluate(std::string("Array.from(document.getElementById('pp-") + field.name +
                           "').options).map(o => o.value).join(',')"),
                  field.values)
            << field.name;
    }

    ASSERT_TRUE(Press("#pp-support-defaults"));
    EXPECT_TRUE(WaitForValue(strValues, "45,3,3,30,8,3 0,0,1,0,0,0"));
    // The defaults are shown, not stored: only Save stores them.
    EXPECT_TRUE(CallsOf("async_layer_save_param").empty());
    // This refusal comes on the success channel with result false, and the panel must still report
    // an error. Together with the models save, which succeeds on the failure channel, it fixes
    // that the result decides.
    SetReply("async_layer_save_param", Reply::Result("false"));
    ASSERT_TRUE(Press("#pp-support-save"));
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup-error').length", "1"));
    // The form sends all twelve members in the order of the constant, although the stored record
    // read at first lacked bThinWall; pressing Defaults filled that gap.
    EXPECT_EQ(LastParams("async_layer_save_param"), kLayerDefaults);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PrintPanelTest, ModelRowsShowTheirColoursAndSaveOneThicknessForTheJob)
{
    ScriptAnswers();
    ASSERT_TRUE(OpenPanel());
    // The job's thickness is 0.3: every row shows it and sends it.
    ASSERT_TRUE(Press("#pp-layer-2"));
    ASSERT_TRUE(WaitForCalls("async_print_save_param", 1));
    ASSERT_TRUE(Press("#pp-tab-models"));
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('#pp-models .pp-model').length", "2"));
    // Describes each row as swatch colour, model name and thickness, with bars between the rows.
    // The computed style always gives the colour as rgb(...), so FF0000 reads as rgb(255, 0, 0).
    // With no rows the result is an empty string.
    const std::string strRows = "Array.from(document.querySelectorAll('#pp-models .pp-model')).map(r =>"
                                " getComputedStyle(r.querySelector('.pp-swatch')).backgroundColor + ' ' +"
                                " r.querySelector('.pp-model-name').textContent + ' ' +"
                                " r.querySelector('.pp-thick').textContent).join('|')";
    EXPECT_EQ(Evaluate(strRows), "rgb(255, 0, 0) Model 3 0.3 mm|rgb(0, 255, 0) Model 5 0.3 mm");
    // The thickness belongs to the job, so the rows offer neither a text field nor a select to
    // change it per model.
    EXPECT_EQ(Evaluate("document.querySelectorAll('#pp-models input[type=text], #pp-models select').length"),
              "0");
    // The swatch is painted in the model's colour.
    const std::array<int, 2> swatch = CentreOf("#pp-model-1 .pp-swatch");
    // Pixel answers blue, green, red, alpha. The second model is 00FF00, which gives 0, 255, 0,
    // 255; a red or blue swatch would need its channels swapped in the expectation.
    const std::array<uint8_t, 4> pixel = Pixel(swatch[0], swatch[1]);
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::vector<int>{0, 255, 0, 255}));

    // The 0 and 1 in these ids are row places; the models behind them are 3 and 5. The save then
    // sends one fill and one thickness per model in row order, but a single quality for the job.
    ASSERT_TRUE(Press("#pp-model-0-fill-2"));
    ASSERT_TRUE(Press("#pp-model-1-fill-6"));
    ASSERT_TRUE(Press("#pp-models-save"));
    ASSERT_TRUE(WaitForCalls("async_print_save_param_customize", 1));
    EXPECT_EQ(LastParams("async_print_save_param_customize"),
              "{\"mid\":\"3|5\",\"nFillStyle\":\"2|6\",\"dLayerThick\":\"0.3|0.3\",\"nPrintQuality\":\"0\"}");
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup-note').length", "1"));

    // Bad lists show what can be read: unequal lengths, a colour that is no RRGGBB, markup as text.
    struct Row {
        const char* name;
        Reply answer;
        const char* rows;
        const char* noted;
    };
    // Three ids meet two colours: zz0000 is not hexadecimal and the third id has no colour at all,
    // so both rows fall back to grey, rgb(128, 128, 128). A missing colour list does the same for
    // each row, and a refused read leaves no rows.
    const std::vector<Row> rows{
        {"no visible model", Reply::FailureResult("false"), "", ""},
        {"unequal lists", Reply::Result("{\"mid\":\"3|5|7\",\"color\":\"FF0000|zz0000\"}"),
         "rgb(255, 0, 0) Model 3 0.3 mm|rgb(128, 128, 128) Model 5 0.3 mm|rgb(128, 128, 128) Model 7 0.3 mm",
         "3 ids and 2 colours"},
        {"markup", Reply::Result("{\"mid\":\"<b>x</b>\"}"), "rgb(128, 128, 128) Model <b>x</b> 0.3 mm",
         "\"color\" is missing"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        SetReply("async_print_read_param_customize", rows[i].answer);
        ASSERT_TRUE(Press("#pp-tab-print"));
        ASSERT_TRUE(Press("#pp-tab-models"));
        // The models tab is read again each time it is opened. It was opened once before this
        // loop, so pass i waits for call i + 2: the second call on the first pass.
        ASSERT_TRUE(WaitForCalls("async_print_read_param_customize", i + 2));
        EXPECT_TRUE(WaitForValue(strRows, rows[i].rows));
        // An empty list shows the hint and disables Save; one readable row is enough to reverse
        // both.
        EXPECT_EQ(Shown("#pp-models-none"), *rows[i].rows == '\0' ? "true" : "false");
        EXPECT_EQ(Enabled("#pp-models-save"), *rows[i].rows == '\0' ? "false" : "true");
        if (*rows[i].noted != '\0') {
            EXPECT_GE(Notes(rows[i].noted), 1u);
        }
    }
    // textContent is readable while the element is hidden, as it is here after the last row.
    EXPECT_EQ(Text("#pp-models-none"), "There is no visible model.");
    EXPECT_EQ(Evaluate("document.querySelectorAll('#pp-models b').length"), "0");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PrintPanelTest, ProgressAndJobControlFollowTheStatusStream)
{
    ScriptAnswers();
    // Slicing runs already: the panel marks it at once, before any snapshot comes.
    SetReply("async_get_status", Reply::Result("{\"send_running\":\"0\",\"layer_running\":\"1\"}"));
    ASSERT_TRUE(OpenPanel());
    EXPECT_TRUE(WaitForValue("String(document.getElementById('pp-slice').offsetParent !== null)", "true"));
    EXPECT_EQ(Enabled("#pp-print"), "false");

    struct Row {
        const char* name;
        std::string snapshot;
        const char* shown;    // slicing, sending, job rows shown
        const char* texts;    // slicing %, sending %, job state, %, layer, time
        const char* controls; // pause, resume, stop, print enabled
    };
    const std::string strTexts =
        "['pp-slice-text', 'pp-send-text', 'pp-job-state', 'pp-job-text', "
        "'pp-job-layer', 'pp-job-time'].map(i => document.getElementById(i).textContent)"
        ".join('|')";
    // The percentages are the current layer over the total: 10 of 100 gives 10 %, 5 of 20 gives 25
    // %. The slicing and sending texts are emptied once their work ends, whereas the job texts
    // keep their last values, so the ready row still reads Paused and 45 % in a hidden job row.
    // Print is off while slicing or sending and on in the other three states.
    const std::vector<Row> rows{
        {"slicing 10 of 100",
         Snapshot("1",
                  {{"m_bLayerIsRuning", "1"}, {"m_nLayer_CurLayer", "10"}, {"m_nLayer_TotalLayer", "100"}}),
         "true,false,false", "10 %|||||", "false,false,false,false"},
        {"sending 5 of 20",
         Snapshot("19", {{"m_bSendIsRuning", "1"}, {"m_nSend_CurLayer", "5"}, {"m_nSend_TotalLayer", "20"}}),
         "false,true,false", "|25 %||||", "false,false,true,false"},
        {"printing",
         Snapshot("2", {{"m_nRemainPercent", "45"}, {"m_nCurLayer", "12"}, {"m_nRemainTime", "30"}}),
         "false,false,true", "||Printing|45 %|Layer 12|30 min left", "true,false,true,true"},
        {"paused",
         Snapshot("3", {{"m_nRemainPercent", "45"}, {"m_nCurLayer", "12"}, {"m_nRemainTime", "30"}}),
         "false,false,true", "||Paused|45 %|Layer 12|30 min left", "false,true,true,true"},
        {"ready", Snapshot("1"), "false,false,false", "||Paused|45 %|Layer 12|30 min left",
         "false,false,false,true"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(PushStatus(row.snapshot));
        EXPECT_TRUE(WaitForValue("['pp-slice', 'pp-send', 'pp-job'].map(i =>"
                                 " document.getElementById(i).offsetParent !== null).join(',')",
                                 row.shown));
        EXPECT_EQ(Evaluate(strTexts), row.texts);
        EXPECT_EQ(Evaluate("['pp-pause', 'pp-resume', 'pp-stop', 'pp-print'].map(i =>"
                           " !document.getElementById(i).disabled).join(',')"),
                  row.controls);
    }
    // The state and layer texts are composed from the snapshot and not plain keyed texts. A new
    // snapshot after the change must give them in Italian with the same numbers: 45 %, 12 and 30.
    Evaluate("I18n.apply('it')");
    ASSERT_TRUE(PushStatus(
        Snapshot("2", {{"m_nRemainPercent", "45"}, {"m_nCurLayer", "12"}, {"m_nRemainTime", "30"}})));
    EXPECT_TRUE(WaitForValue(strTexts, "||Stampa in corso|45 %|Strato 12|mancano 30 min"));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PrintPanelTest, JobCommandsShowTheirAnswersAndStopWaitsForConfirmation)
{
    ScriptAnswers();
    ASSERT_TRUE(OpenPanel());
    // Status 2 enables Pause, Stop and Print together, so the rows below can press each of them
    // without another snapshot.
    ASSERT_TRUE(PushStatus(Snapshot("2")));
    // Declining, by the button or by Escape, sends nothing.
    ASSERT_TRUE(Press("#pp-stop"));
    ASSERT_TRUE(WaitForValue("String(document.getElementById('pp-confirm').hidden)", "false"));
    ASSERT_TRUE(Press("#pp-confirm-no"));
    ASSERT_TRUE(Press("#pp-stop"));
    ASSERT_TRUE(WaitForValue("String(document.getElementById('pp-confirm').hidden)", "false"));
    // Virtual key 0x1B is Escape. The wait before it makes sure the question is open, so the key
    // has something to dismiss.
    PressKey(0x1B);
    ASSERT_TRUE(WaitForValue("String(document.getElementById('pp-confirm').hidden)", "true"));
    Pump(300);
    EXPECT_TRUE(CallsOf("async_stop_printing").empty());

    struct Row {
        const char* method;
        const char* button;
        Reply answer;
        const char* popup; // kind class and text
    };
    // The outcome is read from the answer's content: true or ret OK gives a note, false or ret
    // ERROR an error. The last row fails outright with a code, and its text is appended to the
    // message, giving "The job could not be started: declined".
    const std::vector<Row> rows{
        {"async_pause", "#pp-pause", Reply::Result("true"), "popup-note The job pauses."},
        {"async_pause", "#pp-pause", Reply::FailureResult("false"),
         "popup-error The job could not be paused."},
        {"async_stop_printing", "#pp-stop", Reply::Result("{\"ret\":\"OK\"}"), "popup-note The job stops."},
        {"async_stop_printing", "#pp-stop", Reply::FailureResult("{\"ret\":\"ERROR\"}"),
         "popup-error The job could not be stopped."},
        {"async_print", "#pp-print", Reply::Failure(-1, "declined"),
         "popup-error The job could not be started: declined"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.popup);
        // Empties the popup layer so that the first .popup found afterwards belongs to this row; a
        // popup left from the row before would otherwise be read.
        Evaluate("document.getElementById('popup-layer').replaceChildren()");
        SetReply(row.method, row.answer);
        // Pause and Stop each occur in two rows, so the wait counts from the calls made so far.
        // For Stop the command goes out only after the confirmation has been pressed.
        const std::size_t nBefore = CallsOf(row.method).size();
        ASSERT_TRUE(Press(row.button));
        if (std::string(row.method) == "async_stop_printing") {
            ASSERT_TRUE(Press("#pp-confirm-yes"));
        }
        ASSERT_TRUE(WaitForCalls(row.method, nBefore + 1));
        // Takes the last class name as the kind, so it must stay last in the popup's class list.
        // While there is no popup the script gives an empty string and the wait goes on.
        EXPECT_TRUE(WaitForValue("(p => p ? p.className.split(' ').pop() + ' ' +"
                                 " p.querySelector('.popup-text').textContent : '')"
                                 "(document.querySelector('.popup'))",
                                 row.popup));
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PrintPanelTest, ReprintListsTheSlotsChoosesOneWithoutWaitingThenPrintsIt)
{
    ScriptAnswers();
    ASSERT_TRUE(OpenPanel());
    ASSERT_TRUE(Press("#pp-tab-reprint"));
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('#pp-slots .pp-slot').length", "10"));
    // The stored year 0016 is shown as 2016, and the bar between name and date becomes a space.
    EXPECT_EQ(Text("#pp-slot-3"), "cube 2016/05/03 10:20");
    EXPECT_EQ(Text("#pp-slot-0"), "(no name) 2000/00/00 00:00");
    // Print again stays disabled until a slot is chosen, so the later press on it also proves that
    // the choice was taken without an answer.
    EXPECT_EQ(Enabled("#pp-reprint"), "false");
    // The slot command never answers: print again is at hand at once.
    ASSERT_TRUE(Press("#pp-slot-3"));
    ASSERT_TRUE(WaitForCalls("async_reprint_set_printjob_position", 1));
    EXPECT_EQ(LastParams("async_reprint_set_printjob_position"), "{\"pos\":\"3\"}");
    ASSERT_TRUE(Press("#pp-reprint"));
    ASSERT_TRUE(WaitForCalls("async_reprint", 1));
    EXPECT_EQ(LastParams("async_reprint"), "{}");

    // Slots of unexpected shape: a missing one is left out, one without a date shows its name,
    // markup stays text, a four-digit year stays.
    SetReply("async_reprint_get_printjob_info",
             Reply::Result("{\"pos0\":\"<b>x</b>|2024/01/02 "
                           "03:04\",\"pos1\":\"nodate\",\"pos2\":\"a|b|0099/12/31 23:59\"}"));
    // Leaving the tab and coming back makes the panel read the slots again. That also drops the
    // earlier choice, which is why print again is expected to be disabled below.
    ASSERT_TRUE(Press("#pp-tab-print"));
    ASSERT_TRUE(Press("#pp-tab-reprint"));
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('#pp-slots .pp-slot').length", "3"));
    // The date is what follows the last bar, so "a|b|0099/12/31 23:59" has the name a|b and the
    // year 2099. The year 2024 is already complete and gets nothing added. "nodate" has no bar and
    // is shown whole, with a note in the console.
    EXPECT_EQ(
        Evaluate(
            "Array.from(document.querySelectorAll('#pp-slots .pp-slot')).map(e => e.textContent).join('|')"),
        "<b>x</b> 2024/01/02 03:04|nodate|a|b 2099/12/31 23:59");
    EXPECT_EQ(Enabled("#pp-reprint"), "false");
    EXPECT_GE(Notes("\"pos9\" is missing"), 1u);
    EXPECT_GE(Notes("job slot 1 \"nodate\" has no date"), 1u);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

} // namespace
