#include "slicer/CHatchOffseter.h"

#include "RegionTracer.h"
#include "slicer/CLayerProcessor.h"
#include "slicer/OffsetLoopLayer.h"

#include "geometry/GeometryFunctions.h"
#include "geometry/IntervalList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace {

using IntervalList = CHatchOffseter::IntervalList;

constexpr double kStart = 0.0;
constexpr double kEnd = 1.0;
constexpr double kSubtractShift = 2.0;

// Gaps narrower than this are closed and intervals shorter than this dropped after each merge.
constexpr double kMergeTolerance = 0.01;
// An interval narrower than this many offsets vanishes when shrunk; a gap as narrow closes
// when grown.
constexpr double kVanishFactor = 2.01;
// Offsets below this build no bands.
constexpr double kMinBandOffset = 1e-4;
// Traced loops of this many points or fewer (closing point counted) are dropped.
constexpr int kSmallestTrace = 4;
// Direction change, in degrees, up to which traced points on a straight run are thinned out.
constexpr double kThinAngle = 0.1;
// Grid steps from which MODE_LOOPS offsets polygons instead of scanning.
constexpr double kPolygonStep = 1.0;

// Relabels the boundaries 0, 1, 0, 1, ... (plus dShift) by position.
void Relabel(IntervalList& bounds, double dShift)
{
    for (std::size_t i = 0; i < bounds.size(); ++i)
        bounds[i].y = (i % 2 == 0 ? kStart : kEnd) + dShift;
}

// Ends a merge: only starts and ends in alternation, narrow gaps closed, short pieces dropped.
void FinishMerge(IntervalList& bounds)
{
    if (bounds.size() % 2 != 0)
        bounds.pop_back();
    Relabel(bounds, 0.0);
    LinkPL(bounds, kMergeTolerance);
    RemoveShortPL(bounds, kMergeTolerance);
}

// Moves the boundaries taken in pairs from nFirst (an unpaired last one stays): a pair whose
// second x lies less than dVanish beyond its first goes, the others' first boundary moves by
// dMove and their second by -dMove.
void MovePairs(IntervalList& bounds, std::size_t nFirst, double dMove, double dVanish)
{
    std::size_t nKept = nFirst;
    std::size_t i = nFirst;
    for (; i + 1 < bounds.size(); i += 2) {
        IntervalBound first = bounds[i];
        IntervalBound second = bounds[i + 1];
        if (second.x - first.x < dVanish)
            continue;
        first.x += dMove;
        second.x -= dMove;
        bounds[nKept++] = first;
        bounds[nKept++] = second;
    }
    for (; i < bounds.size(); ++i)
        bounds[nKept++] = bounds[i];
    bounds.resize(nKept);
}

// Shrinks every interval by dMove at both ends; intervals narrower than dVanish go.
void ShrinkIntervals(IntervalList& bounds, double dMove, double dVanish)
{
    MovePairs(bounds, 0, dMove, dVanish);
}

// Grows every interval by dMove at both ends; gaps narrower than dVanish close.
void GrowIntervals(IntervalList& bounds, double dMove, double dVanish)
{
    if (bounds.size() < 2)
        return;
    bounds.front().x -= dMove;
    bounds.back().x += dMove;
    // The gaps: each end with the start after it.
    MovePairs(bounds, 1, dMove, dVanish);
}

// Appends the processor's crossings at its sweep height as alternating starts and ends; an odd
// last crossing is dropped.
void AppendCrossings(const CLayerProcessor& processor, IntervalList& bounds)
{
    const std::vector<tagActiveEdge>& edges = processor.GetActiveEdges();
    const std::size_t nEven = edges.size() - edges.size() % 2;
    for (std::size_t i = 0; i < nEven; ++i)
        bounds.push_back({edges[i].dX, i % 2 == 0 ? kStart : kEnd});
}

// The second operand of a merge, one array per thread, kept between calls: a layer merges
// thousands of scanlines, each with a few boundaries.
IntervalList& ThreadOperand()
{
    thread_local IntervalList operand;
    return operand;
}

// The scan converter of band pieces, one per thread: a layer's bands make thousands of small
// pieces, and building a converter for each cost more than scanning them.
CLayerProcessor& BandProcessor()
{
    thread_local CLayerProcessor processor;
    return processor;
}

