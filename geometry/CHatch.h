#pragma once

#include "geometry/CEdge2D.h"
#include "geometry/KS_CList.h"

// One fill path of a layer: its segments in drawing order (consecutive segments are joined by
// drawing moves) and its type code. Ids of 1000 and above mark support and raft paths, lower
// ids paths of the part itself.
//
// The hatch owns its segments; copying would share them, so it is not allowed.
class CHatch : public KS_CList<CEdge2D, CEdge2D&> {
public:
    CHatch();
    explicit CHatch(int nID);
    CHatch(const CHatch&) = delete;
    CHatch& operator=(const CHatch&) = delete;
    virtual ~CHatch();

    // The type code.
    int m_nID = 1;
};
