/*
 * Checks CTextLineReader by running small in-memory texts through a temporary file and comparing
 * the lines and cut flags that come back. MemoryFile prepares the stream and AllLines drains a
 * reader over it, with the buffer capacity chosen by the test. The static word and number helpers
 * are tested directly on string literals, without a stream.
 */
#include "geometry/src/CTextLineReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr MemoryFile(const std::string& text)
{
    FilePtr fp(std::tmpfile());
    std::fwrite(text.data(), 1, text.size(), fp.get());
    // Going from writing to reading needs a reposition, and the reader must start at the first
    // byte.
    std::rewind(fp.get());
    return fp;
}

// When pCut is given it receives one flag per returned line, at the same index.
std::vector<std::string> AllLines(std::FILE* fp, std::size_t nCapacity, std::vector<bool>* pCut = nullptr)
{
    CTextLineReader reader(fp, nCapacity);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.NextLine(line)) {
        // Copies the characters, so the result does not depend on the view after the next NextLine
        // call.
        lines.emplace_back(line);
        if (pCut != nullptr)
            pCut->push_back(reader.LastLineCut());
    }
    return lines;
}

} // namespace

TEST(TextLineReader, SplitsLfCrlfAndAFinalLineWithoutFeed)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\xEF\xBB\xBFsolid x\n", {"solid x"}},
        {"", {}},
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        FilePtr fp = MemoryFile(c.text);
        EXPECT_EQ(AllLines(fp.get(), 64), c.lines) << c.text;
    }
}

TEST(TextLineReader, LinesAcrossBufferRefillsAndCutLongLines)
{
    // A 16-byte buffer: "0123456789abcdef..." does not fit, the short lines around it cross refills.
    FilePtr fp = MemoryFile("short one\n0123456789abcdefXYZ\nnext line\nlast");
    std::vector<bool> cut;
    const std::vector<std::string> lines = AllLines(fp.get(), 16, &cut);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "short one");
    // The first 16 characters fill the buffer; "XYZ" is dropped rather than returned as a line of
    // its own.
    EXPECT_EQ(lines[1], "0123456789abcdef");
    EXPECT_EQ(lines[2], "next line");
    EXPECT_EQ(lines[3], "last");
    EXPECT_EQ(cut, (std::vector<bool>{false, true, false, false}));
}

TEST(TextLineReader, WordsAndCaseFreeKeywords)
{
    std::string_view text = " \tfacet  normal\r";
    std::string_view word;
    // Each call moves text past the word it returns. The trailing "\r" counts as blank, so the
    // third call finds nothing.
    ASSERT_TRUE(CTextLineReader::NextWord(text, word));
    EXPECT_EQ(word, "facet");
    ASSERT_TRUE(CTextLineReader::NextWord(text, word));
    EXPECT_EQ(word, "normal");
    EXPECT_FALSE(CTextLineReader::NextWord(text, word));
    EXPECT_TRUE(CTextLineReader::EqualsNoCase("FaCeT", "facet"));
    EXPECT_FALSE(CTextLineReader::EqualsNoCase("facets", "facet"));
}

TEST(TextLineReader, NumbersAreWholeWordsIndependentOfLocale)
{
    struct Case {
        const char* word;
        bool ok;
        double value;
    };
    // The whole word must be a number: "1.5abc" fails instead of giving 1.5, and 1e400 fails
    // because it exceeds the range of a double.
    const Case cases[] = {
        {"1.5", true, 1.5},
        {"-2.5e-3", true, -0.0025},
        {"+1.000000e+002", true, 100.0},
        {"7", true, 7.0},
        {"1,5", false, 0},
        {"1.5abc", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"+-1", false, 0},
        {"0x10", false, 0},
        {"1e400", false, 0},
        {"vertex", false, 0},
    };
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_EQ(CTextLineReader::ParseNumber(c.word, value), c.ok) << c.word;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.word;
        }
    }
}
