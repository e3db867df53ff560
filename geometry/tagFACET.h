#pragma once

#include "geometry/CPoint3D.h"

// One triangle as a file or a caller hands it to CSTLModel::AddFacet: three corners in the
// source's order and the normal as given (AddFacet computes its own).
struct tagFACET {
    tagFACET() : fNormal{0.0f, 0.0f, 0.0f} {}
    tagFACET(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3, const float* pNormal = nullptr)
        : pt{p1, p2, p3}, fNormal{0.0f, 0.0f, 0.0f}
    {
        if (pNormal != nullptr) {
            fNormal[0] = pNormal[0];
            fNormal[1] = pNormal[1];
            fNormal[2] = pNormal[2];
        }
    }

    CPoint3D pt[3];
    float fNormal[3];
};
