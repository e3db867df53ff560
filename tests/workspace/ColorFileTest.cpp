/*
 * Reads colour files made of key lines followed by four value lines, and checks how odd input is
 * treated. The tests write text through the ViewFileTest fixture, load it with ReadColorFile into
 * a Colors that starts with the built-in values, and compare the members. KeyedValueFile supplies
 * the line table and the number parsing beneath this, and both are also tested directly. One test
 * goes through the CDrawOnGL singleton, which looks for the file in the current folder.
 */
#include "ViewFileTest.h"

#include "workspace/CDrawOnGL.h"
#include "workspace/KeyedValueFile.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <filesystem>
#include <string>

namespace {

using Colors = CDrawOnGL::Colors;
using Rgba = std::array<float, 4>;

// Copies the array into a type that compares by value; bare float arrays would decay to pointers
// in the expectations.
Rgba Of(const float (&color)[4])
{
    return {color[0], color[1], color[2], color[3]};
}

class ColorFileTest : public ViewFileTest {
protected:
    ColorFileTest() : ViewFileTest(CDrawOnGL::kColorFileName) {}

    // The colours after reading a file of the given text over the built-in ones.
    Colors Read(const std::string& text)
    {
        // Starting from the built-in colours means that a key which is not recognised shows up as
        // an unchanged default.
        Colors colors;
        EXPECT_TRUE(CDrawOnGL::ReadColorFile(Write(text), colors));
        return colors;
    }
};

struct MarkXCase {
    const char* name;
    std::string text;
    Rgba expected;
};

// Takes the file handling from ColorFileTest and the table row from WithParamInterface, so one
// test body serves the whole table.
class MarkXColorTest : public ColorFileTest, public ::testing::WithParamInterface<MarkXCase> {};

TEST_P(MarkXColorTest, ReadsTheKeysValueLines)
{
    EXPECT_EQ(Of(Read(GetParam().text).m_fMarkX), GetParam().expected);
}

// Rows expecting 0.5, 0, 0, 1 are those where no key matched and the default stayed. Once a key
// does match, its four components are replaced, with 0 for lines that are absent or not numeric.
// In ValueLinesAreNotKeys the second markXcolor is read as 0 and followed by 1, 1, 1; taken as a
// key it would have given 1, 1, 1, 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkXColorTest,
    ::testing::Values(
        MarkXCase{"Plain", "markXcolor\n1\n0.5\n0\n1\n", {1.0f, 0.5f, 0.0f, 1.0f}},
        // Saved on Windows: a CR before every LF must not hide the key.
        MarkXCase{"CrLf", "markXcolor\r\n1\r\n0.5\r\n0\r\n1\r\n", {1.0f, 0.5f, 0.0f, 1.0f}},
        MarkXCase{"TrailingBlankIsNoKey", "markXcolor \n1\n0.5\n0\n1\n", {0.5f, 0.0f, 0.0f, 1.0f}},
        MarkXCase{"KeysAreCaseSensitive", "MarkXcolor\n1\n0.5\n0\n1\n", {0.5f, 0.0f, 0.0f, 1.0f}},
        MarkXCase{"KeyOnTheLastLine", "markXcolor", {0.0f, 0.0f, 0.0f, 0.0f}},
        MarkXCase{"MissingValuesReadZero", "markXcolor\n0.25\n0.75", {0.25f, 0.75f, 0.0f, 0.0f}},
        MarkXCase{"LaterKeyWins",
                  "markXcolor\n1\n1\n1\n1\nmarkXcolor\n0\n0.5\n0.5\n0.5\n",
                  {0.0f, 0.5f, 0.5f, 0.5f}},
        MarkXCase{"NonNumbersReadZero", "markXcolor\nred\n 0.5x\n\n+1e0\n", {0.0f, 0.5f, 0.0f, 1.0f}},
        // A key among the value lines is a value; the walk resumes after the fourth.
        MarkXCase{"ValueLinesAreNotKeys", "markXcolor\nmarkXcolor\n1\n1\n1\n0\n", {0.0f, 1.0f, 1.0f, 1.0f}},
        MarkXCase{"OtherLinesAreIgnored",
                  "# colours\n\nmarkYcolor\n1\n1\n1\n1\nmarkXcolor\n1\n0\n0\n1\n",
                  {1.0f, 0.0f, 0.0f, 1.0f}}),
    [](const ::testing::TestParamInfo<MarkXCase>& info) { return std::string(info.param.name); });

