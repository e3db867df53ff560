#pragma once

#include "geometry/CPoint2D.h"
#include "geometry/CPoint3D.h"
#include "geometry/GeometryEnums.h"
#include "geometry/KS_CList.h"

// Small 2D and 3D measurements shared by the kernel and the slicing engine. The slicer's
// results depend on their exact formulas and tolerances, so each comment states the tolerance
// and what a degenerate input gives.

// a.x * b.y - a.y * b.x.
double Cross(const CPoint2D& a, const CPoint2D& b);

// Squared distances.
double D2ofPtoP(const CPoint2D& a, const CPoint2D& b);
double D2ofPtoP(const CPoint3D& a, const CPoint3D& b);

// Cross(p - a, b - a): positive when p lies to the right of the directed line a to b (y up),
// negative to the left, and exactly 0 when p lies within 1e-5 of the line.
double SideofLine(const CPoint2D& p, const CPoint2D& a, const CPoint2D& b);

// Angle in degrees, 0 to 180, between the vectors a2 - a1 and b2 - b1; 0 when the product of
// their lengths is below 1e-8.
double CalAngle(const CPoint3D& a1, const CPoint3D& a2, const CPoint3D& b1, const CPoint3D& b2);

// Direction angle of v in radians, above -pi up to pi. Vectors with |x| <= 1e-5 count as
// vertical: pi/2 when y > 0, else -pi/2 (also for the zero vector).
double CalAngleRad(const CPoint2D& v);
// CalAngleRad(b - a).
double CalAngleRad(const CPoint2D& a, const CPoint2D& b);
// The same angles in degrees.
double CalAngleDeg(const CPoint2D& v);
double CalAngleDeg(const CPoint2D& a, const CPoint2D& b);

// Area of the triangle p1, p2, p3, computed in double from its edge vectors so that small
// triangles far from the origin keep their precision; 0 when twice the area is below 1e-8.
double CalArea(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3);

// Circumradius of a plane triangle, rounded to single precision. Collinear distinct points give
// infinity; when two corners coincide the result is FLT_MAX, so it still sorts above every
// real radius but stays finite.
double CalCircumRadius(const CPoint2D& p1, const CPoint2D& p2, const CPoint2D& p3);
// Diameter (twice the radius) of the circumcircle of a space triangle; 1e10 when the angle at
// p2 is within reach of 0 or 180 degrees (|1 - |cos|| < 1e-4) or p2 coincides with a neighbour.
double CalCircumRadius(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3);

// Squared distance from p to the segment a-b.
double CalMinD2ofPtoLine(CPoint2D p, CPoint2D a, CPoint2D b);
// Squared distance from p to the infinite line through a and b; |p - a|^2 when |b - a|^2 is
// not above 1e-8.
double D2ofPtoLine(const CPoint2D& p, const CPoint2D& a, const CPoint2D& b);
// Distance from p to the line through a and b; |p - a| when |b - a|^2 is not above 1e-8.
double DisofPtoLine(const CPoint3D& p, const CPoint3D& a, const CPoint3D& b);

// |n . (a - p)| with n the unit normal of (a - c) x (b - c), the dot product taken in single
// precision; 0 when that cross product is shorter than 1e-8.
double DisofPtoPlane(const CPoint3D& p, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c);
// n . (a - p) as above without the absolute value: positive when p lies on the side opposite
// to n.
double DisofPtoPlaneWithSign(const CPoint3D& p, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c);

// The point at distance d from p1 (nFromStart = 1) or from p2 (any other value), in the
// direction of p2 - p1.
CPoint2D ExtendLine(const CPoint2D* p1, const CPoint2D* p2, double d, int nFromStart);
// The point reached from p1 by an arc of length s, turning clockwise, on the circle of radius
// |r| through p1 and p2 whose centre lies right of p1 to p2 for r > 0 and left otherwise.
// p1 itself when the chord is longer than the diameter or r is 0.
CPoint2D ExtendArc(const CPoint2D* p1, const CPoint2D* p2, double r, double s);

// 1 when p lies inside the counter-clockwise triangle a, b, c or on its edges (tolerance 1e-6)
// and is none of its corners (point equality); else 0, also for every point of a clockwise
// triangle's interior.
int IsInTriangle(CPoint2D a, CPoint2D b, CPoint2D c, CPoint2D p);
// 1 when the segments a-b and c-d cross properly; touching and nearly collinear segments give 0.
int IsInterSect(CPoint2D a, CPoint2D b, CPoint2D c, CPoint2D d);
// Intersection of the lines a-b and c-d into *pOut; 1 when it lies on both segments (ends
// included), else 0. Parallel lines give 0 and leave *pOut unchanged.
int LineIntersect(const CPoint2D& a, const CPoint2D& b, const CPoint2D& c, const CPoint2D& d, CPoint2D* pOut);

// Orientation of a closed polyline whose last point repeats the first: LOOP_ANTICLOCKWISE or
// LOOP_CLOCKWISE; LOOP_CLOCKWISE for fewer than four points.
LOOPDIRECT JudgeLoopDirection(const KS_CList<CPoint2D, CPoint2D&>* pList);

// a := a x b (row of a times column of b). b may be a itself.
void MultiMatrix(double a[3][3], const double b[3][3]);
