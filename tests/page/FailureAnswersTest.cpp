/*
 * Runs table rows against the page: each row sets a canned reply for one method, clicks controls,
 * and compares the text of a note or toast with the exact words expected. RunRows is the common
 * loop, and Shown builds the script that reads the text back. The tests open the page and the
 * needed dialog first, because a row only clicks. Rows of one table share one page, so an opened
 * dialog or tab carries over to the rows after it and their order matters. The last test also
 * follows the print buttons as model, printer and preview change.
 */
#include "PageTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the user sees when a command they started answers: a failure says that the action failed,
// with the answer's own text where it has one; only a successful answer gives a verdict.
class FailureAnswersTest : public PageTest {
protected:
    struct Row {
        const char* name;
        std::vector<const char*> clicks; // the last one starts the command
        const char* method;
        // Takes effect before the clicks of its row and replaces the reply an earlier row gave for
        // the same method.
        Reply reply;
        const char* shown; // a selector of the note, or "popup" for the newest toast
        const char* expected;
    };


    // The newest toast as "title: text", or the note's text ("" while hidden).
    static std::string Shown(const std::string& strWhere)
    {
        // pop() takes the last popup in document order, and the parts it has are joined, so a
        // title "Open" with the text "The action failed" reads "Open: The action failed". With no
        // popup at all the result is "", which is how a row states that no toast may come.
        if (strWhere == "popup") {
            return "(p => p ? [...p.querySelectorAll('.popup-title, .popup-text')].map(e => e.textContent)"
                   ".join(': ') : '')([...document.querySelectorAll('.popup')].pop())";
        }
        // A hidden note counts as empty even if an old text is still in it, so a leftover message
        // cannot satisfy a row.
        return "(e => e.hidden ? '' : e.textContent)(document.querySelector('" + strWhere + "'))";
    }

    // Stops at the first failed ASSERT, which leaves this function but not the calling test; the
    // remaining rows and the check of Errors() are then skipped. A wrong text is a non-fatal
    // failure, so the rows after it still run.
    void RunRows(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Removes the toasts of earlier rows; otherwise the newest one could belong to the row
            // before, and a row expecting "" would fail.
            Evaluate("document.getElementById('popup-layer').replaceChildren()");
            SetReply(row.method, row.reply);
            // Calls add up over the whole test and several rows use the same method, so the wait
            // is for one more than were there before. The third usb search, for example, waits for
            // a third call.
            const std::size_t nBefore = CallsOf(row.method).size();
            for (const char* click : row.clicks) {
                ASSERT_TRUE(ClickWhenShown(click)) << click;
            }
            ASSERT_TRUE(WaitForCalls(row.method, nBefore + 1));
            // A toast that should not come would come with the answer, which has been handled once the
            // control is usable again.
            ASSERT_TRUE(WaitForValue("!document.querySelector('" + std::string(row.clicks.back()) + "').disabled",
                                     "true"));
            // The text is polled, since it may change a little after the answer. On a mismatch it
            // is read once more, so that the failure message can show what really stood there.
            if (!WaitForValue(Shown(row.shown), row.expected)) {
                ADD_FAILURE() << "shown: " << Evaluate(Shown(row.shown)) << "\nexpected: " << row.expected;
            }
        }
        EXPECT_EQ(Errors(), std::vector<std::string>{});
    }
};

