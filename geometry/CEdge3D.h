#pragma once

#include "geometry/CPoint3D.h"

// A segment of space between two points.
class CEdge3D {
public:
    CEdge3D() = default;
    CEdge3D(const CPoint3D& p1, const CPoint3D& p2) : pt1(p1), pt2(p2) {}
    CEdge3D(const CEdge3D&) = default;
    CEdge3D& operator=(const CEdge3D&) = default;
    virtual ~CEdge3D() = default;

    CPoint3D pt1;
    CPoint3D pt2;
};
