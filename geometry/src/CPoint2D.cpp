/*
 * Does plane point arithmetic coordinate by coordinate, compares points within a tolerance, and
 * maps them through 3x3 matrices in place.
 */
#include "geometry/CPoint2D.h"

#include <cmath>

CPoint2D& CPoint2D::operator+=(const CPoint2D& pt)
{
    x += pt.x;
    y += pt.y;
    return *this;
}

CPoint2D& CPoint2D::operator-=(const CPoint2D& pt)
{
    x -= pt.x;
    y -= pt.y;
    return *this;
}

void CPoint2D::Transform(const double m[3][3])
{
    // The point is a row vector, so row 2 holds the shift. Both results come first because ny
    // still needs the old x.
    const double nx = m[0][0] * x + m[1][0] * y + m[2][0];
    const double ny = m[0][1] * x + m[1][1] * y + m[2][1];
    x = nx;
    y = ny;
}

bool operator==(const CPoint2D& a, const CPoint2D& b)
{
    return std::fabs(a.x - b.x) < 1e-4 && std::fabs(a.y - b.y) < 1e-4;
}

CPoint2D operator-(const CPoint2D& a, const CPoint2D& b)
{
    return CPoint2D(a.x - b.x, a.y - b.y);
}

CPoint2D operator+(const CPoint2D& a, const CPoint2D& b)
{
    return CPoint2D(a.x + b.x, a.y + b.y);
}

CPoint2D operator*(const CPoint2D& a, double d)
{
    return CPoint2D(a.x * d, a.y * d);
}
