/*
 * Checks the program's text table, the choice of language and the message boxes. Every case starts
 * with the table set up by InitMessageTable and ends with the language back at English, because
 * the language is process-wide and would otherwise reach the next case. Lookups go straight to
 * MessageTable::Translate with a language, or through TranslateText, which uses the current one.
 * Boxes are answered by a ScriptedShellDisplay, or go to the log when there is no display.
 */
#include "AppTestSupport.h"

#include "base/ConfigStore.h"
#include "base/MessageTable.h"
#include "base/ScriptedShellDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

class Messages : public testing::Test {
protected:
    void SetUp() override { InitMessageTable(); }
    void TearDown() override { SetLanguage("en"); }
};

TEST_F(Messages, TableHasItsRowsAndExactKeys)
{
    // Rows below kFilledRowCount need a key, an English and a Chinese text; the rows after them
    // must have no key. Italian is not checked here.
    for (std::size_t i = 0; i < MessageTable::kRowCount; ++i) {
        const MessageTable::Row& row = MessageTable::GetRow(i);
        const bool filled = i < MessageTable::kFilledRowCount;
        EXPECT_EQ(!row.key.empty(), filled) << i;
        EXPECT_EQ(!row.english.empty() && !row.chinese.empty(), filled) << i;
    }
    EXPECT_EQ(MessageTable::GetRow(0).key, L"ERROR");
    // The no-break spaces and, in row 12, the trailing space belong to the keys. Lookup is exact,
    // so the same words with plain spaces find nothing, as the next test shows.
    EXPECT_EQ(MessageTable::GetRow(4).key, L"ERROR: Slicing\u00A0error");
    EXPECT_EQ(MessageTable::GetRow(8).key, L"ERROR: Printer\u00A0material\u00A0shortage,still continue?");
    EXPECT_EQ(MessageTable::GetRow(12).key, L"ERROR: Other error ");
    EXPECT_EQ(MessageTable::GetRow(28).key, L"Success\uFF0CPlease reset nozzle height before printing");
    EXPECT_EQ(MessageTable::GetRow(42).key, L"OK");
    EXPECT_EQ(MessageTable::GetRow(63).key, L"Print job stopped at ");
    EXPECT_EQ(MessageTable::GetRow(67).key, L"OpenGL Version Too Low! Check your Graphic Drivers!");
}

