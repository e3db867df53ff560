#include "slicer/CPartSlice.h"

#include "slicer/CHatchOffseter.h"
#include "slicer/CLayerProcessor.h"
#include "slicer/CSTLSlicer.h"

#include "RotationMatrix.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Directional scans and hole regions use lines this many steps apart.
constexpr double kCoarseFactor = 10.0;
// Scanlines added below and above the chains, so that the bands along them fit the grid.
constexpr int kBandMargin = 4;

// Fills every scanline of the region (its grid already laid) with the material the chains in
// the processor enclose along it. A crossing of an edge running down (in loop order) opens an
// interval; one running up marks where the open interval may end; a later crossing down ends it
// there and opens the next. Open, crossing and doubly covered chains thus give material where a
// closed outline would.
void ScanChains(CLayerProcessor& processor, CHatchOffseter& region)
{
    region.RebuildScanlines([&](int k, CHatchOffseter::IntervalList& scanned) {
        processor.SetSweep(region.GetScanlineY(k));
        bool bOpen = false;
        bool bPending = false;
        double dStart = 0.0;
        double dEnd = 0.0;
        auto addInterval = [&scanned](double x0, double x1) {
            scanned.push_back({x0, 0.0});
            scanned.push_back({x1, 1.0});
        };
        for (const tagActiveEdge& edge : processor.GetActiveEdges()) {
            if (edge.IsUpward()) {
                if (bOpen) {
                    bPending = true;
                    dEnd = edge.dX;
                }
            } else if (!bOpen) {
                bOpen = true;
                dStart = edge.dX;
            } else if (bPending) {
                addInterval(dStart, dEnd);
                dStart = edge.dX;
                bPending = false;
            }
        }
        if (bPending)
            addInterval(dStart, dEnd);
    });
}

// The loop's points without consecutive repeats.
std::vector<CPoint2D> BandPoints(const tagLoopTreeNode* pLoop)
{
    std::vector<CPoint2D> points;
    if (pLoop->pPointList == nullptr)
        return points;
    points.reserve(static_cast<std::size_t>(pLoop->pPointList->GetCount()));
    for (KS__POSITION pos = pLoop->pPointList->GetHeadPosition(); pos != nullptr;) {
        const CPoint2D& pt = pLoop->pPointList->GetNext(pos);
        if (points.empty() || !(points.back() == pt))
            points.push_back(pt);
    }
    return points;
}

// Traces the outline of the chains in pChains into pWork (topology built): scanned material
// plus a band of width 2 dStep on the left of every chain.
void TraceOutline(const CLayer* pChains, double dZ, double dStep, CLayer* pWork)
{
    CLayerProcessor processor;
    processor.AddLayer(pChains);
    if (processor.GetPointCount() == 0)
        return;
    const CBoundBox2D box = processor.GetBoundBox();
    CHatchOffseter region;
    const double dFirstY = box.ptMin.y - kBandMargin * dStep;
    const int nCount =
        static_cast<int>(std::floor((box.ptMax.y - box.ptMin.y) / dStep)) + 2 * kBandMargin + 1;
    if (!region.Init(dFirstY, nCount, dStep))
        return;
    ScanChains(processor, region);
    region.m_dOffset = 2.0 * dStep;
    region.m_nSide = CHatchOffseter::SIDE_OUTWARD;
    for (KS__POSITION pos = pChains->m_RootLoopList.GetHeadPosition(); pos != nullptr;)
        region.PolylineBand(BandPoints(pChains->m_RootLoopList.GetNext(pos)));
    region.MergeBands();
    region.ToLoops(pWork, dZ, CPartSlice::kOutlineTolerance);
    pWork->MakeTopology(1);
}

// Whether material of the chains, scanned along the direction rotated by m, covers any part of
// the hole (shrunk by 2 dStep).
bool IsHoleCovered(const tagLoopTreeNode* pHole, const CHatchOffseter& directional, const double m[3][3],
                   double dZ, double dStep)
{
    CLayer holeLayer;
    auto* pCopy = new tagLoopTreeNode(0);
    pCopy->CopyOtherLoop(pHole);
    pCopy->ReverseLoop();
    holeLayer.AddRawLoop(pCopy);
    holeLayer.Transform(m, 1);

    CHatchOffseter hole;
    hole.Init(0.0, 0, directional.GetStep());
    hole.m_pSource = &holeLayer;
    hole.m_dOffset = 2.0 * dStep;
    hole.m_nSide = CHatchOffseter::SIDE_INWARD;
    hole.Offset(dZ, CPartSlice::kOutlineTolerance, CHatchOffseter::MODE_REGION);
    hole.Combine(&directional, CHatchOffseter::COMBINE_INTERSECT);
    CLayer covered;
    hole.ToLoops(&covered, dZ, CPartSlice::kOutlineTolerance);
    return covered.m_RootLoopList.GetCount() > 0;
}

} // namespace

