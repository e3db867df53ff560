/*
 * Drives the printer panel and the status bar of the page with simulated clicks and keys, and
 * checks the queries that leave the page and the text it shows afterwards. A test sets its replies
 * with SetReply, opens the page, acts, waits until the call log holds the expected number of calls
 * and then compares parameters or DOM text. The call log and the page live through the whole test,
 * so table rows run in order, build on what earlier rows left on screen and count calls relative
 * to a number taken beforehand. Where a query must stay open, Reply::Later holds it until
 * AnswerHeld ends it, and PushStatus feeds the persistent status query.
 */
#include "PageTest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr int kBackspace = 0x08;

// Each member is a column with "|" between the printers, and entries at the same position form one
// printer. The names are percent-encoded as a whole: "Lab%7CQV" decodes to "Lab|QV" and then
// splits into "Lab" and "QV", so the second printer is QV, type ERROR, serial B2.
const char* const kUsbTwo = R"({"pid":"0|1","pname":"Lab%7CQV","psn":"A1|B2","ptype":"QV|ERROR"})";
// The plock column "0|1" locks only the second printer, serial 22. Tests rely on this: the list
// then holds exactly one password field, and it sits in row 2.
const char* const kWifiLocked =
    R"({"pid":"0|1","pname":"Open%7CLocked","psn":"11|22","ptype":"QV|QV","plock":"0|1","phavehost":"0|0"})";

// The action helpers return bool instead of asserting, so that a test can wrap them in ASSERT_TRUE
// and stop at its own line.
class PrinterPanelTest : public PageTest {
protected:
    // The main page with the status query held open and the printer panel shown.
    bool OpenPanel()
    {
        // The chain stops at the first step that fails. Waiting for the status query comes before
        // the click, so the panel is opened on a page whose script has already started.
        return OpenMain() && WaitForCalls("async_read_printer_status", 1) && ClickWhenShown("#pr-open") &&
               WaitForValue("document.getElementById('pr-panel').hidden", "false");
    }

    // Clicks into the field, waits for its focus and types.
    bool TypeInto(const std::string& strSelector, const std::string& strText)
    {
        // The selector is pasted into a single-quoted script string, so it must not contain a
        // single quote. Typed keys go to whatever element has the focus, which is why the focus is
        // waited for after the click.
        if (!ClickWhenShown(strSelector) ||
            !WaitForValue("document.activeElement === document.querySelector('" + strSelector + "')",
                          "true")) {
            return false;
        }
        // The text is added to what the field already holds, and nothing here waits for it to
        // arrive. A caller that reads the value next has to wait for it.
        Type(strText);
        return true;
    }

    // Reads at once without waiting, so call it only after another wait has shown that the page is
    // up to date.
    std::string Text(const std::string& strSelector)
    {
        return Evaluate("document.querySelector('" + strSelector + "').textContent");
    }

    // A list as "name/model/serial;..." then "|" and its note when it shows one.
    std::string ListOf(const std::string& strList, const std::string& strNote)
    {
        // Only the spans of a row are read, which leaves its button and password field out. Two
        // rows with a hidden note give "Lab/QV/A1;QV/ERROR/B2|", and an empty list with its note
        // gives "|No printer found", so one comparison covers both the list and the note.
        return Evaluate("[...document.querySelectorAll('" + strList +
                        " li')].map(li => [...li.querySelectorAll('span')].map(s => s.textContent).join('/'))"
                        ".join(';') + '|' + (document.querySelector('" +
                        strNote + "').hidden ? '' : document.querySelector('" + strNote + "').textContent)");
    }

    // Nothing the page wrote to its console holds one of the texts.
    void ExpectNotLogged(const std::vector<std::string>& secrets)
    {
        // A text counts as logged even as a part of a longer line, and the offending line is
        // printed with the failure.
        for (const std::string& line : Console()) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }
};

