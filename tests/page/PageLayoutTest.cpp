/*
 * Opens the main page in a test browser and asks the page itself, through scripts run inside it,
 * whether its panels overlap, stay in the window and keep readable text. The two long scripts
 * return their faults joined by commas, so an empty answer means success and any other answer
 * names what is wrong. The tests drive the page with clicks and Escape, and since it reacts
 * asynchronously they wait for a state in the document, or for a call it sends, before they go on.
 * A step that has to leave the page as it found it closes its panels again, because later rounds
 * of a loop reuse the same open page.
 */
#include "PageTest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr int kEscape = 0x1B;

// Every launcher and panel of the main page that can be shown while no dialog is: what the user
// must be able to see and reach at once.
const char* const kOverlaps = R"JS((() => {
  const ids = ['mv-toolbar', 'mv-panel', 'pr-open', 'pr-panel', 'pp-launch', 'pp-panel', 'maint-open', 'sd-open',
               'relief-entry', 'popup-layer'];
  const boxes = ids.map(id => [id, document.getElementById(id)])
      .filter(([id, e]) => e && !e.hidden && e.getClientRects().length && (id !== 'popup-layer' || e.children.length))
      .map(([id, e]) => [id, e.getBoundingClientRect()]);
  const bar = document.getElementById('pr-status').getBoundingClientRect();
  const faults = [];
  if (bar.bottom !== innerHeight || bar.width !== innerWidth) faults.push('status bar not along the bottom');
  boxes.forEach(([id, a], i) => {
    if (a.bottom > bar.top) faults.push(id + ' meets the status bar');
    if (a.left < 0 || a.right > innerWidth || a.top < 30) faults.push(id + ' leaves the window');
    boxes.slice(i + 1).forEach(([other, b]) => {
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) faults.push(id + '/' + other);
    });
  });
  return faults.join(', ');
})())JS";

// The contrast of every text shown in a visible panel against the colour behind it, from the
// computed styles: at least 4.5:1, or 3:1 for a disabled control. Answers the texts below that.
const char* const kContrast = R"JS((() => {
  const parse = text => { const v = text.match(/[\d.]+/g).map(Number); return {r: v[0], g: v[1], b: v[2], a: v.length > 3 ? v[3] : 1}; };
  const over = (top, below) => ({r: top.r * top.a + below.r * (1 - top.a), g: top.g * top.a + below.g * (1 - top.a),
                                 b: top.b * top.a + below.b * (1 - top.a), a: 1});
  const background = el => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c.a > 0) layers.push(c);
      if (c.a === 1) break;
    }
    return layers.reverse().reduce((below, top) => over(top, below), {r: 255, g: 255, b: 255, a: 1});
  };
  const lum = c => ['r', 'g', 'b'].map(k => { const s = c[k] / 255; return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4); })
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const faults = [];
  document.querySelectorAll('.panel *, .panel').forEach(el => {
    const own = [...el.childNodes].some(n => n.nodeType === 3 && n.textContent.trim() !== '');
    if (!own || !el.getClientRects().length || getComputedStyle(el).visibility === 'hidden') return;
    const bg = background(el);
    const fg = over(parse(getComputedStyle(el).color), bg);
    const l1 = lum(fg), l2 = lum(bg);
    const ratio = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
    const disabled = el.closest(':disabled') !== null;
    if (ratio < (disabled ? 3 : 4.5)) faults.push((el.id || el.className || el.tagName) + ' ' + ratio.toFixed(2));
  });
  return faults.join(', ');
})())JS";

class PageLayoutTest : public PageTest {
protected:
    // The hidden property tells about the element alone; an ancestor that is not displayed shows
    // only in the empty list of client rectangles, so both are asked. The answer is that of this
    // moment, without waiting. The selector is placed between single quotes in the script and so
    // must contain none.
    bool Shown(const std::string& strSelector)
    {
        return Evaluate("(e => !!e && !e.hidden && e.getClientRects().length > 0)(document.querySelector('" +
                        strSelector + "'))") == "true";
    }

