/*
 * Tests TextFont first as plain arithmetic, then by the pixels it leaves in a 1024 x 256 GL frame.
 * PrintText places its lines downwards, one line height apart, while PrintWideText wraps long text
 * to a line above. As y grows upwards in the frame, a lower line has the smaller y. The last suite
 * gives Load paths that hold no usable font and expects both printers to draw nothing afterwards.
 */
#include "workspace/TextFont.h"

#include "FontTestSupport.h"

#include "base/Log.h"
#include "base/TextUtils.h"
#include "tests/updater/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

struct SideCase {
    int nPixels;
    int nSide;
    float fCoverage; // the texture coordinate of the glyph's far edge
};

TEST(TextFontLayoutTest, GlyphTexturesArePowersOfTwo)
{
    // 5 pixels need a side of 8, so the glyph covers 5 / 8 = 0.625 of it. Zero pixels still get a
    // side of 1, which keeps the division below valid.
    const SideCase cases[] = {{0, 1, 0.0f}, {1, 1, 1.0f}, {5, 8, 0.625f}, {8, 8, 1.0f}, {9, 16, 0.5625f}};
    for (const SideCase& c : cases) {
        const int side = TextFont::TextureSide(c.nPixels);
        EXPECT_EQ(side, c.nSide) << c.nPixels;
        EXPECT_EQ(static_cast<float>(c.nPixels) / static_cast<float>(side), c.fCoverage) << c.nPixels;
    }
}

struct LinesCase {
    const char* text;
    std::vector<std::string> lines;
};

TEST(TextFontLayoutTest, AsciiLinesGoDownOneLineHeightEach)
{
    const float lineHeight = 14.0f / 0.63f;
    // Every newline starts a line, even at the end of the text, and empty text is still one line.
    // For "a\nb" the second line lies at 100 - 22.22 = 77.78.
    const LinesCase cases[] = {
        {"12", {"12"}}, {"a\nb", {"a", "b"}}, {"a\n", {"a", ""}}, {"", {""}}, {"\n\nc", {"", "", "c"}}};
    for (const LinesCase& c : cases) {
        const std::vector<TextFont::PlacedLine> placed = TextFont::LayOutLines(10.0f, 100.0f, c.text);
        ASSERT_EQ(placed.size(), c.lines.size()) << c.text;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].text, c.lines[i]) << c.text;
            EXPECT_EQ(placed[i].fX, 10.0f);
            EXPECT_FLOAT_EQ(placed[i].fY, 100.0f - lineHeight * static_cast<float>(i)) << c.text;
        }
    }
    EXPECT_NEAR(14.0f / 0.63f, 22.22f, 0.01f);
}

TEST(TextFontLayoutTest, WidePenWrapsPast900PixelsAndGoesUp)
{
    // 100 glyphs of DejaVu Sans' W at 14 points: 18 pixels on, 13 rows tall.
    TextFont::WidePen pen(10.7f, 20.9f);
    // The start position is cut to whole pixels, not rounded: 10.7 becomes 10 and 20.9 becomes 20.
    EXPECT_EQ(pen.nX, 10);
    EXPECT_EQ(pen.nY, 20);
    int wraps = 0;
    for (int i = 0; i < 100; ++i) {
        // The wrap happens inside Advance, so y is noted before each step and a change afterwards
        // counts as one wrap.
        const int y = pen.nY;
        pen.Advance(18, 13);
        if (pen.nY != y) {
            ++wraps;
            EXPECT_EQ(pen.nX, 10);
            EXPECT_EQ(pen.nY - y, 12 + 14) << "the font height is the least tallest glyph";
        }
    }
    EXPECT_EQ(wraps, 1);

    pen.Advance(5, 20);
    const int y = pen.nY;
    pen.LineFeed();
    // A line feed adds 16 where a wrap adds 12, each on top of the line's tallest glyph. The 20
    // rows just advanced exceed the least height of 14, so the pen rises by 36.
    EXPECT_EQ(pen.nY - y, 16 + 20);
    EXPECT_EQ(pen.nX, 10);
}

TEST(TextFontLayoutTest, FormattedTextIsCutAt255Bytes)
{
    const std::string longFormat(300, 'x');
    // The limit applies to the expanded text, not to the format, which is only two characters long
    // here. A null format gives empty text.
    EXPECT_EQ(TextFont::FormatText("%s", longFormat.c_str()), std::string(255, 'x'));
    EXPECT_EQ(TextFont::FormatText("%d", 12), "12");
    EXPECT_EQ(TextFont::FormatText(nullptr), "");
}

