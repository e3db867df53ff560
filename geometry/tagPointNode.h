#pragma once

#include "geometry/CPoint2D.h"

// One point of a CPointTree: the node is its own position (it derives from CPoint2D). Besides the
// tree links it carries the point's neighbours along its loop and a mark, both for the slicing
// engine's sweeps.
struct tagPointNode : public CPoint2D {
    explicit tagPointNode(const CPoint2D& pt)
        : CPoint2D(pt), pLeft(nullptr), pRight(nullptr), nBalance(0), pPrevPoint(nullptr),
          pNextPoint(nullptr), nFlag(1)
    {
    }
    tagPointNode(const tagPointNode&) = delete;
    tagPointNode& operator=(const tagPointNode&) = delete;
    ~tagPointNode() override = default;

    tagPointNode* pLeft;  // subtree of greater keys
    tagPointNode* pRight; // subtree of smaller keys
    int nBalance;         // +1 left subtree higher, 0 balanced, -1 right subtree higher
    tagPointNode* pPrevPoint;
    tagPointNode* pNextPoint;
    int nFlag;
};
