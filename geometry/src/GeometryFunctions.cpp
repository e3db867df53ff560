#include "geometry/GeometryFunctions.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 57.295779513082;

double Dot(const CPoint2D& a, const CPoint2D& b)
{
    return a.x * b.x + a.y * b.y;
}

double Dot(const CPoint3D& a, const CPoint3D& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

CPoint3D CrossProduct(const CPoint3D& a, const CPoint3D& b)
{
    return CPoint3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

double Length(const CPoint3D& v)
{
    return std::sqrt(Dot(v, v));
}

// n . (a - p) with n the unit normal of (a - c) x (b - c), in single precision; 0 when the
// cross product is shorter than 1e-8.
float SignedPlaneDistance(const CPoint3D& p, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c)
{
    const CPoint3D n = CrossProduct(a - c, b - c);
    const double len = Length(n);
    if (len < 1e-8)
        return 0.0f;
    const CPoint3D d = a - p;
    return static_cast<float>(n.x / len) * static_cast<float>(d.x) +
           static_cast<float>(n.y / len) * static_cast<float>(d.y) +
           static_cast<float>(n.z / len) * static_cast<float>(d.z);
}

} // namespace

double Cross(const CPoint2D& a, const CPoint2D& b)
{
    return a.x * b.y - a.y * b.x;
}

double D2ofPtoP(const CPoint2D& a, const CPoint2D& b)
{
    const CPoint2D d = b - a;
    return Dot(d, d);
}

double D2ofPtoP(const CPoint3D& a, const CPoint3D& b)
{
    const CPoint3D d = b - a;
    return Dot(d, d);
}

double SideofLine(const CPoint2D& p, const CPoint2D& a, const CPoint2D& b)
{
    const CPoint2D ab = b - a;
    const double c = Cross(p - a, ab);
    // A zero-length line gives c = 0 (and 0 / 0 here), which is returned as 0 either way.
    if (c * c / Dot(ab, ab) < 1e-10)
        return 0.0;
    return c;
}

double CalAngle(const CPoint3D& a1, const CPoint3D& a2, const CPoint3D& b1, const CPoint3D& b2)
{
    const CPoint3D u = a2 - a1;
    const CPoint3D v = b2 - b1;
    const CPoint3D q(b1.x + u.x, b1.y + u.y, b1.z + u.z);
    const double uu = Dot(u, u);
    const double vv = Dot(v, v);
    const double len = std::sqrt(uu * vv);
    if (len < 1e-8)
        return 0.0;
    const double sine = std::fmin(std::fabs(2.0 * CalArea(b1, b2, q) / len), 1.0);
    const double t = std::fabs(std::asin(sine)) * 180.0 / kPi;
    return uu + vv >= D2ofPtoP(q, b2) ? t : 180.0 - t;
}

double CalAngleRad(const CPoint2D& v)
{
    if (v.x > 1e-5)
        return std::atan(v.y / v.x);
    if (v.x < -1e-5) {
        const double c = v.y / v.x;
        return v.y >= 0.0 ? kPi - std::atan(-c) : std::atan(c) - kPi;
    }
    return v.y > 0.0 ? kPi / 2.0 : -kPi / 2.0;
}

double CalAngleRad(const CPoint2D& a, const CPoint2D& b)
{
    return CalAngleRad(b - a);
}

double CalAngleDeg(const CPoint2D& v)
{
    return CalAngleRad(v) * kDegreesPerRadian;
}

double CalAngleDeg(const CPoint2D& a, const CPoint2D& b)
{
    return CalAngleRad(a, b) * kDegreesPerRadian;
}

double CalArea(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3)
{
    const double len = Length(CrossProduct(p2 - p1, p3 - p1));
    if (len < 1e-8)
        return 0.0;
    return 0.5 * len;
}

double CalCircumRadius(const CPoint2D& p1, const CPoint2D& p2, const CPoint2D& p3)
{
    const double sides =
        std::sqrt(D2ofPtoP(p3, p2)) * std::sqrt(D2ofPtoP(p2, p1)) * std::sqrt(D2ofPtoP(p1, p3));
    const double twiceArea = std::fabs(2.0 * Cross(p2 - p1, p3 - p1));
    // Coincident corners make both 0; the quotient would be NaN.
    if (sides == 0.0)
        return FLT_MAX;
    return static_cast<float>(sides / twiceArea);
}

double CalCircumRadius(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3)
{
    const double g = std::sqrt(D2ofPtoP(p2, p1));
    const double h = std::sqrt(D2ofPtoP(p2, p3));
    const double r = std::sqrt(D2ofPtoP(p3, p1));
    const double w = (g * g + h * h - r * r) / (2.0 * g * h);
    // w is NaN or out of range when p2 coincides with a neighbour (or nearly does).
    if (std::isnan(w) || std::fabs(w) > 1.0 || std::fabs(1.0 - std::fabs(w)) < 1e-4)
        return 1e10;
    const double e = g - w * h;
    return std::sqrt(e * e / (1.0 - w * w) + h * h);
}

double CalMinD2ofPtoLine(CPoint2D p, CPoint2D a, CPoint2D b)
{
    const double g = D2ofPtoP(b, p);
    const double h = D2ofPtoP(b, a);
    const double e = D2ofPtoP(a, p);
    if (g >= h + e)
        return e;
    if (e >= h + g)
        return g;
    return D2ofPtoLine(p, a, b);
}

double D2ofPtoLine(const CPoint2D& p, const CPoint2D& a, const CPoint2D& b)
{
    const CPoint2D ab = b - a;
    const CPoint2D ap = p - a;
    const double h = Dot(ab, ab);
    const double e = Dot(ap, ap);
    if (h <= 1e-8)
        return e;
    const double t = Dot(ab, ap);
    // Rounding must not make a squared distance negative.
    return std::fmax(e - t * t / h, 0.0);
}

double DisofPtoLine(const CPoint3D& p, const CPoint3D& a, const CPoint3D& b)
{
    const double h = D2ofPtoP(a, b);
    if (h <= 1e-8)
        return std::sqrt(D2ofPtoP(p, a));
    return 2.0 * CalArea(p, a, b) / std::sqrt(h);
}

double DisofPtoPlane(const CPoint3D& p, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c)
{
    return std::fabs(SignedPlaneDistance(p, a, b, c));
}

double DisofPtoPlaneWithSign(const CPoint3D& p, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c)
{
    return SignedPlaneDistance(p, a, b, c);
}

CPoint2D ExtendLine(const CPoint2D* p1, const CPoint2D* p2, double d, int nFromStart)
{
    const double t = CalAngleRad(*p1, *p2);
    const CPoint2D& start = nFromStart == 1 ? *p1 : *p2;
    return CPoint2D(start.x + d * std::cos(t), start.y + d * std::sin(t));
}

CPoint2D ExtendArc(const CPoint2D* p1, const CPoint2D* p2, double r, double s)
{
    const double c2 = D2ofPtoP(*p1, *p2);
    // r = 0 can pass the chord test only when p1 and p2 coincide, and s / r would be NaN.
    if (c2 > 4.0 * r * r || r == 0.0)
        return *p1;
    const double t = CalAngleRad(*p1, *p2);
    const double towardsCentre = r > 0.0 ? t - kPi / 2.0 : t + kPi / 2.0;
    const double h = std::sqrt(r * r - c2 / 4.0);
    const CPoint2D centre((p1->x + p2->x) * 0.5 + h * std::cos(towardsCentre),
                          (p1->y + p2->y) * 0.5 + h * std::sin(towardsCentre));
    const double a = CalAngleRad(centre, *p1);
    const double end = r > 0.0 ? a - s / r : a + s / r;
    const double radius = std::fabs(r);
    return CPoint2D(centre.x + radius * std::cos(end), centre.y + radius * std::sin(end));
}

int IsInTriangle(CPoint2D a, CPoint2D b, CPoint2D c, CPoint2D p)
{
    if (p == a || p == b || p == c)
        return 0;
    if (Cross(p - a, b - a) > 1e-6 || Cross(p - b, c - b) > 1e-6 || Cross(p - c, a - c) > 1e-6)
        return 0;
    return 1;
}

int IsInterSect(CPoint2D a, CPoint2D b, CPoint2D c, CPoint2D d)
{
    if (Cross(a - d, b - d) * Cross(a - c, b - c) < -0.01 &&
        Cross(b - c, b - d) * Cross(a - c, a - d) < -0.01)
        return 1;
    return 0;
}

int LineIntersect(const CPoint2D& a, const CPoint2D& b, const CPoint2D& c, const CPoint2D& d, CPoint2D* pOut)
{
    const CPoint2D r = b - a;
    const CPoint2D q = c - a;
    const CPoint2D p = d - c;
    const double den = Cross(r, p);
    if (den == 0.0)
        return 0;
    const double t = Cross(q, p) / den;
    *pOut = a + r * t;
    const double u = Cross(q, r) / den;
    return t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0 ? 1 : 0;
}

LOOPDIRECT JudgeLoopDirection(const KS_CList<CPoint2D, CPoint2D&>* pList)
{
    if (pList->GetCount() < 4)
        return LOOP_CLOCKWISE;

    KS__POSITION lowest = pList->GetHeadPosition();
    for (KS__POSITION pos = lowest; pos != nullptr;) {
        const KS__POSITION current = pos;
        if (pList->GetNext(pos).x < pList->GetAt(lowest).x)
            lowest = current;
    }

    // The last point repeats the first, so the neighbours wrap around past that copy.
    KS__POSITION successor = lowest;
    pList->GetNext(successor);
    if (successor == nullptr)
        successor = pList->FindIndex(1);
    KS__POSITION predecessor = lowest;
    pList->GetPrev(predecessor);
    if (predecessor == nullptr)
        predecessor = pList->FindIndex(pList->GetCount() - 2);

    const CPoint2D p = pList->GetAt(lowest);
    auto slope = [&p](const CPoint2D& n) {
        const double dx = n.x - p.x;
        const double dy = n.y - p.y;
        return dx < 1e-12 ? dy * 1e20 : dy / dx;
    };
    return slope(pList->GetAt(successor)) < slope(pList->GetAt(predecessor)) ? LOOP_ANTICLOCKWISE
                                                                             : LOOP_CLOCKWISE;
}

void MultiMatrix(double a[3][3], const double b[3][3])
{
    // Built aside first: b may be a itself.
    double product[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            product[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = product[i][j];
}
