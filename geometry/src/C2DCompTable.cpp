#include "geometry/C2DCompTable.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

// Largest number of values a grid may hold (2^29 doubles, 4 GiB).
constexpr long long kMaxValues = 1LL << 29;

// Where a coordinate falls along one axis of the grid: the two neighbouring grid indexes and
// the fraction of the way from the first to the second.
struct AxisCell {
    int i0 = 0;
    int i1 = 0;
    double f = 0.0;
};

AxisCell LocateOnAxis(double c, int n, double dMin, double dMax)
{
    AxisCell cell;
    const double span = dMax - dMin;
    if (n < 2 || span == 0.0)
        return cell;

    // Cell k + 1 lies between grid lines k and k + 1; 0 lies before the first line and n at or
    // beyond the last. The clamp is done in double so that far-away or NaN coordinates never
    // reach an integer conversion out of range.
    double k = (c - dMin) / span * (n - 1) + 1.0;
    if (!(k >= 0.0))
        k = 0.0;
    if (k > n)
        k = n;
    const int ix = static_cast<int>(k);

    const double step = span / (n - 1);
    const double low = ix == 0 ? -1e11 : dMin + (ix - 1) * step;
    const double high = ix == n ? 1e11 : dMin + ix * step;
    cell.i0 = std::clamp(ix - 1, 0, n - 1);
    cell.i1 = std::clamp(ix, 0, n - 1);
    cell.f = (c - low) / (high - low);
    return cell;
}

} // namespace

C2DCompTable::~C2DCompTable()
{
    delete[] pValues;
}

int C2DCompTable::SetRowColandBox(int nXCount, int nYCount, double xMin, double xMax, double yMin,
                                  double yMax)
{
    delete[] pValues;
    pValues = nullptr;
    nX = 0;
    nY = 0;
    dXMin = xMin;
    dXMax = xMax;
    dYMin = yMin;
    dYMax = yMax;

    if (nXCount < 0 || nYCount < 0)
        return 0;
    const long long count = static_cast<long long>(nXCount) * nYCount;
    if (count >= kMaxValues)
        return 0;
    if (count > 0) {
        pValues = new (std::nothrow) double[static_cast<std::size_t>(count)]();
        if (!pValues)
            return 0;
    }
    nX = nXCount;
    nY = nYCount;
    return 1;
}

void C2DCompTable::SetPoint(double dValue, unsigned int i, unsigned int j)
{
    if (pValues && i < static_cast<unsigned int>(nX) && j < static_cast<unsigned int>(nY))
        pValues[static_cast<std::size_t>(i) * nY + j] = dValue;
}

double C2DCompTable::GetPoint(unsigned int i, unsigned int j) const
{
    if (pValues && i < static_cast<unsigned int>(nX) && j < static_cast<unsigned int>(nY))
        return pValues[static_cast<std::size_t>(i) * nY + j];
    return 0.0;
}

void C2DCompTable::SetPoints(double*, unsigned int, unsigned int) {}

double C2DCompTable::CalComp(double x, double y) const
{
    if (!pValues)
        return 0.0;
    const AxisCell cx = LocateOnAxis(x, nX, dXMin, dXMax);
    const AxisCell cy = LocateOnAxis(y, nY, dYMin, dYMax);
    auto v = [this](int i, int j) { return pValues[static_cast<std::size_t>(i) * nY + j]; };
    const double a = v(cx.i0, cy.i0) + (v(cx.i1, cy.i0) - v(cx.i0, cy.i0)) * cx.f;
    const double b = v(cx.i0, cy.i1) + (v(cx.i1, cy.i1) - v(cx.i0, cy.i1)) * cx.f;
    return a + (b - a) * cy.f;
}
