/*
 * Works the maintenance dialog with real mouse and key input and checks the exact commands it
 * sends, their order and what the page shows for the answers. The fixture opens the dialog, sends
 * presses and releases separately for the jog buttons, and lists the commands sent since a given
 * call count, leaving out background traffic. Tests note the count, act, wait for the commands and
 * then often pump a little longer, so that a command too many is caught as well. Replies that are
 * held back show what the page does while an answer is pending.
 */
#include "PageTest.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefMouseEvent.h"
#include "tests/support/BrowserHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

// Used both to wait for the page's regions and to keep these calls out of the command lists.
const char* const kRegion = "async_set_mouse_block_region";

class MaintenanceDialogTest : public PageTest {
protected:
    // The main page with the dialog opened by its button, the levels read.
    bool OpenDialog()
    {
        // The chain stops at the first step that fails, and its order matters: the button is
        // clicked after the page has sent its regions. The last wait is for the answer to the
        // level read, not just its call; without it the arriving levels could overwrite values a
        // test has just put into the fields.
        return OpenMain(1000, 700) && WaitForCalls(kRegion, 10) && ClickElement("#maint-open") &&
               WaitForCalls("async_enter_page_calibrate", 1) && WaitForCalls("async_plat_read_param", 1) &&
               WaitForValue("document.getElementById('maint-plat-read').disabled", "false");
    }

    // Sets the value without focus or key events. The text is pasted between single quotes, so it
    // must not contain a quote or a backslash.
    void SetField(const std::string& strId, const std::string& strValue)
    {
        Evaluate("document.getElementById('" + strId + "').value = '" + strValue + "'");
    }

    // Reads the state once without waiting, so the caller must first wait for something that shows
    // the page has got that far.
    bool IsDisabled(const std::string& strId)
    {
        return Evaluate("document.getElementById('" + strId + "').disabled") == "true";
    }

    std::string Text(const std::string& strId)
    {
        return Evaluate("document.getElementById('" + strId + "').textContent");
    }

    // The commands of this screen sent after the first n calls, as "method params".
    std::vector<std::string> CommandsFrom(std::size_t n) const
    {
        std::vector<std::string> commands;
        const std::vector<Call> calls = Calls();
        for (std::size_t i = n; i < calls.size(); ++i) {
            const std::string& m = calls[i].method;
            // Regions, focus and status reads are not tied to the clicked control and may fall
            // between its commands; listed, they would make the exact comparisons depend on
            // timing.
            if (m != kRegion && m != "async_setfocus_disc" && m != "async_read_printer_status") {
                // Params are kept as the raw text, so key order and quoting are compared too, as
                // in "async_nozzle_moveup {}".
                commands.push_back(m + " " + calls[i].params);
            }
        }
        return commands;
    }

    bool WaitForCommands(std::size_t nFrom, std::size_t nCount)
    {
        // Is content with more commands than asked for. Callers that need an exact list pump on
        // and compare CommandsFrom afterwards.
        return BrowserHarness::PumpUntil([&] { return CommandsFrom(nFrom).size() >= nCount; }, 10);
    }

    // The left button goes down over the element (the view has the focus), or up at a point.
    void Press(const std::string& strSelector)
    {
        const std::array<int, 2> centre = CentreOf(strSelector);
        CefMouseEvent event;
        event.x = centre[0];
        event.y = centre[1];
        // Focus comes first, then the pointer moves onto the element, then the button goes down.
        // Sending the focus each time also restores it after a test has taken it away.
        View().GetHost()->SendFocusEvent(true);
        View().GetHost()->SendMouseMoveEvent(event, false);
        // The false means button down. No release follows, so the button stays held until
        // ReleaseAt or until the page ends the jog for another reason.
        View().GetHost()->SendMouseClickEvent(event, MBT_LEFT, false, 1);
    }
    void ReleaseAt(int nX, int nY)
    {
        CefMouseEvent event;
        event.x = nX;
        event.y = nY;
        // The pointer is moved before the button goes up, so the page sees the release at this
        // point, which may lie off the pressed button.
        View().GetHost()->SendMouseMoveEvent(event, false);
        View().GetHost()->SendMouseClickEvent(event, MBT_LEFT, true, 1);
    }
};

