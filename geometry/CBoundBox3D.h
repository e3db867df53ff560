#pragma once

#include "geometry/CBoundBox2D.h"
#include "geometry/CPoint3D.h"

// An axis-aligned box of space given by two corners; the empty box is the one CBoundBox2D
// describes, in three axes.
class CBoundBox3D {
public:
    CBoundBox3D();
    CBoundBox3D(const CPoint3D& min, const CPoint3D& max) : ptMin(min), ptMax(max) {}
    CBoundBox3D(const CBoundBox3D&) = default;
    CBoundBox3D& operator=(const CBoundBox3D&) = default;
    virtual ~CBoundBox3D() = default;

    CBoundBox3D& operator+=(const CBoundBox3D& box);
    CBoundBox3D& operator+=(const CPoint3D& pt);

    CPoint3D Center() const;
    // max - min per axis without clamping: ask only of a filled box (an empty one gives -2e20).
    CPoint3D Size() const;
    // 1 when the point lies strictly inside.
    int IsInBox(const CPoint3D& pt) const;
    // 1 when the point lies inside or on the border.
    int IsInBox2(const CPoint3D& pt) const;

    CPoint3D ptMin;
    CPoint3D ptMax;
};
