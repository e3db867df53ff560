#include "slicer/CPathGen.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The segment list's nodes are allocated this many at a time.
constexpr int kSegmentBlock = 64;
// The blend time divides by the corner speed, never by less than this.
constexpr double kMinBlendSpeed = 0.0001;
constexpr double kIncrementScale = 512.0;
// g of the start-increment formula is this over N.
constexpr std::int32_t kIncrementBias = 268435455;
constexpr std::int64_t kPeriodQuantum = 50;
// A motion left over at the end of a plan takes the shortest segment time: floor(1) + 1 periods.
constexpr int kFlushPeriods = 2;

// The firmware's integer formulas are 32-bit two's complement; each step is computed wider and
// wrapped, so an overflow wraps as the firmware's would instead of being undefined.
std::int32_t Wrap(std::int64_t n)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
}

// trunc(d) as a 32-bit integer, wrapped like the other integer terms; a value that is not finite
// (never produced by a usable plan) gives 0 rather than undefined behaviour.
std::int32_t TruncToInt32(double d)
{
    constexpr double kWide = 9.0e18;
    if (d > -kWide && d < kWide)
        return Wrap(static_cast<std::int64_t>(d));
    return std::isnan(d) ? 0 : Wrap(static_cast<std::int64_t>(std::clamp(d, -kWide, kWide)));
}

// Start increment: (N x g + 512 x steps - (A x N x (N - 1)) / 2 + 511) / N - g, the halving an
// arithmetic shift.
std::int32_t StartIncrement(std::int32_t nPeriods, std::int32_t nBias, std::int32_t nSteps,
                            std::int32_t nChange)
{
    const std::int32_t nRamp =
        Wrap(std::int64_t{Wrap(std::int64_t{nChange} * nPeriods)} * (nPeriods - 1)) >> 1;
    std::int32_t nSum = Wrap(std::int64_t{nPeriods} * nBias);
    nSum = Wrap(std::int64_t{nSum} + std::int64_t{512} * nSteps);
    nSum = Wrap(std::int64_t{nSum} - nRamp);
    nSum = Wrap(std::int64_t{nSum} + 511);
    return Wrap(std::int64_t{nSum / nPeriods} - nBias);
}

// num / den for a time, 0 when there is nothing to cover or no speed to cover it with.
double TimeOf(double dNum, double dDen)
{
    return dNum > 0.0 && dDen > 0.0 ? dNum / dDen : 0.0;
}

double Square(double d)
{
    return d * d;
}

// Plain square root of the sum of squares: std::hypot's overflow care costs more than the
// rest of a segment, and path coordinates never come near overflow.
double Distance(double dx, double dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

bool Finite(double d)
{
    return std::isfinite(d);
}

} // namespace

CPathGen::CPathGen() : m_segments(kSegmentBlock)
{
    dCornerSpeed = std::sqrt(dCornerTol * 8.0 * dAccel);
}

CPathGen::~CPathGen() = default;

int CPathGen::PeriodTicks(double dTicks)
{
    if (!(dTicks > 0.0))
        return 0;
    // Truncation is the floor for positive values.
    const auto nTicks = static_cast<std::int64_t>(std::min(dTicks, 1.0e15));
    return Wrap((nTicks + kPeriodQuantum / 2) / kPeriodQuantum * kPeriodQuantum);
}

double CPathGen::TimerFreq() const
{
    return nTimerFreq > 0 ? nTimerFreq : kZeroTimerFreq;
}

bool CPathGen::SettingsUsable() const
{
    const bool bPositive = dSpeed > 0.0 && dAccel > 0.0 && dMinTime > 0.0 && dCornerTol >= 0.0;
    const bool bFinite = Finite(dSpeed) && Finite(dAccel) && Finite(dMinTime) && Finite(dCornerTol) &&
                         Finite(dExtrusion) &&
                         std::all_of(std::begin(dStepsPerUnit), std::end(dStepsPerUnit), Finite);
    return bPositive && bFinite;
}