// Walks through the controls on one open page and compares the method and the exact parameter text
// that each row's last click sends.
TEST_F(PrinterPanelTest, EveryControlSendsItsCommandWithExactParams)
{
    // This has to succeed: the page asks for async_get_current_info only after the current printer
    // has been read, and the second refresh row waits for that query.
    SetReply("async_get_current_printer", Reply::Result(R"({"psn":"0","ptype":"usb"})"));
    SetReply("async_getlist_usb", Reply::Result(kUsbTwo));
    SetReply("async_getlist_wifi", Reply::Result(kWifiLocked));
    SetReply("async_initial_printer", Reply::Result(R"({"ret":"OK"})"));
    // Two networks, "home" and "lab". The join row picks the first, so it expects "home" as its
    // network name.
    SetReply("async_getlist_ap", Reply::Result(R"({"name":"home|lab"})"));
    ASSERT_TRUE(OpenPanel());
    // A null field means nothing is typed. The clicks must not be empty, because the trace text
    // reads the last one.
    struct Row {
        const char* field; // typed into before the clicks, when given
        const char* typed;
        std::vector<const char*> clicks;
        const char* method;
        const char* params;
    };
    // The order matters. The connect rows need the lists filled by the search rows before them,
    // and the network scan row opens the Wi-Fi dialog, which no later row closes. Serial 11 is not
    // locked and sends an empty "pw", while serial 22 sends what was typed into its field.
    const std::vector<Row> rows{
        {nullptr, nullptr, {"#pr-refresh"}, "async_get_current_printer", "{}"},
        {nullptr, nullptr, {"#pr-refresh"}, "async_get_current_info", "{}"},
        {nullptr, nullptr, {"#pr-details-read"}, "async_read_printer_info", "{}"},
        {nullptr, nullptr, {"#pr-usb-search"}, "async_getlist_usb", "{}"},
        {nullptr,
         nullptr,
         {"#pr-usb-list li:nth-child(2) .pr-connect"},
         "async_connect_usb",
         R"({"psn":"B2"})"},
        {nullptr, nullptr, {"#pr-wifi-search"}, "async_getlist_wifi", "{}"},
        {nullptr,
         nullptr,
         {"#pr-wifi-list li:nth-child(1) .pr-connect"},
         "async_connect_wifi",
         R"({"psn":"11","pw":""})"},
        {"#pr-wifi-list .pr-password",
         "Secret7",
         {"#pr-wifi-list li:nth-child(2) .pr-connect"},
         "async_connect_wifi",
         R"({"psn":"22","pw":"Secret7"})"},
        {"#pr-name", "Lab 2", {"#pr-rename"}, "async_set_name", R"({"pname":"Lab 2"})"},
        {nullptr, nullptr, {"#pr-init", "#pr-init-yes"}, "async_initial_printer", "{}"},
        {nullptr, nullptr, {"#pr-wifi-setup", "#pr-ap-scan"}, "async_getlist_ap", "{}"},
        {"#pr-ap-pw",
         "wlanpass9",
         {"#pr-ap-list li:nth-child(1) .pr-ap-choice", "#pr-ap-join"},
         "async_set_ap",
         R"({"ap":"home","ap_pw":"wlanpass9"})"},
        {nullptr, nullptr, {"#pr-ap-read"}, "async_get_ap", "{}"},
        {"#pr-private-pw",
         "abc12345x",
         {"#pr-private-set"},
         "async_set_privatepw",
         R"({"private_pw":"abc12345x"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " after " + row.clicks.back());
        // Opening the panel already reads the current printer, so some methods have calls in the
        // log before their row starts. Waiting for one more than this count keeps an old call from
        // passing as the new one.
        const std::size_t nBefore = CallsOf(row.method).size();
        if (row.field != nullptr) {
            ASSERT_TRUE(TypeInto(row.field, row.typed));
        }
        for (const char* click : row.clicks) {
            ASSERT_TRUE(ClickWhenShown(click));
        }
        // Must be an assertion that stops the test, since back() below needs at least one call.
        ASSERT_TRUE(WaitForCalls(row.method, nBefore + 1));
        const std::vector<Call> calls = CallsOf(row.method);
        // The parameters are compared as text, so member order and spacing count too.
        EXPECT_EQ(calls.back().params, row.params);
        // Commands are one-shot queries, unlike the status query checked after the loop.
        EXPECT_FALSE(calls.back().bPersistent);
        // Every answer is in before the next row (the name field is empty, so Rename waits).
        ASSERT_TRUE(WaitForValue(
            "document.querySelectorAll('#printer-panel button:disabled:not(#pr-rename)').length", "0"));
    }
    // The status snapshots come from the one persistent query the page holds.
    ASSERT_EQ(CallsOf("async_read_printer_status").size(), 1u);
    EXPECT_TRUE(CallsOf("async_read_printer_status")[0].bPersistent);
    EXPECT_EQ(CallsOf("async_read_printer_status")[0].params, "{}");

    // Passwords are of the password type, emptied once sent and never written to the log.
    EXPECT_EQ(
        Evaluate("[...document.querySelectorAll('#pr-ap-pw, #pr-private-pw, #pr-wifi-list .pr-password')]"
                 ".map(f => f.type + ':' + f.value).join(',')"),
        "password:,password:,password:");
    // These are the passwords typed in the rows above. Change them together, otherwise the check
    // looks for a text that was never typed.
    ExpectNotLogged({"Secret7", "wlanpass9", "abc12345x"});
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// Feeds well-formed, odd and failing answers to the USB search one after another, then checks the
// busy state and the locked printer of the network search.
TEST_F(PrinterPanelTest, ListsDecodeNamesThenSplitAndShowTheRowsThatCanBeRead)
{
    ASSERT_TRUE(OpenPanel());
    struct Row {
        const char* name;
        Reply reply;
        const char* expected;
    };
    // In the unequal row there are three names, two serials and one type: the second printer gets
    // "-" for its type and the third, without a serial, is dropped. "%E0%A4" is a UTF-8 sequence
    // cut short, so that name cannot be decoded, yet "Good" must still be listed. In the markup
    // row textContent holds the tags only if they were inserted as text; real elements would leave
    // just "X". A failure with a message has it appended to the general text.
    const std::vector<Row> rows{
        {"two printers, \"|\" encoded in the names", Reply::Result(kUsbTwo), "Lab/QV/A1;QV/ERROR/B2|"},
        {"no printer", Reply::Result(R"({"pid":"","pname":"","psn":"","ptype":""})"), "|No printer found"},
        {"columns of unequal length",
         Reply::Result(R"({"pid":"0|1|2","pname":"A%7CB%7CC","psn":"1|2","ptype":"QV"})"), "A/QV/1;B/-/2|"},
        {"a missing member", Reply::Result(R"({"pid":"0","psn":"1","ptype":"QV"})"), "|No printer found"},
        {"one name that does not decode",
         Reply::Result(R"({"pname":"Good%7CBad%E0%A4","psn":"1|2","ptype":"QV|QV"})"), "Good/QV/1|"},
        {"markup in a name", Reply::Result(R"({"pname":"%3Cb%3EX%3C%2Fb%3E","psn":"9","ptype":"<i>QV</i>"})"),
         "<b>X</b>/<i>QV</i>/9|"},
        {"false", Reply::FailureResult("false"), "|The search failed"},
        {"server text", Reply::Failure(-1, "[Server]:Not implemented: async_getlist_usb"),
         "|The search failed: [Server]:Not implemented: async_getlist_usb"},
        {"not an object", Reply::Result(R"("Lab")"), "|No printer found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t nBefore = CallsOf("async_getlist_usb").size();
        SetReply("async_getlist_usb", row.reply);
        ASSERT_TRUE(ClickWhenShown("#pr-usb-search"));
        ASSERT_TRUE(WaitForCalls("async_getlist_usb", nBefore + 1));
        // The button is disabled while a search runs, so its return means the answer has been
        // handled and the list can be read. It is enabled before the click as well, which is why
        // the call is waited for first.
        EXPECT_TRUE(WaitForValue("document.getElementById('pr-usb-search').disabled", "false"));
        EXPECT_EQ(ListOf("#pr-usb-list", "#pr-usb-note"), row.expected);
    }
    EXPECT_EQ(Evaluate("document.querySelectorAll('#printer-panel b, #printer-panel i').length"), "0");

    // The network search shows its busy mark while it runs.
    SetReply("async_getlist_wifi", Reply::Later());
    // The reply is held back, so the busy mark and the disabled button can be read without racing
    // the answer.
    ASSERT_TRUE(ClickWhenShown("#pr-wifi-search"));
    ASSERT_TRUE(WaitForCalls("async_getlist_wifi", 1));
    EXPECT_EQ(Evaluate("document.getElementById('pr-wifi-busy').hidden"), "false");
    EXPECT_EQ(Evaluate("document.getElementById('pr-wifi-search').disabled"), "true");
    ASSERT_TRUE(AnswerHeld("async_getlist_wifi", Reply::Result(kWifiLocked)));
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-wifi-busy').hidden", "true"));
    EXPECT_EQ(ListOf("#pr-wifi-list", "#pr-wifi-note"), "Open/QV/11;Locked/QV/22|");

    // A locked printer does not connect without its password.
    EXPECT_EQ(Evaluate("document.querySelectorAll('#pr-wifi-list .pr-password').length"), "1");
    ASSERT_TRUE(ClickWhenShown("#pr-wifi-list li:nth-child(2) .pr-connect"));
    EXPECT_TRUE(WaitForValue("document.getElementById('pr-wifi-note').textContent",
                             "This printer asks for its password"));
    // There is no event to wait for when nothing should happen, so the page gets some time in
    // which a stray query would show up.
    Pump(200);
    EXPECT_TRUE(CallsOf("async_connect_wifi").empty());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// Holds one connection open to show that the other connect buttons are blocked meanwhile, then
// compares what a false and a true answer set off.
TEST_F(PrinterPanelTest, ConnectInProgressSendsNothingMoreAndOnlyTrueRefreshes)
{
    SetReply("async_get_current_printer", Reply::Result(R"({"psn":"0","ptype":"usb"})"));
    SetReply("async_get_current_info",
             Reply::Result(R"({"pname":"Lab","psn":"A1","ptype":"QV","pfirmware":"347"})"));
    SetReply("async_getlist_usb", Reply::Result(kUsbTwo));
    SetReply("async_getlist_wifi", Reply::Result(kWifiLocked));
    ASSERT_TRUE(OpenPanel());
    // The name arrives with the last answer of the refresh made on opening. Without this wait the
    // panel text and the refresh count taken below could still change by themselves.
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-cur-name').textContent", "Lab"));
    ASSERT_TRUE(ClickWhenShown("#pr-usb-search"));
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('#pr-usb-list .pr-connect').length", "2"));
    ASSERT_TRUE(ClickWhenShown("#pr-wifi-search"));
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('#pr-wifi-list .pr-connect').length", "2"));
    // Gives the disabled state of the connect buttons in document order, two USB rows and then two
    // Wi-Fi rows, for example "true,true,true,true".
    const std::string strConnects =
        "[...document.querySelectorAll('.pr-connect')].map(b => b.disabled).join()";
    const std::string strPanel = "document.getElementById('pr-panel').innerText";
    // innerText leaves out hidden elements, so a note that becomes visible later changes this
    // text. It is taken after both searches, with the lists already filled.
    const std::string strBefore = Evaluate(strPanel);
    const std::size_t nRefreshes = CallsOf("async_get_current_printer").size();

    SetReply("async_connect_usb", Reply::Later());
    ASSERT_TRUE(ClickWhenShown("#pr-usb-list li:nth-child(1) .pr-connect"));
    ASSERT_TRUE(WaitForCalls("async_connect_usb", 1));
    EXPECT_EQ(Evaluate(strConnects), "true,true,true,true");
    // Rows listed meanwhile wait as well.
    ASSERT_TRUE(ClickWhenShown("#pr-wifi-search"));
    // This search replaces the Wi-Fi rows while the connection is still pending. The new buttons
    // must start out disabled, not just the ones that existed at the click.
    ASSERT_TRUE(WaitForCalls("async_getlist_wifi", 2));
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-wifi-search').disabled", "false"));
    EXPECT_EQ(Evaluate(strConnects), "true,true,true,true");
    // Both clicks land on disabled buttons, so the call counts below must stay at one and zero.
    ASSERT_TRUE(ClickWhenShown("#pr-usb-list li:nth-child(2) .pr-connect"));
    ASSERT_TRUE(ClickWhenShown("#pr-wifi-list li:nth-child(1) .pr-connect"));
    Pump(300);
    EXPECT_EQ(CallsOf("async_connect_usb").size(), 1u);
    EXPECT_TRUE(CallsOf("async_connect_wifi").empty());

    // false: the program has shown its message; the panel stays as it was.
    ASSERT_TRUE(AnswerHeld("async_connect_usb", Reply::FailureResult("false")));
    // The buttons coming back show that the page has handled the answer. Only then does the short
    // wait for an unwanted refresh make sense.
    ASSERT_TRUE(WaitForValue(strConnects, "false,false,false,false"));
    Pump(200);
    EXPECT_EQ(CallsOf("async_get_current_printer").size(), nRefreshes);
    // Comparing the whole visible text catches any message or list change, and also requires the
    // repeated Wi-Fi search to have produced the same rows.
    EXPECT_EQ(Evaluate(strPanel), strBefore);

    // true: the current printer and its information are read again.
    SetReply("async_connect_usb", Reply::Result("true"));
    ASSERT_TRUE(ClickWhenShown("#pr-usb-list li:nth-child(2) .pr-connect"));
    ASSERT_TRUE(WaitForCalls("async_get_current_printer", nRefreshes + 1));
    // The same count serves both methods because the current printer read succeeds throughout this
    // test, so each read is followed by one information query.
    EXPECT_TRUE(WaitForCalls("async_get_current_info", nRefreshes + 1));
    EXPECT_EQ(CallsOf("async_connect_usb").back().params, R"({"psn":"B2"})");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// Leaves the panel closed and pushes snapshots into the persistent status query, checking the six
// cells of the bar, the language switch and the reaction to a changed printer.
TEST_F(PrinterPanelTest, StatusBarShowsEverySnapshotAsText)
{
    SetReply("async_get_current_printer", Reply::Result(R"({"psn":"1234","ptype":"wifi"})"));
    ASSERT_TRUE(OpenMain());
    // PushStatus answers the open status query, so the page must have sent it first.
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    // Joins the cells in a fixed order, so a full row reads like "Wi-Fi|My Printer|printing|210.5
    // °C|60 °C|134.5 mm".
    const std::string strBar = "['conn','name','state','nozzle','platform','height']"
                               ".map(k => document.getElementById('pr-st-' + k).textContent).join('|')";
    struct Row {
        const char* snapshot;
        const char* expected;
    };
    // A snapshot replaces the previous one completely: the row with only status "-2" follows a
    // full one and still shows "-" in the other cells. An empty name gives an empty cell, a
    // missing one gives "-". An unknown status such as 7 or a link type such as "serial" is shown
    // as received, numbers are accepted as well as strings, and a name that does not decode stays
    // in its raw form.
    const std::vector<Row> rows{
        {R"({"m_nPrinterStatus":"-1","m_nPrinterConnectType":"usb","m_strPrinterName":"","m_fNozzleTemperature1":"0",)"
         R"("m_fFlatTemperature":"0","m_dNozzleHeight":"0"})",
         "USB||no printer|0 °C|0 °C|0 mm"},
        {R"({"m_nPrinterStatus":"2","m_nPrinterConnectType":"wifi","m_strPrinterName":"My%20Printer",)"
         R"("m_fNozzleTemperature1":"210.5","m_fFlatTemperature":"60","m_dNozzleHeight":"134.5"})",
         "Wi-Fi|My Printer|printing|210.5 °C|60 °C|134.5 mm"},
        {R"({"m_nPrinterStatus":"-2"})", "-|-|not polled yet|-|-|-"},
        {R"({"m_nPrinterStatus":"1"})", "-|-|ready|-|-|-"},
        {R"({"m_nPrinterStatus":"3"})", "-|-|paused|-|-|-"},
        {R"({"m_nPrinterStatus":"19"})", "-|-|sending|-|-|-"},
        {R"({"m_nPrinterStatus":"7","m_nPrinterConnectType":"serial"})", "serial|-|7|-|-|-"},
        {R"({"m_strPrinterName":"Bad%ZZ<b>","m_nPrinterStatus":"<i>2</i>","m_fNozzleTemperature1":3})",
         "-|Bad%ZZ<b>|<i>2</i>|3 °C|-|-"},
        {R"({"m_strPrinterName":"%3Cb%3EBold%3C%2Fb%3E"})", "-|<b>Bold</b>|-|-|-|-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.snapshot);
        ASSERT_TRUE(PushStatus(row.snapshot));
        EXPECT_TRUE(WaitForValue(strBar, row.expected));
    }
    // The last row has just put "<b>Bold</b>" into the name cell, so a real element would be found
    // here if the name were inserted as markup.
    EXPECT_EQ(Evaluate("document.querySelectorAll('#pr-status b, #pr-status i').length"), "0");

    // Known states follow the language.
    ASSERT_TRUE(PushStatus(R"({"m_nPrinterStatus":"2"})"));
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-st-state').textContent", "printing"));
    // No new snapshot is pushed: the state already shown has to be translated again by the switch
    // itself, before the next line reads it.
    Evaluate("I18n.apply('it')");
    EXPECT_EQ(Text("#pr-st-state"), "in stampa");
    Evaluate("I18n.apply('en')");

    // The bar is opaque: a panel over the 3D view.
    const std::array<int, 2> centre = CentreOf("#pr-status");
    // Index 3 is the alpha channel, where 255 is fully opaque.
    EXPECT_EQ(Pixel(centre[0], centre[1])[3], 255);

    // A changed printer is read again once per change.
    EXPECT_TRUE(CallsOf("async_get_current_printer").empty());
    ASSERT_TRUE(PushStatus(R"({"m_nPrinterStatus":"1","m_bPrinterChanged":"1"})"));
    // The information query is the second of the two that a refresh sends, so once it is logged
    // the current printer query is too.
    ASSERT_TRUE(WaitForCalls("async_get_current_info", 1));
    ASSERT_TRUE(PushStatus(R"({"m_nPrinterStatus":"1","m_bPrinterChanged":"0"})"));
    // Two further snapshots without the change flag must not start another read, so both counts
    // below stay at one.
    ASSERT_TRUE(PushStatus(R"({"m_nPrinterStatus":"1","m_bPrinterChanged":"0"})"));
    Pump(300);
    EXPECT_EQ(CallsOf("async_get_current_printer").size(), 1u);
    EXPECT_EQ(CallsOf("async_get_current_info").size(), 1u);
    EXPECT_EQ(Text("#pr-cur-link"), "Wi-Fi 1234");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// Starts with a current printer that cannot be read, then takes the details and the initialisation
// through one success and one failure each.
TEST_F(PrinterPanelTest, CurrentPrinterDetailsAndInitialiseShowTheirAnswers)
{
    SetReply("async_get_current_printer", Reply::FailureResult("false"));
    ASSERT_TRUE(OpenPanel());
    EXPECT_TRUE(WaitForValue("document.getElementById('pr-details-note').textContent",
                             "Could not read the current printer"));
    EXPECT_EQ(Text("#pr-cur-link"), "-");
    // Without a current printer there is nothing to ask about, so the second query of the refresh
    // is skipped.
    EXPECT_TRUE(CallsOf("async_get_current_info").empty());

    // Yields the values while the details are visible and the note otherwise, so success and
    // failure rows share one script. The failure row follows the success row and passes only if
    // the old values have been hidden again.
    const std::string strDetails =
        "document.getElementById('pr-details').hidden ? "
        "document.getElementById('pr-details-note').textContent : "
        "[...document.querySelectorAll('#pr-details output')].map(o => o.textContent).join('|')";
    struct Row {
        const char* click;
        const char* method;
        Reply reply;
        std::string shown;
        const char* expected;
    };
    // The values appear in the order of the page, not of the reply: firmware 347 stands before
    // hardware 102. Ten of the fourteen members are shown.
    const std::vector<Row> rows{
        {"#pr-details-read", "async_read_printer_info",
         Reply::Result(
             R"({"m_nInfoVersion":"1","m_nSystemType":"10110","m_nHardwareVer":"102","m_nFirmwareVer":"347",)"
             R"("m_strSystemSN":"20001043","m_nNozzleType":"100","m_nNozzleNum":"1","m_dNozzleHeight":"134.5",)"
             R"("m_dNozzleCurHeight":"0","m_strSysColor":"","m_strCurUser":"","m_dNozzleMaxHeight":"140",)"
             R"("m_nMaterial1":"1","m_dTotalMaterial":"429"})"),
         strDetails, "10110|347|102|20001043|100|1|134.5|140|1|429"},
        {"#pr-details-read", "async_read_printer_info", Reply::FailureResult(R"({"ret":"ERROR"})"),
         strDetails, "Could not read the printer information"},
        {"#pr-init-yes", "async_initial_printer", Reply::Result(R"({"ret":"OK"})"),
         "document.getElementById('pr-init-note').textContent", "The printer was initialised"},
        {"#pr-init-yes", "async_initial_printer", Reply::FailureResult(R"({"ret":"ERROR"})"),
         "document.getElementById('pr-init-note').textContent", "Could not initialise the printer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        SetReply(row.method, row.reply);
        const std::size_t nBefore = CallsOf(row.method).size();
        // The confirming button belongs to a question that #pr-init brings up, so these rows need
        // an extra click and a wait before the common one.
        if (std::string(row.click) == "#pr-init-yes") {
            ASSERT_TRUE(ClickWhenShown("#pr-init"));
            ASSERT_TRUE(WaitForValue("document.getElementById('pr-init-ask').hidden", "false"));
        }
        ASSERT_TRUE(ClickWhenShown(row.click));
        ASSERT_TRUE(WaitForCalls(row.method, nBefore + 1));
        EXPECT_TRUE(WaitForValue(row.shown, row.expected));
    }
    // Initialising asks first; cancelled, nothing is sent.
    ASSERT_TRUE(ClickWhenShown("#pr-init"));
    ASSERT_TRUE(ClickWhenShown("#pr-init-no"));
    EXPECT_TRUE(WaitForValue("document.getElementById('pr-init-ask').hidden", "true"));
    Pump(200);
    // The two calls come from the two table rows; the cancelled attempt adds none.
    EXPECT_EQ(CallsOf("async_initial_printer").size(), 2u);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// Tries a name of 16 characters, shortens it to the allowed 15 and then sends a name made of
// markup through a failed and a successful rename.
TEST_F(PrinterPanelTest, NameHoldsFifteenCharactersAndShowsMarkupLiterally)
{
    SetReply("async_get_current_printer", Reply::Result(R"({"psn":"0","ptype":"usb"})"));
    SetReply("async_get_current_info",
             Reply::Result(R"({"pname":"<b>x</b>","psn":"A1","ptype":"QV","pfirmware":"347"})"));
    ASSERT_TRUE(OpenPanel());
    ASSERT_TRUE(TypeInto("#pr-name", "abcdefghijklmnop"));
    // The field accepts the sixteenth character; the limit works through the disabled button and
    // the note. Waiting for length 16 makes sure the last key has been processed.
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-name').value.length", "16"));
    EXPECT_EQ(Evaluate("document.getElementById('pr-rename').disabled"), "true");
    EXPECT_EQ(Text("#pr-name-note"), "A name holds at most 15 characters");
    ASSERT_TRUE(ClickWhenShown("#pr-rename"));
    // A click from script is tried as well as one through the input path, and neither may get past
    // the disabled button.
    Evaluate("document.getElementById('pr-rename').click()");
    Pump(200);
    EXPECT_TRUE(CallsOf("async_set_name").empty());

    // Input is delivered in order: once the page has seen this click in the field, the earlier
    // clicks on the button (which take the focus away) are done, and the caret can be placed.
    Evaluate("window.nameClicks = 0; "
             "document.getElementById('pr-name').addEventListener('click', () => ++window.nameClicks)");
    ASSERT_TRUE(ClickWhenShown("#pr-name"));
    ASSERT_TRUE(WaitForValue("window.nameClicks", "1"));
    // The click can leave the caret anywhere in the text. Placed at the end, Backspace removes the
    // "p" and leaves the 15 characters expected in the query.
    Evaluate("document.getElementById('pr-name').setSelectionRange(16, 16)");
    PressKey(kBackspace);
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-rename').disabled", "false"));
    EXPECT_EQ(Evaluate("document.getElementById('pr-name-note').hidden"), "true");
    ASSERT_TRUE(ClickWhenShown("#pr-rename"));
    ASSERT_TRUE(WaitForCalls("async_set_name", 1));
    EXPECT_EQ(CallsOf("async_set_name")[0].params, R"({"pname":"abcdefghijklmno"})");

    // TypeInto adds to the existing text, so the old name has to go first.
    Evaluate("document.getElementById('pr-name').value = ''");
    ASSERT_TRUE(TypeInto("#pr-name", "<b>x</b>"));
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-rename').disabled", "false"));
    SetReply("async_set_name", Reply::FailureResult("false"));
    ASSERT_TRUE(ClickWhenShown("#pr-rename"));
    ASSERT_TRUE(WaitForCalls("async_set_name", 2));
    EXPECT_EQ(CallsOf("async_set_name")[1].params, R"({"pname":"<b>x</b>"})");
    EXPECT_TRUE(
        WaitForValue("document.getElementById('pr-name-note').textContent", "Could not rename the printer"));
    // The saved name comes back in the current printer's information, as text.
    const std::size_t nInfo = CallsOf("async_get_current_info").size();
    SetReply("async_set_name", Reply::Result("true"));
    // The failed rename kept the text in the field, so the button can be clicked again without
    // typing.
    ASSERT_TRUE(ClickWhenShown("#pr-rename"));
    ASSERT_TRUE(WaitForCalls("async_get_current_info", nInfo + 1));
    // The displayed name comes from the information reply set at the start of the test, not from
    // the field, which shows that a successful rename reads the printer again.
    EXPECT_TRUE(WaitForValue("document.getElementById('pr-cur-name').textContent", "<b>x</b>"));
    EXPECT_EQ(Text("#pr-name-note"), "The name was saved");
    EXPECT_EQ(Evaluate("document.querySelectorAll('#pr-panel b').length"), "0");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// Goes through the Wi-Fi dialog from scan to join, address readout and printer password, with
// succeeding and failing answers, and ends with a join that has no network name.
TEST_F(PrinterPanelTest, WifiSetUpShowsNetworksAddressesAndPasswordResults)
{
    ASSERT_TRUE(OpenPanel());
    ASSERT_TRUE(ClickWhenShown("#pr-wifi-setup"));
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-wifi-dialog').hidden", "false"));
    // Gives an empty string while the addresses are hidden, which is how the failed read in the
    // table is recognised.
    const std::string strAddresses =
        "document.getElementById('pr-ap-addresses').hidden ? '' : "
        "[...document.querySelectorAll('#pr-ap-addresses output')].map(o => o.textContent).join('|')";
    // The script is a plain pointer, and some rows point into strAddresses, so that string must
    // outlive the rows and stay unchanged.
    struct Row {
        const char* click;
        const char* method;
        Reply reply;
        const char* shownScript;
        const char* expected;
    };
    // The scan that finds two networks must come before the join rows, which pick the second
    // entry. The join reply carries no "ssid", so the name shown with its addresses is the one
    // that was chosen, whereas reading the addresses takes "home" from the reply.
    const std::vector<Row> rows{
        {"#pr-ap-scan", "async_getlist_ap", Reply::Result(R"({"name":""})"),
         "document.getElementById('pr-ap-list-note').textContent", "No network found"},
        {"#pr-ap-scan", "async_getlist_ap", Reply::Result(R"({"name":"home|<i>lab</i>"})"),
         "[...document.querySelectorAll('.pr-ap-choice')].map(b => b.textContent).join('/')",
         "home/<i>lab</i>"},
        {"#pr-ap-join", "async_set_ap",
         Reply::Result(
             R"({"ip":"192.168.1.20","mask":"255.255.255.0","gate":"192.168.1.1","dns":"192.168.1.2"})"),
         strAddresses.c_str(), "<i>lab</i>|192.168.1.20|255.255.255.0|192.168.1.1|192.168.1.2"},
        {"#pr-ap-join", "async_set_ap", Reply::FailureResult("false"),
         "document.getElementById('pr-ap-join-note').textContent", "Not joined"},
        {"#pr-ap-read", "async_get_ap",
         Reply::Result(
             R"({"ip":"10.0.0.5","mask":"255.0.0.0","gate":"10.0.0.1","dns":"10.0.0.1","ssid":"home"})"),
         strAddresses.c_str(), "home|10.0.0.5|255.0.0.0|10.0.0.1|10.0.0.1"},
        {"#pr-ap-read", "async_get_ap", Reply::FailureResult("false"), strAddresses.c_str(), ""},
        {"#pr-private-set", "async_set_privatepw", Reply::Result("true"),
         "document.getElementById('pr-private-note').textContent", "The password was removed"},
        {"#pr-private-set", "async_set_privatepw", Reply::FailureResult("false"),
         "document.getElementById('pr-private-note').textContent", "Could not set the password"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " shows " + row.expected);
        SetReply(row.method, row.reply);
        const std::size_t nBefore = CallsOf(row.method).size();
        if (std::string(row.method) == "async_set_ap") {
            // Choosing an entry supplies the network name for the join, here "<i>lab</i>", as the
            // parameters checked after the loop confirm.
            ASSERT_TRUE(ClickWhenShown("#pr-ap-list li:nth-child(2) .pr-ap-choice"));
        }
        ASSERT_TRUE(ClickWhenShown(row.click));
        ASSERT_TRUE(WaitForCalls(row.method, nBefore + 1));
        EXPECT_TRUE(WaitForValue(row.shownScript, row.expected));
    }
    EXPECT_EQ(CallsOf("async_set_ap")[0].params, R"({"ap":"<i>lab</i>","ap_pw":""})");
    // An empty password field removes the printer's password.
    EXPECT_EQ(CallsOf("async_set_privatepw")[0].params, R"({"private_pw":""})");
    EXPECT_EQ(Evaluate("document.querySelectorAll('#pr-wifi-dialog i').length"), "0");
    // Joining needs a network name.
    Evaluate("document.getElementById('pr-ap-name').value = ''");
    ASSERT_TRUE(ClickWhenShown("#pr-ap-join"));
    EXPECT_TRUE(
        WaitForValue("document.getElementById('pr-ap-join-note').textContent", "Enter the network name"));
    // Still the two calls of the join rows. The note seen just before shows that the page handled
    // the click and refused it.
    EXPECT_EQ(CallsOf("async_set_ap").size(), 2u);
    ASSERT_TRUE(ClickWhenShown("#pr-wifi-close"));
    EXPECT_TRUE(WaitForValue("document.getElementById('pr-wifi-dialog').hidden", "true"));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

} // namespace
