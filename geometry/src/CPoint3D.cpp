/*
 * Adds, subtracts and compares space points coordinate by coordinate and maps them through 4x4
 * matrices in place.
 */
#include "geometry/CPoint3D.h"

#include <cmath>

CPoint3D& CPoint3D::operator+=(const CPoint3D& pt)
{
    x += pt.x;
    y += pt.y;
    z += pt.z;
    return *this;
}

CPoint3D& CPoint3D::operator-=(const CPoint3D& pt)
{
    x -= pt.x;
    y -= pt.y;
    z -= pt.z;
    return *this;
}

void CPoint3D::Transform(const double m[4][4])
{
    // Row 3 holds the shift; column 3 is not read.
    const double nx = m[0][0] * x + m[1][0] * y + m[2][0] * z + m[3][0];
    const double ny = m[0][1] * x + m[1][1] * y + m[2][1] * z + m[3][1];
    const double nz = m[0][2] * x + m[1][2] * y + m[2][2] * z + m[3][2];
    x = nx;
    y = ny;
    z = nz;
}

bool operator==(const CPoint3D& a, const CPoint3D& b)
{
    // Not transitive: x values 0, 0.00006 and 0.00012 match their neighbours, but the first and
    // last differ.
    return std::fabs(a.x - b.x) < 1e-4 && std::fabs(a.y - b.y) < 1e-4 && std::fabs(a.z - b.z) < 1e-4;
}

CPoint3D operator-(const CPoint3D& a, const CPoint3D& b)
{
    return CPoint3D(a.x - b.x, a.y - b.y, a.z - b.z);
}
