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

// A normal component in single precision; values beyond its range become infinite rather than
// undefined.
float ToFloat(double d)
{
    if (d > FLT_MAX)
        return HUGE_VALF;
    if (d < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(d);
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

    double values[3];
    if (m_reader.LastLineCut() || !NumbersAfter(line, 2, values))
        return Result::Damaged;
    for (int i = 0; i < 3; ++i)
        facet.fNormal[i] = ToFloat(values[i]);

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