    // Waits until the expression answers "" and reports what it answers otherwise.
    void ExpectNone(const std::string& strScript, const std::string& strWhat)
    {
        // Polling lets a layout that is still settling come to rest before it is judged. The
        // script runs again for the message, so the text describes the page after the wait. The
        // failure is not fatal: the remaining sizes, languages or themes are still checked.
        if (!WaitForValue(strScript, "", 5)) {
            ADD_FAILURE() << strWhat << ": " << Evaluate(strScript);
        }
    }
};

// Each round measures three states: panels closed, models panel folded, and printer and print
// panels open with four notes. The page is opened once for the nine pairs of size and language, so
// a round must end with the state it began with.
TEST_F(PageLayoutTest, PanelsAndLaunchersKeepClearOfEachOtherAndOfTheStatusBar)
{
    struct Size {
        int nWidth;
        int nHeight;
    };
    ASSERT_TRUE(OpenMain(1600, 1000));
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    for (const Size size : {Size{1600, 1000}, Size{1366, 768}, Size{1024, 700}}) {
        const std::string strSize = std::to_string(size.nWidth) + "x" + std::to_string(size.nHeight);
        SCOPED_TRACE(strSize);
        Resize(size.nWidth, size.nHeight);
        // The new size reaches the page asynchronously. Measuring before the page reports it, for
        // example "1366x768", would judge the layout of the previous size.
        ASSERT_TRUE(WaitForValue("innerWidth + 'x' + innerHeight", strSize));
        for (const char* lang : {"en", "zh", "it"}) {
            SCOPED_TRACE(lang);
            // Texts of another language have other lengths and can widen or wrap the panels, so
            // the overlaps are measured anew after the switch.
            Evaluate(std::string("I18n.apply('") + lang + "')");
            ExpectNone(kOverlaps, "closed, " + strSize + " " + lang);
            // Folded, the models panel's title row stays whole above the status bar.
            ASSERT_TRUE(ClickWhenShown("#mv-panel-toggle"));
            ExpectNone(kOverlaps, "models folded, " + strSize + " " + lang);
            // Unfolds the models panel again, so that the open state below is measured with the
            // panel at its full height.
            ASSERT_TRUE(ClickWhenShown("#mv-panel-toggle"));
            ASSERT_TRUE(ClickWhenShown("#pr-open"));
            ASSERT_TRUE(ClickWhenShown("#pp-open"));
            // Notes too, more of them than fit: they stack where no open control is.
            for (int i = 0; i < 4; ++i) {
                Evaluate("Popup.tips('2', 'Note', 'A note of two lines or more, as a failure with the answer\\'s "
                         "text gives it.', '0')");
            }
            ExpectNone(kOverlaps, "open, " + strSize + " " + lang);
            // A panel that does not fit scrolls inside itself: its last control can be brought into view.
            EXPECT_TRUE(
                WaitForValue("(p => p.scrollHeight <= p.clientHeight || getComputedStyle(p).overflowY === 'auto')"
                             "(document.getElementById('pr-panel'))",
                             "true"));
            // Without this the four notes would still stand in the next round and be measured as
            // part of its closed state.
            Evaluate("document.getElementById('popup-layer').replaceChildren()");
            ASSERT_TRUE(ClickWhenShown("#pr-close"));
            ASSERT_TRUE(ClickWhenShown("#pp-close"));
            // A click returns before the page has necessarily reacted; the next round's closed
            // check may start only when both panels are gone.
            ASSERT_TRUE(WaitForValue("document.getElementById('pr-panel').hidden && document.getElementById('pp-panel').hidden",
                                     "true"));
        }
    }
    // The console is collected from the opening of the page onwards, so this one check covers the
    // scripts of all the rounds.
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PageLayoutTest, AModalCoversTheReliefEntry)
{
    ASSERT_TRUE(OpenMain(1366, 768));
    for (const char* opener : {"#maint-open", "#sd-open"}) {
        SCOPED_TRACE(opener);
        // Taken before the dialog opens, while the entry is still in reach; the same window point
        // is probed and clicked afterwards.
        const std::array<int, 2> entry = CentreOf("#relief-open");
        ASSERT_TRUE(ClickWhenShown(opener));
        ASSERT_TRUE(WaitForValue("document.querySelector('.modal:not([hidden])') !== null", "true"));
        // elementFromPoint answers the topmost element at the point, and closest searches from
        // there up through its ancestors. Null therefore means that something outside the relief
        // entry lies on top there.
        EXPECT_EQ(Evaluate("document.elementFromPoint(" + std::to_string(entry[0]) + ", " + std::to_string(entry[1]) +
                           ").closest('#relief-entry') === null"),
                  "true");
        // Clicks the point and not the element, so the mouse event goes to whatever lies on top.
        // That no call comes cannot be waited for, so the events run for 300 ms to give an
        // unwanted one time to arrive.
        Click(entry[0], entry[1]);
        Pump(300);
        EXPECT_TRUE(CallsOf("async_load_image").empty());
        // The next opener needs a page without a dialog, both for its click and for the entry's
        // centre.
        PressKey(kEscape);
        ASSERT_TRUE(WaitForValue("document.querySelector('.modal:not([hidden])') === null", "true"));
    }
}

