#pragma once

#include "slicer/CSTLSlicer.h"

class CFacet;
class CFeatureSurface;
class CSTLModel;

// Decides whether facets of a closed mesh face outwards, by casting a ray through a slice of the
// mesh at the facet's centroid and counting the walls it crosses before the facet.
//
// The inspector binds its own slicer to the mesh (see CSTLSlicer for what that means for the
// facets' marks); the mesh must not change while the inspector is in use, and Reset runs before
// anything else walks the mesh.
class CSTLInspector {
public:
    // TestFacet results.
    static constexpr int kOutward = 1;
    static constexpr int kInward = 0;
    static constexpr int kUndecided = 255;

    explicit CSTLInspector(CSTLModel* pModel);
    CSTLInspector(const CSTLInspector&) = delete;
    CSTLInspector& operator=(const CSTLInspector&) = delete;
    virtual ~CSTLInspector();

    // kOutward, kInward, or kUndecided for a sliver (box extents summing below 0.001), a facet
    // whose own crossing is missing from the slice, and a horizontal facet that separates
    // nothing (the same parity just below and just above it) or meets another wall at its
    // centroid. The ray runs along x, or along y when the normal leans more towards y.
    int TestFacet(const CFacet* pFacet);
    // The vote of a surface: sampled facets from the first with the stride
    // max(1, facets / (4 * m_nVotes)), each adding 1 (outward) or -1 (inward); sampling stops
    // once the count passes +-m_nVotes. Below 0 the surface faces inwards.
    int Vote(const CFeatureSurface& surface);
    // Moves the slicer out of the mesh, clearing the state it keeps in the facets.
    void Reset();

    // The lead at which a vote stops; a surface samples up to four times as many facets.
    int m_nVotes = 5;
    // Facets tested so far.
    int m_nTested = 0;

private:
    // What a ray from the far left towards the centroid meets in the slice at height z.
    struct RayCount {
        int nLeft = 0;     // crossings at or below x - 0.001, before the own one
        bool bOwn = false; // the count ended on a crossing within 0.001 of x
    };
    // Slices at z and scans the section at y, in ray coordinates: with bAlongY the plane is
    // turned a quarter (x' = y, y' = -x) so that the ray runs along x', and x, y are given in
    // those coordinates.
    RayCount CountCrossings(double z, double x, double y, bool bAlongY);

    CSTLModel* m_pModel;
    CSTLSlicer m_Slicer;
};