TEST_F(FailureAnswersTest, PrinterPanel)
{
    // Set before the page is opened, so that a read of the current printer during loading already
    // gets this reply.
    SetReply("async_get_current_info", Reply::Result(R"({"pname":"Lab","ptype":"QV","psn":"A1","pfirmware":"347"})"));
    ASSERT_TRUE(OpenMain(1366, 768));
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    ASSERT_TRUE(ClickWhenShown("#pr-open"));
    // The usb rows cover the three outcomes on one button: a failure with text gives "The search
    // failed: " and that text, a failure without text gives the bare sentence, and a successful
    // answer with empty fields gives the verdict "No printer found". The verdict must not appear
    // for the first two.
    RunRows({
        {"usb search refused by the program", {"#pr-usb-search"}, "async_getlist_usb",
         Reply::Failure(-1, "[Server]:Not implemented: async_getlist_usb"), "#pr-usb-note",
         "The search failed: [Server]:Not implemented: async_getlist_usb"},
        {"usb search failed", {"#pr-usb-search"}, "async_getlist_usb", Reply::FailureResult("false"), "#pr-usb-note",
         "The search failed"},
        {"usb search found none", {"#pr-usb-search"}, "async_getlist_usb",
         Reply::Result(R"({"pid":"","pname":"","psn":"","ptype":""})"), "#pr-usb-note", "No printer found"},
        {"network search failed", {"#pr-wifi-search"}, "async_getlist_wifi",
         Reply::FailureResult(R"({"ret":"ERROR"})"), "#pr-wifi-note", "The search failed"},
        {"refresh failed", {"#pr-refresh"}, "async_get_current_printer", Reply::Failure(0, "link lost"),
         "#pr-details-note", "Could not read the current printer: link lost"},
        {"refresh read the printer", {"#pr-refresh"}, "async_get_current_printer",
         Reply::Result(R"({"psn":"0","ptype":"usb"})"), "#pr-details-note", "The printer information was read again"},
    });
}

// The same distinction for the network dialog, which is reached through the printer panel, so both
// buttons have to be clicked in this order before the rows start.
TEST_F(FailureAnswersTest, WifiSetup)
{
    ASSERT_TRUE(OpenMain(1366, 768));
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    ASSERT_TRUE(ClickWhenShown("#pr-open"));
    ASSERT_TRUE(ClickWhenShown("#pr-wifi-setup"));
    // An empty name, or four empty address fields, in a successful answer means that there is
    // nothing to report; the failed answers to the same two commands must not be told that way.
    RunRows({
        {"network list failed", {"#pr-ap-scan"}, "async_getlist_ap", Reply::FailureResult("false"),
         "#pr-ap-list-note", "The network search failed"},
        {"no network near", {"#pr-ap-scan"}, "async_getlist_ap", Reply::Result(R"({"name":""})"),
         "#pr-ap-list-note", "No network found"},
        {"settings not read", {"#pr-ap-read"}, "async_get_ap", Reply::Failure(0, "[Server]:module busy"),
         "#pr-ap-read-note", "Could not read the network settings: [Server]:module busy"},
        {"the printer has none", {"#pr-ap-read"}, "async_get_ap",
         Reply::Result(R"({"ip":"","mask":"","gate":"","dns":""})"), "#pr-ap-read-note",
         "The printer reports no network settings"},
    });
}

TEST_F(FailureAnswersTest, Maintenance)
{
    ASSERT_TRUE(OpenMain(1366, 768));
    ASSERT_TRUE(ClickWhenShown("#maint-open"));
    // Sets the time-out for the row whose reply is Reply::Never(). The page has to give up and
    // enable the button again while RunRows is still waiting for it, or that row fails.
    Evaluate("Bridge.timeout = 1000");
    // The row "load failed" switches to the material tab, and the stop and unload rows after it
    // rely on that tab still being open. A time-out has a sentence of its own, without "The action
    // failed" in front.
    RunRows({
        {"step refused", {"#maint-step-up"}, "async_nozzle_moveup", Reply::FailureResult(R"({"ret":"ERROR"})"),
         "#maint-note", "The action failed"},
        {"step never answered", {"#maint-step-down"}, "async_nozzle_movedown", Reply::Never(), "#maint-note",
         "The program did not answer in time."},
        {"levels not read", {"#maint-plat-read"}, "async_plat_read_param",
         Reply::Failure(-1, "[Server]:Not implemented: async_plat_read_param"), "#maint-note",
         "The action failed: [Server]:Not implemented: async_plat_read_param"},
        {"calibration failed", {"#maint-nozzle-auto"}, "async_calibrate_nozzle_auto", Reply::FailureResult("false"),
         "#maint-note", "The action failed"},
        {"load failed", {"#maint-tab-material", "#maint-mat-load"}, "async_material_extrude",
         Reply::FailureResult("false"), "#maint-note", "Loading or unloading the material failed"},
        {"stop failed", {"#maint-mat-stop"}, "async_material_stop_puzzle", Reply::Failure(0, "not running"),
         "#maint-note", "The action failed: not running"},
        {"load done", {"#maint-mat-unload"}, "async_material_evacuate", Reply::Result("true"), "#maint-note",
         "Done."},
    });
}

