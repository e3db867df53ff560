#include "CSTLDivider.h"

#include "slicer/CHatchOffseter.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CLayer.h"
#include "geometry/CSTLModel.h"
#include "geometry/tagVertexNode.h"

#include <memory>

namespace {

// The section region: a 0.01 mm grid, grown outwards by a hair so that walls lying on grid
// lines stay inside it, traced back with the grid's own tolerance.
constexpr double kSectionStep = 0.01;
constexpr double kSectionGrowth = 0.00001;
constexpr double kSectionCornerLimit = -0.5;
constexpr double kSectionTolerance = 0.01;

// The point where the edge from p to q meets the plane at dZ.
CPoint3D Crossing(const CPoint3D& p, const CPoint3D& q, double dZ)
{
    const double t = (dZ - p.z) / (q.z - p.z);
    return CPoint3D(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), dZ);
}

void AddTriangle(CSTLModel& mesh, const CPoint3D& a, const CPoint3D& b, const CPoint3D& c,
                 const float* pNormal)
{
    tagFACET facet(a, b, c, pNormal);
    mesh.AddFacet(facet);
}

} // namespace

CSTLDivider::CSTLDivider(CSTLModel* pModel) : m_ResultList(2), m_pModel(pModel), m_Slicer(pModel)
{
    m_Slicer.m_bSolid = 1;
}

CSTLDivider::~CSTLDivider()
{
    for (KS__POSITION pos = m_ResultList.GetHeadPosition(); pos;)
        delete m_ResultList.GetNext(pos);
}

int CSTLDivider::Divide(double z)
{
    if (m_pModel == nullptr)
        return 0;
    double dHeight = CSTLSlicer::kResetHeight;
    m_Slicer.SliceAt(&dHeight);
    dHeight = z;
    if (m_Slicer.SliceAt(&dHeight) == 0)
        return 0;

    auto upper = std::make_unique<CSTLModel>();
    auto lower = std::make_unique<CSTLModel>();
    upper->m_Status.nFileType = 2;
    lower->m_Status.nFileType = 2;
    upper->m_Status.szFileName = kUpperName;
    lower->m_Status.szFileName = kLowerName;

    SplitFacets(dHeight, *upper, *lower);
    AddCaps(dHeight, *upper, *lower);

    double dReset = CSTLSlicer::kResetHeight;
    m_Slicer.SliceAt(&dReset);
    m_ResultList.AddTail(upper.release());
    m_ResultList.AddTail(lower.release());
    return 1;
}

void CSTLDivider::SplitFacets(double dZ, CSTLModel& upper, CSTLModel& lower)
{
    const CSurfaceArray& surfaces = m_pModel->m_SurfaceArray;
    for (int s = 0; s < surfaces.GetSize(); ++s) {
        const CFeatureSurface* pSurface = surfaces.GetAt(s);
        if (pSurface == nullptr)
            continue;
        for (int f = 0; f < pSurface->GetSize(); ++f) {
            const CFacet* pFacet = pSurface->GetAt(f);
            const CPoint3D& v0 = *pFacet->pVertex[0];
            const CPoint3D& v1 = *pFacet->pVertex[1];
            const CPoint3D& v2 = *pFacet->pVertex[2];
            if (pFacet->nMark <= 0) {
                AddTriangle(upper, v0, v1, v2, pFacet->fNormal);
                continue;
            }
            if (pFacet->nMark >= 3) {
                AddTriangle(lower, v0, v1, v2, pFacet->fNormal);
                continue;
            }
            // The corner alone on its side: the lowest one (first) when one corner is below,
            // else the higher of the other two, by the corner-height flag.
            int k = 0;
            if (pFacet->nMark == 2)
                k = (pFacet->nFlag & CFacet::kThirdLower) != 0 ? 1 : 2;
            const CPoint3D& L = *pFacet->pVertex[k];
            const CPoint3D& M = *pFacet->pVertex[(k + 1) % 3];
            const CPoint3D& N = *pFacet->pVertex[(k + 2) % 3];
            const CPoint3D P = Crossing(L, M, dZ);
            const CPoint3D Q = Crossing(N, L, dZ);
            CSTLModel& lone = pFacet->nMark == 1 ? lower : upper;
            CSTLModel& rest = pFacet->nMark == 1 ? upper : lower;
            AddTriangle(lone, L, P, Q, pFacet->fNormal);
            AddTriangle(rest, P, M, N, pFacet->fNormal);
            AddTriangle(rest, P, N, Q, pFacet->fNormal);
        }
    }
}

void CSTLDivider::AddCaps(double dZ, CSTLModel& upper, CSTLModel& lower)
{
    // The hair of growth lies below the width at which CHatchOffseter::Offset adds bands, and
    // without them the region grows along x only: a wall lying on a scanline at the top of the
    // section would drop out of it and leave a gap a grid step wide. The steps of Offset are run
    // here with the bands.
    CHatchOffseter region;
    region.Init(0.0, 0, kSectionStep);
    region.m_pSource = m_Slicer.GetLayer();
    region.m_dOffset = kSectionGrowth;
    region.m_nSide = CHatchOffseter::SIDE_OUTWARD;
    region.m_dCornerLimit = kSectionCornerLimit;
    region.ScanLayer();
    region.AddBands();
    region.MergeBands();
    auto section = std::make_unique<CLayer>();
    section->m_dZ = dZ;
    region.ToLoops(section.get(), dZ, kSectionTolerance);
    section->MakeTopology(1);

    const float fDown[3] = {0.0f, 0.0f, -1.0f};
    m_Decompose.m_dZ = dZ;
    for (KS__POSITION pos = section->m_RootLoopList.GetHeadPosition(); pos;) {
        m_Decompose.ClearEdges();
        m_Decompose.AddLoop(section->m_RootLoopList.GetNext(pos));
        m_Decompose.Triangulate();
        for (KS__POSITION t = m_Decompose.m_TriangleList.GetHeadPosition(); t;) {
            tagFACET& cap = m_Decompose.m_TriangleList.GetNext(t);
            lower.AddFacet(cap);
            AddTriangle(upper, cap.pt[0], cap.pt[2], cap.pt[1], fDown);
        }
        m_Decompose.ClearTriangles();
    }
    m_Decompose.ClearEdges();
}