// Builds the text of one region call with all numbers as strings: Region(0, 0, 0, 1000, 700)
// begins {"index":"0","x":"0". It is compared as text, so the key order must match what the page
// sends.
std::string Region(int nIndex, int nX, int nY, int nWidth, int nHeight)
{
    return "{\"index\":\"" + std::to_string(nIndex) + "\",\"x\":\"" + std::to_string(nX) + "\",\"y\":\"" +
           std::to_string(nY) + "\",\"width\":\"" + std::to_string(nWidth) + "\",\"height\":\"" +
           std::to_string(nHeight) + "\"}";
}

// The regions as the program holds them after the calls: the newest of each index.
std::map<std::string, std::string> HeldRegions(const std::vector<PageTest::Call>& calls)
{
    std::map<std::string, std::string> held;
    for (const PageTest::Call& call : calls) {
        // The key is the text before the first comma, for example {"index":"0" with its opening
        // brace and no closing one; lookups must use that same form. A later call for an index
        // overwrites the earlier one.
        held[call.params.substr(0, call.params.find(','))] = call.params;
    }
    return held;
}

// Clicks through the dialog from opening to closing on one page, so fields and switches keep what
// earlier rows left in them.
TEST_F(MaintenanceDialogTest, EveryControlSendsItsCommandWithExactParams)
{
    ASSERT_TRUE(OpenMain(1000, 700));
    ASSERT_TRUE(WaitForCalls(kRegion, 10));
    struct Row {
        const char* setup; // script run before the click
        const char* click;
        std::vector<std::string> commands;
    };
    // Order matters here. The height typed as " 134.5 " is sent without its spaces and appears
    // again in the save command, two clicks on the levelling switch send "1" and then "0", and the
    // closing row has to be last. A negative level such as "-0.1" is accepted.
    const std::vector<Row> rows = {
        {"", "#maint-open", {"async_enter_page_calibrate {}", "async_plat_read_param {}"}},
        {"document.getElementById('maint-moveto-pos').value = '12.5'",
         "#maint-moveto",
         {"async_nozzle_moveto {\"pos\":\"12.5\"}"}},
        {"", "#maint-step-up", {"async_nozzle_moveup {}"}},
        {"", "#maint-step-down", {"async_nozzle_movedown {}"}},
        {"",
         "#maint-jog-up",
         {"async_nozzle_move_start {\"direction\":\"up\"}", "async_nozzle_move_stop {}"}},
        {"",
         "#maint-jog-down",
         {"async_nozzle_move_start {\"direction\":\"down\"}", "async_nozzle_move_stop {}"}},
        {"document.getElementById('maint-height').value = ' 134.5 '",
         "#maint-set-height",
         {"async_set_nozzleheight {\"height\":\"134.5\"}"}},
        {"", "#maint-nozzle-auto", {"async_calibrate_nozzle_auto {}"}},
        {"", "#maint-plat-read", {"async_plat_read_param {}"}},
        {"document.getElementById('maint-pos5').value = '0.2'",
         "#maint-go5",
         {"async_plat_move {\"pos\":\"5\",\"level\":\"0.2\"}"}},
        {"", "#maint-leveling", {"async_set_leveling {\"set\":\"1\"}"}},
        {"", "#maint-leveling", {"async_set_leveling {\"set\":\"0\"}"}},
        // Save takes the height and the nine levels as the fields hold them.
        {"['1.16', '0.5', '0', '0.25', '0.2', '-0.1', '0.3', '0', '1'].forEach((v, i) =>"
         " { document.getElementById('maint-pos' + (i + 1)).value = v; })",
         "#maint-save",
         {"async_save_nozzleheight_platlevel {\"height\":\"134.5\",\"pos1\":\"1.16\",\"pos2\":\"0.5\","
          "\"pos3\":\"0\",\"pos4\":\"0.25\",\"pos5\":\"0.2\",\"pos6\":\"-0.1\",\"pos7\":\"0.3\","
          "\"pos8\":\"0\",\"pos9\":\"1\"}"}},
        {"", "#maint-plat-auto", {"async_calibrate_plat_auto {}", "async_plat_read_param {}"}},
        {"", "#maint-tab-material", {"async_init_color {}"}},
        {"document.getElementById('maint-mat-type').value = '1';"
         " document.getElementById('maint-mat-weight').value = '500'",
         "#maint-mat-save",
         {"async_material_save_param {\"type\":\"1\",\"weight\":\"500\"}"}},
        {"", "#maint-mat-load", {"async_material_extrude {}"}},
        {"", "#maint-mat-unload", {"async_material_evacuate {}"}},
        {"", "#maint-mat-stop", {"async_material_stop_puzzle {}"}},
        {"", "#maint-close", {"async_exit_page {}"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.click) + " after " + row.setup);
        // A control can still be disabled by a command of an earlier row, and a click on it would
        // then send nothing.
        ASSERT_TRUE(
            WaitForValue(std::string("document.querySelector('") + row.click + "').disabled", "false"));
        // The "; 0" keeps the script valid for an empty setup and gives it a plain result in each
        // case.
        Evaluate(std::string(row.setup) + "; 0");
        const std::size_t nBefore = Calls().size();
        ASSERT_TRUE(ClickElement(row.click));
        ASSERT_TRUE(WaitForCommands(nBefore, row.commands.size()));
        // Gives a surplus command time to arrive; the comparison of the whole list then fails on
        // it, which the wait above would not.
        Pump(300);
        EXPECT_EQ(CommandsFrom(nBefore), row.commands);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// A start without a stop would leave the nozzle moving, so each way of ending the hold must give
// one stop, and a later release must not give a second.
TEST_F(MaintenanceDialogTest, EveryJogStartIsFollowedByExactlyOneStopHoweverItIsLetGo)
{
    ASSERT_TRUE(OpenDialog());
    // The dialog's title serves as a point that is inside the window but off both jog buttons.
    const std::array<int, 2> outside = CentreOf("#maint-title");
    struct Row {
        const char* button;
        const char* direction;
        const char* how;
    };
    // Closing has to be the last row, as no button can be pressed after it. The row before takes
    // the focus away, and Press gives it back.
    const Row rows[] = {
        {"#maint-jog-up", "up", "release outside the button"},
        {"#maint-jog-down", "down", "leave the window"},
        {"#maint-jog-up", "up", "lose the focus"},
        {"#maint-jog-down", "down", "close the dialog"},
    };
    std::size_t nJogs = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        Press(row.button);
        ASSERT_TRUE(WaitForCalls("async_nozzle_move_start", nJogs + 1));
        // nJogs counts the finished jogs, so as an index it points at the start that has just been
        // sent.
        EXPECT_EQ(CallsOf("async_nozzle_move_start")[nJogs].params,
                  std::string("{\"direction\":\"") + row.direction + "\"}");
        // Held for a while with no event, to show that the stop comes from letting go and not from
        // a timer.
        Pump(400);
        EXPECT_EQ(CallsOf("async_nozzle_move_stop").size(), nJogs) << "held: no stop yet";
        const std::string strHow = row.how;
        if (strHow == "release outside the button") {
            ReleaseAt(outside[0], outside[1]);
        } else if (strHow == "leave the window") {
            CefMouseEvent event;
            // The view is 1000 wide, so x = 1200 lies to the right of it; the true passed below
            // marks the event as the mouse leaving the view.
            event.x = 1200;
            event.y = 300;
            View().GetHost()->SendMouseMoveEvent(event, true);
        } else if (strHow == "lose the focus") {
            View().GetHost()->SendFocusEvent(false);
        } else {
            // Clicked by script because the mouse button is still held on the jog button; a real
            // click would bring its own release and hide whether closing alone stops the jog.
            Evaluate("document.getElementById('maint-close').click()");
        }
        ASSERT_TRUE(WaitForCalls("async_nozzle_move_stop", nJogs + 1));
        // The button itself let go later changes nothing.
        ReleaseAt(outside[0], outside[1]);
        Pump(400);
        ++nJogs;
        EXPECT_EQ(CallsOf("async_nozzle_move_start").size(), nJogs);
        EXPECT_EQ(CallsOf("async_nozzle_move_stop").size(), nJogs);
    }
    // Closing while the jog ran: the stop comes first, then "async_exit_page".
    ASSERT_TRUE(WaitForCalls("async_exit_page", 1));
    const std::vector<std::string> commands = CommandsFrom(0);
    // Taking the last two is valid because the waits above have proved that at least a stop and an
    // exit were sent.
    EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()),
              (std::vector<std::string>{"async_nozzle_move_stop {}", "async_exit_page {}"}));
}

