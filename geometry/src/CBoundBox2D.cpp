/*
 * Grows axis-aligned rectangles from points or other boxes and answers containment and overlap
 * queries on them. A new box starts inverted, with its minimum corner at the large coordinate and
 * its maximum at the negated one, so the first point merged in sets both corners and no separate
 * empty flag is needed. The relation test at the end builds on the strict containment test, so a
 * shared border does not count as nesting.
 */
#include "geometry/CBoundBox2D.h"

#include <algorithm>

CBoundBox2D::CBoundBox2D() : ptMin(kEmptyBoxCoord, kEmptyBoxCoord), ptMax(-kEmptyBoxCoord, -kEmptyBoxCoord) {}

CBoundBox2D& CBoundBox2D::operator+=(const CBoundBox2D& box)
{
    ptMin.x = std::min(ptMin.x, box.ptMin.x);
    ptMin.y = std::min(ptMin.y, box.ptMin.y);
    ptMax.x = std::max(ptMax.x, box.ptMax.x);
    ptMax.y = std::max(ptMax.y, box.ptMax.y);
    return *this;
}

CBoundBox2D& CBoundBox2D::operator+=(const CPoint2D& pt)
{
    ptMin.x = std::min(ptMin.x, pt.x);
    ptMin.y = std::min(ptMin.y, pt.y);
    ptMax.x = std::max(ptMax.x, pt.x);
    ptMax.y = std::max(ptMax.y, pt.y);
    return *this;
}

CPoint2D CBoundBox2D::Center() const
{
    return CPoint2D((ptMin.x + ptMax.x) * 0.5, (ptMin.y + ptMax.y) * 0.5);
}

CPoint2D CBoundBox2D::Size() const
{
    // A still inverted box would give negative extents; the clamp makes it measure 0 by 0.
    return CPoint2D(std::max(0.0, ptMax.x - ptMin.x), std::max(0.0, ptMax.y - ptMin.y));
}

int CBoundBox2D::IsInBox(const CPoint2D& pt) const
{
    return ptMin.x < pt.x && pt.x < ptMax.x && ptMin.y < pt.y && pt.y < ptMax.y;
}

int CBoundBox2D::IsInBox2(const CPoint2D& pt) const
{
    return ptMin.x <= pt.x && pt.x <= ptMax.x && ptMin.y <= pt.y && pt.y <= ptMax.y;
}

// Moves pt to the nearest place in the box and gives 1 only if it was already inside or on the
// border.
int CBoundBox2D::LimitPointInBox(CPoint2D& pt) const
{
    int unchanged = 1;
    if (pt.x < ptMin.x) {
        pt.x = ptMin.x;
        unchanged = 0;
    } else if (pt.x > ptMax.x) {
        pt.x = ptMax.x;
        unchanged = 0;
    }
    if (pt.y < ptMin.y) {
        pt.y = ptMin.y;
        unchanged = 0;
    } else if (pt.y > ptMax.y) {
        pt.y = ptMax.y;
        unchanged = 0;
    }
    return unchanged;
}

// Gives 0 when b lies strictly inside a, 1 for the reverse, 2 when they are apart and 3 for the
// rest. Equal boxes give 3, and so do boxes spanning 0..2 and 2..4 in x that touch at 2.
int JudgeBoxRelation(const CBoundBox2D& a, const CBoundBox2D& b)
{
    const bool bMinInA = a.IsInBox(b.ptMin);
    const bool bMaxInA = a.IsInBox(b.ptMax);
    if (bMinInA)
        return bMaxInA ? 0 : 3;
    if (bMaxInA)
        return 3;
    const bool aMinInB = b.IsInBox(a.ptMin);
    const bool aMaxInB = b.IsInBox(a.ptMax);
    if (aMinInB)
        return aMaxInB ? 1 : 3;
    if (aMaxInB)
        return 3;
    const bool apart =
        a.ptMin.x > b.ptMax.x || b.ptMin.x > a.ptMax.x || a.ptMin.y > b.ptMax.y || b.ptMin.y > a.ptMax.y;
    return apart ? 2 : 3;
}
