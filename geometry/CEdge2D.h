#pragma once

#include "geometry/CPoint2D.h"

// A segment of the plane between two points.
class CEdge2D {
public:
    CEdge2D() = default;
    CEdge2D(const CPoint2D& p1, const CPoint2D& p2) : pt1(p1), pt2(p2) {}
    CEdge2D(const CEdge2D&) = default;
    CEdge2D& operator=(const CEdge2D&) = default;
    virtual ~CEdge2D() = default;

    CPoint2D pt1;
    CPoint2D pt2;
};