CPartSlice::CPartSlice() = default;

CPartSlice::~CPartSlice() = default;

int CPartSlice::RobustSlice(CSTLSlicer* pSlicer, double* z, int nDirections, double dStep) const
{
    if (pSlicer == nullptr || z == nullptr || !(dStep >= CHatchOffseter::MIN_STEP) || !std::isfinite(dStep))
        return 0;
    if (CutChains(pSlicer, z) == 0)
        return 0;
    RobustOutline(pSlicer->GetLayer(), nDirections, dStep);
    return 1;
}

int CPartSlice::CutChains(CSTLSlicer* pSlicer, double* z)
{
    const int bSolid = pSlicer->m_bSolid;
    pSlicer->m_bSolid = 0;
    const int nSliced = pSlicer->SliceAt(z);
    pSlicer->m_bSolid = bSolid;
    if (nSliced != 0)
        pSlicer->JoinOpenChains(kJoinLimitSquared);
    return nSliced;
}

void CPartSlice::RobustOutline(CLayer* pLayer, int nDirections, double dStep) const
{
    const CLayer* pChains = pLayer;
    const double dZ = pLayer->m_dZ;

    CLayer work;
    work.m_dZ = dZ;
    TraceOutline(pChains, dZ, dStep, &work);

    // Holes too low or too small are noise; the others must look empty from every direction.
    LoopSet rejected;
    std::vector<const tagLoopTreeNode*> holes;
    work.BuildLoopList();
    for (KS__POSITION pos = work.m_LoopList.GetHeadPosition(); pos != nullptr;) {
        const tagLoopTreeNode* pLoop = work.m_LoopList.GetNext(pos);
        if (pLoop->nLevel % 2 == 0)
            continue;
        if (pLoop->box.ptMax.y - pLoop->box.ptMin.y < kMinHoleHeight ||
            std::abs(pLoop->GetArea()) < kMinHoleArea2)
            rejected.insert(pLoop);
        else
            holes.push_back(pLoop);
    }
    const double dCoarse = kCoarseFactor * dStep;
    for (int nDir = 1; nDir < nDirections && !holes.empty(); ++nDir) {
        double m[3][3];
        RotationMatrix(nDir * std::numbers::pi / nDirections, m);
        CLayerProcessor processor;
        processor.AddLayer(pChains);
        processor.Transform(m);
        const CBoundBox2D box = processor.GetBoundBox();
        const double dFirstY = std::trunc(box.ptMin.y / dCoarse) * dCoarse;
        const int nCount = static_cast<int>(std::floor((box.ptMax.y - dFirstY) / dCoarse)) + 2;
        CHatchOffseter directional;
        if (!directional.Init(dFirstY, nCount, dCoarse))
            break;
        ScanChains(processor, directional);
        std::erase_if(holes, [&](const tagLoopTreeNode* pHole) {
            if (!IsHoleCovered(pHole, directional, m, dZ, dStep))
                return false;
            rejected.insert(pHole);
            return true;
        });
    }

    pLayer->ReleaseAll();
    pLayer->m_dZ = dZ;
    AddValidLoops(pLayer, work.m_RootLoopList, rejected);
}

void CPartSlice::AddValidLoops(CLayer* pTarget, const KS_CList<tagLoopTreeNode*, tagLoopTreeNode*>& loops,
                               const LoopSet& rejected) const
{
    for (KS__POSITION pos = loops.GetHeadPosition(); pos != nullptr;) {
        const tagLoopTreeNode* pLoop = loops.GetNext(pos);
        if (pLoop->nLevel % 2 == 1 && rejected.contains(pLoop))
            continue;
        auto* pCopy = new tagLoopTreeNode(0);
        pCopy->CopyOtherLoop(pLoop);
        pCopy->GetBoundBox();
        pTarget->AddRawLoop(pCopy);
        AddValidLoops(pTarget, pLoop->childList, rejected);
    }
}