void CPathGen::Plan(const KS_CList<CPoint2D, CPoint2D&>& pts)
{
    if (pts.GetCount() < 2)
        return;
    m_nodes.clear();
    m_segments.RemoveAll();
    dTotalTime = 0.0;
    m_bExtrusionStopped = false;
    if (!SettingsUsable())
        return;
    dCornerSpeed = std::sqrt(dCornerTol * 8.0 * dAccel);
    if (!ThinPoints(pts) || m_nodes.size() < 2) {
        m_nodes.clear();
        return;
    }
    ShapeNodes();
    LimitCorners();
    const std::size_t nLast = m_nodes.size() - 1;
    for (std::size_t i = 0; i < nLast; ++i)
        Relax(m_nodes[i], m_nodes[i + 1], m_nodes[i].lenNext);
    for (std::size_t i = nLast; i-- > 0;)
        Relax(m_nodes[i + 1], m_nodes[i], m_nodes[i].lenNext);
    BuildSegments();
}

bool CPathGen::ThinPoints(const KS_CList<CPoint2D, CPoint2D&>& pts)
{
    const double dThin = std::min(dMinTime * dSpeed * 0.5, 0.1);
    m_nodes.reserve(static_cast<std::size_t>(pts.GetCount()));
    KS__POSITION pos = pts.GetHeadPosition();
    while (pos) {
        const CPoint2D& pt = pts.GetNext(pos);
        if (!Finite(pt.x) || !Finite(pt.y))
            return false;
        if (m_nodes.empty() || Distance(pt.x - m_nodes.back().x, pt.y - m_nodes.back().y) >= dThin) {
            m_nodes.push_back({pt.x, pt.y, dSpeed, 0.0, 0.0, 0.0, 0.0});
        } else if (!pos) {
            // The path's end is never lost: the last kept node moves onto it.
            m_nodes.back().x = pt.x;
            m_nodes.back().y = pt.y;
        }
    }
    return true;
}

void CPathGen::ShapeNodes()
{
    const std::size_t nCount = m_nodes.size();
    double dInX = 0.0;
    double dInY = 0.0;
    for (std::size_t i = 0; i < nCount; ++i) {
        tagPathNode& node = m_nodes[i];
        double dOutX = 0.0;
        double dOutY = 0.0;
        if (i + 1 < nCount) {
            const double dx = m_nodes[i + 1].x - node.x;
            const double dy = m_nodes[i + 1].y - node.y;
            node.lenNext = Distance(dx, dy);
            if (node.lenNext > 0.0) {
                dOutX = dx / node.lenNext;
                dOutY = dy / node.lenNext;
            }
            m_nodes[i + 1].lenPrev = node.lenNext;
        }
        node.c = std::max(std::fabs(dOutX - dInX), std::fabs(dOutY - dInY));
        dInX = dOutX;
        dInY = dOutY;
    }
}

double CPathGen::BlendDistance(const tagPathNode& node) const
{
    return Square(node.v) * node.c / (2.0 * dAccel);
}

void CPathGen::LimitCorners()
{
    m_nodes.front().v = 0.0;
    m_nodes.back().v = 0.0;
    for (tagPathNode& node : m_nodes) {
        if (node.v * node.c > dCornerSpeed)
            node.v = dCornerSpeed / node.c;
        node.d = BlendDistance(node);
    }
}

// One pair of the forward pass (p before n), or of the backward pass with the roles swapped.
// Square-root arguments are clamped at 0: rounding (or a sharp corner after a slow one) can
// make them slightly negative.
void CPathGen::Relax(tagPathNode& p, tagPathNode& n, double dLength) const
{
    const double dTwoAL = 2.0 * dAccel * dLength;
    const double dCorners = p.c + n.c;
    if (dLength < p.d + n.d && dCorners > 0.0) {
        const double dShared = std::sqrt(std::max(dTwoAL / dCorners, 0.0));
        if (n.v > dShared && dShared <= p.v) {
            p.v = dShared;
            n.v = dShared;
            p.d = BlendDistance(p);
            n.d = BlendDistance(n);
        }
    }
    if (p.v < n.v) {
        const double dReach = std::sqrt(std::max(((1.0 - p.c) * Square(p.v) + dTwoAL) / (n.c + 1.0), 0.0));
        if (n.v > dReach) {
            n.v = dReach;
            n.d = BlendDistance(n);
        }
    }
}

