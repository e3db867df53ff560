#pragma once

#include "CTriangleDecompose.h"

#include "slicer/CSTLSlicer.h"

#include "geometry/KS_CList.h"

class CSTLModel;

// Cuts a closed mesh with a horizontal plane into an upper and a lower mesh and closes both cut
// faces with a triangulation of the section, quantised to 0.01 mm.
//
// The divider binds its own slicer to the mesh; the mesh's geometry is not changed, only the
// facets' marks and the slicer's flag bits, which are cleared again at the end of Divide.
class CSTLDivider {
public:
    explicit CSTLDivider(CSTLModel* pModel);
    CSTLDivider(const CSTLDivider&) = delete;
    CSTLDivider& operator=(const CSTLDivider&) = delete;
    // Deletes the meshes still in the result list.
    virtual ~CSTLDivider();

    // Cuts at z and puts two new meshes into m_ResultList: the upper one ("Up.QV3") first, the
    // lower one ("Down.QV3") second, both of file type 2. The height actually cut may lie up to
    // a few micrometres above z (see CSTLSlicer::SliceAt). Returns 0, with nothing created,
    // when there is no mesh or it has no vertices; else 1. The caller checks that z lies inside
    // the mesh.
    int Divide(double z);

    // Names of the result meshes.
    static constexpr const char* kUpperName = "Up.QV3";
    static constexpr const char* kLowerName = "Down.QV3";

    // The two result meshes (upper, lower) after Divide; whoever removes them owns them.
    KS_CList<CSTLModel*, CSTLModel*> m_ResultList;

private:
    // Copies every facet to the side it lies on, splitting the cut ones along the plane at dZ.
    void SplitFacets(double dZ, CSTLModel& upper, CSTLModel& lower);
    // Caps both meshes with the triangulated section of the slicer's layer at dZ.
    void AddCaps(double dZ, CSTLModel& upper, CSTLModel& lower);

    CSTLModel* m_pModel;
    CTriangleDecompose m_Decompose;
    CSTLSlicer m_Slicer;
};