void CollectLoops(const tagLoopTreeNode* pLoop, std::vector<const tagLoopTreeNode*>& loops)
{
    loops.push_back(pLoop);
    for (KS__POSITION pos = pLoop->childList.GetHeadPosition(); pos != nullptr;)
        CollectLoops(pLoop->childList.GetNext(pos), loops);
}

std::vector<const tagLoopTreeNode*> AllLoops(const CLayer* pLayer)
{
    std::vector<const tagLoopTreeNode*> loops;
    if (pLayer != nullptr) {
        for (KS__POSITION pos = pLayer->m_RootLoopList.GetHeadPosition(); pos != nullptr;)
            CollectLoops(pLayer->m_RootLoopList.GetNext(pos), loops);
    }
    return loops;
}

// w turned counter-clockwise by dAngle.
CPoint2D Rotate(const CPoint2D& w, double dAngle)
{
    const double c = std::cos(dAngle);
    const double s = std::sin(dAngle);
    return {w.x * c - w.y * s, w.x * s + w.y * c};
}

// Plain root of the squares: lengths here are millimetres, far from overflow, and this is the
// inner loop of the curvature walk (std::hypot costs several times as much).
double Length(const CPoint2D& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// The unit vector from q through p.
CPoint2D UnitBeyond(const CPoint2D& q, const CPoint2D& p)
{
    const CPoint2D w = p - q;
    return w * (1.0 / Length(w));
}

bool IsFinite(const CPoint2D& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Walks dArc along the polyline from points[nIndex], backwards (nStep -1) or forwards (+1),
// wrapping at the ends and passing over segments of no length. Returns the point reached (the
// last point walked to when the whole polyline is shorter) and the length of the first segment
// walked in dFirst (0 when there was none).
CPoint2D WalkArc(const std::vector<CPoint2D>& points, int nIndex, int nStep, double dArc, double& dFirst)
{
    const int n = static_cast<int>(points.size());
    dFirst = 0.0;
    int i = nIndex;
    for (int walked = 0; walked < n; ++walked) {
        const int j = (i + nStep + n) % n;
        const CPoint2D& from = points[static_cast<std::size_t>(i)];
        const CPoint2D& to = points[static_cast<std::size_t>(j)];
        const double dLength = Length(to - from);
        i = j;
        if (dLength <= 0.0)
            continue;
        if (dFirst == 0.0)
            dFirst = dLength;
        if (dLength >= dArc)
            return from + (to - from) * (dArc / dLength);
        dArc -= dLength;
    }
    return points[static_cast<std::size_t>(i)];
}

} // namespace

CHatchOffseter::CHatchOffseter() = default;

CHatchOffseter::~CHatchOffseter() = default;

bool CHatchOffseter::Init(double dFirstY, int nCount, double dStep)
{
    Clear();
    if (!(dStep >= MIN_STEP) || !std::isfinite(dStep) || !std::isfinite(dFirstY) || nCount < 0)
        return false;
    m_dFirstY = dFirstY;
    m_dStep = dStep;
    m_nCount = nCount;
    return true;
}

CHatchOffseter::RebuildArrays& CHatchOffseter::ThreadRebuildArrays()
{
    thread_local RebuildArrays arrays;
    return arrays;
}

void CHatchOffseter::Adopt(RebuildArrays& arrays)
{
    if (arrays.bounds.empty()) {
        m_Bounds = {};
        m_LineEnds = {};
    } else {
        // A region that shrank much gives the rest of its array back.
        if (m_Bounds.capacity() > 2 * arrays.bounds.size())
            m_Bounds = {};
        m_Bounds.assign(arrays.bounds.begin(), arrays.bounds.end());
        m_LineEnds.assign(arrays.ends.begin(), arrays.ends.end());
    }
    arrays.bounds.clear();
    arrays.ends.clear();
}

std::span<const IntervalBound> CHatchOffseter::GetScanline(int k) const
{
    if (m_LineEnds.empty())
        return {};
    const auto nEnd = static_cast<std::size_t>(m_LineEnds[static_cast<std::size_t>(k)]);
    const auto nBegin = k == 0 ? std::size_t{0} : static_cast<std::size_t>(m_LineEnds[static_cast<std::size_t>(k) - 1]);
    return std::span<const IntervalBound>(m_Bounds).subspan(nBegin, nEnd - nBegin);
}

void CHatchOffseter::SetScanline(int k, IntervalList& points)
{
    if (m_LineEnds.empty()) {
        if (points.empty())
            return;
        m_LineEnds.assign(static_cast<std::size_t>(m_nCount), 0);
    }
    const std::span<const IntervalBound> line = GetScanline(k);
    const auto nBegin = static_cast<std::ptrdiff_t>(line.data() - m_Bounds.data());
    const auto nShift = static_cast<int>(points.size()) - static_cast<int>(line.size());
    m_Bounds.erase(m_Bounds.begin() + nBegin, m_Bounds.begin() + nBegin + static_cast<std::ptrdiff_t>(line.size()));
    m_Bounds.insert(m_Bounds.begin() + nBegin, points.begin(), points.end());
    for (std::size_t j = static_cast<std::size_t>(k); j < m_LineEnds.size(); ++j)
        m_LineEnds[j] += nShift;
    points.clear();
}

void CHatchOffseter::Clear()
{
    m_Bounds = {};
    m_LineEnds = {};
    m_BandPoints = {};
    m_BandHeads = {};
    m_nCount = 0;
}

CLayer* CHatchOffseter::Offset(double dZ, double dTolerance, int nMode)
{
    if (m_dStep >= kPolygonStep && nMode == MODE_LOOPS)
        return OffsetLoopLayer(m_pSource, m_dOffset, m_nSide, dZ);

    ScanSource(true);
    if (m_dOffset >= kMinBandOffset)
        AddBands();
    MergeBands();

    if (nMode != MODE_LOOPS && nMode != MODE_HATCHES && nMode != MODE_BOTH)
        return nullptr;
    auto* pLayer = new CLayer;
    pLayer->m_dZ = dZ;
    if (nMode == MODE_HATCHES || nMode == MODE_BOTH)
        ToHatchLines(pLayer);
    if (nMode == MODE_LOOPS || nMode == MODE_BOTH)
        ToLoops(pLayer, dZ, dTolerance);
    return pLayer;
}

void CHatchOffseter::ScanLayer()
{
    ScanSource(false);
}

void CHatchOffseter::ScanSource(bool bOffset)
{
    const double dStep = m_dStep;
    Clear();
    CLayerProcessor processor;
    processor.AddLayer(m_pSource);
    if (processor.GetDroppedLoopCount() > 0)
        std::fprintf(stderr, "Region: %d loops with points that are not numbers left out\n",
                     processor.GetDroppedLoopCount());
    if (processor.GetPointCount() == 0)
        return;

    const CBoundBox2D& box = processor.GetBoundBox();
    const double dMargin = 2.0 * m_dOffset;
    const double dFirstY = std::trunc((box.ptMin.y - dMargin) / dStep) * dStep;
    const double dTopY = std::trunc((box.ptMax.y + dMargin) / dStep) * dStep;
    const double dRound = dFirstY > dTopY ? -0.1 : 0.1;
    const double dCount = std::trunc((dTopY - dFirstY) / dStep + dRound) + 1.0;
    if (!Init(dFirstY, dCount > 0.0 ? static_cast<int>(dCount) : 0, dStep))
        return;

    RebuildScanlines([&](int k, IntervalList& line) {
        processor.SetSweep(GetScanlineY(k));
        AppendCrossings(processor, line);
        if (bOffset)
            OffsetIntervals(line);
    });
}

void CHatchOffseter::OffsetIntervals(IntervalList& bounds) const
{
    const double dMove = m_dOffset * std::max(0.0, 1.0 - m_dCurvatureLimit);
    const double dVanish = kVanishFactor * m_dOffset;
    if (m_nSide == SIDE_INWARD)
        ShrinkIntervals(bounds, dMove, dVanish);
    else
        GrowIntervals(bounds, dMove, dVanish);
}

void CHatchOffseter::AddBands()
{
    for (const tagLoopTreeNode* pLoop : AllLoops(m_pSource)) {
        if (pLoop->bClosed != 1 || pLoop->pPointList == nullptr || !CLayerProcessor::IsFiniteLoop(pLoop))
            continue;
        std::vector<CPoint2D> points;
        points.reserve(static_cast<std::size_t>(pLoop->pPointList->GetCount()));
        for (KS__POSITION pos = pLoop->pPointList->GetHeadPosition(); pos != nullptr;) {
            const CPoint2D& pt = pLoop->pPointList->GetNext(pos);
            if (points.empty() || !(points.back() == pt))
                points.push_back(pt);
        }
        if (m_nSide != SIDE_INWARD)
            std::reverse(points.begin(), points.end());
        PolylineBand(points);
    }
}

void CHatchOffseter::PolylineBand(const std::vector<CPoint2D>& points)
{
    const std::size_t n = points.size();
    if (n < 2 || (n < 4 && points.front() == points.back()))
        return;

    // The band's offset points of every vertex (none where the directions are unknown).
    struct VertexOffset {
        CPoint2D points[2];
        int nCount = 0;
    };
    std::vector<VertexOffset> offsets(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CPoint2D& A = points[i == 0 ? n - 1 : i - 1];
        const CPoint2D& B = points[i + 1 == n ? 0 : i + 1];
        const double dScaled = CurvatureFactor(points, static_cast<int>(i), m_dOffset);
        VertexOffset& offset = offsets[i];
        const int nCode = OffsetVertex(A, points[i], B, dScaled, offset.points);
        if (nCode == 1 || nCode == 3)
            offset.nCount = 1;
        else if (nCode == 2 || nCode == 4)
            offset.nCount = 2;
    }

    // A piece ends where the polyline turns back against the piece's first segment, so that no
    // piece of the band folds over itself.
    std::vector<CPoint2D> polygon;
    const auto addPiece = [&](std::size_t nFirst, std::size_t nLast) {
        polygon.assign(points.begin() + static_cast<std::ptrdiff_t>(nFirst),
                       points.begin() + static_cast<std::ptrdiff_t>(nLast) + 1);
        for (std::size_t i = nLast + 1; i-- > nFirst;) {
            for (int j = offsets[i].nCount; j-- > 0;)
                polygon.push_back(offsets[i].points[j]);
        }
        AddBandPiece(polygon);
    };
    std::size_t nFirst = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const CPoint2D first = points[nFirst + 1] - points[nFirst];
        const CPoint2D next = points[i + 1] - points[i];
        if (first.x * next.x + first.y * next.y < 0.0) {
            addPiece(nFirst, i);
            nFirst = i;
        }
    }
    addPiece(nFirst, n - 1);
}

