#pragma once

// Settings, meshes and exact comparisons for the slicing pipeline and entry tests.

#include "tests/geometry/MeshFixtures.h"

#include "geometry/CLayer.h"
#include "geometry/CLayerModel.h"
#include "geometry/CSTLModel.h"
#include "geometry/tagVertexNode.h"
#include "slicer/SliceParam.h"

#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

// The settings the main program passes for a 0.2 mm layer: raft 6.6 layers, fill every 4th line,
// support every 4th line, contact slab 3 layers.
inline SliceParam DefaultSliceParam()
{
    SliceParam param{};
    param.dLayerThick = 0.2;
    param.dRaftHeight = 6.6 * 0.2;
    param.dLineWidth = 0.4;
    param.dFillSpace = 0.4085;
    param.dSupportSpace = 0.6;
    param.nShellCount = 2;
    param.dFillOverlap = 0.2;
    param.nFillMode = 0;
    param.nFillInterval = 4;
    param.nSupportInterval = 4;
    param.dSurfAngle = 30.0;
    param.nSurfLayer = 3;
    param.dSupportAngle = 50.0;
    param.dSupportArea = 5.0;
    param.nSupportLayer = 3;
    return param;
}

// A 20 mm cube standing on the plate.
inline void AddCube20(CSTLModel& mesh)
{
    AddBox(mesh, CPoint3D(0, 0, 0), CPoint3D(20, 20, 20));
}

// A table: a 4 mm post under a 16 x 16 top 2 mm thick at 8 mm, which overhangs on every side.
inline void AddTable(CSTLModel& mesh)
{
    AddBox(mesh, CPoint3D(6, 6, 0), CPoint3D(10, 10, 8));
    AddBox(mesh, CPoint3D(0, 0, 8), CPoint3D(16, 16, 10));
}

// Every number of a layer model as bits, in order: the exact image two runs must share.
inline std::string Image(CLayerModel& model)
{
    std::string out;
    auto put = [&out](double d) {
        char bytes[sizeof d];
        std::memcpy(bytes, &d, sizeof d);
        out.append(bytes, sizeof d);
    };
    for (KS__POSITION pos = model.GetHeadLayerPos(); pos;) {
        CLayer* pLayer = model.GetNextLayer(pos);
        put(pLayer->m_dZ);
        out += 'L';
        pLayer->BuildLoopList();
        for (KS__POSITION lp = pLayer->m_LoopList.GetHeadPosition(); lp;) {
            const tagLoopTreeNode* pLoop = pLayer->m_LoopList.GetNext(lp);
            out += 'l';
            if (pLoop->pPointList == nullptr)
                continue;
            for (KS__POSITION pp = pLoop->pPointList->GetHeadPosition(); pp;) {
                const CPoint2D& pt = pLoop->pPointList->GetNext(pp);
                put(pt.x);
                put(pt.y);
            }
        }
        for (KS__POSITION hp = pLayer->m_HatchList.GetHeadPosition(); hp;) {
            CHatch* pHatch = pLayer->m_HatchList.GetNext(hp);
            out += 'h';
            put(pHatch->m_nID);
            for (KS__POSITION sp = pHatch->GetHeadPosition(); sp;) {
                const CEdge2D& e = pHatch->GetNext(sp);
                put(e.pt1.x);
                put(e.pt1.y);
                put(e.pt2.x);
                put(e.pt2.y);
            }
        }
    }
    return out;
}

// The ids of a layer's hatches, in order.
inline std::vector<int> HatchIds(const CLayer& layer)
{
    std::vector<int> ids;
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos;)
        ids.push_back(layer.m_HatchList.GetNext(pos)->m_nID);
    return ids;
}

// Every vertex of a mesh, exactly.
inline std::vector<CPoint3D> Vertices(const CSTLModel& mesh)
{
    std::vector<CPoint3D> points;
    for (CFacet* pFacet : AllFacets(mesh))
        for (int c = 0; c < 3; ++c)
            points.push_back(*pFacet->pVertex[c]);
    return points;
}

} // namespace fixtures