// Start and stop go out as a strict sequence: a stop must not overtake a start that is still
// unanswered, and a second press waits for the first pair to finish.
TEST_F(MaintenanceDialogTest, JogStopWaitsForTheStartsAnswerAndTwoPressesNeverOverlap)
{
    SetReply("async_nozzle_move_stop", Reply::Result("{\"curheight\":\"20.5\"}"));
    ASSERT_TRUE(OpenDialog());
    const std::array<int, 2> up = CentreOf("#maint-jog-up");
    // A release before the start's answer: the stop follows the answer.
    SetReply("async_nozzle_move_start", Reply::Later());
    // The reply to the start is held back, so the release below happens while the page does not
    // yet know whether the nozzle moves.
    Press("#maint-jog-up");
    ASSERT_TRUE(WaitForCalls("async_nozzle_move_start", 1));
    ReleaseAt(up[0], up[1]);
    Pump(500);
    // The release is remembered, not lost: nothing is sent in this time, and the stop follows once
    // the held answer is given.
    EXPECT_TRUE(CallsOf("async_nozzle_move_stop").empty());
    ASSERT_TRUE(AnswerHeld("async_nozzle_move_start", Reply::Result("true")));
    ASSERT_TRUE(WaitForCalls("async_nozzle_move_stop", 1));

    // Two presses in a row: start, stop, start, stop.
    SetReply("async_nozzle_move_start", Reply::Result("true"));
    const std::size_t nBefore = Calls().size();
    // No wait between the presses, so the second can come while the first pair is still under way.
    for (int i = 0; i < 2; ++i) {
        Press("#maint-jog-up");
        ReleaseAt(up[0], up[1]);
    }
    ASSERT_TRUE(WaitForCommands(nBefore, 4));
    Pump(600);
    // Sent without queueing, the list could read start, start, stop, stop; the exact order rules
    // that out.
    EXPECT_EQ(CommandsFrom(nBefore),
              (std::vector<std::string>{
                  "async_nozzle_move_start {\"direction\":\"up\"}", "async_nozzle_move_stop {}",
                  "async_nozzle_move_start {\"direction\":\"up\"}", "async_nozzle_move_stop {}"}));
    // The height comes from the reply to the stop set at the top, as the starts answer just
    // "true".
    EXPECT_EQ(Text("maint-curheight"), "20.5");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(MaintenanceDialogTest, LevelsFillTheGridRowByRowAndAPointMovesOnlyWithALevel)
{
    SetReply("async_plat_read_param",
             Reply::Result(
                 "{\"pos1\":\"1.16\",\"pos2\":\"0.5\",\"pos3\":\"0\",\"pos4\":\"0.25\",\"pos5\":\"0.75\","
                 "\"pos6\":\"0.1\",\"pos7\":\"0.3\",\"pos8\":\"2\",\"pos9\":\"0\"}"));
    SetReply("async_plat_move", Reply::Result("{\"curheight\":\"12.5\"}"));
    ASSERT_TRUE(OpenDialog());
    // Row by row: three cells on each line, top line first.
    EXPECT_EQ(
        Evaluate("Array.from(document.querySelectorAll('#maint-grid input')).map(i => i.value).join(' ')"),
        "1.16 0.5 0 0.25 0.75 0.1 0.3 2 0");
    // Compares rounded edges on the screen: points 1 and 3 share a top, 4 lies lower and 7 lower
    // still, while 1, 4 and 7 share a left edge. The order in the document alone would not prove
    // this layout.
    EXPECT_EQ(
        Evaluate(
            "(() => { const t = n => Math.round(document.getElementById('maint-pos' + n)"
            ".getBoundingClientRect().top); const l = n => Math.round(document.getElementById('maint-pos'"
            " + n).getBoundingClientRect().left);"
            " return t(1) === t(3) && t(3) < t(4) && t(4) === t(6) && t(6) < t(7) && t(7) === t(9)"
            " && l(1) < l(2) && l(2) < l(3) && l(1) === l(4) && l(4) === l(7); })()"),
        "true");

    // Point 5 with the level typed as "0.2".
    ASSERT_TRUE(ClickElement("#maint-pos5"));
    ASSERT_TRUE(WaitForValue("document.activeElement.id", "maint-pos5"));
    // Selects the 0.75 that was read, so that typing replaces it; otherwise the digits would be
    // added to the old value.
    Evaluate("document.getElementById('maint-pos5').select()");
    Type("0.2");
    ASSERT_TRUE(WaitForValue("document.getElementById('maint-pos5').value", "0.2"));
    ASSERT_TRUE(ClickElement("#maint-go5"));
    ASSERT_TRUE(WaitForCalls("async_plat_move", 1));
    EXPECT_EQ(CallsOf("async_plat_move")[0].params, "{\"pos\":\"5\",\"level\":\"0.2\"}");
    EXPECT_TRUE(WaitForValue("document.getElementById('maint-curheight').textContent", "12.5"));

    // An empty level, or one with a decimal comma, sends nothing and marks the field.
    for (const char* level : {"", "0,2", "abc"}) {
        SCOPED_TRACE(level);
        SetField("maint-pos5", level);
        ASSERT_TRUE(ClickElement("#maint-go5"));
        Pump(300);
        // The one call is the valid move from before, so the count must stay at 1 for each bad
        // level.
        EXPECT_EQ(CallsOf("async_plat_move").size(), 1u);
        EXPECT_EQ(Evaluate("document.getElementById('maint-pos5').getAttribute('aria-invalid')"), "true");
    }

    // Levels of an unexpected shape show "unknown" and leave the cells empty.
    SetReply("async_plat_read_param", Reply::Result("{\"pos1\":\"<b>1</b>\",\"pos2\":\"0.5\"}"));
    ASSERT_TRUE(ClickElement("#maint-plat-read"));
    ASSERT_TRUE(WaitForValue("document.getElementById('maint-pos1').placeholder", "unknown"));
    // Shows the value of a cell or, where that is empty, its placeholder. The markup in pos1 is
    // refused, pos2 is taken, and the seven levels missing from the answer are unknown too: one
    // bad level does not discard the good one.
    EXPECT_EQ(
        Evaluate(
            "Array.from(document.querySelectorAll('#maint-grid input')).map(i => i.value || i.placeholder)"
            ".join(' ')"),
        "unknown 0.5 unknown unknown unknown unknown unknown unknown unknown");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(MaintenanceDialogTest, SaveStaysDisabledUntilItsAnswerAndRefusesBadNumbers)
{
    ASSERT_TRUE(OpenDialog());
    SetField("maint-height", "134.5");
    // Fills the points with 0.1 to 0.9, so a level sent under the wrong name would show in the
    // params. Point 3 is then spoiled with a decimal comma, and that alone must hold back the
    // whole save.
    Evaluate("for (let i = 1; i <= 9; ++i) document.getElementById('maint-pos' + i).value = String(i / 10)");
    SetField("maint-pos3", "1,5");
    ASSERT_TRUE(ClickElement("#maint-save"));
    EXPECT_TRUE(WaitForValue("document.getElementById('maint-pos3').getAttribute('aria-invalid')", "true"));
    Pump(300);
    EXPECT_TRUE(CallsOf("async_save_nozzleheight_platlevel").empty());

    // Keeps the save unanswered, so the disabled state can be examined for as long as needed.
    SetReply("async_save_nozzleheight_platlevel", Reply::Later());
    SetField("maint-pos3", "0.3");
    ASSERT_TRUE(ClickElement("#maint-save"));
    ASSERT_TRUE(WaitForCalls("async_save_nozzleheight_platlevel", 1));
    EXPECT_EQ(CallsOf("async_save_nozzleheight_platlevel")[0].params,
              "{\"height\":\"134.5\",\"pos1\":\"0.1\",\"pos2\":\"0.2\",\"pos3\":\"0.3\",\"pos4\":\"0.4\","
              "\"pos5\":\"0.5\",\"pos6\":\"0.6\",\"pos7\":\"0.7\",\"pos8\":\"0.8\",\"pos9\":\"0.9\"}");
    EXPECT_TRUE(IsDisabled("maint-save"));
    // The mouse click lands on the disabled button; the count staying at 1 shows that nothing was
    // sent twice or stored up for later.
    ASSERT_TRUE(ClickElement("#maint-save"));
    Pump(300);
    EXPECT_EQ(CallsOf("async_save_nozzleheight_platlevel").size(), 1u);
    EXPECT_TRUE(IsDisabled("maint-save"));
    ASSERT_TRUE(AnswerHeld("async_save_nozzleheight_platlevel", Reply::Result("true")));
    EXPECT_TRUE(WaitForValue("document.getElementById('maint-save').disabled", "false"));
    // The answer is just "true", so the height shown comes from what was saved.
    EXPECT_EQ(Text("maint-setheight"), "134.5");
}

TEST_F(MaintenanceDialogTest, NozzleHeightsFromAnswersAndStatusAndBadInputSendsNothing)
{
    SetReply("async_calibrate_nozzle_auto", Reply::Result("{\"setheight\":\"134.5\",\"curheight\":\"0\"}"));
    ASSERT_TRUE(OpenDialog());
    ASSERT_TRUE(ClickElement("#maint-nozzle-auto"));
    ASSERT_TRUE(WaitForValue("document.getElementById('maint-setheight').textContent", "134.5"));
    EXPECT_EQ(Text("maint-curheight"), "0");
    // The calibrated height goes into the input field as well as the display, so a save after it
    // would send the new value.
    EXPECT_EQ(Evaluate("document.getElementById('maint-height').value"), "134.5");

    // A move to "" (never answered natively) or to a text that is no number is not sent.
    for (const char* pos : {"", "  ", "12,5", "1e3", "-1"}) {
        SCOPED_TRACE(pos);
        SetField("maint-moveto-pos", pos);
        ASSERT_TRUE(ClickElement("#maint-moveto"));
        Pump(200);
        EXPECT_TRUE(CallsOf("async_nozzle_moveto").empty());
        EXPECT_EQ(Evaluate("document.getElementById('maint-moveto-pos').classList.contains('invalid')"),
                  "true");
    }
    EXPECT_NE(Text("maint-note"), "");

    // Answers: the height as text; another shape "unknown"; false a note.
    struct Row {
        const char* button;
        const char* method;
        Reply reply;
        const char* shown;
    };
    // Rows run in order, as the last one depends on the fourth: the failed step must leave the 60
    // from the move before it on display. An answer with a height under another key, or with
    // markup in it, gives "unknown" and not the old height.
    const std::vector<Row> rows = {
        {"#maint-step-up", "async_nozzle_moveup", Reply::Result("{\"pos\":\"35.2\"}"), "35.2"},
        {"#maint-step-down", "async_nozzle_movedown", Reply::Result("{\"height\":\"3\"}"), "unknown"},
        {"#maint-step-up", "async_nozzle_moveup", Reply::Result("{\"pos\":\"<i>1</i>\"}"), "unknown"},
        {"#maint-moveto", "async_nozzle_moveto", Reply::Result("{\"pos\":\"60\"}"), "60"},
        {"#maint-step-down", "async_nozzle_movedown", Reply::FailureResult("false"), "60"},
    };
    // The loop above left "-1" in the field, with which the move row would send nothing.
    SetField("maint-moveto-pos", "60");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.shown);
        SetReply(row.method, row.reply);
        const std::size_t n = CallsOf(row.method).size();
        ASSERT_TRUE(ClickElement(row.button));
        ASSERT_TRUE(WaitForCalls(row.method, n + 1));
        // The button becomes usable once the answer has been handled; the height can then be read
        // directly, without polling.
        ASSERT_TRUE(
            WaitForValue(std::string("document.querySelector('") + row.button + "').disabled", "false"));
        EXPECT_EQ(Text("maint-curheight"), row.shown);
    }
    EXPECT_EQ(Text("maint-note"), "The printer did not move.");
    EXPECT_EQ(Evaluate("document.getElementById('maint-curheight').children.length"), "0");

    // The status stream's height.
    ASSERT_TRUE(PushStatus("{\"m_nPrinterStatus\":\"1\",\"m_dNozzleCurHeight\":\"12.5\"}"));
    EXPECT_TRUE(WaitForValue("document.getElementById('maint-curheight').textContent", "12.5"));

    // The automatic calibration answered false leaves the printer side's popup alone.
    SetReply("async_calibrate_nozzle_auto", Reply::FailureResult("false"));
    ASSERT_TRUE(ClickElement("#maint-nozzle-auto"));
    // Two, because the calibration at the start of this test was the first call.
    ASSERT_TRUE(WaitForCalls("async_calibrate_nozzle_auto", 2));
    ASSERT_TRUE(WaitForValue("document.getElementById('maint-nozzle-auto').disabled", "false"));
    // A failed calibration must not clear the height the earlier one set.
    EXPECT_EQ(Text("maint-setheight"), "134.5");
    EXPECT_EQ(Evaluate("document.querySelectorAll('.popup').length"), "0");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(MaintenanceDialogTest, MaterialSavesTypeAndGramsAndLoadShowsBusyThenTheOutcome)
{
    ASSERT_TRUE(OpenDialog());
    ASSERT_TRUE(ClickElement("#maint-tab-material"));
    ASSERT_TRUE(WaitForCalls("async_init_color", 1));
    struct Row {
        const char* type;
        const char* weight;
        const char* params; // nullptr: nothing is sent
    };
    // The last weight has two letters O in place of zeros. Decimals such as "250.5" are sent as
    // typed, while empty, negative and non-numeric weights hold the command back.
    const Row rows[] = {
        {"1", "500", "{\"type\":\"1\",\"weight\":\"500\"}"},
        {"0", "250.5", "{\"type\":\"0\",\"weight\":\"250.5\"}"},
        {"2", "", nullptr},
        {"1", "-5", nullptr},
        {"1", "5OO", nullptr},
    };
    std::size_t nSent = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.weight);
        Evaluate(std::string("document.getElementById('maint-mat-type').value = '") + row.type + "'");
        SetField("maint-mat-weight", row.weight);
        ASSERT_TRUE(ClickElement("#maint-mat-save"));
        if (row.params != nullptr) {
            // nSent rises for the rows that send and stays at 2 for the refused ones, which is the
            // count they compare with.
            ASSERT_TRUE(WaitForCalls("async_material_save_param", ++nSent));
            EXPECT_EQ(CallsOf("async_material_save_param").back().params, row.params);
            EXPECT_TRUE(
                WaitForValue("document.getElementById('maint-note').textContent", "The material was saved."));
        } else {
            // When nothing should be sent there is no event to wait for, so a fixed time has to
            // pass before the count means anything.
            Pump(200);
            EXPECT_EQ(CallsOf("async_material_save_param").size(), nSent);
        }
    }

    // Load: busy until the answer, stop still usable; false shows a note.
    SetReply("async_material_extrude", Reply::Later());
    ASSERT_TRUE(ClickElement("#maint-mat-load"));
    ASSERT_TRUE(WaitForCalls("async_material_extrude", 1));
    EXPECT_TRUE(WaitForValue("document.getElementById('maint-mat-busy').hidden", "false"));
    EXPECT_TRUE(IsDisabled("maint-mat-load"));
    EXPECT_TRUE(IsDisabled("maint-mat-unload"));
    // Stop has to stay usable during a load, since it is the way to end one that is still running.
    EXPECT_FALSE(IsDisabled("maint-mat-stop"));
    ASSERT_TRUE(ClickElement("#maint-mat-stop"));
    ASSERT_TRUE(WaitForCalls("async_material_stop_puzzle", 1));
    // The load is answered after the stop was sent: the stop's own answer does not end the busy
    // state, the answer to the load does.
    ASSERT_TRUE(AnswerHeld("async_material_extrude", Reply::FailureResult("false")));
    EXPECT_TRUE(WaitForValue("document.getElementById('maint-mat-busy').hidden", "true"));
    EXPECT_EQ(Text("maint-note"), "Loading or unloading the material failed");
    EXPECT_FALSE(IsDisabled("maint-mat-load"));
    // The note follows the language.
    Evaluate("I18n.apply('it')");
    // The text changes with no new answer, so the page must keep which message is shown and not
    // just its English words.
    EXPECT_EQ(Text("maint-note"), "Caricamento o scaricamento del materiale non riuscito");
}