TEST_F(ColorFileTest, EveryKeyFillsItsOwnColour)
{
    struct Entry {
        const char* key;
        float (Colors::*member)[4];
    };
    // Several keys begin with another key, as markXcolorChoosed does with markXcolor, so matching
    // by prefix would put values in the wrong member.
    const Entry entries[] = {
        {"markXcolor", &Colors::m_fMarkX},
        {"markXcolorChoosed", &Colors::m_fMarkXChoosed},
        {"markYcolor", &Colors::m_fMarkY},
        {"markYcolorChoosed", &Colors::m_fMarkYChoosed},
        {"markZcolor", &Colors::m_fMarkZ},
        {"markZcolorChoosed", &Colors::m_fMarkZChoosed},
        {"rotateMinus", &Colors::m_fRotateMinus},
        {"rotatePositive", &Colors::m_fRotatePositive},
        {"translateMiddleColor", &Colors::m_fTranslateMiddle},
        {"translateMiddleColorChoosed", &Colors::m_fTranslateMiddleChoosed},
        {"scaleAllcolor", &Colors::m_fScaleAll},
        {"scaleAllcolorChoosed", &Colors::m_fScaleAllChoosed},
        {"modelColor", &Colors::m_fModel},
        {"modelColorChoosed", &Colors::m_fModelChoosed},
    };
    std::string text;
    int n = 0;
    for (const Entry& entry : entries) {
        ++n;
        // The first component is the entry's number, which exposes swapped members, and the other
        // three differ to expose a wrong order. These values are exact in binary, so comparing
        // floats for equality is sound.
        text += std::string(entry.key) + "\n" + std::to_string(n) + "\n0.125\n0.25\n0.5\n";
    }
    const Colors colors = Read(text);
    n = 0;
    for (const Entry& entry : entries) {
        ++n;
        EXPECT_EQ(Of(colors.*entry.member), (Rgba{static_cast<float>(n), 0.125f, 0.25f, 0.5f})) << entry.key;
    }
    // The plate colours have no key.
    const Colors defaults;
    EXPECT_EQ(Of(colors.m_fPlateA), Of(defaults.m_fPlateA));
    EXPECT_EQ(Of(colors.m_fPlateB), Of(defaults.m_fPlateB));
}

TEST_F(ColorFileTest, OnlyTheFirst200LinesAreRead)
{
    // Lines 197 to 200 hold a key and three of its values; its fourth value and a key further
    // down lie beyond the table.
    std::string text;
    for (int line = 0; line < 196; ++line)
        text += "filler\n";
    text += "markYcolor\n1\n1\n1\n1\n";
    for (int line = 201; line < 210; ++line)
        text += "filler\n";
    text += "markZcolor\n1\n1\n1\n1\n";
    for (int line = 215; line < 250; ++line)
        text += "filler\n";

    KeyedValueFile file;
    ASSERT_TRUE(file.Load(Write(text)));
    EXPECT_EQ(file.Lines().size(), 200u);

    const Colors colors = Read(text);
    EXPECT_EQ(Of(colors.m_fMarkY), (Rgba{1.0f, 1.0f, 1.0f, 0.0f}));
    EXPECT_EQ(Of(colors.m_fMarkZ), Of(Colors().m_fMarkZ));
}

TEST_F(ColorFileTest, NoFileKeepsTheColours)
{
    Colors colors;
    // A value different from the default tells colours left alone apart from colours reset to the
    // built-in ones.
    colors.m_fMarkX[0] = 0.75f;
    EXPECT_FALSE(CDrawOnGL::ReadColorFile(File(), colors));
    EXPECT_EQ(Of(colors.m_fMarkX), (Rgba{0.75f, 0.0f, 0.0f, 1.0f}));
    // A folder in place of the file cannot be read either.
    std::filesystem::create_directory(File());
    EXPECT_FALSE(CDrawOnGL::ReadColorFile(File(), colors));
    EXPECT_EQ(Of(colors.m_fMarkX), (Rgba{0.75f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(ColorFileTest, NumbersReadTheSameInADecimalCommaLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    // The comma ends the number even in this locale, so 0,5 reads as 0, while 1.5e-1 still reads
    // as 0.15.
    const Colors colors = Read("markXcolor\n0.5\n0,5\n1.5e-1\n1\n");
    // Restored before the expectation, as the locale is shared by the whole process.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(Of(colors.m_fMarkX), (Rgba{0.5f, 0.0f, 0.15f, 1.0f}));
}

TEST_F(ColorFileTest, TheManipulatorReadsColorTxtFromTheCurrentFolder)
{
    Write("translateMiddleColor\n0.25\n0.5\n0.75\n1\n");
    CDrawOnGL* draw = CDrawOnGL::Instance();
    InFolder([draw] { draw->LoadColorFile(); });
    const Rgba read = Of(draw->m_colors.m_fTranslateMiddle);
    // The singleton outlives the test, so its colours go back to the built-in ones once the value
    // has been copied out.
    draw->m_colors = Colors();
    EXPECT_EQ(read, (Rgba{0.25f, 0.5f, 0.75f, 1.0f}));
}

struct NumberCase {
    const char* text;
    double expected;
};

class ReadNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, ReadsTheLeadingNumberAsAtofDoes)
{
    EXPECT_DOUBLE_EQ(KeyedValueFile::ReadNumber(GetParam().text), GetParam().expected) << GetParam().text;
}

// Parsing stops at the first character that does not fit: 1,5 gives 1, and 0xg gives the 0 before
// the x. A second sign leaves no number at all and reads 0. The out-of-range 1e999 also gives 0,
// not infinity.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadNumberTest,
    ::testing::Values(NumberCase{"0.5", 0.5}, NumberCase{"  \t2.5x", 2.5}, NumberCase{"+1", 1.0},
                      NumberCase{"-0.25", -0.25}, NumberCase{"1e2", 100.0}, NumberCase{".5", 0.5},
                      NumberCase{"1,5", 1.0}, NumberCase{"0x10", 16.0}, NumberCase{"0xg", 0.0},
                      NumberCase{"--1", 0.0}, NumberCase{"+-1", 0.0}, NumberCase{"abc", 0.0},
                      NumberCase{"", 0.0}, NumberCase{"-", 0.0}, NumberCase{"1e999", 0.0}));

} // namespace