class TextFontTest : public GLTestFixture {
protected:
    TextFontTest() : GLTestFixture(1024, 256) {}

    void SetUp() override
    {
        // The base fixture comes first because loading creates textures, which need a current GL
        // context. White is set so that the glyphs show up as ink.
        GLTestFixture::SetUp();
        ASSERT_TRUE(m_font.Load(kTestFontPath));
        glColor3f(1.0f, 1.0f, 1.0f);
    }
    void TearDown() override { m_font.Release(); }

    TextFont m_font;
};

TEST_F(TextFontTest, NumberIsDrawnRightOfAndAboveItsPosition)
{
    TextFont::PrintText(m_font, 50.0f, 100.0f, "%d", 12);
    const InkBox ink = FindInk(Gl());
    // Two digits of about 12 pixels each, standing on the baseline.
    EXPECT_TRUE(ink.Within(50, 99, 76, 116)) << ink.nMinX << "," << ink.nMinY << " " << ink.nMaxX << "," << ink.nMaxY;
    EXPECT_GE(ink.nMaxX - ink.nMinX, 15);
    EXPECT_GE(ink.nMaxY - ink.nMinY, 10);
}

TEST_F(TextFontTest, SecondLineLiesOneLineHeightBelow)
{
    TextFont::PrintText(m_font, 50.0f, 100.0f, "a");
    const InkBox first = FindInk(Gl());
    Clear();
    TextFont::PrintText(m_font, 50.0f, 100.0f, "a\nb");
    const std::vector<std::uint8_t> twoLines = Gl().ReadPixels();
    const InkBox both = FindInk(Gl());
    // Both letters stand on their baseline, so the lowest ink moves down by the line height.
    ASSERT_FALSE(first.bEmpty);
    // The line height of 22.22 falls on whole pixel rows, hence 22 with a tolerance of one.
    EXPECT_NEAR(first.nMinY - both.nMinY, 22, 1);

    // Printing the two letters separately, the second one line height lower, must give exactly the
    // same pixels as the single text with a newline.
    Clear();
    TextFont::PrintText(m_font, 50.0f, 100.0f, "a");
    TextFont::PrintText(m_font, 50.0f, 100.0f - 14.0f / 0.63f, "b");
    EXPECT_EQ(Gl().ReadPixels(), twoLines);
}

TEST_F(TextFontTest, LongFormatStaysInItsBuffer)
{
    // Without a percent sign the format is itself the output, so this passes 300 characters
    // through the formatting.
    const std::string format(300, 'x');
    TextFont::PrintText(m_font, 0.0f, 100.0f, format.c_str());
    EXPECT_FALSE(FindInk(Gl()).bEmpty);
}

TEST_F(TextFontTest, WideTextWrapsOnceToALineAbove)
{
    const std::string text(100, 'W');
    TextFont::PrintWideText(m_font, 10.0f, 20.0f, text.c_str());
    // The frame is searched in bands: rows 0 to 39, 40 to 79 and the remaining 176. The baselines
    // lie at 20 and 20 + 26 = 46, so each line has a band to itself and ink in the third would
    // mean a second wrap.
    const InkBox first = FindInk(Gl(), 0, 0, 1024, 40);
    const InkBox second = FindInk(Gl(), 0, 40, 1024, 40);
    const InkBox beyond = FindInk(Gl(), 0, 80, 1024, 176);
    ASSERT_FALSE(first.bEmpty);
    ASSERT_FALSE(second.bEmpty);
    EXPECT_TRUE(beyond.bEmpty);
    EXPECT_GT(first.nMaxX, 900);
    EXPECT_LT(second.nMaxX, 920);
    EXPECT_EQ(second.nMinY - first.nMinY, 12 + 14);
}

// The codes of '1' and '2' are 49 and 50, so 60 wide characters run past both positions. If they
// replaced those glyphs, the second print of 12 would differ from the first.
TEST_F(TextFontTest, WidePrintsLeaveTheAsciiGlyphsIntact)
{
    TextFont::PrintText(m_font, 50.0f, 100.0f, "%d", 12);
    const std::vector<std::uint8_t> before = Gl().ReadPixels();
    Clear();
    // Long enough to reach the character positions of the codes of '1' and '2'.
    TextFont::PrintWideText(m_font, 10.0f, 200.0f, std::string(60, 'W').c_str());
    Clear();
    TextFont::PrintText(m_font, 50.0f, 100.0f, "%d", 12);
    EXPECT_EQ(Gl().ReadPixels(), before);
}

