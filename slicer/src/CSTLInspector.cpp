/*
 * Finds out which way mesh facets face by slicing the mesh at a facet's centroid and using the
 * parity of the walls a ray meets before it. Vote samples a surface through TestFacet, which calls
 * CountCrossings once for a sloped facet and up to twice for a horizontal one. All slices share
 * one slicer, so Reset has to follow the last test.
 */
#include "CSTLInspector.h"

#include "slicer/CLayerProcessor.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"
#include "geometry/tagVertexNode.h"

#include <algorithm>
#include <cmath>

namespace {

// Half width of the band around the centroid in which a crossing is the facet's own.
constexpr double kOwnBand = 0.001;
// Height above and below a horizontal facet at which it is sliced.
constexpr double kLevelGap = 1e-4;

} // namespace

CSTLInspector::CSTLInspector(CSTLModel* pModel) : m_pModel(pModel), m_Slicer(pModel)
{
    m_Slicer.m_bSolid = 0;
}

CSTLInspector::~CSTLInspector() = default;

void CSTLInspector::Reset()
{
    double z = CSTLSlicer::kResetHeight;
    m_Slicer.SliceAt(&z);
}

CSTLInspector::RayCount CSTLInspector::CountCrossings(double z, double x, double y, bool bAlongY)
{
    RayCount count;
    // An empty count leads TestFacet to undecided: a sloped facet lacks its own crossing, and a
    // horizontal one sees equal parity on both sides.
    if (m_Slicer.SliceAt(&z) == 0)
        return count;
    CLayerProcessor scan;
    scan.AddLayer(m_Slicer.GetLayer());
    if (bAlongY) {
        // Read by columns, this takes the point (2, 3) to (3, -2), which must match how TestFacet
        // forms rx and ry.
        const double quarter[3][3] = {{0.0, -1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}};
        scan.Transform(quarter);
    }
    scan.SetSweep(y);
    for (const tagActiveEdge& edge : scan.GetActiveEdges()) {
        // Relies on edges arriving in ascending dX. With x = 10, an edge at 9.5 counts as left,
        // and the first one beyond the band's lower end settles bOwn: true at 10.0005, false at
        // 10.5.
        if (edge.dX <= x - kOwnBand) {
            ++count.nLeft;
            continue;
        }
        count.bOwn = edge.dX <= x + kOwnBand;
        break;
    }
    return count;
}

int CSTLInspector::Vote(const CFeatureSurface& surface)
{
    const int nFacets = surface.GetSize();
    // With 100 facets and m_nVotes = 5 the stride is 100 / 20 = 5, giving at most 20 tests.
    // m_nVotes must not be 0, since it divides.
    const int nStride = std::max(1, nFacets / (4 * m_nVotes));
    int nCount = 0;
    for (int j = 0; j < nFacets; j += nStride) {
        const int nResult = TestFacet(surface.GetAt(j));
        if (nResult == kOutward)
            ++nCount;
        else if (nResult == kInward)
            --nCount;
        // Undecided facets leave the count alone; with 5 votes, sampling ends at 6 or -6.
        if (nCount > m_nVotes || nCount < -m_nVotes)
            break;
    }
    return nCount;
}

int CSTLInspector::TestFacet(const CFacet* pFacet)
{
    ++m_nTested;
    if (pFacet == nullptr || m_pModel == nullptr)
        return kUndecided;
    const tagVertexNode* const* v = pFacet->pVertex;
    const double dExtX = std::max({v[0]->x, v[1]->x, v[2]->x}) - std::min({v[0]->x, v[1]->x, v[2]->x});
    const double dExtY = std::max({v[0]->y, v[1]->y, v[2]->y}) - std::min({v[0]->y, v[1]->y, v[2]->y});
    const double dExtZ = std::max({v[0]->z, v[1]->z, v[2]->z}) - std::min({v[0]->z, v[1]->z, v[2]->z});
    if (dExtX + dExtY + dExtZ < 0.001)
        return kUndecided;

    const double cx = (v[0]->x + v[1]->x + v[2]->x) / 3.0;
    const double cy = (v[0]->y + v[1]->y + v[2]->y) / 3.0;
    const double cz = (v[0]->z + v[1]->z + v[2]->z) / 3.0;
    const bool bAlongY = std::fabs(pFacet->fNormal[1]) > std::fabs(pFacet->fNormal[0]);
    // Ray coordinates: the ray runs towards +x'.
    const double rx = bAlongY ? cy : cx;
    const double ry = bAlongY ? -cx : cy;
    const double dNormalAlongRay = bAlongY ? pFacet->fNormal[1] : pFacet->fNormal[0];

    if (dExtZ >= 1e-5) {
        const RayCount count = CountCrossings(cz, rx, ry, bAlongY);
        if (!count.bOwn)
            return kUndecided;
        // An even count means the ray is still outside when it reaches the facet, so an outward
        // normal points back against it. With 2 crossings and a component of -0.8 the facet is
        // outward; with 1 crossing it is inward.
        const bool bOutsideLeft = count.nLeft % 2 == 0;
        return bOutsideLeft == (dNormalAlongRay < 0.0) ? kOutward : kInward;
    }

    // A horizontal facet: compare the sides just below and just above it.
    const RayCount below = CountCrossings(cz - kLevelGap, rx, ry, bAlongY);
    if (below.bOwn)
        return kUndecided;
    const RayCount above = CountCrossings(cz + kLevelGap, rx, ry, bAlongY);
    if (above.bOwn || below.nLeft % 2 == above.nLeft % 2)
        return kUndecided;
    // For example, 0 walls below and 1 above put the solid on top, so a normal pointing down is
    // outward.
    const bool bOutsideBelow = below.nLeft % 2 == 0;
    return bOutsideBelow == (pFacet->fNormal[2] < 0.0f) ? kOutward : kInward;
}
