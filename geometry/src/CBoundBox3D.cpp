/*
 * Grows axis-aligned boxes in space from points or other boxes, starting from an inverted box that
 * the first merged point replaces in all three axes. Center and extents are then worked out from
 * the two corners on request.
 */
#include "geometry/CBoundBox3D.h"

#include <algorithm>

CBoundBox3D::CBoundBox3D()
    : ptMin(kEmptyBoxCoord, kEmptyBoxCoord, kEmptyBoxCoord),
      ptMax(-kEmptyBoxCoord, -kEmptyBoxCoord, -kEmptyBoxCoord)
{
}

CBoundBox3D& CBoundBox3D::operator+=(const CBoundBox3D& box)
{
    ptMin.x = std::min(ptMin.x, box.ptMin.x);
    ptMin.y = std::min(ptMin.y, box.ptMin.y);
    ptMin.z = std::min(ptMin.z, box.ptMin.z);
    ptMax.x = std::max(ptMax.x, box.ptMax.x);
    ptMax.y = std::max(ptMax.y, box.ptMax.y);
    ptMax.z = std::max(ptMax.z, box.ptMax.z);
    return *this;
}

CBoundBox3D& CBoundBox3D::operator+=(const CPoint3D& pt)
{
    ptMin.x = std::min(ptMin.x, pt.x);
    ptMin.y = std::min(ptMin.y, pt.y);
    ptMin.z = std::min(ptMin.z, pt.z);
    ptMax.x = std::max(ptMax.x, pt.x);
    ptMax.y = std::max(ptMax.y, pt.y);
    ptMax.z = std::max(ptMax.z, pt.z);
    return *this;
}

CPoint3D CBoundBox3D::Center() const
{
    return CPoint3D((ptMin.x + ptMax.x) * 0.5, (ptMin.y + ptMax.y) * 0.5, (ptMin.z + ptMax.z) * 0.5);
}

CPoint3D CBoundBox3D::Size() const
{
    // Not clamped: a box that has taken in nothing gives negative extents here.
    return ptMax - ptMin;
}

// Strict on all faces, so a box that is flat in one axis contains no point by this test.
int CBoundBox3D::IsInBox(const CPoint3D& pt) const
{
    return ptMin.x < pt.x && pt.x < ptMax.x && ptMin.y < pt.y && pt.y < ptMax.y && ptMin.z < pt.z &&
           pt.z < ptMax.z;
}

// Faces count as inside, so a flat box still contains the points in its plane.
int CBoundBox3D::IsInBox2(const CPoint3D& pt) const
{
    return ptMin.x <= pt.x && pt.x <= ptMax.x && ptMin.y <= pt.y && pt.y <= ptMax.y && ptMin.z <= pt.z &&
           pt.z <= ptMax.z;
}
