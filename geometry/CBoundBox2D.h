#pragma once

#include "geometry/CPoint2D.h"

// An axis-aligned rectangle given by two corners.
//
// The empty box has every minimum at +1e20 and every maximum at -1e20 (the single-precision
// values widened to double); it grows with +=, and an empty box extended by one point becomes
// that point. Corners passed to the constructor are stored exactly as given, unsorted.
// The coordinates of an empty box: every minimum is +kEmptyBoxCoord and every maximum
// -kEmptyBoxCoord, that is 1e20 in single precision widened to double.
inline constexpr double kEmptyBoxCoord = static_cast<double>(1e20f);

class CBoundBox2D {
public:
    CBoundBox2D();
    CBoundBox2D(const CPoint2D& min, const CPoint2D& max) : ptMin(min), ptMax(max) {}
    CBoundBox2D(const CBoundBox2D&) = default;
    CBoundBox2D& operator=(const CBoundBox2D&) = default;
    virtual ~CBoundBox2D() = default;

    CBoundBox2D& operator+=(const CBoundBox2D& box);
    CBoundBox2D& operator+=(const CPoint2D& pt);

    CPoint2D Center() const;
    // max - min per axis, clamped at 0: an empty box has the size (0, 0).
    CPoint2D Size() const;
    // 1 when the point lies strictly inside.
    int IsInBox(const CPoint2D& pt) const;
    // 1 when the point lies inside or on the border.
    int IsInBox2(const CPoint2D& pt) const;
    // Clamps pt into the box; 1 when it was inside or on the border already, 0 when moved.
    int LimitPointInBox(CPoint2D& pt) const;

    CPoint2D ptMin;
    CPoint2D ptMax;
};

// The relation of two boxes: 0 b lies inside a, 1 a lies inside b, 2 apart, 3 overlapping,
// crossing, touching or equal. "Inside" is strict on both corners.
int JudgeBoxRelation(const CBoundBox2D& a, const CBoundBox2D& b);