void CHatchOffseter::AddBandPiece(const std::vector<CPoint2D>& polygon)
{
    if (m_nCount == 0 || polygon.size() < 3)
        return;
    CLayerProcessor& processor = BandProcessor();
    processor.Reset();
    processor.AddPolygon(polygon);
    const CBoundBox2D& box = processor.GetBoundBox();
    const double dFirst = std::floor((box.ptMin.y - m_dFirstY) / m_dStep);
    if (!(dFirst < m_nCount))
        return;
    for (int k = std::max(0, static_cast<int>(dFirst)); k < m_nCount; ++k) {
        const double y = GetScanlineY(k);
        if (y > box.ptMax.y)
            break;
        processor.SetSweep(y);
        if (processor.GetActiveEdges().size() >= 2)
            InsertBandCrossings(k, processor.GetActiveEdges());
    }
}

void CHatchOffseter::InsertBandCrossings(int k, const std::vector<tagActiveEdge>& edges)
{
    if (m_BandHeads.empty())
        m_BandHeads.assign(static_cast<std::size_t>(m_nCount), NO_BAND_POINT);
    int& nHead = m_BandHeads[static_cast<std::size_t>(k)];
    // The crossing after which the next one goes (NO_BAND_POINT: at the head), and the one
    // before which it goes.
    int nPrev = NO_BAND_POINT;
    int nNext = nHead;
    const std::size_t nEven = edges.size() - edges.size() % 2;
    for (std::size_t i = 0; i < nEven; ++i) {
        const double x = edges[i].dX;
        while (nNext != NO_BAND_POINT && m_BandPoints[static_cast<std::size_t>(nNext)].x <= x) {
            nPrev = nNext;
            nNext = m_BandPoints[static_cast<std::size_t>(nNext)].nNext;
        }
        const int nNew = static_cast<int>(m_BandPoints.size());
        m_BandPoints.push_back({x, static_cast<int>(i % 2), nNext});
        (nPrev == NO_BAND_POINT ? nHead : m_BandPoints[static_cast<std::size_t>(nPrev)].nNext) = nNew;
        nPrev = nNew;
    }
}