TEST_F(PageLayoutTest, EscapeClosesTheTopmostDialogOrPanel)
{
    // The clicks are made in their order, and the element named by closes must be the one that the
    // first Escape hides.
    struct Row {
        const char* name;
        std::vector<const char*> clicks;
        const char* closes;
        const char* stays; // still open after the first Escape, closed by the second; or null
    };
    // For the stop confirmation, the clicks open #pp-panel and then #pp-confirm; the first Escape
    // hides #pp-confirm, the second #pp-panel. Where two panels stand side by side, the order of
    // opening decides: #pr-open is clicked last, so #pr-panel goes first.
    const std::vector<Row> rows{
        {"maintenance", {"#maint-open"}, "#maint-dialog", nullptr},
        {"settings", {"#sd-open"}, "#sd-dialog", nullptr},
        {"Wi-Fi set-up above the printer panel", {"#pr-open", "#pr-wifi-setup"}, "#pr-wifi-dialog", "#pr-panel"},
        {"print panel", {"#pp-open"}, "#pp-panel", nullptr},
        {"stop confirmation above the print panel", {"#pp-open", "#pp-stop"}, "#pp-confirm", "#pp-panel"},
        {"the panel opened last first", {"#pp-open", "#pr-open"}, "#pr-panel", "#pp-panel"},
        {"recent files", {"#mv-recent"}, "#mv-recent-menu", nullptr},
    };
    // Set before the page opens, so that the answer is ready whenever the page asks for its recent
    // files.
    SetReply("async_get_recentfile", Reply::Result(R"({"path":"/m/a.stl"})"));
    ASSERT_TRUE(OpenMain(1366, 768));
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    // A status can be pushed only as an answer to a status query that is being held, hence the
    // wait for that query just before.
    ASSERT_TRUE(PushStatus(R"({"m_nPrinterStatus":"2"})"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* click : row.clicks) {
            ASSERT_TRUE(ClickWhenShown(click)) << click;
        }
        // An Escape sent before the element is open would find nothing to close, and the check
        // after it would prove nothing.
        ASSERT_TRUE(WaitForValue("!document.querySelector('" + std::string(row.closes) + "').hidden", "true"));
        PressKey(kEscape);
        EXPECT_TRUE(WaitForValue("document.querySelector('" + std::string(row.closes) + "').hidden", "true"));
        if (row.stays != nullptr) {
            // Looks at once, right after the upper element went: one Escape must not take both.
            EXPECT_TRUE(Shown(row.stays));
            PressKey(kEscape);
            EXPECT_TRUE(WaitForValue("document.querySelector('" + std::string(row.stays) + "').hidden", "true"));
        }
    }
    // Leaving the stop confirmation with Escape must not count as a yes.
    EXPECT_TRUE(CallsOf("async_stop_printing").empty());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PageLayoutTest, TheWifiDialogKeepsItsPlaceWhileNotesCome)
{
    // The scan is made to fail, so that its note appears in the dialog while the places of the
    // controls are compared.
    SetReply("async_getlist_ap", Reply::Failure(0, "[Server]:the module did not answer in time, try again later"));
    ASSERT_TRUE(OpenMain(1024, 700));
    ASSERT_TRUE(ClickWhenShown("#pr-open"));
    ASSERT_TRUE(ClickWhenShown("#pr-wifi-setup"));
    // Joins the rectangles of five controls into one string, so a single comparison notices a
    // shift or a change of size in any of them.
    const std::string strPlaces = "['pr-wifi-close', 'pr-ap-scan', 'pr-ap-join', 'pr-ap-read', 'pr-private-set']"
                                  ".map(id => JSON.stringify(document.getElementById(id).getBoundingClientRect()))"
                                  ".join()";
    // The places are read only once the dialog is shown, since elements without a layout box
    // answer rectangles of zeros.
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-wifi-dialog').hidden", "false"));
    const std::string strBefore = Evaluate(strPlaces);
    ASSERT_TRUE(ClickWhenShown("#pr-ap-scan"));
    // The shown note marks the moment from which the controls could have been pushed away.
    ASSERT_TRUE(WaitForValue("document.getElementById('pr-ap-list-note').hidden", "false"));
    EXPECT_EQ(Evaluate(strPlaces), strBefore);
}

