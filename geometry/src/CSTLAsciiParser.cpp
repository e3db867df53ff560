#include "CSTLAsciiParser.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

bool FirstWordIs(std::string_view line, std::string_view keyword)
{
    std::string_view word;
    return CTextLineReader::NextWord(line, word) && CTextLineReader::EqualsNoCase(word, keyword);
}

// The three numbers after the first nSkip words of a line; words after them are ignored.
bool NumbersAfter(std::string_view line, int nSkip, double (&values)[3])
{
    std::string_view word;
    for (int i = 0; i < nSkip; ++i)
        if (!CTextLineReader::NextWord(line, word))
            return false;
    for (double& value : values)
        if (!CTextLineReader::NextWord(line, word) || !CTextLineReader::ParseNumber(word, value))
            return false;
    return true;
}

// The normal after the first two words of a facet line. The mesh computes its own normals, so
// a component that is not a finite number in single precision (older exporters print
// "-1.#IND00e+000" or "1.#QNAN0" for degenerate facets) reads as 0; only missing words are
// damage.
bool NormalAfter(std::string_view line, float (&normal)[3])
{
    std::string_view word;
    for (int i = 0; i < 2; ++i)
        if (!CTextLineReader::NextWord(line, word))
            return false;
    for (float& component : normal) {
        if (!CTextLineReader::NextWord(line, word))
            return false;
        double value = 0.0;
        if (!CTextLineReader::ParseNumber(word, value) || !(std::fabs(value) <= FLT_MAX))
            value = 0.0;
        component = static_cast<float>(value);
    }
    return true;
}

} // namespace

void CSTLAsciiParser::ReadFirstLine(std::FILE* fp, char* pOut, std::size_t nMax)
{
    if (nMax == 0)
        return;
    CTextLineReader reader(fp, 4096);
    std::string_view line;
    if (!reader.NextLine(line))
        line = {};
    const std::size_t n = std::min(line.size(), nMax - 1);
    std::memcpy(pOut, line.data(), n);
    pOut[n] = '\0';
}

bool CSTLAsciiParser::NextContentLine(std::string_view& line)
{
    while (m_reader.NextLine(line))
        if (!CTextLineReader::IsBlank(line))
            return true;
    return false;
}

bool CSTLAsciiParser::SeekFacetLine(std::string_view& line)
{
    while (NextContentLine(line))
        if (FirstWordIs(line, "facet"))
            return true;
    return false;
}

CSTLAsciiParser::Result CSTLAsciiParser::Next(tagSTLTextFacet& facet)
{
    std::string_view line;
    bool bHaveLine;
    if (!m_bStarted) {
        m_bStarted = true;
        bHaveLine = SeekFacetLine(line);
    } else {
        bHaveLine = NextContentLine(line);
        if (bHaveLine && FirstWordIs(line, "endsolid"))
            bHaveLine = SeekFacetLine(line);
    }
    if (!bHaveLine)
        return m_reader.Failed() ? Result::Damaged : Result::End;

    if (m_reader.LastLineCut() || !NormalAfter(line, facet.fNormal))
        return Result::Damaged;

    if (!NextContentLine(line))
        return Result::Damaged;
    for (auto& corner : facet.dCorner) {
        if (!NextContentLine(line) || m_reader.LastLineCut() || !NumbersAfter(line, 1, corner))
            return Result::Damaged;
        if (!std::isfinite(corner[0]) || !std::isfinite(corner[1]) || !std::isfinite(corner[2]))
            return Result::Damaged;
    }
    for (int i = 0; i < 2; ++i)
        if (!NextContentLine(line))
            break;
    return m_reader.Failed() ? Result::Damaged : Result::Facet;
}
