/*
 * Splits a file into lines inside one reusable buffer and takes words and numbers out of them
 * without copying text. NextLine searches the unread bytes between m_nBegin and m_nEnd for a line
 * feed and calls Fill when there is none. Fill moves those bytes, so earlier views no longer hold
 * their text. The static helpers keep no state and work on any view.
 */
#include "CTextLineReader.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

bool IsBlankChar(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

} // namespace

// At least 16 bytes, so the first read has room for the whole three-byte mark.
CTextLineReader::CTextLineReader(std::FILE* fp, std::size_t nCapacity)
    : m_fp(fp), m_buffer(nCapacity < 16 ? 16 : nCapacity)
{
}

bool CTextLineReader::Fill()
{
    // Done even when nothing can be read: NextLine counts on the unread bytes starting at offset 0
    // after a failed Fill.
    if (m_nBegin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_nBegin, m_nEnd - m_nBegin);
        m_nEnd -= m_nBegin;
        m_nBegin = 0;
    }
    // A full buffer must stop here, since a read of zero bytes would look like the end of the
    // file.
    if (m_bEof || m_nEnd == m_buffer.size())
        return false;
    const std::size_t n = std::fread(m_buffer.data() + m_nEnd, 1, m_buffer.size() - m_nEnd, m_fp);
    if (n == 0) {
        m_bEof = true;
        m_bFailed = std::ferror(m_fp) != 0;
        return false;
    }
    m_nEnd += n;
    if (m_bAtStart) {
        m_bAtStart = false;
        if (std::string_view(m_buffer.data(), m_nEnd).substr(0, UTF8_BOM.size()) == UTF8_BOM)
            m_nBegin = UTF8_BOM.size();
    }
    return true;
}

bool CTextLineReader::NextLine(std::string_view& line)
{
    m_bCut = false;
    // The line feed may lie several buffers ahead, so whole buffers are dropped until it turns up.
    // If the file ends first, the flag stays set and later calls return false too.
    while (m_bSkipRest) {
        const void* pFeed = std::memchr(m_buffer.data() + m_nBegin, '\n', m_nEnd - m_nBegin);
        if (pFeed != nullptr) {
            m_nBegin = static_cast<const char*>(pFeed) - m_buffer.data() + 1;
            m_bSkipRest = false;
        } else {
            m_nBegin = m_nEnd;
            if (!Fill())
                return false;
        }
    }
    for (;;) {
        const char* pBegin = m_buffer.data() + m_nBegin;
        const void* pFeed = std::memchr(pBegin, '\n', m_nEnd - m_nBegin);
        if (pFeed != nullptr) {
            const std::size_t nLength = static_cast<const char*>(pFeed) - pBegin;
            m_nBegin += nLength + 1;
            line = std::string_view(pBegin, nLength);
            break;
        }
        // The bytes may have moved, so the search starts over with fresh pointers.
        if (Fill())
            continue;
        if (m_nEnd - m_nBegin == m_buffer.size()) {
            // A full buffer without a line feed: hand out the front of the line, skip the rest.
            line = std::string_view(m_buffer.data(), m_nEnd);
            m_nBegin = m_nEnd;
            m_bCut = true;
            m_bSkipRest = true;
            return true;
        }
        if (m_nBegin == m_nEnd)
            return false;
        // The last line of a file that does not end with a line feed.
        line = std::string_view(m_buffer.data() + m_nBegin, m_nEnd - m_nBegin);
        m_nBegin = m_nEnd;
        break;
    }
    // For "ab\r\n" nLength is 3, and this leaves "ab".
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return true;
}

bool CTextLineReader::NextWord(std::string_view& text, std::string_view& word)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlankChar(text[i]))
        ++i;
    std::size_t j = i;
    while (j < text.size() && !IsBlankChar(text[j]))
        ++j;
    // With "  v 1", i is 2 and j is 3: the word is "v" and " 1" remains.
    word = text.substr(i, j - i);
    text.remove_prefix(j);
    return !word.empty();
}

bool CTextLineReader::IsBlank(std::string_view text)
{
    for (char c : text)
        if (!IsBlankChar(c))
            return false;
    return true;
}

bool CTextLineReader::EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

bool CTextLineReader::ParseNumber(std::string_view word, double& value)
{
    // from_chars takes no leading plus. In "+-5" the plus stays, so the conversion fails.
    if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+')
        word.remove_prefix(1);
    const char* pLast = word.data() + word.size();
    const std::from_chars_result r = std::from_chars(word.data(), pLast, value);
    return r.ec == std::errc() && r.ptr == pLast;
}