TEST_F(FailureAnswersTest, SettingsReliefAndPrint)
{
    SetReply("async_update_getver", Reply::Result(R"({"curver":"1.2","newver":""})"));
    ASSERT_TRUE(OpenMain(1366, 768));
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    // Filled in by script ahead of the rows; the row "model not opened" then needs no typing
    // before its click.
    Evaluate("document.getElementById('sd-file-path').value = '/m/cube.stl'");
    // The rows form one walk: the first opens the settings and the update tab, the third changes
    // to the files tab, and the fourth closes the settings to reach the relief button. In the last
    // row the text "path is null" stands for a cancelled choice and must stay silent, while "not a
    // picture" on the same command is told.
    RunRows({
        {"update refused", {"#sd-open", "#sd-tab-update", "#sd-update-now"}, "async_update",
         Reply::FailureResult("false"), "popup", "Update now: The action failed"},
        {"no newer version", {"#sd-update-now"}, "async_update", Reply::Result("true"), "popup",
         "Update now: no new version"},
        {"model not opened", {"#sd-tab-files", "#sd-file-open"}, "async_loadmodel", Reply::Failure(0, "cannot read"),
         "popup", "Open: The action failed: cannot read"},
        {"picture not opened", {"#sd-close", "#relief-open"}, "async_load_image",
         Reply::Failure(0, "not a picture"), "popup", "Relief from picture: The action failed: not a picture"},
        {"picture choice cancelled", {"#relief-open"}, "async_load_image", Reply::Failure(0, "path is null"),
         "popup", ""},
    });
    // Print: nothing to start without a model and a printer; with both, a refusal is told.
    SetReply("async_print_read_param",
             Reply::Result(R"({"nFillStyle":"4","dLayerThick":"0.2","nPrintQuality":"0","nModelCount":"0",)"
                           R"("count_layer":"1","layer":"0.2"})"));
    ASSERT_TRUE(ClickWhenShown("#pp-open"));
    ASSERT_TRUE(WaitForCalls("async_print_read_param", 1));
    // Gives one character per element: 1 or 0 for a usable or disabled button, then s or h for a
    // shown or hidden paragraph. "100hs" means that preview is usable, stop and print are not, the
    // no-model note is hidden and the no-printer note is shown.
    const std::string strState = "['pp-preview', 'pp-stop-preview', 'pp-print', 'pp-no-model', 'pp-no-printer']"
                                 ".map(id => (e => e.tagName === 'P' ? (e.hidden ? 'h' : 's') : (e.disabled ? 0 : 1))"
                                 "(document.getElementById(id))).join('')";
    // With nModelCount "0" only the missing model is told; the printer note stays hidden although
    // no printer status has been pushed yet.
    EXPECT_TRUE(WaitForValue(strState, "000sh"));
    SetReply("async_print_read_param",
             Reply::Result(R"({"nFillStyle":"4","dLayerThick":"0.2","nPrintQuality":"0","nModelCount":"1",)"
                           R"("count_layer":"1","layer":"0.2"})"));
    // The dialog is closed and opened again so that it reads the parameters anew and sees the
    // model count of 1.
    ASSERT_TRUE(ClickWhenShown("#pp-close"));
    ASSERT_TRUE(ClickWhenShown("#pp-open"));
    EXPECT_TRUE(WaitForValue(strState, "100hs"));
    ASSERT_TRUE(PushStatus(R"({"m_nPrinterStatus":"1"})"));
    // The pushed status hides the printer note and enables print without the dialog being opened
    // again.
    EXPECT_TRUE(WaitForValue(strState, "101hh"));
    RunRows({
        {"preview refused", {"#pp-preview"}, "async_print_preview", Reply::Failure(-1, "[Server]:busy"), "popup",
         "Error: The job could not be started: [Server]:busy"},
    });
    // The refused preview must not count as running: the stop button, second in the string, stays
    // 0 until the successful answer below turns it to 1.
    EXPECT_TRUE(WaitForValue(strState, "101hh"));
    SetReply("async_print_preview", Reply::Result("true"));
    ASSERT_TRUE(ClickWhenShown("#pp-preview"));
    EXPECT_TRUE(WaitForValue(strState, "111hh"));
}

} // namespace