TEST_F(MaintenanceDialogTest, OpeningCoversTheWindowAndClosingGivesTheEarlierRegionsBack)
{
    ASSERT_TRUE(OpenMain(1000, 700));
    ASSERT_TRUE(WaitForCalls(kRegion, 10));
    // Lets late region calls arrive, as the snapshot taken next is what the state after closing is
    // compared with.
    Pump(300);
    const std::map<std::string, std::string> before = HeldRegions(CallsOf(kRegion));
    const std::size_t nBefore = CallsOf(kRegion).size();

    // The nozzle height field starts from the status stream's stored height.
    ASSERT_TRUE(PushStatus("{\"m_dNozzleHeight\":\"133.9\",\"m_dNozzleCurHeight\":\"0\"}"));
    // Waits until the status has been taken in, because the height field is filled from it when
    // the dialog opens. The two heights differ, 133.9 and 0, so a mix-up would show.
    ASSERT_TRUE(WaitForValue("document.getElementById('maint-curheight').textContent", "0"));
    ASSERT_TRUE(ClickElement("#maint-open"));
    ASSERT_TRUE(WaitForCalls("async_enter_page_calibrate", 1));
    EXPECT_EQ(Evaluate("document.getElementById('maint-height').value"), "133.9");
    // Until index 0 has been sent, the lookup in the temporary map yields an empty string, which
    // does not match, and the pumping goes on.
    ASSERT_TRUE(BrowserHarness::PumpUntil(
        [&] { return HeldRegions(CallsOf(kRegion))["{\"index\":\"0\""] == Region(0, 0, 0, 1000, 700); }, 10));
    Pump(300);
    std::map<std::string, std::string> open = HeldRegions(CallsOf(kRegion));
    // One region covers the whole window, so the others must have no size; a region with a size
    // left over would still count as held by the program.
    for (const auto& [index, params] : open) {
        if (index != "{\"index\":\"0\"") {
            EXPECT_NE(params.find("\"width\":\"0\",\"height\":\"0\""), std::string::npos) << params;
        }
    }
    EXPECT_GT(CallsOf(kRegion).size(), nBefore);
    EXPECT_TRUE(CallsOf("async_exit_page").empty());

    ASSERT_TRUE(ClickElement("#maint-close"));
    ASSERT_TRUE(WaitForCalls("async_exit_page", 1));
    // Compares all indexes at once: each has to hold the same text as before the dialog was
    // opened, not merely some size again.
    EXPECT_TRUE(BrowserHarness::PumpUntil([&] { return HeldRegions(CallsOf(kRegion)) == before; }, 10));
    EXPECT_EQ(Evaluate("document.getElementById('maint-dialog').hidden"), "true");
    // Giving the regions back must not enter the calibration page a second time.
    EXPECT_EQ(CallsOf("async_enter_page_calibrate").size(), 1u);
}

} // namespace