void CHatchOffseter::MergeBands()
{
    const bool bInward = m_nSide == SIDE_INWARD;
    IntervalList& band = ThreadOperand();
    RebuildScanlines([&](int k, IntervalList& merged) {
        const std::span<const IntervalBound> line = GetScanline(k);
        merged.assign(line.begin(), line.end());
        const int nFirst = m_BandHeads.empty() ? NO_BAND_POINT : m_BandHeads[static_cast<std::size_t>(k)];
        if (nFirst == NO_BAND_POINT) {
            FinishMerge(merged);
            return;
        }
        band.clear();
        for (int n = nFirst; n != NO_BAND_POINT; n = m_BandPoints[static_cast<std::size_t>(n)].nNext) {
            const BandPoint& point = m_BandPoints[static_cast<std::size_t>(n)];
            band.push_back({point.x, point.nCode == 0 ? kStart : kEnd});
        }
        UnionPL(band);
        if (bInward) {
            for (IntervalBound& bound : band)
                bound.y += kSubtractShift;
        }
        InsertToPL(merged, band);
        if (bInward)
            SubPL(merged);
        else
            UnionPL(merged);
        FinishMerge(merged);
    });
    m_BandPoints = {};
    m_BandHeads = {};
}

int CHatchOffseter::OffsetVertex(const CPoint2D& A, const CPoint2D& P, const CPoint2D& B, double dScaled,
                                 CPoint2D out[2]) const
{
    if ((A == P && B == P) || !IsFinite(A) || !IsFinite(P) || !IsFinite(B) || !std::isfinite(dScaled))
        return 0;
    // A neighbour on P stands for the point one unit beyond P on the other edge's line.
    const CPoint2D prev = A == P ? P + UnitBeyond(B, P) : A;
    const CPoint2D next = B == P ? P + UnitBeyond(A, P) : B;
    CPoint2D u = P - prev;
    CPoint2D v = next - P;
    const double dLengthU = Length(u);
    const double dLengthV = Length(v);
    if (!(dLengthU > 0.0) || !(dLengthV > 0.0))
        return 0;
    u = u * (1.0 / dLengthU);
    v = v * (1.0 / dLengthV);

    const double J = std::clamp(u.x * v.x + u.y * v.y, -1.0, 1.0);
    double K;
    if (std::fabs(J - 1.0) < 1e-6)
        K = std::numbers::pi;
    else if (std::fabs(J + 1.0) < 1e-6)
        K = 0.0;
    else
        K = std::numbers::pi - std::acos(J);

    int nCode;
    if (Cross(u, v) > 0.0) {
        const double L = std::min(dLengthU, dLengthV);
        if (K > 2.0 * std::atan(2.0 * m_dOffset / L)) {
            nCode = 1;
            out[0] = P + Rotate(u, std::numbers::pi - K / 2.0) * (dScaled / std::sin(K / 2.0));
        } else {
            nCode = 2;
            out[0] = P + Rotate(u, std::numbers::pi / 2.0) * dScaled;
            out[1] = P + Rotate(v, std::numbers::pi / 2.0) * dScaled;
        }
    } else if (J < m_dCornerLimit) {
        nCode = 4;
        const double M = (std::numbers::pi - K) / 4.0;
        const double dLength = dScaled / std::cos(M);
        out[0] = P + Rotate(u, std::numbers::pi / 2.0 - M) * dLength;
        out[1] = P + Rotate(v, std::numbers::pi / 2.0 + M) * dLength;
    } else {
        nCode = 3;
        out[0] = P + Rotate(u, K / 2.0) * (dScaled / std::sin(K / 2.0));
    }
    const int nPoints = nCode == 1 || nCode == 3 ? 1 : 2;
    for (int i = 0; i < nPoints; ++i) {
        if (!IsFinite(out[i]))
            return 0;
    }
    return nCode;
}

