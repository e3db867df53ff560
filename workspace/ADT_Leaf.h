#pragma once

#include "workspace/ADT_Node.h"

#include <cstdint>

// A leaf of the picking tree: one triangle, named by its entry in the tree's index array.
class ADT_Leaf : public ADT_Node {
public:
    // pIndex points into the tree's index array, which outlives the leaf.
    explicit ADT_Leaf(const std::int32_t* pIndex);

    // Tests the triangle when the ray meets its bounding box.
    void RayTest(ADT_RaySearch& search) const override;

    // Whether the ray from pOrigin along pDir hits the triangle pTriangle (three corners of three
    // floats), and then its ray parameter fT >= 0. A ray nearly parallel to the triangle's plane
    // (|determinant| below 1e-6) misses, and so does a degenerate triangle.
    static bool IntersectTriangle(const float* pOrigin, const float* pDir, const float* pTriangle, float& fT);

private:
    std::int32_t m_nCount;
    const std::int32_t* m_pIndex;
};