void CPathGen::BuildSegments()
{
    m_pos = {m_nodes.front().x, m_nodes.front().y, 0.0};
    m_velocity = {};
    m_dCarry = 0.0;
    m_carriedEnd = m_pos;
    m_carriedVelocity = m_velocity;
    const double dTwoAccel = 2.0 * dAccel;
    const std::size_t nLast = m_nodes.size() - 1;
    for (std::size_t i = 0; i < nLast; ++i) {
        const tagPathNode& a = m_nodes[i];
        const tagPathNode& b = m_nodes[i + 1];
        const double dLength = a.lenNext;
        const double ux = dLength > 0.0 ? (b.x - a.x) / dLength : 0.0;
        const double uy = dLength > 0.0 ? (b.y - a.y) / dLength : 0.0;
        const bool bStopHere = bStopExtrusionAtEnd && i + 1 == nLast;
        const double dExtrude = bStopHere ? 0.0 : dExtrusion;

        const double dFree = dLength - a.d - b.d;
        const double dPeakSquare =
            (dFree - std::fabs(Square(a.v) - Square(b.v)) / dTwoAccel) * dAccel + Square(std::max(a.v, b.v));
        const double dPeak = std::min(dSpeed, std::sqrt(std::max(dPeakSquare, 0.0)));
        const double dAccelLength = std::max((Square(dPeak) - Square(a.v)) / dTwoAccel, 0.0);
        const double dDecelLength = std::max((Square(dPeak) - Square(b.v)) / dTwoAccel, 0.0);
        const double dCruise = std::max(dFree - dAccelLength - dDecelLength, 0.0);

        const Motion s1{a.x + ux * a.d, a.y + uy * a.d, 0.0};
        const Motion s4{b.x - ux * b.d, b.y - uy * b.d, 0.0};
        const Motion s2{s1.x + ux * dAccelLength, s1.y + uy * dAccelLength, 0.0};
        const Motion s3{s4.x - ux * dDecelLength, s4.y - uy * dDecelLength, 0.0};
        const Motion v1{a.v * ux, a.v * uy, a.v * dExtrude};
        const Motion vPeak{dPeak * ux, dPeak * uy, dPeak * dExtrude};
        const Motion vb{b.v * ux, b.v * uy, b.v * dExtrude};

        EmitMotion(s1, v1, 2.0 * a.d / std::max(a.v, kMinBlendSpeed));
        if (bStopHere)
            m_bExtrusionStopped = true;
        EmitMotion(s2, vPeak, TimeOf(2.0 * dAccelLength, a.v + dPeak));
        EmitMotion(s3, vPeak, TimeOf(dCruise, dPeak));
        EmitMotion(s4, vb, TimeOf(2.0 * dDecelLength, b.v + dPeak));
    }
    // Motions too short to emit join the next one; after the last there is none, so what is left
    // goes out as one shortest segment instead of being lost (the printer would stop short and
    // the steps would be missing from the path). A rest too small for a whole step of any axis
    // still counts towards the extruder's total.
    const Steps left = StepsTo(m_carriedEnd);
    if (left.nX != 0 || left.nY != 0 || left.nE != 0)
        EmitSegment(m_carriedEnd, m_carriedVelocity, dMinTime, kFlushPeriods);
    else
        dTotalExtruderSteps += left.dExtruder;
}

