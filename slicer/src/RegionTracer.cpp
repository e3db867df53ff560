#include "RegionTracer.h"

namespace {

// Smallest index whose value is at least x in an ascending vector (its size when none). On a
// vector out of order it still ends, at some index.
int FirstAtLeast(const std::vector<double>& values, double x)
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

// Largest index whose value is at most x in an ascending vector (-1 when none).
int LastAtMost(const std::vector<double>& values, double x)
{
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

void RegionTracer::AddScanline(const PointList* pList)
{
    Scanline& line = m_Lines.emplace_back();
    for (KS__POSITION pos = pList->GetHeadPosition(); pos != nullptr;) {
        const double dStart = pList->GetNext(pos).x;
        if (pos == nullptr)
            break;
        line.left.push_back(dStart);
        line.right.push_back(pList->GetNext(pos).x);
    }
    line.leftVisited.assign(line.left.size(), 0);
    line.rightVisited.assign(line.right.size(), 0);
    m_nUnvisited += 2 * static_cast<int>(line.left.size());
}

RegionTracer::End RegionTracer::Successor(const End& end) const
{
    const Scanline& line = m_Lines[static_cast<std::size_t>(end.nLine)];
    const auto i = static_cast<std::size_t>(end.nInterval);
    const double dLeft = line.left[i];
    const double dRight = line.right[i];
    if (!end.bRight) {
        // Up the left side.
        if (end.nLine + 1 < static_cast<int>(m_Lines.size())) {
            const Scanline& above = m_Lines[static_cast<std::size_t>(end.nLine + 1)];
            const int j = FirstAtLeast(above.right, dLeft);
            if (j < static_cast<int>(above.left.size()) &&
                above.left[static_cast<std::size_t>(j)] <= dRight) {
                if (i > 0 && above.left[static_cast<std::size_t>(j)] <= line.right[i - 1])
                    return {end.nLine, end.nInterval - 1, true};
                return {end.nLine + 1, j, false};
            }
        }
        return {end.nLine, end.nInterval, true};
    }
    // Down the right side.
    if (end.nLine > 0) {
        const Scanline& below = m_Lines[static_cast<std::size_t>(end.nLine - 1)];
        const int j = LastAtMost(below.left, dRight);
        if (j >= 0 && below.right[static_cast<std::size_t>(j)] >= dLeft) {
            if (i + 1 < line.left.size() && below.right[static_cast<std::size_t>(j)] >= line.left[i + 1])
                return {end.nLine, end.nInterval + 1, false};
            return {end.nLine - 1, j, true};
        }
    }
    return {end.nLine, end.nInterval, false};
}

bool RegionTracer::Visit(const End& end)
{
    Scanline& line = m_Lines[static_cast<std::size_t>(end.nLine)];
    std::vector<char>& visited = end.bRight ? line.rightVisited : line.leftVisited;
    char& flag = visited[static_cast<std::size_t>(end.nInterval)];
    if (flag != 0)
        return false;
    flag = 1;
    --m_nUnvisited;
    return true;
}

CPoint2D RegionTracer::PointOf(const End& end) const
{
    const Scanline& line = m_Lines[static_cast<std::size_t>(end.nLine)];
    const auto i = static_cast<std::size_t>(end.nInterval);
    return {end.bRight ? line.right[i] : line.left[i], m_dFirstY + end.nLine * m_dStep};
}

void RegionTracer::Trace(const std::function<void(PointList*)>& onLoop)
{
    std::vector<CPoint2D> points;
    for (int k = 0; k < static_cast<int>(m_Lines.size()); ++k) {
        for (int i = 0; i < static_cast<int>(m_Lines[static_cast<std::size_t>(k)].left.size()); ++i) {
            const End start{k, i, false};
            if (!Visit(start))
                continue;
            // The ends not yet visited bound the length of any trace that closes.
            const int nLimit = m_nUnvisited + 1;
            points.assign(1, PointOf(start));
            bool bClosed = false;
            End end = start;
            for (int nStep = 0; nStep < nLimit; ++nStep) {
                end = Successor(end);
                if (end == start) {
                    bClosed = true;
                    break;
                }
                Visit(end);
                points.push_back(PointOf(end));
            }
            if (!bClosed)
                continue;
            // Traced with the region on the right; handed out reversed.
            auto* pLoop = new PointList(10);
            pLoop->AddTail(points.front());
            for (auto it = points.rbegin(); it != points.rend(); ++it)
                pLoop->AddTail(*it);
            onLoop(pLoop);
        }
    }
}
