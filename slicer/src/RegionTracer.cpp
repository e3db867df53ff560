/*
 * Turns intervals on equally spaced scanlines into closed outlines of the regions they cover.
 * AddScanline stores the interval ends in flat arrays divided by m_LineStarts. Trace then starts
 * at each unvisited left end and follows Successor up left sides and down right sides until it is
 * back at the start, while the visited flags keep an outline from being started twice. Lines must
 * be added in row order before tracing, each with ascending bounds.
 */
#include "RegionTracer.h"

namespace {

// Smallest index whose value is at least x in ascending values (their count when none). On
// values out of order it still ends, at some index.
int FirstAtLeast(std::span<const double> values, double x)
{
    int nLow = 0;
    int nHigh = static_cast<int>(values.size());
    while (nLow < nHigh) {
        const int nMid = nLow + (nHigh - nLow) / 2;
        if (values[static_cast<std::size_t>(nMid)] < x)
            nLow = nMid + 1;
        else
            nHigh = nMid;
    }
    return nLow;
}

// Largest index whose value is at most x in ascending values (-1 when none).
int LastAtMost(std::span<const double> values, double x)
{
    // Finds the first value above x and steps back one: for 2, 5, 9 and x = 5 the search ends at 2
    // and the result is 1.
    int nLow = 0;
    int nHigh = static_cast<int>(values.size());
    while (nLow < nHigh) {
        const int nMid = nLow + (nHigh - nLow) / 2;
        if (values[static_cast<std::size_t>(nMid)] <= x)
            nLow = nMid + 1;
        else
            nHigh = nMid;
    }
    return nLow - 1;
}

} // namespace

RegionTracer::RegionTracer(double dFirstY, double dStep) : m_dFirstY(dFirstY), m_dStep(dStep) {}

void RegionTracer::AddScanline(std::span<const IntervalBound> bounds)
{
    const std::size_t nFirst = m_Left.size();
    // Bounds are taken in pairs, and an unpaired last one is ignored.
    for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
        m_Left.push_back(bounds[i].x);
        m_Right.push_back(bounds[i + 1].x);
    }
    m_LeftVisited.resize(m_Left.size(), 0);
    m_RightVisited.resize(m_Right.size(), 0);
    // An entry ends its line and starts the next: lines of two and one intervals give 0, 2, 3. An
    // empty line needs its entry too, or later rows would get the wrong y.
    m_LineStarts.push_back(static_cast<int>(m_Left.size()));
    m_nUnvisited += 2 * static_cast<int>(m_Left.size() - nFirst);
}

std::span<const double> RegionTracer::Ends(int nLine, bool bRight) const
{
    const std::vector<double>& ends = bRight ? m_Right : m_Left;
    const auto nFirst = static_cast<std::size_t>(m_LineStarts[static_cast<std::size_t>(nLine)]);
    const auto nEnd = static_cast<std::size_t>(m_LineStarts[static_cast<std::size_t>(nLine) + 1]);
    // The span points into the vector, so it must not be kept across AddScanline.
    return std::span<const double>(ends).subspan(nFirst, nEnd - nFirst);
}

std::size_t RegionTracer::Index(int nLine, int nInterval) const
{
    return static_cast<std::size_t>(m_LineStarts[static_cast<std::size_t>(nLine)] + nInterval);
}

RegionTracer::End RegionTracer::Successor(const End& end) const
{
    const std::span<const double> left = Ends(end.nLine, false);
    const std::span<const double> right = Ends(end.nLine, true);
    const auto i = static_cast<std::size_t>(end.nInterval);
    const double dLeft = left[i];
    const double dRight = right[i];
    const int nLines = static_cast<int>(m_LineStarts.size()) - 1;
    if (!end.bRight) {
        // Up the left side.
        if (end.nLine + 1 < nLines) {
            const std::span<const double> aboveLeft = Ends(end.nLine + 1, false);
            const int j = FirstAtLeast(Ends(end.nLine + 1, true), dLeft);
            if (j < static_cast<int>(aboveLeft.size()) && aboveLeft[static_cast<std::size_t>(j)] <= dRight) {
                // The interval above may also cover the gap to the left neighbour, which closes
                // that gap from above. With 0 to 2 and 4 to 6 here and 1 to 5 above, the trace
                // goes from 4 across to 2 instead of up.
                if (i > 0 && aboveLeft[static_cast<std::size_t>(j)] <= right[i - 1])
                    return {end.nLine, end.nInterval - 1, true};
                return {end.nLine + 1, j, false};
            }
        }
        // Nothing above overlaps, so the trace crosses the top of this interval to its right end.
        return {end.nLine, end.nInterval, true};
    }
    // Down the right side.
    if (end.nLine > 0) {
        const std::span<const double> belowRight = Ends(end.nLine - 1, true);
        const int j = LastAtMost(Ends(end.nLine - 1, false), dRight);
        if (j >= 0 && belowRight[static_cast<std::size_t>(j)] >= dLeft) {
            // The mirror case: an interval below that spans the gap to the right neighbour sends
            // the trace across to that neighbour's left end.
            if (i + 1 < left.size() && belowRight[static_cast<std::size_t>(j)] >= left[i + 1])
                return {end.nLine, end.nInterval + 1, false};
            return {end.nLine - 1, j, true};
        }
    }
    return {end.nLine, end.nInterval, false};
}

bool RegionTracer::Visit(const End& end)
{
    char& flag = (end.bRight ? m_RightVisited : m_LeftVisited)[Index(end.nLine, end.nInterval)];
    if (flag != 0)
        return false;
    flag = 1;
    // Counted down only on a first visit, so the total stays equal to the number of clear flags.
    --m_nUnvisited;
    return true;
}

CPoint2D RegionTracer::PointOf(const End& end) const
{
    const std::size_t n = Index(end.nLine, end.nInterval);
    return {end.bRight ? m_Right[n] : m_Left[n], m_dFirstY + end.nLine * m_dStep};
}

void RegionTracer::Trace(const std::function<void(PointList*)>& onLoop)
{
    std::vector<CPoint2D> points;
    const int nLines = static_cast<int>(m_LineStarts.size()) - 1;
    for (int k = 0; k < nLines; ++k) {
        const int nIntervals = static_cast<int>(Ends(k, false).size());
        for (int i = 0; i < nIntervals; ++i) {
            // Left ends suffice as starts, because every way down right sides finally crosses to a
            // left end.
            const End start{k, i, false};
            if (!Visit(start))
                continue;
            // The ends not yet visited bound the length of any trace that closes.
            const int nLimit = m_nUnvisited + 1;
            points.assign(1, PointOf(start));
            bool bClosed = false;
            End end = start;
            // The extra step is the return to the start: with three ends unvisited, up to three
            // points are added before it.
            for (int nStep = 0; nStep < nLimit; ++nStep) {
                end = Successor(end);
                if (end == start) {
                    bClosed = true;
                    break;
                }
                Visit(end);
                points.push_back(PointOf(end));
            }
            // A dropped trace leaves its ends visited, so they do not start another one.
            if (!bClosed)
                continue;
            // Traced with the region on the right; handed out reversed, in one node block.
            auto* pLoop = new PointList(10);
            pLoop->Reserve(static_cast<int>(points.size()) + 1);
            // Points a, b, c are handed out as a, c, b, a, which closes the loop and explains the
            // extra node reserved.
            pLoop->AddTail(points.front());
            for (auto it = points.rbegin(); it != points.rend(); ++it)
                pLoop->AddTail(*it);
            // The callback takes over the list, which is not deleted here.
            onLoop(pLoop);
        }
    }
}