void CPathGen::EmitMotion(const Motion& end, const Motion& endVelocity, double dTime)
{
    const double dTotal = dTime + m_dCarry;
    if (!(dTotal >= dMinTime)) {
        m_dCarry = dTotal;
        m_carriedEnd = end;
        m_carriedVelocity = endVelocity;
        return;
    }
    const double dPeriods = std::floor(dTotal / dMinTime) + 1.0;
    if (dPeriods <= kMaxPeriods) {
        EmitSegment(end, endVelocity, dTotal, static_cast<int>(dPeriods));
        return;
    }
    const auto nParts = static_cast<long long>(std::floor(dPeriods / kMaxPeriods)) + 1;
    const Motion startPos = m_pos;
    const Motion startVelocity = m_velocity;
    for (long long j = 1; j <= nParts; ++j) {
        const double f = static_cast<double>(j) / static_cast<double>(nParts);
        const auto lerp = [f](const Motion& from, const Motion& to) {
            return Motion{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f,
                          from.e + (to.e - from.e) * f};
        };
        const bool bLast = j == nParts;
        EmitMotion(bLast ? end : lerp(startPos, end), bLast ? endVelocity : lerp(startVelocity, endVelocity),
                   dTime / static_cast<double>(nParts));
    }
}

CPathGen::Steps CPathGen::StepsTo(const Motion& end) const
{
    Steps steps{};
    steps.nX =
        Wrap(std::int64_t{TruncToInt32(dStepsPerUnit[0] * end.x)} - TruncToInt32(dStepsPerUnit[0] * m_pos.x));
    steps.nY =
        Wrap(std::int64_t{TruncToInt32(dStepsPerUnit[1] * end.y)} - TruncToInt32(dStepsPerUnit[1] * m_pos.y));
    if (!m_bExtrusionStopped)
        steps.dExtruder = Distance(end.x - m_pos.x, end.y - m_pos.y) * dExtrusion * dStepsPerUnit[3];
    steps.nE = Wrap(std::int64_t{TruncToInt32(dTotalExtruderSteps + steps.dExtruder)} -
                    TruncToInt32(dTotalExtruderSteps));
    return steps;
}

void CPathGen::EmitSegment(const Motion& end, const Motion& endVelocity, double dTime, int nPeriods)
{
    const double dFreq = TimerFreq();
    tagPathSegment seg{};
    seg.N = nPeriods;
    seg.P = PeriodTicks(dFreq * dTime / nPeriods);
    dTotalTime += static_cast<double>(seg.P) * nPeriods / dFreq;

    const Steps steps = StepsTo(end);
    seg.dX = steps.nX;
    seg.dY = steps.nY;
    seg.dE = steps.nE;
    dTotalExtruderSteps += steps.dExtruder;

    const double kx = seg.P * dStepsPerUnit[0] / dFreq;
    const double ky = seg.P * dStepsPerUnit[1] / dFreq;
    const double ke = seg.P * dStepsPerUnit[3] / dFreq;
    seg.Ax = TruncToInt32(kIncrementScale * ((endVelocity.x - m_velocity.x) / nPeriods * kx));
    seg.Ay = TruncToInt32(kIncrementScale * ((endVelocity.y - m_velocity.y) / nPeriods * ky));
    seg.Ae = m_bExtrusionStopped
                 ? 0
                 : TruncToInt32(kIncrementScale * ((endVelocity.e - m_velocity.e) / nPeriods * ke));

    const std::int32_t nBias = kIncrementBias / nPeriods;
    seg.V0x = StartIncrement(nPeriods, nBias, seg.dX, seg.Ax);
    seg.V0y = StartIncrement(nPeriods, nBias, seg.dY, seg.Ay);
    seg.V0e = StartIncrement(nPeriods, nBias, seg.dE, seg.Ae);
    m_segments.AddTail(seg);

    m_pos = end;
    m_velocity = endVelocity;
    m_dCarry = 0.0;
    m_carriedEnd = end;
    m_carriedVelocity = endVelocity;
}
