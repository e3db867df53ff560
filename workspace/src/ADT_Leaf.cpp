/*
 * Tests a ray against a leaf's triangles, the cheap box test first and then the exact
 * intersection, and puts the distances found into the search's hit list.
 */
#include "workspace/ADT_Leaf.h"

#include <cmath>
#include <cstddef>

namespace {

void Sub(const float* a, const float* b, float* r)
{
    r[0] = a[0] - b[0];
    r[1] = a[1] - b[1];
    r[2] = a[2] - b[2];
}

void Cross(const float* a, const float* b, float* r)
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

// Keeps the pointer, not a copy, so the index table must outlive the leaf and stay in place.
ADT_Leaf::ADT_Leaf(const std::int32_t* pIndex) : m_nCount(1), m_pIndex(pIndex) {}

void ADT_Leaf::RayTest(ADT_RaySearch& search) const
{
    for (std::int32_t i = 0; i < m_nCount; ++i) {
        const std::int32_t nTriangle = m_pIndex[i];
        // Six floats per triangle: its lowest corner, then its highest.
        const float* pBox = search.pPoints + 6 * static_cast<std::ptrdiff_t>(nTriangle);
        float fT = 0.0f;
        if (RayMeetsBox(search, pBox, pBox + 3) &&
            IntersectTriangle(search.pOrigin, search.pDir, search.ppTriangles[nTriangle], fT))
            search.hits.Insert(fT, nTriangle);
    }
}

bool ADT_Leaf::IntersectTriangle(const float* pOrigin, const float* pDir, const float* pTriangle, float& fT)
{
    const float* v0 = pTriangle;
    float e1[3];
    float e2[3];
    Sub(pTriangle + 3, v0, e1);
    Sub(pTriangle + 6, v0, e2);
    float p[3];
    Cross(pDir, e2, p);
    const float det = Dot(e1, p);
    // Near zero the ray runs almost parallel to the triangle or the triangle has no area; the sign
    // is ignored, so both faces can be hit.
    if (std::fabs(det) < 1e-6f)
        return false;
    const float inv = 1.0f / det;
    float T[3];
    Sub(pOrigin, v0, T);
    const float u = Dot(T, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    float q[3];
    Cross(T, e1, q);
    const float w = Dot(pDir, q) * inv;
    if (w < 0.0f || u + w > 1.0f)
        return false;
    const float t = Dot(e2, q) * inv;
    // A hit behind the origin does not count, and fT stays unwritten.
    if (t < 0.0f)
        return false;
    fT = t;
    return true;
}