double CHatchOffseter::CurvatureFactor(const std::vector<CPoint2D>& points, int nIndex, double d) const
{
    if (m_dCurvatureLimit < 0.01 || points.empty())
        return d;
    double dFirstBehind = 0.0;
    double dFirstAhead = 0.0;
    const CPoint2D behind = WalkArc(points, nIndex, -1, 1.0, dFirstBehind);
    const CPoint2D ahead = WalkArc(points, nIndex, +1, 1.0, dFirstAhead);
    const double la = std::max(dFirstBehind, 1.0);
    const double lb = std::max(dFirstAhead, 1.0);

    const CPoint2D chord = ahead - behind;
    const double dChord = Length(chord);
    const double D =
        dChord > 0.0 ? 0.5 * Cross(chord, points[static_cast<std::size_t>(nIndex)] - behind) / dChord : 0.0;
    double E = 0.0;
    if (D > 0.03)
        E = 1.35 * std::sqrt(D - 0.03);
    else if (D < -0.1)
        E = -2.0 * std::pow(-D - 0.1, 0.7);
    E = std::clamp(E, -m_dCurvatureLimit, m_dCurvatureLimit);
    if (la > 1.0 || lb > 1.0)
        E /= la * lb;
    const double dResult = (1.0 + E) * d;
    return std::isfinite(dResult) ? dResult : d;
}

