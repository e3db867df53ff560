/*
 * Exercises the value classes that carry data between callers: strings with their conversions,
 * reference-counted pointers, lists, dictionaries and the log. Strings are pushed through UTF-8,
 * UTF-16 and wide text to see where replacement characters appear. Containers are filled, read
 * back with matching and mismatching getters, then shrunk. The log tests work on state shared by
 * the whole process, so what one of them sets has to be undone before the next runs.
 */
#include "platform/cef/CefDictionaryValue.h"
#include "platform/cef/CefListValue.h"
#include "platform/cef/CefLog.h"
#include "platform/cef/CefString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The input, the UTF-16 it must convert to, and the UTF-8 that comes out again. For well-formed
// input back equals utf8; for malformed input it holds one EF BF BD for each replacement.
struct Utf8Case {
    std::string utf8;
    std::u16string utf16;
    std::string back;
};

TEST(CefStringTest, ConvertsUtf8AndReplacesWhatIsNoCharacter)
{
    const std::vector<Utf8Case> cases = {
        {"abc", u"abc", "abc"},
        {"\xC3\xA9\xE4\xB8\xAD", u"\u00E9\u4E2D", "\xC3\xA9\xE4\xB8\xAD"},
        {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"\x80", u"\uFFFD", "\xEF\xBF\xBD"},                       // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong '/'
        {"\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"}, // surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},      // past U+10FFFF
        {"\xE4\xB8", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // cut short
    };
    for (const Utf8Case& c : cases) {
        const CefString str(c.utf8);
        EXPECT_EQ(str.ToString16(), c.utf16) << c.utf8;
        EXPECT_EQ(str.ToString(), c.back) << c.utf8;
    }
}

TEST(CefStringTest, LoneSurrogatesBecomeReplacementsAndWideTextRoundTrips)
{
    // D800 is followed by 'b' instead of a low surrogate, and DC00 has no high one before it, so
    // neither forms a pair. The string accepts both as they are; they are replaced on conversion.
    const CefString lone(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)});
    // The literal is split because a hex escape takes in every hex digit that follows, so "\xBDb"
    // would be read as one escape.
    EXPECT_EQ(lone.ToString(), "a\xEF\xBF\xBD"
                               "b\xEF\xBF\xBD");
    EXPECT_EQ(lone.ToWString(), L"a\uFFFDb\uFFFD");

    const CefString wide(std::wstring(L"x\u00E9\U0001F600"));
    EXPECT_EQ(wide.ToString16(), u"x\u00E9\U0001F600");
    EXPECT_EQ(wide.ToWString(), L"x\u00E9\U0001F600");
    // 0x110000 is the first value past the last code point, U+10FFFF. The case needs a wchar_t
    // wide enough to hold it.
    EXPECT_EQ(CefString(std::wstring(1, static_cast<wchar_t>(0x110000))).ToString16(), u"\uFFFD");
}

// Counts its living instances in an int owned by the test, which must outlive them. The private
// destructor rules out stack objects and direct deletes, so the count falls only through the
// release of the last reference.
class Counted : public CefBaseRefCounted {
public:
    explicit Counted(int& nAlive) : m_nAlive(nAlive) { ++m_nAlive; }

private:
    ~Counted() override { --m_nAlive; }
    int& m_nAlive;
};

