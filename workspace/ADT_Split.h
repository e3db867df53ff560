#pragma once

#include "workspace/ADT_Node.h"

#include <array>
#include <memory>

// An inner node of the picking tree. Its cell is a box of the six-dimensional space of triangle
// boxes; every box below it lies inside, so the three-dimensional box from the cell's lower
// corner in coordinates 0-2 to its upper corner in coordinates 3-5 holds all its triangles.
class ADT_Split : public ADT_Node {
public:
    // A split without children yet. pCellLow and pCellHigh are six floats each, copied.
    ADT_Split(const float* pCellLow, const float* pCellHigh);

    // Either child may be null.
    void SetChildren(std::unique_ptr<ADT_Node> pLow, std::unique_ptr<ADT_Node> pHigh);

    // When the ray meets the cell's box: the low child, then the high child. Hits already found
    // never skip a child.
    void RayTest(ADT_RaySearch& search) const override;

private:
    std::unique_ptr<ADT_Node> m_pLow;
    std::unique_ptr<ADT_Node> m_pHigh;
    std::array<float, 6> m_cellLow;
    std::array<float, 6> m_cellHigh;
};