bool CHatchOffseter::Combine(const CHatchOffseter* pOther, int nType)
{
    if (pOther == nullptr ||
        (nType != COMBINE_UNION && nType != COMBINE_SUBTRACT && nType != COMBINE_INTERSECT))
        return false;
    if (std::fabs(pOther->m_dStep - m_dStep) > 1e-9 * m_dStep)
        return false;

    const double dLines = (pOther->m_dFirstY - m_dFirstY) / m_dStep;
    const int c = static_cast<int>(std::trunc(dLines + (dLines < 0.0 ? -0.1 : 0.1)));
    const int nFirst = std::max(c, 0);
    const int nEnd = std::min(m_nCount, pOther->m_nCount + c);
    const double dOtherShift = nType == COMBINE_SUBTRACT ? kSubtractShift : 0.0;
    IntervalList& other = ThreadOperand();
    RebuildScanlines([&](int j, IntervalList& merged) {
        const std::span<const IntervalBound> line = GetScanline(j);
        if (j < nFirst || j >= nEnd) {
            // Outside the other region's grid: an intersection is empty there.
            if (nType != COMBINE_INTERSECT)
                merged.assign(line.begin(), line.end());
            return;
        }
        merged.assign(line.begin(), line.end());
        Relabel(merged, 0.0);
        const std::span<const IntervalBound> otherLine = pOther->GetScanline(j - c);
        other.assign(otherLine.begin(), otherLine.end() - static_cast<std::ptrdiff_t>(otherLine.size() % 2));
        Relabel(other, dOtherShift);
        InsertToPL(merged, other);
        if (nType == COMBINE_UNION)
            UnionPL(merged);
        else if (nType == COMBINE_SUBTRACT)
            SubPL(merged);
        else
            JoinPL(merged, 2);
        FinishMerge(merged);
    });
    return true;
}

void CHatchOffseter::ToHatchLines(CLayer* pLayer) const
{
    if (pLayer == nullptr)
        return;
    for (int k = 0; k < m_nCount; ++k) {
        auto* pHatch = new CHatch(1);
        const double y = GetScanlineY(k);
        const std::span<const IntervalBound> bounds = GetScanline(k);
        for (std::size_t i = 0; i + 1 < bounds.size(); i += 2)
            pHatch->AddTail(CEdge2D(CPoint2D(bounds[i].x, y), CPoint2D(bounds[i + 1].x, y)));
        pLayer->m_HatchList.AddTail(pHatch);
    }
}

void CHatchOffseter::ToLoops(CLayer* pLayer, double dZ, double dTolerance)
{
    if (m_LineEnds.empty())
        return;
    RegionTracer tracer(m_dFirstY, m_dStep);
    for (int k = 0; k < m_nCount; ++k)
        tracer.AddScanline(GetScanline(k));
    m_Bounds = {};
    m_LineEnds = {};
    if (pLayer == nullptr)
        return;
    tracer.Trace([&](RegionTracer::PointList* pPoints) {
        auto* pLoop = new tagLoopTreeNode(0);
        pLoop->pPointList = pPoints;
        pLoop->bClosed = 1;
        pLoop->dZ = dZ;
        if (pPoints->GetCount() <= kSmallestTrace) {
            delete pLoop;
            return;
        }
        pLoop->OptimizeLine(kThinAngle);
        pLoop->dTolerance = dTolerance;
        pLoop->Optimize();
        // Simplifying may leave too little of a thin loop: a closed loop needs three corners
        // and its closing point.
        if (pPoints->GetCount() < 4) {
            delete pLoop;
            return;
        }
        pLoop->GetBoundBox();
        pLayer->AddRawLoop(pLoop);
    });
}