TEST_F(Messages, TranslationsByLanguage)
{
    struct Case {
        const wchar_t* key;
        const char* language;
        const wchar_t* text;
    };
    // A language other than the three gives the English text, and an unknown key gives an empty
    // text rather than the key itself.
    const Case cases[] = {
        {L"Language test", "en", L"The current language is English"},
        {L"Language test", "zh", L"当前语言为中文"},
        {L"Language test", "it", L"La lingua corrente è Italiano"},
        {L"Language test", "fr", L"The current language is English"},
        {L"ERROR: Sensor not connected", "en", L"Sensor not connected"},
        {L"ERROR: Slicing error", "en", L""},
        {L"ERROR: Slicing\u00A0error", "en", L"ERROR: Slicing\u00A0error"},
        {L"ERROR: Other error", "en", L""},
        {L"g", "zh", L"克"},
        {L"CANCEL", "it", L"Cancella"},
        {L"ERROR", "it", L"Errore"},
        {L"Please close the front door", "it", L"Chiudere lo sportello anteriore"},
        {L"Print job stopped at ", "it", L"Print job stopped at "},
        {L"OpenGL Version Too Low! Check your Graphic Drivers!", "it",
         L"OpenGL Version Too Low! Check your Graphic Drivers!"},
        {L"ERROR: Models differ in layer thickness", "zh", L"错误：模型的层厚不一致"},
        {L"no such key", "en", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageTable::Translate(c.key, c.language), c.text) << c.language;

    SetLanguage("it");
    EXPECT_EQ(TranslateText(L"Language test"), L"La lingua corrente è Italiano");
}

TEST_F(Messages, SetLanguageNormalisesStoresAndChoosesTheBoxLanguage)
{
    struct Case {
        const char* given;
        const char* language;
        std::uint16_t box;
    };
    // Codes match exactly: "ZH" is not "zh", so it becomes "en" with box language 1033, as "fr"
    // and the empty text do. The normalised code is also what gets stored.
    for (const Case& c : {Case{"zh", "zh", 2052}, Case{"it", "it", 1040}, Case{"fr", "en", 1033},
                          Case{"ZH", "en", 1033}, Case{"", "en", 1033}}) {
        SetLanguage(c.given);
        EXPECT_EQ(CurrentLanguage(), c.language) << c.given;
        EXPECT_EQ(MessageBoxLanguage(), c.box) << c.given;
        std::string stored;
        EXPECT_TRUE(GetConfigValue(stored, "Global", "Language"));
        EXPECT_EQ(stored, c.language);
    }
    EXPECT_EQ(NormalizeLanguage("it"), "it");
    EXPECT_EQ(NormalizeLanguage("italian"), "en");
}

TEST_F(Messages, GetLanguagePassesTheStoredTextOnElseReadsTheLocale)
{
    // Written past SetLanguage, which would store "en" instead. GetLanguage hands such a text on
    // as it is, so it still has to go through SetLanguage before use.
    ASSERT_TRUE(SetConfigValue("Global", "Language", "fr"));
    std::string language;
    GetLanguage(language, true);
    EXPECT_EQ(language, "fr");
    SetLanguage(language);
    EXPECT_EQ(CurrentLanguage(), "en");

    const char* previous = std::getenv("LC_ALL");
    // Copied before setenv, which may invalidate the pointer getenv gave. Afterwards previous is
    // only compared with null, to tell an unset variable from an empty one.
    const std::string kept = previous ? previous : "";
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    // The stored language is "en" by now, so "zh" can only have come from LC_ALL.
    GetLanguage(language, false);
    EXPECT_EQ(language, "zh");
    if (previous)
        ::setenv("LC_ALL", kept.c_str(), 1);
    else
        ::unsetenv("LC_ALL");

    EXPECT_EQ(LanguageOfLocale("it_IT.UTF-8"), "it");
    EXPECT_EQ(LanguageOfLocale("zh_TW"), "zh");
    EXPECT_EQ(LanguageOfLocale("de_DE.UTF-8"), "en");
    EXPECT_EQ(LanguageOfLocale("C"), "en");
    EXPECT_EQ(LanguageOfLocale(""), "en");
}

TEST_F(Messages, ScriptedBoxesAnswerByTheButtonPressed)
{
    ScriptedShellDisplay display;
    struct Case {
        std::uint32_t type;
        std::int32_t pressed;
        int answer;
    };
    // ShowMessageBox turns the id of the pressed button into an answer: OK (1) and Yes (6) give 0,
    // Cancel (2) and No (7) give 1, and 0, which is no button here, gives 2.
    const Case cases[] = {{kMessageBoxYesNo, 6, 0},    {kMessageBoxYesNo, 7, 1}, {kMessageBoxOkCancel, 1, 0},
                          {kMessageBoxOkCancel, 2, 1}, {kMessageBoxOk, 1, 0},    {kMessageBoxOk, 0, 2}};
    for (const Case& c : cases) {
        display.QueueMessageBoxAnswer(c.pressed);
        EXPECT_EQ(ShowMessageBox(c.type, L"text", L"caption"), c.answer) << c.type << " " << c.pressed;
    }
    // Each queued answer serves one box; none is left here, and an unanswered box gives 2.
    EXPECT_EQ(ShowMessageBox(kMessageBoxOk, L"unanswered", L"caption"), 2);

    // The button labels follow the language, but text and caption are shown as passed, so
    // translating them is up to the caller.
    SetLanguage("it");
    display.QueueMessageBoxAnswer(2);
    EXPECT_EQ(ShowMessageBox(kMessageBoxOkCancel, L"testo", L"titolo"), 1);
    const IShellDisplay::MessageBoxRequest box = display.MessageBoxes().back();
    EXPECT_EQ(box.text, L"testo");
    EXPECT_EQ(box.caption, L"titolo");
    EXPECT_EQ(box.language, 1040);
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[0].label, L"OK");
    EXPECT_EQ(box.buttons[0].id, 1);
    EXPECT_EQ(box.buttons[1].label, L"Cancella");
    EXPECT_EQ(box.buttons[1].id, 2);

    display.QueueMessageBoxAnswer(7);
    ShowMessageBox(kMessageBoxYesNo, L"?", L"");
    const auto yesNo = display.MessageBoxes().back().buttons;
    ASSERT_EQ(yesNo.size(), 2u);
    EXPECT_EQ(yesNo[0].label, L"Si");
    EXPECT_EQ(yesNo[1].label, L"No");
}

TEST_F(Messages, WithoutAWindowTheBoxIsLoggedAndAnswersTwo)
{
    const app_test::ScopedAppData data;
    ASSERT_EQ(IShellDisplay::Current(), nullptr);
    EXPECT_EQ(ShowMessageBox(kMessageBoxYesNo, L"Repeat last print?", L"Kestrune"), 2);
    const std::string log = app_test::ReadBytes(data.Path() / "Kestrune/Log/app_tests.log");
    EXPECT_NE(log.find("Kestrune: Repeat last print?"), std::string::npos) << log;
}

TEST_F(Messages, LanguageChangesWhileOtherThreadsTranslate)
{
    std::thread setter([] {
        for (int i = 0; i < 300; ++i)
            SetLanguage(i % 3 == 0 ? "zh" : i % 3 == 1 ? "it" : "en");
    });
    std::thread reader([] {
        for (int i = 0; i < 300; ++i) {
            // Kept in one variable, since separate calls for the three comparisons could each see
            // a different language.
            const std::wstring text = TranslateText(L"Language test");
            EXPECT_TRUE(text == L"The current language is English" || text == L"当前语言为中文" ||
                        text == L"La lingua corrente è Italiano");
        }
    });
    // Both threads must end before TearDown sets the language again.
    setter.join();
    reader.join();
}

} // namespace