// Only the ASCII glyphs' entries of the texture table get names.
TEST_F(TextFontTest, LoadNamesTheAsciiGlyphTexturesOnly)
{
    for (int code = 0; code < TextFont::kListCount; ++code)
        ASSERT_EQ(glIsTexture(m_font.m_pTextures[code]), GL_TRUE) << code;
    // Zero is never a name GL hands out, so it marks an entry without a texture. The first entry
    // after the ASCII glyphs and the last of the table are sampled.
    EXPECT_EQ(m_font.m_pTextures[TextFont::kListCount], 0u);
    EXPECT_EQ(m_font.m_pTextures[TextFont::kTextureTableSize - 1], 0u);
}

TEST_F(TextFontTest, RepeatedWidePrintsKeepOneTexturePerCharacter)
{
    for (int i = 0; i < 1000; ++i)
        TextFont::PrintWideText(m_font, 10.0f, 100.0f, "Size:");
    // "Size:" has five different characters, so the count stays at five however often it is
    // printed.
    EXPECT_EQ(m_font.m_vecWideTextures.size(), 5u);
    EXPECT_FALSE(FindInk(Gl()).bEmpty);
}

TEST_F(TextFontTest, MalformedUtf8IsSkippedByteByByte)
{
    // 0xff cannot start a character. 0xc3 needs a continuation byte, which '(' is not, so only
    // 0xc3 is dropped and '(' is still drawn. The last two bytes begin a three-byte character that
    // the text cuts short.
    TextFont::PrintWideText(m_font, 10.0f, 100.0f, "A\xff\xc3(B\xe2\x82");
    const std::vector<std::uint8_t> malformed = Gl().ReadPixels();
    Clear();
    TextFont::PrintWideText(m_font, 10.0f, 100.0f, "A(B");
    EXPECT_EQ(Gl().ReadPixels(), malformed);
}

struct UnloadedCase {
    const char* name;
    const char* path;
    // The one entry Load leaves in the log; empty for none.
    std::string entry;
};

// The log of the run goes to a folder of the test's own.
class UnloadedFontTest : public GLTestFixture, public ::testing::WithParamInterface<UnloadedCase> {
protected:
    void SetUp() override
    {
        GLTestFixture::SetUp();
        // The variable must point to the test's folder before Load runs, as the log is looked up
        // there. An unset variable leaves m_previous without a value, so TearDown can remove it
        // again instead of setting it to empty text.
        if (const char* previous = std::getenv("XDG_DATA_HOME"))
            m_previous = previous;
        ::setenv("XDG_DATA_HOME", m_folder.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_previous.has_value())
            ::setenv("XDG_DATA_HOME", m_previous->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    static std::string LogText()
    {
        std::wstring file;
        GetLogPath(file, true);
        std::ifstream in(ToUtf8(file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempFolder m_folder;
    std::optional<std::string> m_previous;
};

TEST_P(UnloadedFontTest, PrintersLeaveTheFrameUntouched)
{
    TextFont font;
    EXPECT_FALSE(font.Load(GetParam().path));
    EXPECT_FALSE(font.IsLoaded());
    const std::string log = LogText();
    // An entry has to begin at the first mention of Load. The second search starts one character
    // further on, so it would find any further entry.
    const std::size_t at = log.find("TextFont::Load");
    if (GetParam().entry.empty()) {
        EXPECT_EQ(at, std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find(GetParam().entry), at) << log;
        EXPECT_EQ(log.find("TextFont::Load", at + 1), std::string::npos) << log;
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    // The frame is read before and after both printers, so any pixel drawn with the unloaded font
    // would show.
    const std::vector<std::uint8_t> before = Gl().ReadPixels();
    TextFont::PrintText(font, 10.0f, 100.0f, "%d", 12);
    TextFont::PrintWideText(font, 10.0f, 100.0f, "Size:");
    EXPECT_EQ(Gl().ReadPixels(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A missing file is passed over without a log entry, while a file that exists but is no font
// leaves one. The names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Fonts, UnloadedFontTest,
    ::testing::Values(UnloadedCase{"MissingFile", "/nonexistent/Font.ttf", ""},
                      UnloadedCase{"NoFont", "/etc/os-release",
                                   "TextFont::Load FT_New_Face failed (there is probably a problem with your font "
                                   "file)\r"}),
    [](const ::testing::TestParamInfo<UnloadedCase>& info) { return std::string(info.param.name); });

} // namespace
