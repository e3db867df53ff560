/*
 * Drives the relief panel and its main-page entry in a page under test, checking which commands
 * the page sends, with which parameters, and which controls it leaves usable. Each test opens a
 * page, pushes events in with RunJSFunc or PushStatus, clicks, waits until the expected call is
 * recorded and then reads the DOM back as text. Call counts accumulate within a test, so waits
 * name a running total rather than one. Waiting for a button to be enabled comes before the next
 * click on it, because the page disables it while a command runs.
 */
#include "PageTest.h"

#include "Interface/PageReply.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

class ReliefEditorTest : public PageTest {
protected:
    // Splices both arguments into single-quoted script strings, so they must contain no quote,
    // backslash or line break. Assigning value from script fires no input event; the page sees the
    // new text when it next reads the field.
    void SetField(const std::string& strId, const std::string& strValue)
    {
        Evaluate("document.getElementById('" + strId + "').value = '" + strValue + "'");
    }

    // Evaluate hands script results back as text, so the boolean is compared with the word "true".
    bool IsDisabled(const std::string& strId)
    {
        return Evaluate("document.getElementById('" + strId + "').disabled") == "true";
    }

    // "1" for each control of the relief panel that can be used, "0" for each that cannot.
    std::string Usable()
    {
        // The digits follow the order of the names in the list: invert, base, height, build, keep,
        // close. "111101" therefore means that keep alone is disabled.
        return Evaluate("['invert', 'base', 'height', 'build', 'keep', 'close'].map(n =>"
                        " document.getElementById('relief-' + n).disabled ? '0' : '1').join('')");
    }

    // A picture has been opened and a relief built.
    bool OpenAndBuild()
    {
        // This event is what enables the build button, so it has to come before the click below.
        RunJSFunc(2, "reverseHover");
        if (!WaitForValue("document.getElementById('relief-build').disabled", "false")) {
            return false;
        }
        // Taken before the click so that the helper works more than once in a test: with one
        // earlier build, n is 1 and the wait is for the second call.
        const std::size_t n = CallsOf("async_ddto3d").size();
        // The && chain stops at the first failing step. Waiting for keep to be enabled shows that
        // the build's answer has been handled, not just that the command was sent.
        return ClickElement("#relief-build") && WaitForCalls("async_ddto3d", n + 1) &&
               WaitForValue("document.getElementById('relief-keep').disabled", "false");
    }
};

