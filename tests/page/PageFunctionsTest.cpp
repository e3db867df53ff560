/*
 * Calls the script functions that the program uses on the main and relief pages, with their usual
 * arguments and with none, and checks that no script error results. The calls return nothing, so a
 * marker attribute set by a last call shows that those before it have run.
 */
#include "PageTest.h"

#include "Interface/PageReply.h"
#include "tests/support/BrowserHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PageFunctionsTest : public PageTest {};

TEST_F(PageFunctionsTest, MainPageFunctionsTakeTheProgramsArgumentsAndMissingOnes)
{
    ASSERT_TRUE(OpenMain());
    // The apostrophe would end a single-quoted script string if it were not escaped; its arrival
    // in the popup is checked below.
    ShowPopupTips(2, 10000, L"ERROR", L"it's");
    ShowPopupTips(1, 3000, L"Print", L"summary");
    RunJSFunc(L"Color.change", L"color-one");
    RunJSFunc(L"Color.change", L"color-two");
    RunJSFunc(L"QvDialog.setting");
    RunJSFunc(L"SYNC.model", L"1", L"0", L"0", L"2");
    RunJSFunc(L"SYNC.canReturnBackAStep", L"1");
    RunJSFunc(L"SYNC.axisLightOn", L"2");
    RunJSFunc(L"SYNC.axisLightOff");
    RunJSFunc(L"SliderNavBtn.up(this)");
    // The same functions again without arguments, which they must take without throwing.
    for (const wchar_t* name :
         {L"Popup.tips", L"Color.change", L"SYNC.model", L"SYNC.canReturnBackAStep", L"SYNC.axisLightOn"}) {
        RunJSFunc(name);
    }
    RunJSFunc(L"document.body.toggleAttribute", L"data-ran");
    ASSERT_TRUE(WaitForValue("document.body.hasAttribute('data-ran')", "true"));
    Pump(300);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    // The theme stands at "one" after color-one, color-two and a final call with no name.
    EXPECT_EQ(Evaluate("document.documentElement.getAttribute('data-theme')"), "one");
    EXPECT_EQ(Evaluate("document.querySelector('.popup-error .popup-text').textContent"), "it's");

    // The harness sees a call that throws.
    RunJSFunc(L"NoSuchObject.call");
    // Proves that the empty error list above means something, since a throwing call does get
    // recorded.
    EXPECT_TRUE(BrowserHarness::PumpUntil([&] { return !Errors().empty(); }, 10));
}

TEST_F(PageFunctionsTest, ReliefPageFunctionsTakeTheProgramsArgumentsAndMissingOnes)
{
    ASSERT_TRUE(OpenRelief());
    RunJSFunc(2, "Color.change", "color-one");
    RunJSFunc(2, "Color.change", "color-default");
    RunJSFunc(2, "Language2d.set", "en");
    RunJSFunc(2, "reverseHover");
    RunJSFunc(2, "page.init");
    RunJSFunc(2, "Language2d.set");
    RunJSFunc(2, "Color.change");
    RunJSFunc(2, "document.body.toggleAttribute", "data-ran");
    ASSERT_TRUE(WaitForValue("document.body.hasAttribute('data-ran')", "true"));
    Pump(300);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    EXPECT_EQ(Evaluate("document.documentElement.getAttribute('data-theme')"), "default");
    // Scripts for the main page do not reach the relief page.
    RunJSFunc(L"NoSuchObject.call");
    // This call would throw in any page that ran it, so an empty error list shows that it never
    // got here.
    Pump(300);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PageFunctionsTest, ThemesSwitchThePanelColours)
{
    ASSERT_TRUE(OpenMain());
    ShowPopupTips(0, 0, L"Note", L"text");
    // The popup supplies the colour to measure, so it has to stay open through the loop.
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup').length", "1"));
    const std::string strPanel = "getComputedStyle(document.querySelector('.popup')).backgroundColor";
    const std::string strDefault = Evaluate(strPanel);
    struct Row {
        const wchar_t* theme;
        bool bDefault;
    };
    // An unknown name still leaves the default colours, while an empty name brings them back.
    for (const Row& row : {Row{L"color-one", false}, Row{L"color-unknown", false},
                           Row{L"color-default", true}, Row{L"", true}}) {
        RunJSFunc(L"Color.change", row.theme);
        RunJSFunc(L"document.body.toggleAttribute", L"data-ran");
        ASSERT_TRUE(WaitForValue("document.body.hasAttribute('data-ran')", "true"));
        // The marker is toggled in each round, so it must be cleared or the next toggle would
        // remove it.
        Evaluate("document.body.removeAttribute('data-ran')");
        EXPECT_EQ(Evaluate(strPanel) == strDefault, row.bDefault);
    }
}

} // namespace