TEST(CefRefPtrTest, LastReferenceFreesTheObjectAlsoAcrossThreads)
{
    int nAlive = 0;
    {
        CefRefPtr<Counted> a(new Counted(nAlive));
        EXPECT_TRUE(a->HasOneRef());
        CefRefPtr<Counted> b = a;
        EXPECT_FALSE(a->HasOneRef());
        CefRefPtr<Counted> c = std::move(b);
        EXPECT_EQ(b, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Capturing c by value gives each thread a reference of its own. Together the four
            // threads add and drop 40000 more on the same count, so an update lost between threads
            // would free the object early or leave it alive.
            threads.emplace_back([c] {
                for (int i = 0; i < 10000; ++i) {
                    CefRefPtr<Counted> copy = c;
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        // The move emptied b and the joined threads have dropped their captures, so after this
        // line c is the sole owner.
        a = nullptr;
        EXPECT_EQ(nAlive, 1);
        EXPECT_TRUE(c->HasOneRef());
    }
    EXPECT_EQ(nAlive, 0);
}

TEST(CefListValueTest, TypedElementsGrowAndAnswerEmptyValuesForOtherTypes)
{
    const CefRefPtr<CefListValue> list = CefListValue::Create();
    const CefRefPtr<CefDictionaryValue> inner = CefDictionaryValue::Create();
    const unsigned char bytes[] = {1, 0, 2};
    // Index 0 is not set on purpose: writing index 1 to an empty list must grow it and fill the
    // gap with a null element.
    EXPECT_TRUE(list->SetBool(1, true));
    EXPECT_TRUE(list->SetInt(2, -7));
    EXPECT_TRUE(list->SetDouble(3, 2.5));
    EXPECT_TRUE(list->SetString(4, "s"));
    EXPECT_TRUE(list->SetBinary(5, CefBinaryValue::Create(bytes, sizeof(bytes))));
    EXPECT_TRUE(list->SetDictionary(6, inner));
    EXPECT_TRUE(list->SetList(7, CefListValue::Create()));
    // A list cannot hold itself, which would be an endless nesting and a reference cycle. Refused
    // writes must not grow the list either, so the size below stays 8 although index 8 was tried
    // twice.
    EXPECT_FALSE(list->SetList(8, list));
    EXPECT_FALSE(list->SetDictionary(8, nullptr));

    ASSERT_EQ(list->GetSize(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // The elements were stored in the order of the enum, so the type at index i has the value
        // i + 1; the bool at index 1, for example, has type 2.
        EXPECT_EQ(list->GetType(i), static_cast<CefValueType>(i + 1)) << i;
    }
    EXPECT_EQ(list->GetType(8), VTYPE_INVALID);
    EXPECT_TRUE(list->GetBool(1));
    EXPECT_EQ(list->GetInt(2), -7);
    // An integer can be read as a double, but not the other way round: GetInt(3) below gives 0 for
    // the stored 2.5.
    EXPECT_DOUBLE_EQ(list->GetDouble(2), -7.0);
    EXPECT_DOUBLE_EQ(list->GetDouble(3), 2.5);
    EXPECT_EQ(list->GetString(4).ToString(), "s");
    unsigned char read[4] = {};
    // Reading starts at offset 1 of three bytes, so only 0 and 2 are copied although the buffer
    // has room for four.
    EXPECT_EQ(list->GetBinary(5)->GetData(read, sizeof(read), 1), 2u);
    EXPECT_EQ(read[1], 2);
    EXPECT_EQ(list->GetDictionary(6), inner);

    EXPECT_EQ(list->GetInt(3), 0);
    EXPECT_FALSE(list->GetBool(2));
    EXPECT_TRUE(list->GetString(99).empty());
    EXPECT_EQ(list->GetList(4), nullptr);
    // Removal moves the later elements down by one: the bool from index 1 is now at 0, and with
    // seven elements left index 7 is out of range.
    EXPECT_TRUE(list->Remove(0));
    EXPECT_FALSE(list->Remove(7));
    EXPECT_EQ(list->GetType(0), VTYPE_BOOL);
}

TEST(CefDictionaryValueTest, KeysComeInCodeUnitOrderAndValuesKeepTheirTypes)
{
    const CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    dictionary->SetInt("2", 2);
    dictionary->SetString("10", "ten");
    dictionary->SetNull("b");
    dictionary->SetDouble("a", 0.5);
    // Setting a key again replaces its value and adds no entry, so the dictionary holds four keys
    // here.
    dictionary->SetInt("2", 3);
    EXPECT_FALSE(dictionary->SetDictionary("self", dictionary));

    CefDictionaryValue::KeyList keys;
    ASSERT_TRUE(dictionary->GetKeys(keys));
    // Keys are compared as text, not as numbers: '1' sorts before '2', which puts "10" ahead of
    // "2".
    const CefDictionaryValue::KeyList expected = {"10", "2", "a", "b"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(dictionary->GetInt("2"), 3);
    EXPECT_EQ(dictionary->GetType("b"), VTYPE_NULL);
    EXPECT_EQ(dictionary->GetType("missing"), VTYPE_INVALID);
    EXPECT_TRUE(dictionary->GetString("2").empty());
    EXPECT_TRUE(dictionary->Remove("a"));
    EXPECT_FALSE(dictionary->HasKey("a"));
    EXPECT_EQ(dictionary->GetSize(), 3u);
}

TEST(CefLogTest, SinkSeesLinesAtOrAboveTheMinimumLevel)
{
    std::vector<std::string> lines;
    CefLog::SetSink([&](cef_log_severity_t severity, std::string_view source, std::string_view message) {
        lines.push_back(std::to_string(severity) + " " + std::string(source) + " " + std::string(message));
    });
    const int nOldLevel = CefLog::GetMinLogLevel();
    CefLog::SetMinLogLevel(LOGSEVERITY_WARNING);
    CefLog::Write(LOGSEVERITY_INFO, "src", "hidden");
    CefLog::Write(LOGSEVERITY_ERROR, "src", "shown");
    CefLog::SetMinLogLevel(LOGSEVERITY_DISABLE);
    EXPECT_FALSE(CefLog::IsOn(LOGSEVERITY_FATAL));
    CefLog::Write(LOGSEVERITY_FATAL, "src", "hidden");
    CefLog::SetMinLogLevel(nOldLevel);
    // The sink captures lines by reference, so it has to be taken out before lines goes out of
    // scope.
    CefLog::SetSink(nullptr);

    // The sink gets the severity as a plain number, 4 for LOGSEVERITY_ERROR. Both hidden lines
    // were dropped before reaching it, the fatal one because LOGSEVERITY_DISABLE shuts out even
    // that level.
    EXPECT_EQ(lines, std::vector<std::string>{"4 src shown"});
}

// Sets neither sink nor level itself, so it depends on earlier tests having removed their sink and
// left a level that lets errors through.
TEST(CefLogTest, WithoutSinkLinesGoToStandardError)
{
    testing::internal::CaptureStderr();
    CefLog::Write(LOGSEVERITY_ERROR, "Here", "message");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR:Here] message\n");
}

} // namespace
