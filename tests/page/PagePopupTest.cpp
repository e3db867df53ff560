/*
 * Sends popups to the main page through the program's own ShowPopupTips and reads back from the
 * document what the page made of them: the class for the kind, the title row, the text with its
 * line breaks, and how long the popup stays. The table tests empty the popup layer before each
 * row, so that an answer describes that row's popup alone.
 */
#include "PageTest.h"

#include "Interface/PageReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PagePopupTest : public PageTest {};

// The popups shown now, each as "class|title|text" (title "-" when it has no title row).
constexpr const char* kPopups =
    "JSON.stringify(Array.from(document.querySelectorAll('.popup')).map(p => p.className + '|' +"
    " (p.querySelector('.popup-title') ? p.querySelector('.popup-title').textContent : '-') + '|' +"
    " p.querySelector('.popup-text').textContent))";

TEST_F(PagePopupTest, KindsTitlesAndTextsAsTheProgramSendsThem)
{
    ASSERT_TRUE(OpenMain());
    struct Row {
        int nKind;
        std::wstring title;
        std::wstring text;
        const char* expected;
    };
    // Kind 9 has no look of its own and comes out as a note, and a title that is empty or one
    // space gives no title row. The expected texts are written as they stand inside JSON, so a
    // quote in the popup appears with a backslash before it.
    const std::vector<Row> rows{
        {2, L"ERROR", L"<b>x</b>", "panel popup popup-error|ERROR|<b>x</b>"},
        {1, L"Done", L"it's \"quoted\" \\ here",
         "panel popup popup-success|Done|it's \\\"quoted\\\" \\\\ here"},
        {6, L" ", L"two\nlines", "panel popup popup-success|-|two\\nlines"},
        {0, L"注意", L"打印完成", "panel popup popup-note|注意|打印完成"},
        {9, L"", L"odd kind", "panel popup popup-note|-|odd kind"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        Evaluate("document.getElementById('popup-layer').textContent = ''");
        ShowPopupTips(row.nKind, 0, row.title, row.text);
        EXPECT_TRUE(WaitForValue(kPopups, std::string("[\"") + row.expected + "\"]")) << Evaluate(kPopups);
    }
    EXPECT_EQ(Evaluate("document.querySelectorAll('.popup b').length"), "0");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// The program marks a text's line breaks with "</br>": they break its lines, and nothing else of
// the text becomes markup.
TEST_F(PagePopupTest, LineBreakMarksBreakTheTextsLines)
{
    ASSERT_TRUE(OpenMain());
    // The shown text with each line break as "/".
    constexpr const char* kLines = "Array.from(document.querySelector('.popup-text').childNodes)"
                                   ".map(n => n.nodeName === 'BR' ? '/' : n.textContent).join('')";
    // The last row has a break mark without its closing bracket: it is no mark and stays text, as
    // the bold tags do.
    const struct {
        std::wstring text;
        const char* expected;
    } rows[] = {
        {L"Print: 0H 1M 2S</br>Material: 3.74 g</br>", "Print: 0H 1M 2S/Material: 3.74 g/"},
        {L"a<br>b<BR/>c<br />d", "a/b/c/d"},
        {L"<b>x</b></br", "<b>x</b></br"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        Evaluate("document.getElementById('popup-layer').textContent = ''");
        ShowPopupTips(1, 0, L" ", row.text);
        EXPECT_TRUE(WaitForValue(kLines, row.expected)) << Evaluate(kLines);
    }
    // The last row's popup is still shown, so its bold tags would be found here had they become an
    // element.
    EXPECT_EQ(Evaluate("document.querySelectorAll('.popup b').length"), "0");
}

TEST_F(PagePopupTest, DurationZeroStaysUntilClosedOthersHideAfterTheirTime)
{
    ASSERT_TRUE(OpenMain());
    ShowPopupTips(2, 0, L"ERROR", L"stays");
    ShowPopupTips(0, 300, L"Note", L"goes");
    // Both must have been seen together first; otherwise the count of 1 below could be met before
    // the second popup had come.
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup').length", "2"));
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup').length", "1"));
    // Lets more time pass than the other popup's 300 ms, so that the one with duration zero is
    // seen to outlast it.
    Pump(500);
    EXPECT_EQ(Evaluate("document.querySelector('.popup-text').textContent"), "stays");
    ASSERT_TRUE(ClickElement(".popup-close"));
    EXPECT_TRUE(WaitForValue("document.querySelectorAll('.popup').length", "0"));
}

} // namespace
