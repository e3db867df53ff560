/*
 * Checks the page's text tables in the real page: each keyed element must show what I18n.text
 * gives for its key, and must follow when the language changes. The language arrives by three
 * routes here: the scripted answer to async_get_language at boot, I18n.apply evaluated in the
 * page, and Language2d.set run as a page function. SetReply comes before the page is opened,
 * because the boot itself asks for the language.
 */
#include "PageTest.h"

#include "Interface/PageReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PageTextsTest : public PageTest {};

// "ok" when every keyed text of the page shows the text of its key in lang, else what differs.
std::string CheckKeyedTexts(const std::string& strLang)
{
    // The differences are joined with semicolons, so a result of "lang" alone means the texts fit
    // but the document's lang attribute was not switched. The language goes unescaped into quoted
    // script strings and must hold no quote.
    return "(() => { const bad = [];"
           " document.querySelectorAll('[data-i18n]').forEach(e => {"
           "   const want = I18n.text('" +
           strLang +
           "', e.getAttribute('data-i18n'));"
           "   if (e.textContent !== want) bad.push(e.getAttribute('data-i18n') + '=' + e.textContent); });"
           " if (document.documentElement.lang !== '" +
           strLang +
           "') bad.push('lang');"
           " return bad.length ? bad.join(';') : 'ok'; })()";
}

TEST_F(PageTextsTest, EveryTableHoldsEveryKeyAndEachLanguageSwitchesEveryKeyedText)
{
    SetReply("async_get_language", Reply::Result("{\"language\":\"zh\"}"));
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(WaitForValue("document.documentElement.lang", "zh"));
    EXPECT_EQ(Evaluate("JSON.stringify(I18n.missing())"), "[]");
    ShowPopupTips(0, 0, L"Note", L"text");
    ASSERT_TRUE(WaitForValue("document.querySelectorAll('.popup').length", "1"));
    for (const char* lang : {"it", "zh", "en"}) {
        SCOPED_TRACE(lang);
        Evaluate(std::string("I18n.apply('") + lang + "')");
        EXPECT_EQ(Evaluate(CheckKeyedTexts(lang)), "ok");
    }
    EXPECT_EQ(Evaluate("document.querySelector('.popup-close').textContent"), "Close");
    Evaluate("I18n.apply('it')");
    EXPECT_EQ(Evaluate("document.querySelector('.popup-close').textContent"), "Chiudi");
    // A screen registers its own tables; they take effect at once.
    Evaluate("const t = document.createElement('span'); t.id = 'own'; t.setAttribute('data-i18n', 'own.key');"
             " document.body.appendChild(t);"
             " I18n.register('own', {en: {'own.key': 'Own'}, zh: {'own.key': '自己'}, it: {'own.key': "
             "'Proprio'}})");
    EXPECT_EQ(Evaluate("own.textContent"), "Proprio");
    // An unknown language falls back to en, and the table registered above follows, so the span
    // changes from Proprio to Own.
    EXPECT_EQ(Evaluate("I18n.apply('xx'); I18n.language()"), "en");
    EXPECT_EQ(Evaluate("own.textContent"), "Own");
}

TEST_F(PageTextsTest, ReliefPageAsksItsLanguageAndFollowsLanguage2dSet)
{
    SetReply("async_get_language", Reply::Result("{\"language\":\"it\"}"));
    ASSERT_TRUE(OpenRelief());
    ASSERT_TRUE(WaitForValue("document.documentElement.lang", "it"));
    EXPECT_EQ(Evaluate("document.title"), "Kestrune rilievo da immagine");
    EXPECT_EQ(Evaluate("JSON.stringify(I18n.missing())"), "[]");
    RunJSFunc(2, "Language2d.set", "zh");
    EXPECT_TRUE(WaitForValue("document.title", "Kestrune 图片浮雕"));
    Pump(200);
    std::vector<std::string> methods;
    // The list must hold the boot's question alone: a language set from outside makes the page
    // send nothing, and the pump above gives a stray command time to arrive.
    for (const Call& call : Calls()) {
        methods.push_back(call.method);
    }
    EXPECT_EQ(methods, std::vector<std::string>{"async_get_language"});
}

TEST_F(PageTextsTest, LanguageAnswerOfUnexpectedShapeKeepsEnglish)
{
    SetReply("async_get_language", Reply::Success("no json"));
    ASSERT_TRUE(OpenMain());
    ASSERT_TRUE(WaitForCalls("async_web_load_finished", 1));
    Pump(200);
    EXPECT_EQ(Evaluate("document.documentElement.lang"), "en");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

} // namespace
