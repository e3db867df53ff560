#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

// Reads a text file line by line through one fixed buffer, handing out each line as a view into
// that buffer (valid until the next call), so a large ASCII model is never copied per line or per
// word. Lines end at a line feed; a carriage return before it is dropped, so CRLF files read the
// same as LF files. A UTF-8 byte-order mark at the start of the file is skipped.
//
// A line longer than the buffer is handed out cut to the buffer's length and flagged, and the
// rest of it is skipped: the caller decides whether such a line is damage.
class CTextLineReader {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 1 << 16;

    explicit CTextLineReader(std::FILE* fp, std::size_t nCapacity = DEFAULT_CAPACITY);
    CTextLineReader(const CTextLineReader&) = delete;
    CTextLineReader& operator=(const CTextLineReader&) = delete;

    // The next line; false at the end of the file (or when reading fails: see Failed).
    bool NextLine(std::string_view& line);
    // true when the line last handed out was cut.
    bool LastLineCut() const { return m_bCut; }
    // true when the file could not be read to its end.
    bool Failed() const { return m_bFailed; }

    // Takes the next word (a run of characters other than space, tab, CR, VT and FF) off the
    // front of the text; false when only blanks are left.
    static bool NextWord(std::string_view& text, std::string_view& word);
    // true when the text holds nothing but blanks.
    static bool IsBlank(std::string_view text);
    // ASCII comparison without regard to letter case.
    static bool EqualsNoCase(std::string_view a, std::string_view b);
    // Converts one whole word to a number, independently of the process locale: "1.5" is
    // one and a half under every locale, "1,5" is never a number. A leading '+' is accepted;
    // "nan" and "inf" convert (the caller decides whether they are allowed); anything
    // left over after the number, or a value outside the range of double, gives false.
    static bool ParseNumber(std::string_view word, double& value);

private:
    // Moves the unread bytes to the front and fills the rest; false when nothing more came.
    bool Fill();

    std::FILE* m_fp;
    std::vector<char> m_buffer;
    std::size_t m_nBegin = 0;
    std::size_t m_nEnd = 0;
    bool m_bEof = false;
    bool m_bFailed = false;
    bool m_bCut = false;
    // The rest of a cut line is still to be skipped before the next line.
    bool m_bSkipRest = false;
    bool m_bAtStart = true;
};