TEST_F(PageLayoutTest, TextsAreReadableInBothThemesEnabledOrNot)
{
    ASSERT_TRUE(OpenMain(1366, 768));
    ASSERT_TRUE(WaitForCalls("async_read_printer_status", 1));
    // With no model and no printer most controls are disabled.
    ASSERT_TRUE(ClickWhenShown("#pr-open"));
    ASSERT_TRUE(ClickWhenShown("#pp-open"));
    // Makes sure that a disabled control is among the texts measured, so the 3:1 limit is put to
    // use as well.
    ASSERT_TRUE(WaitForValue("document.getElementById('pp-print').disabled", "true"));
    for (const char* theme : {"color-default", "color-one"}) {
        SCOPED_TRACE(theme);
        Evaluate(std::string("Color.change('") + theme + "')");
        ExpectNone(kContrast, theme);
        for (const char* dialog : {"#maint-open", "#sd-open"}) {
            ASSERT_TRUE(ClickWhenShown(dialog));
            ExpectNone(kContrast, std::string(theme) + " " + dialog);
            // Closes the dialog on top; the two panels opened earlier stay for the next
            // measurement.
            PressKey(kEscape);
            ASSERT_TRUE(WaitForValue("document.querySelector('.modal:not([hidden])') === null", "true"));
        }
    }
    // The launchers share one look.
    PressKey(kEscape);
    PressKey(kEscape);
    // The expression is true while either launcher is hidden, so "false" means that both are back
    // after their panels closed.
    ASSERT_TRUE(WaitForValue("document.getElementById('pp-launch').hidden || document.getElementById('pr-open').hidden",
                             "false"));
    // A Set keeps equal values once, so a size of 1 means that the five computed backgrounds are
    // the same.
    EXPECT_EQ(Evaluate("new Set(['pr-open', 'maint-open', 'sd-open', 'pp-open', 'relief-open']"
                       ".map(id => getComputedStyle(document.getElementById(id)).backgroundColor)).size"),
              "1");
}

} // namespace