TEST_F(ReliefEditorTest, MainPageEntryOpensAPictureAndTogglesThePaneWithABooleanList)
{
    ASSERT_TRUE(OpenMain(1000, 700));
    ASSERT_TRUE(WaitForCalls("async_set_mouse_block_region", 10));
    ASSERT_TRUE(ClickElement("#relief-open"));
    ASSERT_TRUE(WaitForCalls("async_load_image", 1));
    // rawParams is the whole parameter list as sent, here one empty object; show_image_view below
    // sends a bare boolean in that list instead.
    EXPECT_EQ(CallsOf("async_load_image")[0].rawParams, "[{}]");

    // The picture dialog cancelled: nothing is shown.
    SetReply("async_load_image", Reply::Failure(0, "path is null"));
    // The opener is disabled while its first request is pending. Clicking before it is enabled
    // again would send no second request.
    ASSERT_TRUE(WaitForValue("document.getElementById('relief-open').disabled", "false"));
    ASSERT_TRUE(ClickElement("#relief-open"));
    ASSERT_TRUE(WaitForCalls("async_load_image", 2));
    ASSERT_TRUE(WaitForValue("document.getElementById('relief-open').disabled", "false"));
    // A popup that must not appear cannot be waited for, so the page gets time to show one before
    // the count is read.
    Pump(200);
    EXPECT_EQ(Evaluate("document.querySelectorAll('.popup').length"), "0");

    // The toggle exists only while a picture is open; the pane opens shown, so it hides first.
    EXPECT_EQ(Evaluate("document.getElementById('relief-toggle').hidden"), "true");
    ASSERT_TRUE(PushStatus("{\"m_bImgIsShow\":\"1\"}"));
    ASSERT_TRUE(WaitForValue("document.getElementById('relief-toggle').hidden", "false"));
    // While the pane is shown, no control of the main page lies in the left half under it.
    const std::string leftHalfControls =
        "Array.from(document.querySelectorAll('#screens button, #screens input, #screens select'))"
        ".filter(e => e.getClientRects().length > 0 && e.getBoundingClientRect().left < innerWidth / 2)"
        ".length";
    // getClientRects is empty for elements that are not rendered, so hidden controls are not
    // counted. In a window 1000 wide, a control counts when its left edge is below 500.
    EXPECT_TRUE(WaitForValue(leftHalfControls, "0"));
    struct Row {
        const char* params;
        const char* label;
        bool bPaneShown;
    };
    // Each row starts from the state the previous one left, so the order matters: shown, then
    // hidden by false, shown by true, hidden again by false. The label names what the next click
    // will do.
    const Row rows[] = {{"[false]", "Show the picture", false},
                        {"[true]", "Hide the picture", true},
                        {"[false]", "Show the picture", false}};
    std::size_t n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        ASSERT_TRUE(ClickElement("#relief-toggle"));
        // n grows with each row, so the wait is for this row's own call and back() below cannot
        // return the previous one.
        ASSERT_TRUE(WaitForCalls("show_image_view", ++n));
        EXPECT_EQ(CallsOf("show_image_view").back().rawParams, row.params);
        EXPECT_TRUE(WaitForValue("document.getElementById('relief-toggle').textContent", row.label));
        // Ends the row only when the toggle can be pressed again; otherwise the next row's click
        // could be lost.
        ASSERT_TRUE(WaitForValue("document.getElementById('relief-toggle').disabled", "false"));
        EXPECT_EQ(Evaluate("document.body.classList.contains('image-pane-shown')"),
                  row.bPaneShown ? "true" : "false");
    }
    // The last row left the pane hidden, so controls are back in the left half. This also shows
    // that the expression can give something other than zero.
    EXPECT_NE(Evaluate(leftHalfControls), "0");
    ASSERT_TRUE(PushStatus("{\"m_bImgIsShow\":\"0\"}"));
    EXPECT_TRUE(WaitForValue("document.getElementById('relief-toggle').hidden", "true"));

    // The pane takes the left half: the entry and the maintenance opener lie right of it.
    EXPECT_EQ(Evaluate("['relief-entry', 'maint-open'].every(id =>"
                       " document.getElementById(id).getBoundingClientRect().left >= innerWidth / 2)"),
              "true");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ReliefEditorTest, ReverseHoverEnablesTheControlsAndBuildSendsOnlyWholeHeights)
{
    ASSERT_TRUE(OpenRelief());
    EXPECT_EQ(Usable(), "000001");
    RunJSFunc(2, "reverseHover");
    ASSERT_TRUE(WaitForValue("document.getElementById('relief-build').disabled", "false"));
    // With a picture open, everything but keep is usable; keep needs a finished build.
    EXPECT_EQ(Usable(), "111101");
    EXPECT_EQ(Evaluate("document.getElementById('relief-invert').classList.contains('hint')"), "true");
    EXPECT_EQ(Evaluate("document.getElementById('relief-base').value + ',' + "
                       "document.getElementById('relief-height').value"),
              "10,3");

    ASSERT_TRUE(ClickElement("#relief-invert"));
    ASSERT_TRUE(WaitForCalls("async_reverse", 1));
    EXPECT_EQ(CallsOf("async_reverse")[0].rawParams, "[{}]");

    struct Row {
        const char* base;
        const char* height;
        const char* params; // nullptr: nothing is sent and the bad field is marked
        const char* marked;
    };
    // A height is sent when it is a whole number of zero or more after trimming: " 0 " goes out as
    // "0". Empty text, a sign, a fraction or a unit stops the build and marks that field.
    const Row rows[] = {
        {"12", "4", "{\"nBaseHeight\":\"12\",\"nModelHeight\":\"4\"}", ""},
        {"", "3", nullptr, "relief-base"},
        {"10", "-1", nullptr, "relief-height"},
        {"2.5", "3", nullptr, "relief-base"},
        {"10", "3 mm", nullptr, "relief-height"},
        {" 0 ", "7", "{\"nBaseHeight\":\"0\",\"nModelHeight\":\"7\"}", ""},
    };
    // Counts accepted rows alone: 1 after the first row, still 1 through the four refused ones, 2
    // after the last.
    std::size_t nSent = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.base) + "/" + row.height);
        SetField("relief-base", row.base);
        SetField("relief-height", row.height);
        ASSERT_TRUE(ClickElement("#relief-build"));
        if (row.params != nullptr) {
            ASSERT_TRUE(WaitForCalls("async_ddto3d", ++nSent));
            EXPECT_EQ(CallsOf("async_ddto3d").back().params, row.params);
            // The build button is disabled while a build runs, so the next row must wait for it.
            ASSERT_TRUE(WaitForValue("document.getElementById('relief-build').disabled", "false"));
        } else {
            Pump(200);
            EXPECT_EQ(CallsOf("async_ddto3d").size(), nSent);
            EXPECT_EQ(Evaluate("document.getElementById('" + std::string(row.marked) +
                               "').getAttribute('aria-invalid')"),
                      "true");
            // Exactly one mark means that the previous row's mark was cleared: after an empty
            // base, the row "10" and "-1" must leave the height marked and the base not.
            EXPECT_EQ(Evaluate("document.querySelectorAll('[aria-invalid]').length"), "1");
        }
    }

    // While the build runs: a busy mark, nothing else to press; keep after it.
    SetReply("async_ddto3d", Reply::Later());
    // The fields still hold " 0 " and "7" from the last row, so this build is accepted and becomes
    // call nSent + 1. Its answer is held back to keep the page in the busy state.
    ASSERT_TRUE(ClickElement("#relief-build"));
    ASSERT_TRUE(WaitForCalls("async_ddto3d", nSent + 1));
    ASSERT_TRUE(WaitForValue("document.getElementById('relief-busy').hidden", "false"));
    // The two height fields stay editable during the build; all four buttons are off.
    EXPECT_EQ(Usable(), "011000");
    ASSERT_TRUE(AnswerHeld("async_ddto3d", Reply::Result("true")));
    ASSERT_TRUE(WaitForValue("document.getElementById('relief-busy').hidden", "true"));
    EXPECT_EQ(Usable(), "111111");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ReliefEditorTest, KeepStaysDisabledUntilPageInitAndCloseResetsWithoutWaiting)
{
    ASSERT_TRUE(OpenRelief());
    ASSERT_TRUE(OpenAndBuild());
    // Moves the base away from its default of 10, so that the reset after page.init can be seen.
    SetField("relief-base", "15");
    ASSERT_TRUE(ClickElement("#relief-keep"));
    ASSERT_TRUE(WaitForCalls("async_image_save", 1));
    Pump(200);
    EXPECT_TRUE(IsDisabled("relief-keep"));
    // The click lands on a disabled button and is expected to send nothing, which is why the count
    // below stays at 1.
    ASSERT_TRUE(ClickElement("#relief-keep"));
    Pump(300);
    EXPECT_EQ(CallsOf("async_image_save").size(), 1u);
    EXPECT_EQ(Usable(), "000000");

    // The answer to the save does not free the panel; this event does, restoring the default
    // heights and leaving close usable.
    RunJSFunc(2, "page.init");
    ASSERT_TRUE(WaitForValue("document.getElementById('relief-close').disabled", "false"));
    EXPECT_EQ(Evaluate("document.getElementById('relief-base').value + ',' + "
                       "document.getElementById('relief-height').value"),
              "10,3");
    EXPECT_EQ(Usable(), "000001");

    // Close: sent without waiting for an answer (it never comes), the panel reset at once.
    SetReply("async_finish", Reply::Never());
    ASSERT_TRUE(OpenAndBuild());
    SetField("relief-height", "8");
    ASSERT_TRUE(ClickElement("#relief-close"));
    ASSERT_TRUE(WaitForCalls("async_finish", 1));
    EXPECT_FALSE(CallsOf("async_finish")[0].bPersistent);
    // Read without waiting: the reset must already be done when the async_finish call has been
    // recorded.
    EXPECT_EQ(Evaluate("document.getElementById('relief-height').value"), "3");
    EXPECT_EQ(Usable(), "000001");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ReliefEditorTest, LanguageThemeAndTransparencyAboveThePanel)
{
    ASSERT_TRUE(OpenRelief(600, 700));
    struct Row {
        const char* lang;
        const char* invert;
    };
    // English comes last so that each row needs a real change of label, including the return to
    // the English text.
    for (const Row& row : {Row{"it", "Inverti"}, Row{"zh", "反转"}, Row{"en", "Invert"}}) {
        RunJSFunc(2, "Language2d.set", row.lang);
        EXPECT_TRUE(WaitForValue("document.getElementById('relief-invert').textContent", row.invert))
            << row.lang;
    }
    const std::string strPanel = "getComputedStyle(document.getElementById('relief-panel')).backgroundColor";
    // Read before the theme changes, as the reference for the comparison below.
    const std::string strDefault = Evaluate(strPanel);
    RunJSFunc(2, "Color.change", "color-one");
    ASSERT_TRUE(WaitForValue("document.documentElement.getAttribute('data-theme')", "one"));
    EXPECT_NE(Evaluate(strPanel), strDefault);

    const std::array<int, 2> panel = CentreOf("#relief-panel");
    const int nTop = std::stoi(
        Evaluate("Math.floor(document.getElementById('relief-panel').getBoundingClientRect().top)"));
    // Leaves enough room for three separate sample heights above the panel: with a top of 200 they
    // are 5, 100 and 195.
    ASSERT_GT(nTop, 100);
    // Index 3 of a pixel is its alpha: 255 is opaque, as the panel must be, and 0 is fully
    // transparent, as the area above it must be. The samples use x 300, the middle of the 600 wide
    // window.
    EXPECT_EQ(Pixel(panel[0], panel[1])[3], 255);
    for (const int nY : {5, nTop / 2, nTop - 5}) {
        EXPECT_EQ(Pixel(300, nY)[3], 0) << nY;
    }
}

} // namespace
