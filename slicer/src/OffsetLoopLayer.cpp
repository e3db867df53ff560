/*
 * Builds a new layer, owned by the caller, in which the closed loops of the source are moved by d
 * along their vertex bisectors. The loop tree is flattened, then each loop is copied, simplified,
 * offset and added as a raw loop, so the source stays unchanged. Open loops are copied without
 * being moved.
 */
#include "slicer/OffsetLoopLayer.h"

#include "geometry/GeometryFunctions.h"
#include "slicer/CLayerProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

// Chord tolerance of the simplification before the offset.
constexpr double kSimplifyTolerance = 0.05;
// Smallest sine of the half vertex angle: caps the move at a spike to 5 d.
constexpr double kMinHalfAngleSine = 0.2;

void CollectLoops(const tagLoopTreeNode* pLoop, std::vector<const tagLoopTreeNode*>& loops)
{
    loops.push_back(pLoop);
    for (KS__POSITION pos = pLoop->childList.GetHeadPosition(); pos != nullptr;)
        CollectLoops(pLoop->childList.GetNext(pos), loops);
}

bool IsClosed(const PointList* pPoints)
{
    return pPoints->GetCount() >= 2 && pPoints->GetHead() == pPoints->GetTail();
}

// Moves every vertex of the closed loop along its bisector; the first new point closes it again.
void OffsetClosedLoop(PointList* pPoints, double dSigned)
{
    // The originals are kept aside because the list is refilled in place and each vertex needs its
    // neighbours' old positions.
    std::vector<CPoint2D> points;
    points.reserve(static_cast<std::size_t>(pPoints->GetCount()));
    for (KS__POSITION pos = pPoints->GetHeadPosition(); pos != nullptr;)
        points.push_back(pPoints->GetNext(pos));
    const std::size_t n = points.size() - 1; // vertices without the closing repeat

    pPoints->RemoveAll();
    for (std::size_t i = 0; i < n; ++i) {
        const CPoint2D& P = points[i];
        const CPoint2D& A = points[i == 0 ? n - 1 : i - 1];
        // For the last vertex this is the closing repeat, so only the index of A has to wrap.
        const CPoint2D& B = points[i + 1];
        const double a1 = CalAngleRad(P, A);
        double a2 = CalAngleRad(P, B);
        // The full turn keeps a2 - a1 from being negative, so the sine of its half is not negative
        // either. At a square corner that sine is 0.707 and the vertex moves 1.41 d, which shifts
        // both sides by d.
        if (a1 > a2)
            a2 += 2.0 * std::numbers::pi;
        const double dMid = 0.5 * (a1 + a2);
        const double dLength = dSigned / std::max(std::sin(0.5 * (a2 - a1)), kMinHalfAngleSine);
        pPoints->AddTail(CPoint2D(P.x + std::cos(dMid) * dLength, P.y + std::sin(dMid) * dLength));
    }
    pPoints->AddTail(CPoint2D(pPoints->GetHead()));
}

} // namespace

CLayer* OffsetLoopLayer(const CLayer* pSource, double d, int nSide, double dZ)
{
    auto* pLayer = new CLayer;
    pLayer->m_dZ = dZ;
    if (pSource == nullptr)
        return pLayer;

    std::vector<const tagLoopTreeNode*> sources;
    for (KS__POSITION pos = pSource->m_RootLoopList.GetHeadPosition(); pos != nullptr;)
        CollectLoops(pSource->m_RootLoopList.GetNext(pos), sources);

    // Only nSide 1 reverses the move; other values keep the sign of d.
    const double dSigned = nSide == 1 ? -d : d;
    int nDropped = 0;
    for (const tagLoopTreeNode* pSrc : sources) {
        if (!CLayerProcessor::IsFiniteLoop(pSrc)) {
            ++nDropped;
            continue;
        }
        auto* pLoop = new tagLoopTreeNode(0);
        pLoop->CopyOtherLoop(pSrc);
        pLoop->dZ = dZ;
        PointList* pPoints = pLoop->pPointList;
        if (pPoints != nullptr && pPoints->GetCount() > 2 && IsClosed(pPoints)) {
            pLoop->dTolerance = kSimplifyTolerance;
            pLoop->Optimize();
            // The count includes the closing repeat, so fewer than three points enclose nothing.
            // Such loops are not counted in nDropped.
            if (pPoints->GetCount() < 3) {
                delete pLoop;
                continue;
            }
            OffsetClosedLoop(pPoints, dSigned);
        }
        // Computed after the offset, since the points have moved since the copy.
        pLoop->GetBoundBox();
        pLayer->AddRawLoop(pLoop);
    }
    if (nDropped > 0)
        std::fprintf(stderr, "Region: %d loops with points that are not numbers left out\n", nDropped);
    pLayer->GetBoundBox();
    return pLayer;
}
